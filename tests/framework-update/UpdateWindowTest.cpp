// The update window as created: logo, texts, the user's choice, the countdown length; and the
// picture of a new-version window for the documentation.
#include "Components/skin/SkinCtrls.h"
#include "Components/skin/SkinExCtrls.h"
#include "UpdateFixture.h"
#include "framework/CLEngine.h"
#include "framework/core/CLSettings.h"
#include "framework/CLUpdateForm.h"
#include "platform/gui/ExtCtrls.h"
#include "platform/gui/core/Graphics.h"
#include <QDir>
#include <QFile>
#include <QImage>
#include <QWidget>

namespace {
// The path is built on the QUILLORY_SOURCE_DIR macro, so pictures come from the source tree and
// not from the program folder the test fills.
QString shippedImage(const char* name) { return QString(QUILLORY_SOURCE_DIR) + "/res/res/images/" + name; }
}  // namespace

// One engine serves all cases, and a setting written by one case is not taken back here. The case
// without settings expects the defaults (unchecked, 5 seconds), so it has to stay first.
TEST_F(UpdateTest, WindowTakesTheLogoTextsAndTheUsersChoice)
{
    struct Case {
        const char* name;
        const char* logo;  // "": none, "broken": a file that is no picture, else a shipped picture
        const char* settings;
        int clientWidth, clientHeight;
        bool checkVisible, checked;
        int delay;
    };
    // A usable picture makes the client area 72 higher, 332 instead of 260. A file that is no
    // picture counts as no logo. NoAutoCheck hides the check box but leaves its state alone, and a
    // delay of -3 falls back to 5.
    const Case cases[] = {
        {"no logo", "", "", 373, 325 - 65, true, false, 5},
        {"logo", "about.png", "Update.AutoCheck=1\nUpdate.DelaySeconds=9\n", 373, 325 + 72 - 65, true, true, 9},
        {"broken logo", "broken", "Update.NoAutoCheck=1\nUpdate.AutoCheck=1\nUpdate.DelaySeconds=-3\n", 373, 325 - 65,
         false, true, 5},
    };
    engine();
    QDir().mkpath(program + "/res/images");
    const QString logo = program + "/res/images/update.png";
    for (const Case& c : cases) {
        // QFile::copy refuses to overwrite, so the logo of the case before must go first; this
        // also gives the case without a logo a clean start.
        QFile::remove(logo);
        if (QByteArray(c.logo) == "broken") {
            // The file closes at the end of this block, so its text is on disk before the window
            // is created.
            QFile f(logo);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("not a picture");
        } else if (*c.logo) {
            ASSERT_TRUE(QFile::copy(shippedImage(c.logo), logo));
        }
        // The newline at the end of the settings leaves an empty last piece, which is skipped.
        // Only the first "=" separates name from value.
        for (const QString& line : QString(c.settings).split('\n', Qt::SkipEmptyParts))
            settings()->SetSettingString(line.section('=', 0, 0), line.section('=', 1));

        TfrmCLUpdateForm w(owner());
        EXPECT_EQ(w.ClientWidth(), c.clientWidth) << c.name;
        EXPECT_EQ(w.ClientHeight(), c.clientHeight) << c.name;
        EXPECT_EQ(w.pnLogo->Visible(), *c.logo && QByteArray(c.logo) != "broken") << c.name;
        EXPECT_EQ(w.Caption(), "Update Quillory") << c.name;
        EXPECT_EQ(w.btnOK->Caption(), "&Ok");
        EXPECT_EQ(w.btnOK2->Caption(), "&Ok");
        EXPECT_EQ(w.btnCancel->Caption(), "&Cancel");
        EXPECT_EQ(w.cbAutoCheckUpdate->Caption(), "&Automatically Check Update");
        EXPECT_EQ(w.lbInfo->Lines()->Text().trimmed(), "Connecting Update Server...");
        EXPECT_FALSE(w.pnOkCancel->Visible());
        EXPECT_FALSE(w.pnProcess->Visible());
        EXPECT_FALSE(w.lblTimer->Visible());
        EXPECT_FALSE(w.btnOK2->Enabled());
        EXPECT_EQ(w.cbAutoCheckUpdate->Visible(), c.checkVisible) << c.name;
        EXPECT_EQ(w.cbAutoCheckUpdate->Checked(), c.checked) << c.name;
        EXPECT_EQ(w.DelaySeconds(), c.delay) << c.name;
    }
}

// With QUILLORY_SCREENSHOT_FILE set (under Xvfb, QT_QPA_PLATFORM=xcb): the window of a new version.
TEST_F(UpdateTest, NewVersionScreenshot)
{
    const QString file = qEnvironmentVariable("QUILLORY_SCREENSHOT_FILE");
    if (file.isEmpty())
        GTEST_SKIP() << "QUILLORY_SCREENSHOT_FILE not set";
    writeUserSettings("Update.AutoCheck=1\n");
    QDir().mkpath(program + "/res/images");
    ASSERT_TRUE(QFile::copy(shippedImage("about.png"), program + "/res/images/update.png"));
    TCLEngine* e = engine();
    ASSERT_TRUE(service->setUpdateMode("new"));
    e->AppUpdate(false);
    // value(0) gives null when no window was opened, so the next line ends the test instead of
    // crashing it.
    TfrmCLUpdateForm* w = windows().value(0);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return resultShown(w); }));
    // Events run for another half second after the result is shown, so that pending layout and
    // painting can reach the picture.
    RunEventsFor(500);
    ASSERT_TRUE(w->Handle()->grab().toImage().save(file));
}
