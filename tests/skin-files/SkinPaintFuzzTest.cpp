// Hostile skins, used as a user uses a skin: each skin we ship is taken apart into its folder,
// damaged field by field (numbers set to -2, 0, 2147483647 and other extremes, rectangles grown
// huge, picture indexes out of range, pictures cut short or grown past the limits), loaded, and
// when it loads, painted: every skinned control in its states, a skinned form with its frame and
// main menu, a popup menu, a hint and a message box; then the shipped skin comes back. No crash,
// no sanitizer report, no paint over one second, and a skin that is refused leaves the current
// one in place with a reason that names the file.
// Seeded; QUILLORY_SKIN_FUZZ_CASES sets the number of cases per skin (300 by default) and
// QUILLORY_SKIN_FUZZ_SEED the seed.
#include "Components/skin/SkinBoxCtrls.h"
#include "Components/skin/SkinCtrls.h"
#include "Components/skin/SkinData.h"
#include "Components/skin/SkinEdits.h"
#include "Components/skin/SkinForm.h"
#include "Components/skin/spFormLayerBorder.h"
#include "Components/skin/SkinGauge.h"
#include "Components/skin/SkinHint.h"
#include "Components/skin/SkinMenuBar.h"
#include "Components/skin/SkinMenus.h"
#include "Components/skin/SkinPanels.h"
#include "Components/skin/SkinScrollBar.h"
#include "Components/skin/SkinSplitter.h"
#include "Components/skin/SkinTabs.h"
#include "Components/skin/spMessages.h"
#include "Components/skin/spUtils.h"
#include "platform/gui/Forms.h"
#include "platform/gui/Menus.h"
#include "tools/skins/SkinGen.h"
#include "support/OneBitBmp.h"
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QWidget>
#include <QtEndian>
#include <gtest/gtest.h>
#include <functional>
#include <memory>

namespace {

// A paint that takes longer is a runaway (work that grows with a damaged rectangle, not with the
// control). Address-sanitized code runs several times slower, and a busy machine slower still.
#if defined(__SANITIZE_ADDRESS__)
constexpr qint64 kPaintBudgetMs = 5000;
#else
// Painter::paint reports a time above this value; a paint of exactly 1000 ms still passes.
constexpr qint64 kPaintBudgetMs = 1000;
#endif

// A variable that is unset, not a number, zero or negative gives the fallback, so
// QUILLORY_SKIN_FUZZ_CASES=0 runs the default number of cases, not none.
int envInt(const char* name, int fallback)
{
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    return ok && v > 0 ? v : fallback;
}

// A file that cannot be opened reads as empty. For skin.ini this shows up later as too few fields,
// which the test asserts on.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ASSERT_TRUE needs a function that returns void and leaves only this one: the caller goes on,
// with the failure recorded.
void writeAll(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(path);
    f.write(data);
}

// An unknown theme gives an empty path, which the tests then catch with their check that the file
// exists.
QString shippedFile(const QString& theme)
{
    skingen::Theme t;
    if (!skingen::ThemeByName(theme, &t))
        return QString();
    return QStringLiteral(QUILLORY_TEST_PROGRAM_DIR "/skins/") + skingen::SkinFileName(t);
}

// One line of skin.ini: its section and its key and value (none for a section line or a comment).
struct IniLine {
    // When Field is false, Key holds the whole text of the line and Value is empty, so joinIni can
    // write section lines, comments and blank lines back as they were.
    QString Section, Key, Value;
    bool Field = false;
};

// Splits the text into one IniLine per line and gives each the section it stands in; lines before
// the first section have an empty one. Together with joinIni it keeps the order and number of
// lines, so a position in the list stays valid for a damaged copy.
QList<IniLine> parseIni(const QString& text)
{
    QList<IniLine> out;
    QString section;
    for (QString line : text.split(u'\n')) {
        // The carriage return must go first: with it a section line would not end in a bracket,
        // and "4,30\r" would not count as numeric.
        if (line.endsWith(u'\r'))
            line.chop(1);
        IniLine l;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            section = line.mid(1, line.size() - 2);
            l.Section = section;
            l.Key = line;
        } else {
            l.Section = section;
            // Only the first equals sign divides the line, so a value may contain more of them. A
            // line that starts with one has no key and is kept as plain text.
            const int eq = line.indexOf(u'=');
            if (eq > 0 && !line.startsWith(u';')) {
                l.Key = line.left(eq);
                l.Value = line.mid(eq + 1);
                l.Field = true;
            } else {
                l.Key = line;
            }
        }
        out << l;
    }
    return out;
}

// Joins with CRLF whatever the line ends were before. The empty last entry that parseIni makes
// from a final line break becomes that line break again.
QByteArray joinIni(const QList<IniLine>& lines)
{
    QStringList out;
    for (const IniLine& l : lines)
        out << (l.Field ? l.Key + u'=' + l.Value : l.Key);
    return out.join(QStringLiteral("\r\n")).toUtf8();
}

// True for lists such as "4,30,100,60" and false for "frame.bmp" or an empty value. It is a loose
// test: "-" and "," pass too, which is enough to choose the kind of damage.
bool numeric(const QString& v)
{
    if (v.isEmpty())
        return false;
    for (QChar c : v)
        if (!(c.isDigit() || c == u',' || c == u'-' || c == u' '))
            return false;
    return true;
}

// The damage done to one field's value.
QString damagedValue(const IniLine& l, QRandomGenerator& rng)
{
    static const char* const kNumbers[] = {"-2", "0", "1", "2147483647", "-2147483648", "65535", "9000", "999999"};
    // Drawn before the kind of field is known, so it uses up a random number even when the result
    // is not needed. Adding, removing or moving a draw changes all later cases of a seed.
    const QString pick = QString::fromLatin1(kNumbers[rng.bounded(int(std::size(kNumbers)))]);
    const QString key = l.Key.toLower();
    // Matched anywhere in the key, as in "bgpictureindex", and ahead of the numeric test. These
    // fields get values around -1 and far past the end of a list instead of the general numbers.
    if (key.contains(QLatin1String("index")) || key.contains(QLatin1String("count"))) {
        static const char* const kIndexes[] = {"-2", "-1", "0", "9999", "2147483647", "-2147483648"};
        return QString::fromLatin1(kIndexes[rng.bounded(int(std::size(kIndexes)))]);
    }
    if (numeric(l.Value)) {
        QStringList parts = l.Value.split(u',');
        switch (rng.bounded(4)) {
        // With "10,20,30,40" this changes a single number, for instance to "10,20,-2,40".
        case 0: parts[rng.bounded(int(parts.size()))] = pick; break;  // one field
        case 1:
            for (QString& p : parts)
                p = pick;
            break;
        case 2:  // a huge rectangle from its own origin
            if (parts.size() == 4) {
                // Right and bottom draw their growth separately, so "10,20,30,40" can become
                // "10,20,9010,2000000020". The sum is made in 64 bits: a field damaged twice in
                // one case can start at 2147483647 and give 4147483647, which reaches the loader
                // as text and does not overflow here.
                parts[2] = QString::number(parts[0].toLongLong() + (rng.bounded(2) ? 9000 : 2000000000));
                parts[3] = QString::number(parts[1].toLongLong() + (rng.bounded(2) ? 9000 : 2000000000));
            } else {
                parts.last() = pick;
            }
            break;
        // The whole list becomes one number, so a rectangle or point arrives with too few fields.
        default: return pick;
        }
        return parts.join(u',');
    }
    // A text value becomes empty, a number where a name is expected, or a text of 4000 characters.
    switch (rng.bounded(3)) {
    case 0: return QString();
    case 1: return pick;
    default: return QString(4000, u'W');
    }
}

// A painted look: the window painted into an image (a windowless control: its part of its
// parent), timed.
struct Painter {
    // Holds the first failure only; later ones are dropped, so the message points to the paint
    // where the trouble began. paintPopup writes here as well.
    QString Failure;
    int Paints = 0;
    qint64 Slowest = 0;
    QString SlowestWhat;
    void paint(TControl* C, const QString& What)
    {
        QElapsedTimer t;
        t.start();
        C->Repaint();  // painted now, whatever the window system kept of earlier paints
        // A windowed control is grabbed through its own handle, a windowless one as its rectangle
        // of the parent, and a control with neither is only repainted. The rectangle is kept at
        // least one pixel wide and high, since a damaged skin may leave the control without a
        // size.
        if (auto* w = dynamic_cast<TWinControl*>(C)) {
            (void)w->Handle()->grab();
        } else if (C->Parent()) {
            (void)C->Parent()->Handle()->grab(QRect(C->Left(), C->Top(), qMax(1, C->Width()), qMax(1, C->Height())));
        }
        // The time covers both the repaint and the grab, so the budget applies to the two
        // together.
        const qint64 ms = t.elapsed();
        ++Paints;
        // Paints that measure 0 ms do not count as slowest, so SlowestWhat can stay empty.
        if (ms > Slowest) {
            Slowest = ms;
            SlowestWhat = What;
        }
        if (ms > kPaintBudgetMs && Failure.isEmpty())
            Failure = QStringLiteral("%1 took %2 ms to paint").arg(What).arg(ms);
    }
};

// One control of the scene: the names of the records it paints with, and the states it is painted
// in (each a change made before a paint; the first is the control as made).
struct Piece {
    // The control is not owned here. The first name in Records is the record the control is bound
    // to and its label in messages; further names make damage to those records repaint it too.
    // States must hold at least one entry, because Scene::paint calls the first without a check.
    TControl* Control;
    QStringList Records;
    QList<std::function<void()>> States;
};

// A shown, skinned form holding one of every skinned control, bound to a store.
class Scene {
public:
    // Everything made here is owned by the form, directly or through another object, so the
    // destructor deletes only the form. The store is not owned and may go before the scene does.
    explicit Scene(TspSkinData* SD) : FSD(SD)
    {
        form = new TForm;
        form->SetBounds(20, 20, 640, 480);
        skinForm = new TspSkinForm(form);
        mainMenu = new TMainMenu(form);
        for (const char* caption : {"&File", "&View"}) {
            auto* item = new TMenuItem(mainMenu);
            item->SetCaption(QString::fromLatin1(caption));
            mainMenu->Items()->Add(item);
            // The middle entry is a lone dash for a separator and the last one is checked, so each
            // menu paints more than plain entries.
            for (int i = 0; i < 3; ++i) {
                auto* sub = new TMenuItem(item);
                sub->SetCaption(i == 1 ? QStringLiteral("-") : QStringLiteral("Entry %1").arg(i));
                sub->SetChecked(i == 2);
                item->Add(sub);
            }
        }
        skinForm->SetMainMenu(mainMenu);
        skinForm->SetSkinData(SD);
        skinForm->SetMenusSkinData(SD);
        popupRoot = new TMenuItem(form);
        // Five entries give the popup two plain ones, a dash for a separator, a disabled one and a
        // checked one.
        for (int i = 0; i < 5; ++i) {
            auto* it = new TMenuItem(popupRoot);
            it->SetCaption(i == 2 ? QStringLiteral("-") : QStringLiteral("Popup entry %1").arg(i));
            it->SetEnabled(i != 3);
            it->SetChecked(i == 4);
            popupRoot->Add(it);
        }
        hint = new TspSkinHint(form);
        hint->SetSkinData(SD);
        message = new TspSkinMessage(form);
        message->SetSkinData(SD);
        message->SetCtrlSkinData(SD);
        // Comes after the main menu is made, since the menu bar built here is given that menu, and
        // before the form is shown, so that the first showing has every control on it.
        build();
        form->Show();
        settle();
    }
    ~Scene()
    {
        // The hook refers to a Painter of the caller. If an exception left paintMessageBox early,
        // it would still be set and point at a dead object.
        TCustomForm::OnModalShownHook = nullptr;
        delete form;
        // No event loop runs here to carry out deleteLater, so pending deletions are carried out
        // now and do not pile up from one scene to the next.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Handling one event can cause others, hence several rounds; the fixed number keeps a window
    // that goes on posting events from holding the test forever.
    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
    }

    // Paints the pieces that use one of Records (all of them when Records is empty), the form,
    // and the windows that paint with those records.
    void paint(Painter& P, const QStringList& Records)
    {
        // Records holds section names from skin.ini, whose case can differ from the names used
        // here, so they are compared without regard to case.
        auto wanted = [&](const QStringList& names) {
            if (Records.isEmpty())
                return true;
            for (const QString& n : names)
                if (Records.contains(n, Qt::CaseInsensitive))
                    return true;
            return false;
        };
        for (Piece& p : pieces) {
            if (!wanted(p.Records))
                continue;
            const String name = p.Records.value(0);
            for (int s = 0; s < p.States.size(); ++s) {
                // Nothing is reset between states: each change is made on top of the ones before
                // it, so their order in the list matters.
                p.States[s]();
                P.paint(p.Control, QStringLiteral("%1 in state %2").arg(name).arg(s));
            }
            // Enables the control again if it has a disabled state; for the others the first state
            // does nothing. Other changes last into the next call unless a later state of the
            // piece takes them back.
            p.States[0]();
        }
        // A change to one of these records has no single control to repaint, so the form is
        // painted as a whole.
        static const QStringList frameRecords = {QStringLiteral("caption"), QStringLiteral("closebutton"),
                                                 QStringLiteral("maxbutton"), QStringLiteral("minbutton"),
                                                 QStringLiteral("rollupbutton"), QStringLiteral("sysmenubutton"),
                                                 QStringLiteral("traybutton"), QStringLiteral("MAINMENUITEM"),
                                                 QStringLiteral("FORMINFO"), QStringLiteral("LAYERFRAME")};
        if (wanted(frameRecords)) {
            P.paint(form, QStringLiteral("the skinned form"));
            // The layered border onto a canvas: larger than the canvas, and smaller than its parts.
            TBitmap canvas;
            // The first rectangle is 184 x 144 and passes the canvas by 8 pixels at the left and
            // top and by 16 at the right and bottom. The second is only 14 x 8. These draws look
            // for crashes only: they do not go through the Painter and are not timed.
            canvas.SetSize(160, 120);
            for (const TRect& r : {Rect(-8, -8, 176, 136), Rect(10, 10, 24, 18)})
                skinForm->BorderLayer()->Draw(canvas.Canvas(), r.Left, r.Top, r.Width(), r.Height());
        }
        if (wanted({QStringLiteral("POPUPWINDOW"), QStringLiteral("menuitem"), QStringLiteral("MENUITEM")}))
            paintPopup(P);
        if (wanted({QStringLiteral("HINTWINDOW")})) {
            QElapsedTimer t;
            t.start();
            hint->ActivateHint(Point(100, 100), QStringLiteral("A hint@of two lines"));
            // With a damaged record there may be no hint window; then nothing is painted and that
            // is no failure.
            if (TspSkinHintWindow* w = hint->HintWindow())
                P.paint(w, QStringLiteral("the hint"));
            hint->HideHint();
        }
        if (wanted({QStringLiteral("button"), QStringLiteral("stdlabel"), QStringLiteral("checkbox")}) || Records.isEmpty())
            paintMessageBox(P);
    }

    TForm* form;
    TspSkinForm* skinForm;

private:
    // Makes a control bound to the first record and appends its Piece with one state that does
    // nothing. Callers change pieces.last() right afterwards, so no second control may be added in
    // between.
    template <class C>
    C* add(const QStringList& records, int x, int y, int w, int h)
    {
        auto* c = new C(form);
        c->SetParent(form);
        c->SetBounds(x, y, w, h);
        // The name is set before the store, so the control already knows its record when the store
        // arrives.
        c->SetSkinDataName(records.first());
        c->SetSkinData(FSD);
        pieces.append(Piece{c, records, {[] {}}});
        return c;
    }
    // Puts enabling in place of the empty first state and adds disabling after it. The lambdas
    // copy the control pointer and not the Piece, which may move in memory when the list grows.
    void disabledState(Piece& p)
    {
        TControl* c = p.Control;
        p.States.first() = [c] { c->SetEnabled(true); };
        p.States << [c] { c->SetEnabled(false); };
    }

    void build()
    {
        const QStringList buttons = {QStringLiteral("button"), QStringLiteral("toolbutton"),
                                     QStringLiteral("bigtoolbutton"), QStringLiteral("resizebutton"),
                                     QStringLiteral("resizetoolbutton"), QStringLiteral("menuitembutton"),
                                     QStringLiteral("editbutton"), QStringLiteral("combobutton")};
        // Eight buttons of 70 pixels in steps of 74: the last starts at 522 and ends at 592,
        // inside the form's width of 640.
        int x = 4;
        for (const QString& n : buttons) {
            auto* b = add<TspSkinButton>({n}, x, 4, 70, 25);
            b->SetCaption(QStringLiteral("Button"));
            b->SetCanFocused(true);
            disabledState(pieces.last());
            // Pressed, then released with the focus, then under the mouse. CM_MOUSEENTER is sent
            // by hand, so no real pointer is needed.
            pieces.last().States << [b] { b->SetDown(true); } << [b] { b->SetDown(false); b->SetFocus(); }
                                 << [b] { b->Perform(CM_MOUSEENTER, 0, 0); };
            x += 74;
        }
        auto* speed = add<TspSkinSpeedButton>({QStringLiteral("toolbutton")}, 4, 34, 60, 24);
        speed->SetCaption(QStringLiteral("Speed"));
        disabledState(pieces.last());
        pieces.last().States << [speed] { speed->SetDown(true); } << [speed] { speed->SetDown(false); };
        auto* menuButton = add<TspSkinMenuSpeedButton>({QStringLiteral("toolmenubutton")}, 70, 34, 80, 24);
        menuButton->SetCaption(QStringLiteral("Menu"));
        menuButton->SetTrackButtonMode(true);
        disabledState(pieces.last());
        // The first letter selects the variant: 'r' makes a radio button at x 270, 'c' a check box
        // at x 160. Only the check box allows the grayed state, so the radio button is painted
        // unchanged in that step.
        for (const char* n : {"checkbox", "radiobox"}) {
            auto* c = add<TspSkinCheckRadioBox>({QString::fromLatin1(n)}, 160 + (n[0] == 'r' ? 110 : 0), 34, 100, 22);
            c->SetCaption(QStringLiteral("Check me"));
            c->SetRadio(n[0] == 'r');
            c->SetAllowGrayed(n[0] == 'c');
            disabledState(pieces.last());
            pieces.last().States << [c] { c->SetChecked(true); } << [c] {
                if (c->AllowGrayed())
                    c->SetState(cbGrayed);
            } << [c] { c->SetChecked(false); c->Perform(CM_MOUSEENTER, 0, 0); };
        }
        auto* panel = add<TspSkinPanel>({QStringLiteral("panel")}, 4, 64, 150, 90);
        panel->SetCaption(QStringLiteral("Panel"));
        disabledState(pieces.last());
        // These steps build on each other: caption with a check mark, then checked and able to
        // roll up, then rolled up. The fourth opens the panel while roll-up mode is still on, then
        // turns the modes off and paints it transparent; the last ends that, so the next round
        // starts without these modes.
        pieces.last().States << [panel] { panel->SetCaptionMode(true); panel->SetCheckedMode(true); }
                             << [panel] { panel->SetChecked(true); panel->SetRollUpMode(true); }
                             << [panel] { panel->SetRollUpState(true); }
                             << [panel] {
                                    panel->SetRollUpState(false);
                                    panel->SetRollUpMode(false);
                                    panel->SetCheckedMode(false);
                                    panel->SetCaptionMode(false);
                                    panel->SetTransparentMode(true);
                                }
                             << [panel] { panel->SetTransparentMode(false); };
        add<TspSkinPaintPanel>({QStringLiteral("panel")}, 160, 64, 80, 60);
        auto* status = add<TspSkinStatusBar>({QStringLiteral("statusbar"), QStringLiteral("panel")}, 4, 440, 600, 22);
        status->SetCaption(QStringLiteral("Ready"));
        disabledState(pieces.last());
        auto* label = add<TspSkinStdLabel>({QStringLiteral("stdlabel")}, 250, 64, 100, 18);
        label->SetCaption(QStringLiteral("Label text"));
        disabledState(pieces.last());
        // The same edit class is bound to all three records, "memo" included, stacked at y 86, 112
        // and 138.
        for (const char* n : {"edit", "buttonedit", "memo"}) {
            auto* e = add<TspSkinEdit>({QString::fromLatin1(n)}, 250, n[0] == 'e' ? 86 : n[0] == 'b' ? 112 : 138, 140, 22);
            e->SetText(QStringLiteral("Some text"));
            disabledState(pieces.last());
            pieces.last().States << [e] { e->SetFocus(); };
        }
        // The list box and button records are named too, so damage to either repaints the combo
        // box as well.
        auto* combo = add<TspSkinComboBox>({QStringLiteral("combobox"), QStringLiteral("listbox"),
                                            QStringLiteral("combobutton")},
                                           400, 64, 150, 22);
        combo->Items()->Add(QStringLiteral("One"));
        combo->Items()->Add(QStringLiteral("Two"));
        combo->SetItemIndex(1);
        disabledState(pieces.last());
        for (const char* n : {"vupdown", "hupdown"}) {
            auto* u = add<TspSkinUpDown>({QString::fromLatin1(n)}, n[0] == 'v' ? 560 : 580, 64, n[0] == 'v' ? 16 : 40,
                                         n[0] == 'v' ? 30 : 16);
            u->SetOrientation(n[0] == 'v' ? udVertical : udHorizontal);
            disabledState(pieces.last());
        }
        auto* spin = add<TspSkinSpinEdit>({QStringLiteral("spinedit"), QStringLiteral("vupdown")}, 400, 94, 80, 22);
        disabledState(pieces.last());
        (void)spin;
        // Thirty entries are far more than 100 pixels can show, so the list has to scroll; that is
        // why the scroll bar records are among its names.
        auto* list = add<TspSkinListBox>({QStringLiteral("listbox"), QStringLiteral("vscrollbar"),
                                          QStringLiteral("hscrollbar"), QStringLiteral("bothhscrollbar")},
                                         4, 160, 150, 100);
        for (int i = 0; i < 30; ++i)
            list->Items()->Add(QStringLiteral("List entry %1").arg(i));
        list->SetItemIndex(2);
        disabledState(pieces.last());
        for (const char* n : {"vscrollbar", "hscrollbar"}) {
            const bool v = n[0] == 'v';
            auto* sb = add<TspSkinScrollBar>({QString::fromLatin1(n)}, v ? 160 : 200, 160, v ? 19 : 200, v ? 150 : 19);
            sb->SetKind(v ? sbVertical : sbHorizontal);
            disabledState(pieces.last());
            // The arguments are minimum, maximum, position and page. The states are a page of 20
            // at position 30, the very end without a page, and an empty range from 0 to 0, where a
            // thumb size worked out by dividing by the range would divide by zero.
            pieces.last().States << [sb] { sb->SetRange(0, 100, 30, 20); } << [sb] { sb->SetRange(0, 100, 100, 0); }
                                 << [sb] { sb->SetRange(0, 0, 0, 0); };
        }
        for (const char* n : {"gauge", "vgauge"}) {
            const bool v = n[0] == 'v';
            auto* g = add<TspSkinGauge>({QString::fromLatin1(n)}, v ? 420 : 200, v ? 130 : 190, v ? 20 : 180, v ? 120 : 20);
            g->SetVertical(v);
            g->SetShowProgressText(true);
            // Ends at 0 so that later rounds begin from the same value, since the first state of a
            // gauge changes nothing.
            pieces.last().States << [g] { g->SetValue(50); } << [g] { g->SetValue(100); } << [g] { g->SetValue(0); };
        }
        for (const char* n : {"hsplitter", "vsplitter"}) {
            const bool h = n[0] == 'h';
            auto* s = add<TspSkinSplitter>({QString::fromLatin1(n)}, h ? 200 : 450, h ? 220 : 130, h ? 200 : 6, h ? 6 : 100);
            (void)s;
        }
        auto* pages = add<TspSkinPageControl>({QStringLiteral("tab"), QStringLiteral("hupdown")}, 200, 240, 260, 150);
        for (int i = 0; i < 6; ++i) {
            auto* sheet = new TspSkinTabSheet(pages);
            sheet->SetPageControl(pages);
            sheet->SetCaption(QStringLiteral("Sheet %1").arg(i));
        }
        disabledState(pieces.last());
        // Goes to the last sheet, then moves the tabs to the bottom and to the left. The final
        // state returns to the top and the first sheet, so the next round finds the usual layout.
        pieces.last().States << [pages] { pages->SetActivePageIndex(5); } << [pages] { pages->SetTabPosition(tpBottom); }
                             << [pages] { pages->SetTabPosition(tpLeft); } << [pages] {
                                    pages->SetTabPosition(tpTop);
                                    pages->SetActivePageIndex(0);
                                };
        auto* bar = add<TspSkinMainMenuBar>({QStringLiteral("mainmenubar"), QStringLiteral("mainmenubaritem"),
                                             QStringLiteral("mbclosebutton"), QStringLiteral("mbminbutton"),
                                             QStringLiteral("mbmaxbutton"), QStringLiteral("mbsysmenubutton")},
                                            470, 240, 160, 22);
        // The bar shows the same menu object as the form's own frame, so both paint the same
        // items.
        bar->SetMainMenu(mainMenu);
    }

    // The result of Popup is not looked at: when no window opens, the loop has nothing to do. The
    // menu is hidden again and its events are handled before the next piece is painted.
    void paintPopup(Painter& P)
    {
        TspSkinMenu* engine = skinForm->SkinMenu();
        engine->Popup(nullptr, FSD, 0, Rect(100, 100, 100, 100), popupRoot, false);
        for (int i = 0; i < engine->WindowCount(); ++i) {
            TspSkinPopupWindow* w = engine->Windows(i);
            // The size of the window comes from the skin, so a damaged record could give a visible
            // window without an area. That counts as a failure even when painting it is quick.
            if (w->Visible() && (w->Width() <= 0 || w->Height() <= 0) && P.Failure.isEmpty())
                P.Failure = QStringLiteral("a shown popup menu window of %1 x %2").arg(w->Width()).arg(w->Height());
            P.paint(w, QStringLiteral("the popup menu"));
        }
        engine->Hide();
        settle();
    }

    // MessageDlg2 is modal and returns only when the box closes. The hook therefore has to be set
    // before the call: it paints the box once it is shown and sets the modal result that ends it.
    // It is cleared afterwards because it refers to P.
    void paintMessageBox(Painter& P)
    {
        TCustomForm::OnModalShownHook = [&P](TCustomForm* f) {
            P.paint(f, QStringLiteral("the message box"));
            f->SetModalResult(mrOk);
        };
        message->MessageDlg2(QStringLiteral("Continue the last tasks?"), QStringLiteral("Quillory"), mtConfirmation,
                             MsgDlgBtn(mbYes) | MsgDlgBtn(mbNo), 0);
        TCustomForm::OnModalShownHook = nullptr;
    }

    // Becomes null when the store is deleted, so a scene that outlives its store passes a null
    // pointer to the menu and not a stale one.
    QPointer<TspSkinData> FSD;
    TMainMenu* mainMenu;
    TMenuItem* popupRoot;
    TspSkinHint* hint;
    TspSkinMessage* message;
    QList<Piece> pieces;
};

class SkinPaintFuzz : public ::testing::TestWithParam<const char*> {};

// Unpacks a shipped skin, then for each case damages a new copy of skin.ini, loads it into the
// same store under the same scene and paints what the damage touches. The store and the windows
// live through all cases, so trouble left by one load can show in a later one.
TEST_P(SkinPaintFuzz, DamagedSkinsLoadAndPaintWithinTheirBudget)
{
    const QString shipped = shippedFile(QString::fromLatin1(GetParam()));
    ASSERT_TRUE(QFile::exists(shipped)) << qPrintable(shipped);
    // The skin as a folder: skin.ini and its pictures.
    QTemporaryDir dir;
    const QString folder = dir.path() + u'/';
    {
        TspSkinData unpack;
        unpack.BuildMode = true;
        unpack.LoadFromCompressedFile(shipped);
        unpack.StoreToDisk(folder);
    }
    const QString ini = folder + QStringLiteral("skin.ini");
    const QByteArray pristineIni = readAll(ini);
    const QList<IniLine> lines = parseIni(QString::fromUtf8(pristineIni));
    QList<int> fields;
    // The VERSION section stays as it is in all cases; any other field may be damaged.
    for (int i = 0; i < lines.size(); ++i)
        if (lines[i].Field && lines[i].Section.compare(QLatin1String("VERSION"), Qt::CaseInsensitive) != 0)
            fields << i;
    // Guards against an unpacking or parsing that went wrong and would leave the cases little to
    // damage.
    ASSERT_GT(fields.size(), 500);
    // Sorted by name, because pictures are drawn by position and the order of a directory may
    // differ between machines.
    const QStringList pictures = QDir(dir.path()).entryList({QStringLiteral("*.bmp")}, QDir::Files, QDir::Name);
    ASSERT_FALSE(pictures.isEmpty());

    // Kept in memory, so the shipped skin can be put back many times without reading the file
    // again.
    TspCompressedStoredSkin original;
    original.LoadFromCompressFile(shipped);
    // Declared before the scene, so the scene and its controls are destroyed while the store still
    // exists.
    auto sd = std::make_unique<TspSkinData>();
    sd->LoadCompressedStoredSkin(&original);
    ASSERT_FALSE(sd->Empty);
    Scene scene(sd.get());
    {
        // The undamaged skin must paint within the budget first; a later failure then points to
        // the damage. It also gets the cost of the first paints out of the way.
        Painter warm;
        scene.paint(warm, {});
        ASSERT_TRUE(warm.Failure.isEmpty()) << qPrintable(warm.Failure);
    }

    const int cases = envInt("QUILLORY_SKIN_FUZZ_CASES", 300);
    // The theme name is mixed in, so each theme gets its own sequence of cases. The seed shown in
    // messages is this mixed value, not the one to put in the variable.
    const quint32 seed = quint32(envInt("QUILLORY_SKIN_FUZZ_SEED", 0x5ce4e49)) ^ qHash(QString::fromLatin1(GetParam()));
    // One generator serves all cases in turn, so a given case comes out the same only if the cases
    // before it run as well.
    QRandomGenerator rng(seed);
    QElapsedTimer clock;
    clock.start();
    int loaded = 0, refused = 0, paints = 0;
    qint64 slowest = 0;
    QString slowestWhat;
    for (int i = 0; i < cases; ++i) {
        // Starts from the undamaged lines, so damage does not add up from case to case.
        QList<IniLine> damaged = lines;
        QStringList records, what;
        QString picture;
        // One to three edits. The same field can be drawn more than once, and the later edit then
        // works on the already damaged value.
        const int edits = 1 + rng.bounded(3);
        for (int e = 0; e < edits; ++e) {
            IniLine& l = damaged[fields[rng.bounded(int(fields.size()))]];
            l.Value = damagedValue(l, rng);
            records << l.Section;
            // Cut to 40 characters, or a value of 4000 would fill the message.
            what << QStringLiteral("[%1] %2=%3").arg(l.Section, l.Key, l.Value.left(40));
        }
        // One case in ten damages a picture as well: cut short, a header that claims more than
        // the limits, or (rarely, it decodes to the whole budget) a valid picture of the largest
        // size a picture may have, which leaves no room for the skin's other pictures.
        QByteArray pictureWas;
        if (rng.bounded(10) == 0) {
            picture = pictures[rng.bounded(int(pictures.size()))];
            pictureWas = readAll(folder + picture);
            QByteArray bytes = pictureWas;
            // Of 20 draws 12 cut the file short, 7 give a header with too large a size and 1 a
            // valid picture of the largest size. With one case in ten coming here, that last kind
            // is met about 1.5 times in 300 cases.
            const int kind = rng.bounded(20);
            if (kind < 12) {
                // The new length is always below the old one, so at least one byte is missing; it
                // can also be 0.
                bytes.truncate(rng.bounded(int(bytes.size())));
            } else if (kind < 19) {
                // Only 4096 bytes are kept. A row of 16384 one-bit pixels takes 2048 bytes, so
                // behind the header there are fewer than two rows of the 16384 it announces.
                bytes = testsupport::OneBitBmp(rng.bounded(2) ? 16385 : 16384, 16384);
                bytes.truncate(4096);
            } else {
                // 16384 x 4096 is 67108864 pixels, from a file of about 8 MiB.
                bytes = testsupport::OneBitBmp(16384, 4096);
            }
            writeAll(folder + picture, bytes);
            what << QStringLiteral("picture %1 damaged").arg(picture);
            // A picture does not tell which records use it, and an empty list makes Scene::paint
            // take everything.
            records.clear();  // every piece
        }
        writeAll(ini, joinIni(damaged));
        const String describe = QStringLiteral("%1 case %2 (seed %3): %4")
                                    .arg(QString::fromLatin1(GetParam()))
                                    .arg(i)
                                    .arg(seed)
                                    .arg(what.join(QStringLiteral("; ")));
        bool ok = true;
        try {
            // The folder and, one case in four, the compressed image made from it.
            if (i % 4 == 3) {
                TspCompressedStoredSkin image;
                image.LoadFromIniFile(ini);
                sd->LoadCompressedStoredSkin(&image);
            } else {
                sd->LoadFromFile(ini);
            }
        } catch (const Exception& e) {
            // An Exception is the accepted way to refuse a skin, from the compressing step as well
            // as from the load, and it must carry a message. Other kinds of exception are not
            // caught here and fail the test.
            ok = false;
            EXPECT_FALSE(e.Message().isEmpty()) << qPrintable(describe);
        }
        // Done before the refused case leaves the loop body, so the next case finds undamaged
        // pictures. skin.ini needs no such step, since each case writes it anew.
        if (!picture.isEmpty())
            writeAll(folder + picture, pictureWas);
        // Holds for both outcomes: an accepted skin has content, and a refused one must leave the
        // earlier skin in the store.
        ASSERT_FALSE(sd->Empty) << qPrintable(describe);
        if (!ok) {
            ++refused;
            continue;
        }
        ++loaded;
        // A new Painter for each case, so a failure or a slowest paint belongs to this damage
        // alone.
        Painter p;
        // Every twentieth case paints everything, whatever was damaged.
        scene.paint(p, i % 20 == 0 ? QStringList() : records);
        ASSERT_TRUE(p.Failure.isEmpty()) << qPrintable(describe + QStringLiteral(": ") + p.Failure);
        paints += p.Paints;
        if (p.Slowest > slowest) {
            slowest = p.Slowest;
            slowestWhat = describe + QStringLiteral(": ") + p.SlowestWhat;
        }
        // Back to the shipped skin (one case in four: the next case's load replaces the skin anyway),
        // and a look at it.
        if (loaded % 4 == 0) {
            // Counted over accepted cases, not all of them. In between, a damaged skin stays in
            // the store and the next load has to replace it or, if refused, leave it working.
            sd->LoadCompressedStoredSkin(&original);
            Painter back;
            scene.paint(back, {QStringLiteral("button")});
            ASSERT_TRUE(back.Failure.isEmpty()) << qPrintable(describe + QStringLiteral(", back: ") + back.Failure);
        }
    }
    writeAll(ini, pristineIni);
    std::printf("[ fuzz ] %s: %d cases (seed %u) in %lld ms: %d loaded and painted (%d paints), %d refused; "
                "slowest paint %lld ms (%s)\n",
                GetParam(), cases, seed, static_cast<long long>(clock.elapsed()), loaded, paints, refused,
                static_cast<long long>(slowest), qPrintable(slowestWhat));
    // With 300 cases more than 75 must load, or the test would mostly check refusals and hardly
    // paint. Together with the next check it makes sure both outcomes were met, which takes a
    // reasonable number of cases.
    EXPECT_GT(loaded, cases / 4);
    EXPECT_GT(refused, 0);
}

// The store freed by a window while it tells the windows of a change, at each step of the change:
// the change stops there, and every control that painted with the store lets go of it.
TEST_P(SkinPaintFuzz, StoreFreedAtEachStepOfASkinChange)
{
    const QString shipped = shippedFile(QString::fromLatin1(GetParam()));
    ASSERT_TRUE(QFile::exists(shipped)) << qPrintable(shipped);
    // A window that deletes the store on receiving the message in At, before passing it on. Store
    // points to the test's own QPointer, which turns null with the deletion, so a further message
    // of the same kind does not delete twice.
    struct Freeing : TForm {
        UINT At = 0;
        QPointer<TspSkinData>* Store = nullptr;
        void WndProc(TMessage& m) override
        {
            if (m.Msg == At && Store && *Store)
                delete Store->data();
            TForm::WndProc(m);
        }
    };
    // Three messages, each from a clearing and from a load, make six runs per theme.
    for (UINT step : {UINT(WM_SKINCHANGING), UINT(WM_SKINCHANGED), UINT(WM_SKINCHANGEEND)}) {
        for (bool clear : {false, true}) {
            SCOPED_TRACE(testing::Message() << "message " << step << (clear ? " from ClearSkin" : " from a load"));
            // QPointer does not own the store; the window below is what deletes it.
            QPointer<TspSkinData> store = new TspSkinData;
            store->LoadFromCompressedFile(shipped);
            auto scene = std::make_unique<Scene>(store.data());
            // Made after the first load and after the scene, so neither sets off the deletion;
            // only the change that follows does.
            Freeing freeing;
            freeing.At = step;
            freeing.Store = &store;
            if (clear)
                store->ClearSkin();
            else
                store->LoadFromCompressedFile(shipped);
            // Shows that the message was really sent: without it the store would still be there
            // and the rest would prove nothing.
            ASSERT_TRUE(store.isNull());
            Painter p;
            // The whole scene is painted without a store, so a control that kept a pointer to it
            // would use freed memory here.
            scene->paint(p, {});
            EXPECT_TRUE(p.Failure.isEmpty()) << qPrintable(p.Failure);
        }
    }
}

// Each name must be a theme known to ThemeByName whose file is among the shipped skins; both tests
// run for each of them.
INSTANTIATE_TEST_SUITE_P(Skins, SkinPaintFuzz, ::testing::Values("Default", "Midnight", "Paper"));

}  // namespace
