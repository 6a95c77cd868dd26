#pragma once
// What the benches of the real main window share: a home of their own, the build folder as the
// program folder, the demo service as the web service, and message boxes that close themselves.
#include "framework/core/CLSettings.h"
#include "framework/core/uCommonFunc.h"
#include "platform/gui/Forms.h"
#include "support/DemoService.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>

namespace bench {

// HOME, the XDG folders and TMPDIR below root, so no setting or file of the user's is touched. Call
// before the application object exists.
inline void UseOwnHome(const QTemporaryDir& root)
{
    const QString home = root.path() + "/home";
    QDir().mkpath(home + "/.config");
    QDir().mkpath(root.path() + "/run");
    QDir().mkpath(root.path() + "/tmp");
    QFile::setPermissions(root.path() + "/run", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + "/.config").toUtf8());
    qputenv("XDG_CONFIG_DIRS", (root.path() + "/allusers").toUtf8());
    qputenv("XDG_RUNTIME_DIR", (root.path() + "/run").toUtf8());
    qputenv("TMPDIR", (root.path() + "/tmp").toUtf8());
}

// The build folder, where the bench programs lie, is a program folder with the shipped files; the
// settings point at the running demo service. False (and said why) when either is missing.
inline bool ReadyForTheMainWindow(const DemoService& service)
{
    if (!QFileInfo::exists(GetAppPath() + "res/result_en.html")) {
        std::fprintf(stderr, "no shipped files beside %s\n", qPrintable(GetAppPath()));
        return false;
    }
    if (!service.isRunning()) {
        std::fprintf(stderr, "demo service did not start: %s\n", qPrintable(service.error()));
        return false;
    }
    TCLSettings* settings = GetCLSettings();
    settings->SetSettingString("App.Multiple", "1");
    settings->SetSettingString("Setting.NoAllUser", "1");
    settings->SetSettingString("DownloadURL", service.baseUrl() + "/dl?v=");
    settings->SetSettingString("URL.HomeURL", service.baseUrl() + "/hot");
    settings->SetSettingString("URL.InfoURL", service.baseUrl() + "/info");
    // A message box would wait for a user: say which one came and close it.
    TCustomForm::OnModalShownHook = [](TCustomForm* f) {
        std::fprintf(stderr, "closed a modal window: %s\n", f->metaObject()->className());
        f->SetModalResult(mrCancel);
    };
    return true;
}

}  // namespace bench
