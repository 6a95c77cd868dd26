// The components' about box: caption and first line per component, the link label's colours and
// the address it opens.
#include "Components/transcode/FFAbout.h"
#include "Components/transcode/core/FFDecode.h"
#include "Components/transcode/core/FFEncode.h"
#include "Components/transcode/core/FFLog.h"
#include "Components/transcode/Previewer.h"
#include "platform/gui/core/Graphics.h"
#include "platform/gui/core/Messages.h"
#include "platform/win/Shell.h"
#include <QLocale>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

struct Seen {
    String Caption, Line1, Line2, Line3, Line4, Opened;
    TColor Before = 0, Over = 0, After = 0;
    bool Shown = false;
};

// Shows the component's about box; a hook inspects the open box, moves the mouse over the link,
// clicks it and closes the box with its button.
Seen ShowAndClose(TFFBaseComponent& AComponent)
{
    Seen s;
    Shell::SetOpenHook([&](const String& target) {
        s.Opened = target;
        return true;
    });
    TCustomForm::OnModalShownHook = [&](TCustomForm* f) {
        auto* about = dynamic_cast<TfrmAbout*>(f);
        if (!about)
            return;
        s.Shown = true;
        s.Caption = about->Caption();
        s.Line1 = about->Label1->Caption();
        s.Line2 = about->Label2->Caption();
        s.Line3 = about->Label3->Caption();
        s.Line4 = about->Label4->Caption();
        s.Before = about->Label4->Font()->Color();
        about->Label4->Perform(CM_MOUSEENTER);
        s.Over = about->Label4->Font()->Color();
        about->Label4->Perform(CM_MOUSELEAVE);
        s.After = about->Label4->Font()->Color();
        about->Label4->OnClick(about->Label4);
        about->btnOK->Click();
    };
    AComponent.ShowAbout();
    TCustomForm::OnModalShownHook = nullptr;
    Shell::SetOpenHook(nullptr);
    return s;
}

TEST(AboutBoxTest, EncoderAndDecoderBoxes)
{
    struct Case {
        const char* Caption;
        const char* Line1;
        const char* Query;
    };
    InstallTranscodeWindows();
    TFFEncoder encoder;
    TFFDecoder decoder;
    const std::pair<TFFBaseComponent*, Case> cases[] = {
        {&encoder, {"About FFEncoder", "FFEncoder - Version 3.9", "/?from=vcl_about_ffencoder"}},
        {&decoder, {"About FFDecoder", "FFDecoder", "/?from=vcl_about_ffdecoder"}},
    };
    for (const auto& [component, c] : cases) {
        Seen s = ShowAndClose(*component);
        ASSERT_TRUE(s.Shown) << c.Caption;
        EXPECT_EQ(s.Caption, c.Caption);
        EXPECT_EQ(s.Line1, c.Line1);
        EXPECT_EQ(s.Before, clBlue) << c.Caption;
        EXPECT_EQ(s.Over, clRed) << c.Caption;
        EXPECT_EQ(s.After, clBlue) << c.Caption;
        EXPECT_TRUE(s.Opened.startsWith("https://")) << s.Opened.toStdString();
        EXPECT_TRUE(s.Opened.endsWith(c.Query)) << s.Opened.toStdString();
        EXPECT_EQ(s.Opened, s.Opened.toLower());
    }
}

// The rights notice and the web address come in two variants: one for users whose language is
// Chinese, one for everybody else; the link opens the address of the variant shown. The logger's
// box has no version either.
TEST(AboutBoxTest, TheNoticeAndAddressFollowTheUsersLanguage)
{
    InstallTranscodeWindows();
    TFFLogger logger;
    const QLocale before;
    struct Case {
        QLocale::Language Language;
        bool Chinese;
    };
    String shown[2];
    for (const Case& c : {Case{QLocale::English, false}, Case{QLocale::German, false}, Case{QLocale::Chinese, true}}) {
        QLocale::setDefault(QLocale(c.Language));
        Seen s = ShowAndClose(logger);
        ASSERT_TRUE(s.Shown);
        EXPECT_EQ(s.Caption, "About FFLogger");
        EXPECT_EQ(s.Line1, "FFLogger");
        EXPECT_FALSE(s.Line2.isEmpty());
        EXPECT_FALSE(s.Line3.isEmpty());
        EXPECT_TRUE(s.Opened.startsWith(s.Line4.toLower() + "/?from=")) << s.Opened.toStdString();
        // Chinese text only in the Chinese variant.
        EXPECT_EQ(s.Line3.contains(QRegularExpression("[\\x{4e00}-\\x{9fff}]")), c.Chinese) << s.Line3.toStdString();
        if (shown[c.Chinese].isEmpty())
            shown[c.Chinese] = s.Line4;
        EXPECT_EQ(s.Line4, shown[c.Chinese]);
    }
    QLocale::setDefault(before);
    EXPECT_NE(shown[0].toStdString(), shown[1].toStdString());
}

TEST(AboutBoxTest, OpenUrlAlwaysAnswersTrue)
{
    String opened;
    Shell::SetOpenHook([&](const String& t) { opened = t; return false; });
    EXPECT_TRUE(OpenURL("https://example.org/x", true));
    EXPECT_EQ(opened, "https://example.org/x");
    EXPECT_TRUE(OpenURL("https://example.org/y", false));
    EXPECT_EQ(opened, "https://example.org/y");
    Shell::SetOpenHook(nullptr);
}

} // namespace
