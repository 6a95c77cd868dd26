// The key table: every kind of key the program can receive from the window system, the virtual-key
// code its WM_KEYDOWN carries and the character a text field gets from it. The fields are the ones
// the program types into: the edit-style combo box with a history (the keyword box, the download
// dialog's artist and album), the skinned edit (the dialog's title, the advanced search) and the
// spin edit (the options' job count), whose arrows a navigation code would move.
#include "ControlFixture.h"
#include "Components/skin/SkinBoxCtrls.h"
#include "Components/skin/SkinEdits.h"
#include "platform/gui/Menus.h"
#include "support/QtPrint.h"
#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <gtest/gtest.h>

using namespace ControlFixture;

namespace {
struct Key {
    int qt;
    Qt::KeyboardModifiers mods;
    const char* text;  // UTF-8, what the window system says the key typed
    int vk;
};

// Shift is what the keyboard adds for the upper characters; Qt names the key by the character.
constexpr Qt::KeyboardModifiers S = Qt::ShiftModifier, N = Qt::NoModifier, K = Qt::KeypadModifier;

const Key kTyped[] = {
    // Letters and digits: their own codes.
    {Qt::Key_A, N, "a", 'A'}, {Qt::Key_Z, S, "Z", 'Z'}, {Qt::Key_0, N, "0", '0'}, {Qt::Key_9, N, "9", '9'},
    {Qt::Key_Space, N, " ", VK_SPACE},
    // The shifted digits: the digit's key.
    {Qt::Key_Exclam, S, "!", '1'}, {Qt::Key_At, S, "@", '2'}, {Qt::Key_NumberSign, S, "#", '3'},
    {Qt::Key_Dollar, S, "$", '4'}, {Qt::Key_Percent, S, "%", '5'}, {Qt::Key_AsciiCircum, S, "^", '6'},
    {Qt::Key_Ampersand, S, "&", '7'}, {Qt::Key_Asterisk, S, "*", '8'}, {Qt::Key_ParenLeft, S, "(", '9'},
    {Qt::Key_ParenRight, S, ")", '0'},
    // Punctuation: the key it sits on.
    {Qt::Key_Semicolon, N, ";", VK_OEM_1}, {Qt::Key_Colon, S, ":", VK_OEM_1},
    {Qt::Key_Equal, N, "=", VK_OEM_PLUS}, {Qt::Key_Plus, S, "+", VK_OEM_PLUS},
    {Qt::Key_Comma, N, ",", VK_OEM_COMMA}, {Qt::Key_Less, S, "<", VK_OEM_COMMA},
    {Qt::Key_Minus, N, "-", VK_OEM_MINUS}, {Qt::Key_Underscore, S, "_", VK_OEM_MINUS},
    {Qt::Key_Period, N, ".", VK_OEM_PERIOD}, {Qt::Key_Greater, S, ">", VK_OEM_PERIOD},
    {Qt::Key_Slash, N, "/", VK_OEM_2}, {Qt::Key_Question, S, "?", VK_OEM_2},
    {Qt::Key_QuoteLeft, N, "`", VK_OEM_3}, {Qt::Key_AsciiTilde, S, "~", VK_OEM_3},
    {Qt::Key_BracketLeft, N, "[", VK_OEM_4}, {Qt::Key_BraceLeft, S, "{", VK_OEM_4},
    {Qt::Key_Backslash, N, "\\", VK_OEM_5}, {Qt::Key_Bar, S, "|", VK_OEM_5},
    {Qt::Key_BracketRight, N, "]", VK_OEM_6}, {Qt::Key_BraceRight, S, "}", VK_OEM_6},
    {Qt::Key_Apostrophe, N, "'", VK_OEM_7}, {Qt::Key_QuoteDbl, S, "\"", VK_OEM_7},
    // The keypad with Num Lock on.
    {Qt::Key_7, K, "7", VK_NUMPAD0 + 7}, {Qt::Key_0, K, "0", VK_NUMPAD0}, {Qt::Key_Plus, K, "+", VK_ADD},
    {Qt::Key_Minus, K, "-", VK_SUBTRACT}, {Qt::Key_Asterisk, K, "*", VK_MULTIPLY}, {Qt::Key_Slash, K, "/", VK_DIVIDE},
    {Qt::Key_Period, K, ".", VK_DECIMAL},
    // Beyond ASCII: no code, the character alone (a letter of a national layout, a character an
    // input method or a remapped key sends, one beyond the 16-bit plane).
    {Qt::Key_Adiaeresis, N, "\xc3\xa4", 0}, {Qt::Key_Eacute, N, "\xc3\xa9", 0},
    {Qt::Key_unknown, N, "\xe6\x9c\x88", 0}, {Qt::Key_unknown, N, "\xf0\x9f\x8e\xb5", 0},
    {0, N, "\xc3\xb1", 0},
};

// Keys that type nothing.
const Key kSilent[] = {
    {Qt::Key_Return, N, "", VK_RETURN}, {Qt::Key_Enter, K, "", VK_RETURN}, {Qt::Key_Escape, N, "", VK_ESCAPE},
    {Qt::Key_Tab, N, "", VK_TAB}, {Qt::Key_Backtab, S, "", VK_TAB}, {Qt::Key_Backspace, N, "", VK_BACK},
    {Qt::Key_Left, N, "", VK_LEFT}, {Qt::Key_Right, N, "", VK_RIGHT}, {Qt::Key_Up, N, "", VK_UP},
    {Qt::Key_Down, N, "", VK_DOWN}, {Qt::Key_Home, N, "", VK_HOME}, {Qt::Key_End, N, "", VK_END},
    {Qt::Key_PageUp, N, "", VK_PRIOR}, {Qt::Key_PageDown, N, "", VK_NEXT}, {Qt::Key_Insert, N, "", VK_INSERT},
    {Qt::Key_Delete, N, "", VK_DELETE},
    // The keypad with Num Lock off: the navigation keys it carries.
    {Qt::Key_Home, K, "", VK_HOME}, {Qt::Key_Up, K, "", VK_UP}, {Qt::Key_Clear, K, "", VK_CLEAR},
    {Qt::Key_F1, N, "", VK_F1}, {Qt::Key_F10, N, "", VK_F10}, {Qt::Key_F12, N, "", VK_F12},
    {Qt::Key_F24, N, "", VK_F24},
    {Qt::Key_Shift, S, "", VK_SHIFT}, {Qt::Key_Control, Qt::ControlModifier, "", VK_CONTROL},
    {Qt::Key_Alt, Qt::AltModifier, "", VK_MENU}, {Qt::Key_Meta, N, "", VK_LWIN},
    {Qt::Key_Super_L, N, "", VK_LWIN}, {Qt::Key_Super_R, N, "", VK_RWIN}, {Qt::Key_Menu, N, "", VK_APPS},
    {Qt::Key_Pause, N, "", VK_PAUSE}, {Qt::Key_CapsLock, N, "", VK_CAPITAL}, {Qt::Key_NumLock, N, "", VK_NUMLOCK},
    {Qt::Key_ScrollLock, N, "", VK_SCROLL}, {Qt::Key_Print, N, "", VK_SNAPSHOT},
    {Qt::Key_Back, N, "", VK_BROWSER_BACK}, {Qt::Key_Forward, N, "", VK_BROWSER_FORWARD},
    {Qt::Key_Refresh, N, "", VK_BROWSER_REFRESH}, {Qt::Key_VolumeUp, N, "", VK_VOLUME_UP},
    {Qt::Key_VolumeDown, N, "", VK_VOLUME_DOWN}, {Qt::Key_VolumeMute, N, "", VK_VOLUME_MUTE},
    {Qt::Key_MediaTogglePlayPause, N, "", VK_MEDIA_PLAY_PAUSE}, {Qt::Key_MediaPlay, N, "", VK_MEDIA_PLAY_PAUSE},
    {Qt::Key_MediaNext, N, "", VK_MEDIA_NEXT_TRACK}, {Qt::Key_MediaPrevious, N, "", VK_MEDIA_PREV_TRACK},
    {Qt::Key_MediaStop, N, "", VK_MEDIA_STOP},
    // Keys without a code: AltGr only picks a character level, a dead key waits for the next one.
    {Qt::Key_AltGr, N, "", 0}, {Qt::Key_Dead_Acute, N, "", 0}, {Qt::Key_Dead_Diaeresis, N, "", 0},
    {Qt::Key_Hiragana, N, "", 0}, {Qt::Key_Multi_key, N, "", 0},
};

// Press and release of one key on the widget that holds the keyboard, as the window system
// delivers them.
void typeKey(const Key& k)
{
    QWidget* w = QApplication::focusWidget();
    ASSERT_NE(w, nullptr);
    const QString text = QString::fromUtf8(k.text);
    QKeyEvent down(QEvent::KeyPress, k.qt, k.mods, text);
    QCoreApplication::sendEvent(w, &down);
    QKeyEvent up(QEvent::KeyRelease, k.qt, k.mods, text);
    QCoreApplication::sendEvent(w, &up);
    QCoreApplication::processEvents();
}

String keyName(const Key& k) { return QStringLiteral("Qt key 0x%1 text \"%2\"").arg(k.qt, 0, 16).arg(QString::fromUtf8(k.text)); }

struct Fields {
    TForm form;
    TspSkinComboBox* combo;
    TspSkinEdit* edit;
    TspSkinSpinEdit* spin;
    // The form's menu: an item without a shortcut is clicked by no key.
    TMainMenu* menu;
    int menuClicks = 0;
    Fields()
    {
        form.SetBounds(60, 60, 400, 200);
        menu = new TMainMenu(&form);
        auto* item = new TMenuItem(menu);
        item->SetCaption(QStringLiteral("&File"));
        item->OnClick = [this](TObject*) { ++menuClicks; };
        menu->Items()->Add(item);
        form.SetMenu(menu);
        combo = new TspSkinComboBox(&form);
        combo->SetParent(&form);
        combo->SetBounds(10, 10, 200, 22);
        combo->SetStyle(spcbEditStyle);
        for (const char* s : {"first entry", "second entry", "third entry"})
            combo->Items()->Add(QString::fromLatin1(s));
        edit = new TspSkinEdit(&form);
        edit->SetParent(&form);
        edit->SetBounds(10, 50, 200, 22);
        spin = new TspSkinSpinEdit(&form);
        spin->SetParent(&form);
        spin->SetBounds(10, 90, 80, 22);
        spin->SetMinValue(1);
        spin->SetMaxValue(10);
        spin->SetValue(5);
        ShowForm(form);
    }
};
}  // namespace

TEST(KeyTable, EachKeyGetsTheCodeOfItsKeyAndNeverAnotherKeysCode)
{
    for (const Key& k : kTyped)
        EXPECT_EQ(VirtualKeyFromQt(k.qt, k.mods), k.vk) << keyName(k).toStdString();
    for (const Key& k : kSilent)
        EXPECT_EQ(VirtualKeyFromQt(k.qt, k.mods), k.vk) << keyName(k).toStdString();
}

TEST(KeyTable, EveryTypedCharacterReachesTheTextFieldsAsTyped)
{
    Fields f;
    // The combo box already holds an entry of its history: a key read as Up or Down would put the
    // neighbouring entry in its place.
    f.combo->SetItemIndex(1);
    f.combo->SetText(QStringLiteral("Ab "));
    f.edit->SetText(QStringLiteral("Ab "));
    struct Field {
        const char* name;
        TWinControl* focus;
        std::function<String()> text;
    };
    const Field fields[] = {
        {"edit-style combo box with a history", f.combo->FEdit, [&] { return f.combo->Text(); }},
        {"skinned edit", f.edit, [&] { return f.edit->Text(); }},
    };
    for (const Field& field : fields) {
        SCOPED_TRACE(field.name);
        field.focus->SetFocus();
        QCoreApplication::processEvents();
        typeKey({Qt::Key_End, N, "", VK_END});  // a field that selects all on focus: type after it
        String want = field.text();
        ASSERT_EQ(want, QStringLiteral("Ab "));
        for (const Key& k : kTyped) {
            typeKey(k);
            want += QString::fromUtf8(k.text);
            ASSERT_EQ(field.text(), want) << "after " << keyName(k).toStdString();
        }
    }
    EXPECT_EQ(f.menuClicks, 0);
}

TEST(KeyTable, PunctuationLeavesTheSpinEditsValueAloneAndDigitsSetIt)
{
    Fields f;
    f.spin->Edit()->SetFocus();
    QCoreApplication::processEvents();
    // Each typed character that is no digit: the value stays (Up and Down would step it).
    for (const Key& k : kTyped) {
        if (QString::fromUtf8(k.text).at(0).isDigit())
            continue;
        typeKey(k);
        ASSERT_EQ(f.spin->Value(), 5) << "after " << keyName(k).toStdString();
    }
    f.spin->Edit()->SelectAll();
    typeKey({Qt::Key_7, N, "7", '7'});
    EXPECT_EQ(f.spin->Value(), 7);
    // The real arrows still step it.
    typeKey({Qt::Key_Up, N, "", VK_UP});
    EXPECT_EQ(f.spin->Value(), 8);
    typeKey({Qt::Key_Down, K, "", VK_DOWN});
    EXPECT_EQ(f.spin->Value(), 7);
}

TEST(KeyTable, TheComboBoxsArrowsStillWalkItsHistory)
{
    Fields f;
    f.combo->SetItemIndex(1);
    f.combo->FEdit->SetFocus();
    QCoreApplication::processEvents();
    typeKey({Qt::Key_Up, N, "", VK_UP});
    EXPECT_EQ(f.combo->Text(), QStringLiteral("first entry"));
    typeKey({Qt::Key_Down, N, "", VK_DOWN});
    typeKey({Qt::Key_Down, N, "", VK_DOWN});
    EXPECT_EQ(f.combo->Text(), QStringLiteral("third entry"));
}
