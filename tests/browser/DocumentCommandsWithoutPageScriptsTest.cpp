// The component's own document commands work on the document itself, not through the page's
// scripts: with DontExecuteScripts and on a page whose scripts a script error's answer stopped,
// forms are filled and read, frames counted, links listed, the selection's commands and the
// scroll position answered, and a string document too long for one address is still written.
#include "Components/browser/HostedWB.h"
#include "support/Wait.h"
#include "HostedViewFixture.h"
#include <QTemporaryDir>
#include <gtest/gtest.h>

using testsupport::WaitUntil;

namespace {
class DocumentCommandsWithoutPageScriptsTest : public HostedViewTest {};

const char* const kPage =
    "<html><body><form><input name=q value=start></form>"
    "<iframe srcdoc='<p>one</p>'></iframe><iframe srcdoc='<p>two</p>'></iframe>"
    "<a href='http://quillory.invalid/first'>first</a><a href='http://quillory.invalid/second'>second</a>"
    "<p id=mark>marked text</p><div style='height:3000px'></div>"
    "<script>window.ready = 1; notDefinedAnywhere();</script></body></html>";
}  // namespace

TEST_F(DocumentCommandsWithoutPageScriptsTest, FormsFramesLinksAndLongDocumentsNeedNoPageScript)
{
    struct Case {
        const char* what;
        bool dontExecuteScripts;  // else the page's scripts are stopped by its script error
    };
    for (const Case& c : {Case{"DontExecuteScripts", true}, Case{"scripts stopped after a script error", false}}) {
        SCOPED_TRACE(c.what);
        TDownloadControlOptions options = wb->DownloadOptions();
        if (c.dontExecuteScripts)
            options.Include(TDownloadControlOption::DontExecuteScripts);
        else
            options.Exclude(TDownloadControlOption::DontExecuteScripts);
        wb->SetDownloadOptions(options);
        wb->ScriptErrorAction = TScriptErrorAction::eaCancel;
        int errors = 0;
        wb->OnScriptError = [&](TObject*, const String&, const String&, const String&, const String&, const String&,
                                TScriptErrorAction&) { ++errors; };
        wb->LoadFromWideString(QString::fromLatin1(kPage));
        ASSERT_TRUE(WaitUntil([&] { return wb->ReadyState() == 4 && wb->FrameCount() == 2; }))
            << "the frames are counted: " << wb->FrameCount();
        if (!c.dontExecuteScripts) {
            ASSERT_TRUE(WaitUntil([&] { return errors == 1; })) << "the page's error stopped its scripts";
        }
        EXPECT_TRUE(wb->FillForm(QStringLiteral("q"), QStringLiteral("filled")));
        EXPECT_EQ(wb->GetFieldValue(QStringLiteral("q")), QStringLiteral("filled"));
        QStringList links;
        wb->ViewPageLinksToStrings(links);
        EXPECT_EQ(links, (QStringList{QStringLiteral("http://quillory.invalid/first"),
                                      QStringLiteral("http://quillory.invalid/second")}));
        EXPECT_TRUE(wb->VScrollBarVisible());
        EXPECT_TRUE(wb->SearchText(QStringLiteral("marked"), 0));
        EXPECT_EQ(wb->GetSelectedText(), QStringLiteral("marked"));
        // A string document of more characters than one address takes is written into the page.
        const String tail = QStringLiteral("the end of a long document");
        wb->LoadFromWideString(QStringLiteral("<html><body><p>") + String(70000, QLatin1Char('x')) +
                               QStringLiteral("</p><p id=tail>") + tail + QStringLiteral("</p></body></html>"));
        ASSERT_TRUE(WaitUntil([&] { return wb->ReadyState() == 4; }));
        EXPECT_TRUE(wb->DocumentSourceText().endsWith(tail)) << wb->DocumentSourceText().right(40).toStdString();
    }
}
