// The common routines that work on windows: the folder picker and the topmost band.
#include "framework/uCommonWnd.h"
#include "support/QtPrint.h"
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

// BrowseForFolder does not return until its modal dialog closes, so the answer has to be armed
// before the call: the timer's ticks run in the event loop that the dialog itself spins.
TEST(CommonWnd, BrowseForFolderAnswersTheChosenFolderOrNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QDir().mkpath(dir.path() + "/music");
    QWidget owner;
    struct Case { const char* name; bool accept; QString expected; };
    const Case cases[] = {
        {"cancelled", false, ""},
        {"accepted at the initial folder", true, dir.path() + "/music"},
    };
    for (const auto& c : cases) {
        QString title;
        // Starts at the value the check below rejects, as do the empty title and the null parent,
        // so a handler that never ran cannot pass.
        bool helpButton = true;
        QWidget* parent = nullptr;
        // Answers the dialog once it is up, as a user would.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            // A tick that comes before the dialog is up finds nothing and returns; the timer
            // repeats, so the next one tries again 10 ms later.
            if (!dialog)
                return;
            poll.stop();
            title = dialog->windowTitle();
            helpButton = dialog->windowFlags().testFlag(Qt::WindowContextHelpButtonHint);
            parent = dialog->parentWidget();
            // QFileDialog declares accept() protected, while QDialog's is public; the call is
            // virtual and still runs the file dialog's own version.
            if (c.accept)
                static_cast<QDialog*>(dialog)->accept();
            else
                dialog->reject();
        });
        poll.start(10);
        // A cancelled dialog must empty the path, not leave what the caller had in it.
        String path = "stale";
        BrowseForFolder(&owner, dir.path() + "/music", "Save to", path);
        EXPECT_EQ(path, c.expected) << c.name;
        EXPECT_EQ(title, "Save to") << c.name;
        EXPECT_FALSE(helpButton) << c.name;
        EXPECT_EQ(parent, &owner) << c.name;
    }
}

TEST(CommonWnd, SetWindowTopmostKeepsPlaceAndSize)
{
    QWidget w;
    w.setGeometry(40, 50, 300, 200);
    w.show();
    const QRect before = w.geometry();
    for (bool topmost : {true, false, true}) {
        // Changing window flags in Qt hides a shown widget, hence the checks for visibility and
        // geometry after each switch.
        SetWindowTopmost(&w, topmost);
        EXPECT_EQ(w.windowFlags().testFlag(Qt::WindowStaysOnTopHint), topmost);
        EXPECT_TRUE(w.isVisible()) << "a shown window stays shown";
        EXPECT_EQ(w.geometry(), before);
    }
    QWidget hidden;
    SetWindowTopmost(&hidden, true);
    EXPECT_TRUE(hidden.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(hidden.isVisible()) << "a hidden window is not shown by it";
    SetWindowTopmost(nullptr, true);
}
