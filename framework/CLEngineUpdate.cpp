// The engine's update check: the manual check, the automatic check of the deferred start-up and the
// wait for a first reply. The window and the reply handling are TfrmCLUpdateForm's.
#include "framework/CLEngine.h"
#include "framework/core/CLSettings.h"
#include "framework/CLUpdateForm.h"
#include "platform/rtl/DateUtils.h"
#include <QPointer>

void TCLEngine::AppUpdate(bool bWait)
{
    QPointer<TfrmCLUpdateForm> form = new TfrmCLUpdateForm(Owner());
    form->StartUpdate(bWait, true, true, false, false);
    if (bWait)
        delete form.data();  // null when the owner went away meanwhile
}

void TCLEngine::AppUpdateAuto()
{
    TCLSettings* s = GetCLSettings();
    const int days = DaysBetween(Now(), s->GetSettingFloat(QStringLiteral("Update.LastDate")));
    if (days < s->GetSettingInteger(QStringLiteral("Update.Days")))
        return;
    const bool show = s->GetSettingBool(QStringLiteral("Update.AutoCheck"))
                      && !s->GetSettingBool(QStringLiteral("Update.NoAutoCheck")) && s->RunTimes() > 0;
    auto* form = new TfrmCLUpdateForm(Owner());
    form->StartUpdate(false, false, show, false, s->GetSettingBool(QStringLiteral("Update.AutoClose")));
}

bool TCLEngine::AppWaitFirstUpdate()
{
    TCLSettings* s = GetCLSettings();
    if (s->GetSettingInteger(QStringLiteral("Update.Times")) > 0)
        return true;
    QPointer<TfrmCLUpdateForm> form = new TfrmCLUpdateForm(Owner());
    form->StartUpdate(true, true, false, true, false);
    delete form.data();
    return s->GetSettingInteger(QStringLiteral("Update.Times")) > 0;
}
