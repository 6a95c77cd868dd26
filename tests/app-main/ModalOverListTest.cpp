// What the X server shows of the main window while a modal window is up over it, in the dark skin
// whose windows wear a layered border. Runs under Xvfb (no compositor) with QUILLORY_XTEST set;
// without it the case skips.
#include "MainFixture.h"

#include "Components/skin/SkinHint.h"
#include "Components/skin/SkinScrollBar.h"
#include "Components/skin/spMessages.h"
#include "app/ListViewSP.h"
#include "app/uDownloadList.h"
#include "app/uMain.h"
#include "platform/gui/ComCtrls.h"
#include "platform/gui/core/WinApi.h"
#include "support/XInput.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QSet>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace {

// The screen rectangle as the X server holds it.
QImage onScreen(const QRect& r)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage().convertToFormat(
        QImage::Format_RGB32);
}

// Every shown top-level window of the program has been exposed, and so painted.
bool allExposed()
{
    for (QWidget* t : QApplication::topLevelWidgets())
        if (t->isVisible() && t->windowHandle() && !t->windowHandle()->isExposed())
            return false;
    return true;
}

int differingPixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return a.width() * a.height() + b.width() * b.height();
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

}  // namespace

using ModalOverListTest = MainWindowFixture;

// The start-up question about unfinished tasks, over a window that shows its download list, in
// "Midnight": the list's header keeps its sections and their captions on the screen under the
// question's edge. The question's layered border showed black there (the X server has no
// compositor to blend it), so the sections looked blank until the question closed.
TEST_F(ModalOverListTest, HeaderSectionsStayOnTheScreenUnderTheStartUpQuestion)
{
    if (!testsupport::XTestWanted())
        GTEST_SKIP() << "QUILLORY_XTEST not set";
    ASSERT_FALSE(LayeredWindowsShown()) << "the case needs an X server without a compositor";
    setSetting(QStringLiteral("Skin"), QStringLiteral("Midnight"));
    setSetting(QStringLiteral("Settings.DownloadListVisible"), QStringLiteral("1"));
    const QString list = userDataPath() + QStringLiteral("downloadlist.sav");
    QDir().mkpath(QFileInfo(list).absolutePath());
    {
        QFile f(list);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QStringLiteral("[Global]\nItemCount=1\n[0]\nURL=http://127.0.0.1:9/a\nFileName=%1/a.mtd\n"
                               "Caption=A\nState=1\n")
                    .arg(root.path())
                    .toUtf8());
    }

    QRect header;
    int differing = -1;
    bool matched = false;
    QString question;
    QImage drawn;
    auto headerWidget = [] {
        return frmDownloadList && frmDownloadList->lvDL ? frmDownloadList->lvDL->HookedHeader() : nullptr;
    };
    auto headerOnScreen = [&] {
        QWidget* h = headerWidget();
        if (!h || !h->isVisible())
            return QRect();
        return QRect(h->mapToGlobal(QPoint(0, 0)), QSize(std::min(h->width(), frmDownloadList->lvDL->Width()), h->height()));
    };
    TCustomForm::OnModalShownHook = [&](TCustomForm* f) {
        auto* box = dynamic_cast<TspMessageForm*>(f);
        if (box && box->Message)
            question = box->Message->Caption();
        WaitUntil(allExposed);
        // The list grows under the question, as its splitter would move it, until its header
        // lies just below the question's bottom edge: the header is laid out and painted anew
        // while the question is up, and a border around the question would lie across it.
        const int delta = headerOnScreen().top() - (f->Top() + f->Height() + 2);
        TControl* panel = win->pnlDownloadList;
        panel->SetBounds(panel->Left(), panel->Top() - delta, panel->Width(), panel->Height() + delta);
        header = headerOnScreen();
        // The X server shows what the header draws.
        matched = WaitUntil([&] {
            drawn = headerWidget()->grab(QRect(QPoint(0, 0), header.size())).toImage().convertToFormat(QImage::Format_RGB32);
            differing = differingPixels(onScreen(header), drawn);
            return differing == 0;
        }, 10000);
        if (const QString dir = qEnvironmentVariable("QUILLORY_SCREENSHOT_DIR"); !dir.isEmpty())
            QGuiApplication::primaryScreen()->grabWindow(0).save(dir + QStringLiteral("/header-under-question.png"));
        f->SetModalResult(mrCancel);
    };
    makeWindow();
    win->Show();
    ASSERT_TRUE(WaitUntil([this] { return !win->ListRestorePending(); }));
    ASSERT_EQ(question, QStringLiteral("Would you like to restart the incomplete task?"));
    ASSERT_FALSE(header.isEmpty());
    // The sections are drawn: their captions give the picture more than a face and a frame colour.
    QSet<QRgb> colours;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
            colours.insert(drawn.pixel(x, y));
    EXPECT_GT(colours.size(), 3) << "the header draws no captions";
    EXPECT_TRUE(matched) << differing << " pixels of the header differ on the screen under the question";
}

// A failed task after a restart, on the X server's screen: the list keeps its columns (Status 60,
// "Save Location" the room the others leave), and the real pointer resting on the failed row shows
// why it failed in the row's hint.
TEST_F(ModalOverListTest, AFailedRowKeepsTheColumnsAndShowsWhyInItsHintThroughTheXServer)
{
    if (!testsupport::XTestWanted())
        GTEST_SKIP() << "QUILLORY_XTEST not set";
    setSetting(QStringLiteral("Settings.DownloadListVisible"), QStringLiteral("1"));
    setSetting(QStringLiteral("Settings.MaxTasks"), QStringLiteral("1"));
    const QString list = userDataPath() + QStringLiteral("downloadlist.sav");
    QDir().mkpath(QFileInfo(list).absolutePath());
    {
        QFile f(list);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QStringLiteral("[Global]\nItemCount=2\n"
                               "[0]\nURL=http://127.0.0.1:9/f\nFileName=%1/f.mtd\nCaption=F\n"
                               "Comment=\"Title=Refused song\",\"SavePath=%1/Refused song.mp3\",\"FailReason=Connection refused\"\n"
                               "State=7\n"
                               "[1]\nURL=http://127.0.0.1:9/c\nFileName=%1/c.mtd\nCaption=C\n"
                               "Comment=\"Title=Finished song\",\"SavePath=%1/Finished song.mp3\"\nState=5\n")
                    .arg(root.path())
                    .toUtf8());
    }
    answerBoxes({mrOk});  // start it again: nothing listens on port 9, so it fails anew
    makeWindow();
    win->Show();
    ASSERT_TRUE(WaitUntil([this] { return !win->ListRestorePending(); }));
    ASSERT_TRUE(WaitUntil(allExposed));
    TDownloadItem* task = win->qvDownloader->DownloadList()->GetItem(0);
    ASSERT_TRUE(WaitUntil([task] { return task->DownloadState() == KFailed; }));
    TspSkinListViewSP* lv = frmDownloadList->lvDL;
    // "Save Location": what the others leave, the scroll bar's room kept aside (two rows need no bar).
    ASSERT_FALSE(frmDownloadList->sbv->Visible());
    const int room = lv->ClientWidth() - frmDownloadList->sbv->Width() - 187 - 60 - 60;
    EXPECT_EQ(lv->Columns()->Items(0)->Width(), 187);
    EXPECT_EQ(lv->Columns()->Items(1)->Width(), room);
    EXPECT_EQ(lv->Columns()->Items(2)->Width(), 60);
    EXPECT_EQ(lv->Columns()->Items(3)->Width(), 60);
    EXPECT_GT(room, 300) << "\"Save Location\" keeps its room";

    const QString want = QStringLiteral("Failed: ") + task->FailReason();
    const TRect row = lv->GetItemRect(0, drBounds);
    const QPoint at = lv->Handle()->mapToGlobal(QPoint(row.Left + 250, (row.Top + row.Bottom) / 2));
    testsupport::MoveTo(TPoint(at.x() - 30, at.y()));
    testsupport::MoveTo(TPoint(at.x(), at.y()));
    // The text of the hint showing ("" for none).
    auto hintShown = [] {
        THintWindow* h = Application->HintWindow();
        if (!h || !h->Handle()->isVisible())
            return QString();
        auto* skinned = dynamic_cast<TspSkinHintWindow*>(h);
        return skinned ? skinned->HintText() : h->Caption();
    };
    EXPECT_TRUE(WaitUntil([&] { return hintShown() == want; }, 5000))
        << hintShown().toStdString() << " / list hint: " << lv->Hint().toStdString() << " / window: " << (Application->HintWindow() != nullptr);
    if (const QString dir = qEnvironmentVariable("QUILLORY_SCREENSHOT_DIR"); !dir.isEmpty()) {
        RunEventsFor(300);
        QGuiApplication::primaryScreen()->grabWindow(0).save(dir + QStringLiteral("/failed-row-hint.png"));
    }
    // The pointer on the finished row: no hint of the failed one stays.
    const TRect other = lv->GetItemRect(1, drBounds);
    const QPoint there = lv->Handle()->mapToGlobal(QPoint(other.Left + 250, (other.Top + other.Bottom) / 2));
    testsupport::MoveTo(TPoint(there.x(), there.y()));
    EXPECT_TRUE(WaitUntil([&] { return hintShown().isEmpty(); }, 3000)) << hintShown().toStdString();
    win->qvDownloader->StopAll();
}
