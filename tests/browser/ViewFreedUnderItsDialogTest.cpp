// A browser view freed while one of its page's dialogs is up (the owner, a timer or a hand-over
// frees it from inside the dialog's own message loop): the dialog goes with the view, the page's
// call into the host returns without touching the freed view, the host's modal notice is not
// sent to it, and the engine keeps serving other views.
#include "Components/browser/HostedWB.h"
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineView>
#include <QWidget>
#include <gtest/gtest.h>
#include "support/Wait.h"

using testsupport::WaitUntil;

namespace {

// A view in a window of its own, with a page holding a file field over its whole top.
struct TShownView {
    QWidget win;
    THostedWB* wb = nullptr;
    TShownView(const QString& folder)
    {
        auto* layout = new QVBoxLayout(&win);
        wb = new THostedWB(nullptr);
        wb->SetBaseFolder(folder);
        wb->SetBounds(0, 0, 400, 300);
        layout->addWidget(wb->Handle());
        win.resize(420, 360);
        win.show();
    }
    ~TShownView() { delete wb; }
    bool Load(const QString& html)
    {
        wb->LoadFromWideString(html);
        return WaitUntil([&] { return wb->ReadyState() == 4 && wb->EvaluateScript(QStringLiteral("window.ready === 1")).toBool(); });
    }
};

// The modal dialog of the application that is up now, if any.
QDialog* shownDialog()
{
    if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
        return d;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && d->isModal())
            return d;
    return nullptr;
}

}  // namespace

TEST(ViewFreedUnderItsDialog, EachDialogOfThePageGoesWithTheViewAndTheEngineServesOn)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        const char* what;
        const char* call;        // run from a timer of the page; empty: the file field is clicked
        TScriptErrorAction action;
    };
    // The script-error box is not among them: its caption holds "Error", so the dialog handling
    // closes it as it comes up and it is never up long enough to be freed under.
    const Case cases[] = {
        {"alert", "alert('hello')", TScriptErrorAction::eaContinue},
        {"confirm", "confirm('sure?')", TScriptErrorAction::eaContinue},
        {"prompt", "prompt('name?', 'x')", TScriptErrorAction::eaContinue},
        {"file chooser", "", TScriptErrorAction::eaContinue},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto view = std::make_unique<TShownView>(dir.path());
        THostedWB* wb = view->wb;
        wb->ScriptErrorAction = c.action;
        wb->DisableErrors.ScriptErrorsSuppressed = false;
        std::vector<bool> modeless;
        wb->OnEnableModeless = [&](TObject*, bool enable) { modeless.push_back(enable); };
        ASSERT_TRUE(view->Load(QStringLiteral(
            "<html><body style='margin:0'><input type=file id=f style='display:block;width:300px;height:60px'>"
            "<script>window.ready = 1;</script></body></html>")));
        // The view is freed from a timer once its dialog is up, as an owner would free it.
        QPointer<QDialog> dialog;
        QTimer freeUnderDialog;
        QObject::connect(&freeUnderDialog, &QTimer::timeout, [&] {
            if (!view || !(dialog = shownDialog()))
                return;
            view.reset();
        });
        freeUnderDialog.start(20);
        if (*c.call)
            wb->ExecScript(QStringLiteral("setTimeout(function(){ %1; }, 0)").arg(QLatin1String(c.call)));
        else
            QTest::mouseClick(wb->View()->focusProxy(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 30));
        ASSERT_TRUE(WaitUntil([&] { return !view; }, 30000)) << "the dialog came up and the view was freed under it";
        EXPECT_TRUE(WaitUntil([&] { return !dialog; })) << "the dialog went with the view";
        EXPECT_EQ(modeless, std::vector<bool>{false}) << "the freed view is not told that its dialog closed";
    }
    // The engine goes on serving a new view.
    TShownView next(dir.path());
    EXPECT_TRUE(next.Load(QStringLiteral("<html><body><script>window.ready = 1;</script></body></html>")));
}

// An owner's BeforeNavigate2 handler that frees the view (it frees the form the view sits on):
// the navigation stops there, whichever road raised the event, and the engine keeps serving.
TEST(ViewFreedUnderItsDialog, ViewFreedByItsBeforeNavigateHandlerStopsTheNavigation)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile page(QDir(dir.path()).filePath(QStringLiteral("next.html")));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write("<html><body><script>window.ready = 1;</script></body></html>");
    page.close();
    struct Case {
        const char* what;
        const char* script;  // run in the shown page; empty: the view is told to Navigate
        const char* address;
    };
    const Case cases[] = {
        {"the blank page asked for by the owner", "", "about:blank"},
        {"a page asked for by the owner", "", "next.html"},
        {"the page's own navigation", "setTimeout(function(){ location.href = 'next.html'; }, 0)", ""},
        {"a frame of the page", "setTimeout(function(){ var f = document.createElement('iframe');"
                                " f.src = 'next.html'; document.body.appendChild(f); }, 0)", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto view = std::make_unique<TShownView>(dir.path());
        THostedWB* wb = view->wb;
        ASSERT_TRUE(view->Load(QStringLiteral("<html><body><script>window.ready = 1;</script></body></html>")));
        int raised = 0;
        wb->OnBeforeNavigate2 = [&](TObject*, QObject*, QVariant&, QVariant&, QVariant&, QVariant&, QVariant&, bool&) {
            ++raised;
            view.reset();
        };
        if (*c.script)
            wb->ExecScript(QString::fromLatin1(c.script));
        else
            wb->Navigate(QString::fromLatin1(c.address));
        ASSERT_TRUE(WaitUntil([&] { return !view; })) << "the event was raised and the view freed";
        EXPECT_EQ(raised, 1);
    }
    TShownView next(dir.path());
    EXPECT_TRUE(next.Load(QStringLiteral("<html><body><script>window.ready = 1;</script></body></html>")));
}
