// The keyword box: the ten-keyword history in the settings, the placeholder, the clear entry, and
// Enter starting the search.
#include "PanelsEnv.h"

#include "Components/skin/SkinBoxCtrls.h"
#include "app/core/CenterViewSearch.h"
#include "app/core/uQVDef.h"
#include "app/uSearchFrame.h"
#include "framework/core/CLSettings.h"
#include "platform/gui/StdCtrls.h"
#include "platform/rtl/Strings.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <gtest/gtest.h>

namespace {

QStringList items(TfrmSearchFrame& f)
{
    QStringList out;
    TStrings* s = f.cbKeyword->Items();
    for (int i = 0; i < s->Count(); ++i)
        out << s->Strings(i);
    return out;
}

QColor editTextColor(TfrmSearchFrame& f)
{
    QLineEdit* edit = f.cbKeyword->FEdit->LineEdit();
    return edit ? edit->palette().color(QPalette::Text) : QColor();
}

// Presses a key on the edit part the way the window system delivers it.
void pressKey(TfrmSearchFrame& f, int qtKey)
{
    QWidget* w = f.cbKeyword->FEdit->LineEdit();
    QKeyEvent press(QEvent::KeyPress, qtKey, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, qtKey, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

class SearchFrameTest : public ::testing::Test {
protected:
    PanelsEnv env;
};

TEST_F(SearchFrameTest, HistoryKeepsTheLastTenNewestFirst)
{
    struct Case {
        const char* name;
        QStringList searches;
        QStringList expected;  // the list, newest first
    };
    QStringList eleven;
    for (int i = 0; i < 11; ++i)
        eleven << QString("song %1").arg(i);
    QStringList lastTen;
    for (int i = 10; i >= 1; --i)
        lastTen << QString("song %1").arg(i);
    const std::vector<Case> cases = {
        {"eleven searches", eleven, lastTen},
        {"a repeated keyword is not moved", {"a", "b", "c", "a"}, {"c", "b", "a"}},
        {"letter case counts", {"Rock", "rock"}, {"rock", "Rock"}},
        {"an empty keyword is not stored", {"", "x", ""}, {"x"}},
        {"a repeat in a full history changes nothing", eleven + QStringList{"song 5"}, lastTen},
    };
    for (const Case& c : cases) {
        TfrmSearchFrame frame;
        frame.ClearKeyword();
        for (const QString& k : c.searches) {
            frame.SaveKeyword(k);
            frame.LoadKeywords();
        }
        EXPECT_EQ(items(frame), c.expected) << c.name;
        EXPECT_EQ(GetCLSettings()->GetSettingInteger("keywordCount"), c.expected.size()) << c.name;
        // The settings keep it oldest first, and a new box shows the same list.
        EXPECT_EQ(GetCLSettings()->GetSettingString("keyword0"), c.expected.last()) << c.name;
        TfrmSearchFrame again;
        EXPECT_EQ(items(again), c.expected) << c.name;
    }
}

TEST_F(SearchFrameTest, ClearEntryEmptiesListAndBox)
{
    TfrmSearchFrame frame;
    frame.SaveKeyword("first");
    frame.SaveKeyword("second");
    frame.LoadKeywords();
    frame.SetKeyword("second");

    frame.cbKeyword->DropDown();
    ASSERT_TRUE(frame.cbKeyword->IsPopupVisible());
    EXPECT_EQ(items(frame), (QStringList{"second", "first", "- Clear -"}));
    // The user picks the last entry of the open list.
    frame.cbKeyword->ListBox()->SetItemIndex(2);
    frame.cbKeyword->CloseUp(true);
    EXPECT_FALSE(frame.cbKeyword->IsPopupVisible());
    EXPECT_TRUE(items(frame).isEmpty());
    EXPECT_EQ(frame.Keyword(), "");
    EXPECT_EQ(GetCLSettings()->GetSettingInteger("keywordCount"), 0);

    // The next search is stored from the start again.
    frame.SaveKeyword("third");
    frame.LoadKeywords();
    EXPECT_EQ(GetCLSettings()->GetSettingString("keyword0"), "third");
    EXPECT_EQ(items(frame), QStringList{"third"});
}

TEST_F(SearchFrameTest, ClearEntryIsAddedOnceAndAnEmptyListDoesNotOpen)
{
    TfrmSearchFrame frame;
    frame.ClearKeyword();
    frame.LoadKeywords();
    // Without keywords the list has nothing to show: it does not open and gets no clear entry.
    frame.cbKeyword->DropDown();
    EXPECT_FALSE(frame.cbKeyword->IsPopupVisible());
    EXPECT_TRUE(items(frame).isEmpty());
    frame.SaveKeyword("kept");
    frame.LoadKeywords();
    frame.cbKeyword->DropDown();
    frame.cbKeyword->CloseUp(false);
    frame.cbKeyword->DropDown();
    frame.cbKeyword->CloseUp(false);
    EXPECT_EQ(items(frame), (QStringList{"kept", "- Clear -"}));
    // Choosing an ordinary entry leaves the history alone.
    frame.cbKeyword->SetItemIndex(0);
    EXPECT_EQ(frame.Keyword(), "kept");
    EXPECT_EQ(GetCLSettings()->GetSettingInteger("keywordCount"), 1);
}

TEST_F(SearchFrameTest, PlaceholderIsGreyAndGoesAwayOnFocus)
{
    TfrmSearchFrame frame;
    frame.cbKeyword->FEdit->HandleNeeded();
    EXPECT_EQ(frame.Keyword(), "Title/Artist/Album");
    EXPECT_EQ(frame.cbKeyword->DefaultFont()->Color(), 8421504);
    EXPECT_EQ(editTextColor(frame), QColor(128, 128, 128));

    frame.cbKeyword->FEdit->Perform(WM_SETFOCUS, 0, 0);
    EXPECT_EQ(frame.Keyword(), "");
    EXPECT_EQ(editTextColor(frame), QColor(0, 0, 0));

    // Leaving the empty box brings the placeholder back; leaving a typed keyword keeps it.
    frame.cbKeyword->FEdit->Perform(WM_KILLFOCUS, 0, 0);
    EXPECT_EQ(frame.Keyword(), "Title/Artist/Album");
    EXPECT_EQ(editTextColor(frame), QColor(128, 128, 128));
    frame.cbKeyword->FEdit->Perform(WM_SETFOCUS, 0, 0);
    frame.SetKeyword("typed");
    frame.cbKeyword->FEdit->Perform(WM_KILLFOCUS, 0, 0);
    EXPECT_EQ(frame.Keyword(), "typed");
    EXPECT_EQ(editTextColor(frame), QColor(0, 0, 0));
}

TEST_F(SearchFrameTest, EnterSearchesTheBoxTextAndThePlaceholderIsRefused)
{
    TCurrentInfo current;
    TCenterViewSearch view(nullptr, &current);
    QStringList messages;
    view.OnShowMessage = [&](TObject*, const String& key, const String&) { messages << key; };
    QList<QPair<QString, int>> searches;
    TfrmSearchFrame frame;
    frame.OnSearchKeyword = [&](TObject* sender, const String& k, int page) {
        EXPECT_EQ(sender, &frame);
        searches << qMakePair(k, page);
        view.SearchKeyword(k, page);
    };

    pressKey(frame, Qt::Key_Return);
    EXPECT_EQ(searches, (QList<QPair<QString, int>>{{"Title/Artist/Album", 1}}));
    EXPECT_EQ(messages, QStringList{"MsgBox.NoEnterKeyword"});

    // Another key does not search; a typed keyword passes the check (no service URL here).
    pressKey(frame, Qt::Key_A);
    frame.SetKeyword("test song");
    pressKey(frame, Qt::Key_Enter);
    EXPECT_EQ(searches.size(), 2);
    EXPECT_EQ(searches.last(), qMakePair(QString("test song"), 1));
    EXPECT_EQ(messages, (QStringList{"MsgBox.NoEnterKeyword", "MsgBox.InfoGetting"}));
}

TEST_F(SearchFrameTest, TheKeyThatClosesTheEmptyKeywordMessageDoesNotBringItBack)
{
    // Enter in the empty box shows the message; the user closes that box with a key of its own
    // (Enter, Escape, Space). Once the box is gone the Enter that opened it goes no further: one
    // press, one message.
    TCurrentInfo current;
    TCenterViewSearch view(nullptr, &current);
    TForm box;
    auto* boxButton = new TEdit(&box);
    boxButton->SetParent(&box);
    for (int closingKey : {Qt::Key_Return, Qt::Key_Escape, Qt::Key_Space}) {
        SCOPED_TRACE(closingKey);
        int messages = 0;
        view.OnShowMessage = [&](TObject*, const String&, const String&) {
            ++messages;
            // The box's own key, delivered while the Enter that opened it is still being handled.
            QKeyEvent press(QEvent::KeyPress, closingKey, Qt::NoModifier,
                            closingKey == Qt::Key_Space ? QStringLiteral(" ") : QString());
            QApplication::sendEvent(boxButton->Handle(), &press);
        };
        TfrmSearchFrame frame;
        frame.OnSearchKeyword = [&](TObject*, const String& k, int page) { view.SearchKeyword(k, page); };
        pressKey(frame, Qt::Key_Return);
        EXPECT_EQ(messages, 1);
    }
}

}  // namespace
