// Terminate (a session's end, SIGTERM) while modal windows are open: every modal loop ends with
// mrCancel, nested ones too, and a modal window shown afterwards gives way at once. A program of its
// own: after Terminate the application's loops do not run again.
#include "platform/gui/Forms.h"
#include <QTimer>
#include <gtest/gtest.h>

TEST(Terminate, EndsEveryModalLoopWithCancelAndLetsNoNewOneRun)
{
    TForm outer, inner;
    outer.SetBounds(10, 10, 200, 150);
    inner.SetBounds(40, 40, 120, 80);
    int innerResult = -1, closesAsked = 0;
    inner.OnClose = [&](TObject*, TCloseAction& action) {
        ++closesAsked;
        action = caNone;  // a window that would keep itself open when asked
    };
    TCustomForm::OnModalShownHook = [&](TCustomForm* f) {
        if (f == &outer) {
            innerResult = inner.ShowModal();
            return;
        }
        // The inner window is up: the program is told to end.
        QTimer::singleShot(0, [] { Application->Terminate(); });
    };
    EXPECT_EQ(outer.ShowModal(), mrCancel);
    EXPECT_EQ(innerResult, mrCancel);
    EXPECT_EQ(closesAsked, 0) << "nobody is asked while the program ends";
    EXPECT_FALSE(inner.Visible());
    EXPECT_FALSE(outer.Visible());
    TCustomForm::OnModalShownHook = nullptr;

    // Shown after the end was asked for: it does not wait.
    TForm late;
    late.SetBounds(10, 10, 100, 80);
    EXPECT_EQ(late.ShowModal(), mrCancel);
}
