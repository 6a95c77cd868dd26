/*
 * Runs popup menus in a skinned or a plain look: a chain of cascading menu windows, a grid menu of
 * images, and a tool button that drops either. TspSkinMenu keeps the open levels in FPopupList;
 * timers, mouse and keys reach a level's items, and these call ItemAction, which opens or closes
 * levels or sends the command. Code that may close windows holds a THandlerScope, so closed
 * windows stay alive until the outermost scope ends. A level must be filled and sized before it is
 * placed, and placed before it is shown. Openers learn of the end through WM_SKINMENUCLOSED or a
 * callback.
 */
#include "Components/skin/SkinMenus.h"
#include "Components/skin/SkinForm.h"
#include "Components/skin/SkinHint.h"
#include "Components/skin/spEffBmp.h"
#include "Components/skin/spLayer.h"
#include "Components/skin/spUtils.h"
#include "platform/gui/BiDi.h"
#include "platform/gui/Forms.h"
#include "platform/gui/ImgList.h"
#include <QApplication>
#include <QWidget>
#include <QWindow>

namespace {
// Right and Bottom are outside the rectangle, so a point on the border of two rows belongs to one
// only: with rows 0 to 20 and 20 to 40, y = 20 hits the second.
bool PtInRect(const TRect& R, const TPoint& P) { return P.X >= R.Left && P.X < R.Right && P.Y >= R.Top && P.Y < R.Bottom; }
void OffsetRect(TRect& R, int DX, int DY)
{
    R.Left += DX;
    R.Right += DX;
    R.Top += DY;
    R.Bottom += DY;
}

constexpr TColor kHotFill = 0xD2BDB6;
constexpr TColor kNavy = 0x800000;

// Measures and draws on a scratch canvas with the given font.
int textWidth(TFont* Font, const String& S)
{
    TBitmap scratch(1, 1);
    scratch.Canvas()->Font()->Assign(Font);
    TRect r = Rect(0, 0, 0, 0);
    // DT_CALCRECT writes the measured size into r and draws nothing, so a bitmap of one pixel is
    // enough to carry the font.
    DrawWideText(scratch.Canvas(), S, r, DT_CALCRECT);
    return r.Right - r.Left;
}

TBitmap* picture(TspSkinData* SD, int Index)
{
    // A null skin, an index of -1 and an index past the end all give nullptr, so callers pass a
    // record's index unchecked and test only the result.
    if (!SD || Index < 0 || Index >= SD->FActivePictures.size())
        return nullptr;
    return SD->FActivePictures[Index];
}

// The popup window's picture, when its items area lies on it; a window is sized by the picture's
// frame around that area, so any other record would give a window of no size (the plain look
// is used instead).
TBitmap* popupPicture(TspSkinData* SD, const TspDataSkinPopupWindow* PW)
{
    TBitmap* pic = PW ? picture(SD, PW->WindowPictureIndex) : nullptr;
    if (!pic || pic->Empty())
        return nullptr;
    const TRect& r = PW->ItemsRect;
    // Right and Bottom may equal the picture's size, since both edges are exclusive: on a picture
    // 100 wide, 4 to 100 passes and 4 to 101 does not.
    const bool onPicture = r.Left >= 0 && r.Top >= 0 && r.Right > r.Left && r.Bottom > r.Top && r.Right <= pic->Width()
                           && r.Bottom <= pic->Height();
    return onPicture ? pic : nullptr;
}

// The skin's item record by name ("MENUITEM" first or "menuitem" first); nullptr when the skin
// has none or its picture is unusable (such a record counts as no record, and is never changed).
TspDataSkinMenuItem* menuItemRecord(TspSkinData* SD, bool UpperFirst)
{
    if (!SD)
        return nullptr;
    // The order matters only in a skin that has both spellings: createMenu asks for the upper-case
    // record first, DrawItemBackground for the lower-case one.
    const String a = UpperFirst ? QStringLiteral("MENUITEM") : QStringLiteral("menuitem");
    const String b = UpperFirst ? QStringLiteral("menuitem") : QStringLiteral("MENUITEM");
    int i = SD->GetIndex(a);
    if (i < 0)
        i = SD->GetIndex(b);
    if (i < 0)
        return nullptr;
    auto* rec = dynamic_cast<TspDataSkinMenuItem*>(SD->ObjectList.value(i));
    TBitmap* pic = rec ? picture(SD, rec->ActivePictureIndex) : nullptr;
    if (!pic)
        return nullptr;
    // Items are as large as their face on the picture: a face that does not lie on it would size
    // every item (and the menu's window) from a damaged skin's numbers, so the plain look is used.
    const TRect& r = rec->SkinRect;
    if (r.Left < 0 || r.Top < 0 || r.Right <= r.Left || r.Bottom <= r.Top || r.Right > pic->Width()
        || r.Bottom > pic->Height())
        return nullptr;
    return rec;
}

void fill(TCanvas* C, const TRect& R, TColor Color)
{
    C->Brush()->SetStyle(bsSolid);
    C->Brush()->SetColor(Color);
    C->FillRect(R);
}

// Counts the visible entries from StartIndex on. A null item gives 0 and a negative start counts
// from the first entry; Popup2 and ItemAction use a result of 0 to open no window at all.
int visibleFrom(TMenuItem* Item, int StartIndex)
{
    int n = 0;
    if (Item)
        for (int i = std::max(0, StartIndex); i < Item->Count(); ++i)
            if (Item->Items(i)->Visible())
                ++n;
    return n;
}
}  // namespace

// Only classifies the message and closes nothing itself. Key messages and button releases answer
// false.
bool IsMenuCloseMessage(UINT Msg)
{
    switch (Msg) {
    case WM_MOVE: case WM_SIZE: case WM_ACTIVATE: case WM_KILLFOCUS: case WM_CANCELMODE:
    case WM_MOUSEACTIVATE: case WM_NCLBUTTONDOWN: case WM_NCRBUTTONDOWN: case WM_NCMBUTTONDOWN:
    case WM_LBUTTONDOWN: case WM_RBUTTONDOWN: case WM_MBUTTONDOWN: case WM_PARENTNOTIFY:
        return true;
    default:
        return false;
    }
}

// ---- glyphs ----
void DrawMenuCheckImage(TCanvas* Canvas, int X, int Y, TColor Color)
{
    Canvas->Pen()->SetColor(Color);
    // Three copies of the same stroke, each one pixel higher, make the tick thick. At X = 0, Y = 0
    // the first runs (0,5), (2,7), (7,2) and the last (0,3), (2,5), (7,0).
    for (int i = 0; i <= 2; ++i) {
        Canvas->MoveTo(X, Y + 5 - i);
        Canvas->LineTo(X + 2, Y + 7 - i);
        Canvas->LineTo(X + 7, Y + 2 - i);
    }
}

void DrawMenuArrowImage(TCanvas* Canvas, int X, int Y, TColor Color)
{
    Canvas->Pen()->SetColor(Color);
    // Each upright line starts one pixel lower and ends one pixel higher than the one before, with
    // lengths 7, 5, 3 and 1, which gives a triangle pointing right.
    for (int i = 0; i <= 3; ++i) {
        Canvas->MoveTo(X + i, Y + i);
        Canvas->LineTo(X + i, Y + 7 - i);
    }
}

void DrawMenuRadioImage(TCanvas* Canvas, int X, int Y, TColor Color)
{
    Canvas->Pen()->SetColor(Color);
    Canvas->Brush()->SetStyle(bsSolid);
    Canvas->Brush()->SetColor(Color);
    Canvas->Ellipse(X, Y, X + 6, Y + 6);
}

// ---- the engine ----
TspSkinMenu::THandlerScope::THandlerScope(TspSkinMenu* M) : FMenu(M)
{
    // FBusy counts nested scopes. While it is above zero, CloseFrom puts closed windows into
    // FClosed instead of deleting them, because one of them may be further up the call stack.
    if (M)
        ++M->FBusy;
}

TspSkinMenu::THandlerScope::~THandlerScope()
{
    // Inner scopes only count down; the outermost one hands the closed windows on to be freed. A
    // scope made for a null menu does nothing.
    if (FMenu && --FMenu->FBusy == 0)
        FMenu->freeClosed();
}

TspSkinMenu::TspSkinMenu(TComponent* AOwner, TCustomForm* AForm)
    : TComponent(AOwner), WaitTimer(new TTimer(this)), FForm(AForm), FDefaultMenuItemFont(new TFont)
{
    WaitTimer->SetEnabled(false);
    // The wait, in milliseconds, between the pointer entering an item with a submenu and that
    // submenu opening. ItemAction starts the timer and WaitTimerProc switches it off, so it fires
    // once for each start.
    WaitTimer->SetInterval(500);
    WaitTimer->SetOnTimer([this](TObject*) { WaitTimerProc(); });
    FDefaultMenuItemFont->SetName(QStringLiteral("Arial"));
    FDefaultMenuItemFont->SetHeight(14);
    FDefaultMenuItemFont->SetStyle(0);
}

TspSkinMenu::~TspSkinMenu()
{
    const bool inHandler = FBusy > 0;
    // Raising the count makes CloseFrom collect the windows in FClosed even when no handler is
    // running. inHandler has to be read first, as it must tell only of scopes that were open
    // before this destructor.
    ++FBusy;
    CloseFrom(0);
    FBusy = 0;
    // The closed windows are children: they go with the engine, unless the engine goes from
    // inside a handler of one of them (a command that frees the form): those are let go and
    // freed once that handling is over, deaf to anything meanwhile.
    if (inHandler)
        for (TspSkinPopupWindow* w : std::as_const(FClosed)) {
            // Without RemoveComponent the engine's own destruction would delete the window as one
            // of its components. The null ParentMenu is what the window's WndProc tests before it
            // touches the engine.
            RemoveComponent(w);
            w->ParentMenu = nullptr;
            w->deleteLater();
        }
    FClosed.clear();
    delete FDefaultMenuItemFont;
}

void TspSkinMenu::freeClosed()
{
    // Closed from inside a handler of one of the windows: the platform may still be delivering
    // that window's message, so the windows go from the event loop.
    const auto closed = FClosed;
    // The member list is emptied before the windows are handed to the event loop, so each one is
    // scheduled once even if another scope ends later.
    FClosed.clear();
    for (TspSkinPopupWindow* w : closed)
        w->deleteLater();
}

void TspSkinMenu::notify(TControl* C, UINT Msg)
{
    if (C)
        C->Perform(Msg, 0, 0);
}

TRect TspSkinMenu::GetWorkArea() const
{
    TRect R;
    GetMonitorWorkArea(FForm ? FForm->Handle() : nullptr, true, R);
    return R;
}

bool TspSkinMenu::Popup(TControl* APopupCtrl, TspSkinData* ASkinData, int StartIndex, TRect R, TMenuItem* AItem,
                        bool PopupUp)
{
    return Popup2(APopupCtrl, ASkinData, StartIndex, R, AItem, nullptr, PopupUp);
}

// Opens the root level with the entries of AItem from StartIndex on, followed by those of AItem2;
// false means that none was visible and nothing opened. The index runs on across both items: with
// 3 entries in AItem and StartIndex 4, AItem2 starts at 4 - 3 = 1. With StartIndex 1 its start is
// -2, which counts as 0.
bool TspSkinMenu::Popup2(TControl* APopupCtrl, TspSkinData* ASkinData, int StartIndex, TRect R, TMenuItem* AItem,
                         TMenuItem* AItem2, bool PopupUp)
{
    THandlerScope scope(this);
    // Closing the old chain sends messages and raises an event, and their handlers may delete the
    // new opener or the items. The guarded pointers turn null then, and the checks below see it.
    QPointer<TControl> opener = APopupCtrl;
    QPointer<TMenuItem> item = AItem, item2 = AItem2;
    // Must be read before CloseFrom clears FVisible: a menu that replaces an open one does not
    // count as the first. showWindow fades in the first one only.
    FFirst = !FVisible;
    // The chain still open closes first: its own opener hears of it, not the new one.
    if (FVisible || !FPopupList.isEmpty())
        CloseFrom(0);
    // Both are set after the old chain is gone and before a window is made, because the window's
    // constructor reads SkinData while calcSize and calcShowPosition read WorkArea.
    WorkArea = GetWorkArea();
    SkinData = ASkinData;
    const int shown = visibleFrom(item, StartIndex)
                      + (item2 ? visibleFrom(item2, StartIndex - (item ? item->Count() : 0)) : 0);
    if (!item || shown == 0) {
        FFirst = false;
        return false;
    }
    // The opener is stored only once something will be shown. After the false return above this
    // engine tells it nothing, which is why doPopup itself sends WM_SKINMENUCLOSED in that case.
    FPopupCtrl = opener;
    FVisible = true;
    if (item2)
        PopupSub2(R, item, item2, StartIndex, false, PopupUp);
    else
        PopupSub(R, item, StartIndex, false, PopupUp);
    FFirst = false;
    // With no window of ours active (the tray menu of a hidden window) nothing would tell the
    // menu of a press elsewhere or of a key: its root takes the pointer and the keyboard.
    if (!QApplication::activeWindow() && !FPopupList.isEmpty())
        FPopupList.first()->GrabInput();
    return true;
}

void TspSkinMenu::PopupSub(TRect R, TMenuItem* AItem, int StartIndex, bool PopupByItem, bool PopupUp)
{
    PopupSub2(R, AItem, nullptr, StartIndex, PopupByItem, PopupUp);
}

void TspSkinMenu::PopupSub2(TRect R, TMenuItem* AItem, TMenuItem* AItem2, int StartIndex, bool PopupByItem,
                            bool PopupUp)
{
    // An absent or empty skin gives a null record, and the window then takes the plain look.
    TspDataSkinPopupWindow* pw = SkinData && !SkinData->Empty ? SkinData->PopupWindow : nullptr;
    auto* w = new TspSkinPopupWindow(this, this, pw);
    // The window joins the list before it is shown: showing it selects its first item, this calls
    // ItemAction, and ItemAction looks the level up with IndexOfWindow.
    FPopupList.append(w);
    if (AItem2)
        w->Show2(R, AItem, AItem2, StartIndex, PopupByItem, PopupUp);
    else
        w->Show(R, AItem, StartIndex, PopupByItem, PopupUp);
}

// A window that is not in the list gets the list's size, not -1. Callers that close from index + 1
// then close nothing, and ItemAction recognises a level closed in the meantime by a result of at
// least the size.
int TspSkinMenu::IndexOfWindow(TspSkinPopupWindow* Window) const
{
    const int i = FPopupList.indexOf(Window);
    return i < 0 ? FPopupList.size() : i;
}

// Closes the levels from Index on, the deepest first. With three levels open, CloseFrom(1) leaves
// the root; CloseFrom(0) ends the menu, tells the opener and raises OnMenuClose. A negative Index
// counts as 0.
void TspSkinMenu::CloseFrom(int Index)
{
    while (FPopupList.size() > std::max(0, Index)) {
        TspSkinPopupWindow* w = FPopupList.takeLast();
        // The item waiting for its submenu goes with its window.
        if (WItem && WItem->Parent == w) {
            WaitTimer->SetEnabled(false);
            WItem = nullptr;
        }
        w->Hide();
        // Inside a handler the window may be the one whose message is being handled, so it is only
        // put aside for freeClosed.
        if (FBusy > 0)
            FClosed.append(w);
        else
            delete w;
    }
    if (Index > 0)
        return;
    WaitTimer->SetEnabled(false);
    // The whole state is cleared before anybody is told. A handler that calls CloseFrom(0) again
    // finds FVisible false and returns early, so the opener is not told twice. DCtrl keeps the
    // last opener after FPopupCtrl is cleared.
    const bool wasOpen = FVisible;
    FVisible = false;
    DCtrl = FPopupCtrl;
    QPointer<TControl> opener = FPopupCtrl;
    FPopupCtrl = nullptr;
    if (!wasOpen)
        return;
    if (opener)
        notify(opener, WM_SKINMENUCLOSED);
    if (OnMenuClose) {
        // The event is moved out and cleared before the call, so it is raised once for one
        // opening. A handler that opens another menu can set a new event without losing it here.
        TNotifyEvent e = std::move(OnMenuClose);
        OnMenuClose = nullptr;
        e(this);
    }
}

// Ends the menu as CloseFrom(0) does and then tells the form too. The opener hears first, from
// inside CloseFrom, and the form's message follows.
void TspSkinMenu::Hide()
{
    THandlerScope scope(this);
    QPointer<TspSkinMenu> self(this);
    CloseFrom(0);
    if (!self)
        return;  // the menu's close event freed the form and this engine with it
    WaitTimer->SetEnabled(false);
    WItem = nullptr;
    if (FForm)
        notify(FForm, WM_SKINMENUCLOSED);
}

void TspSkinMenu::WaitTimerProc()
{
    THandlerScope scope(this);
    WaitTimer->SetEnabled(false);
    // The waiting item is treated as clicked, which opens its submenu. WItem can be used here
    // because CloseFrom and MouseLeave clear it when its window closes or the pointer moves on.
    if (TspSkinMenuItem* it = WItem)
        ItemAction(it->Parent, it, true, false);
}

// Decides what an item does when it is entered (Click false) or chosen (Click true). Without a
// submenu, entering closes the deeper levels, and choosing ends the menu and then sends the
// command. With a submenu, entering by mouse starts the wait timer and entering by keyboard does
// nothing, while choosing sends the item's own command and opens the next level.
void TspSkinMenu::ItemAction(TspSkinPopupWindow* Window, TspSkinMenuItem* Item, bool Click, bool Kb)
{
    THandlerScope scope(this);
    if (!Item->MenuItem)
        return;
    const bool hasSub = Item->SubCount() > 0;
    const int index = IndexOfWindow(Window);
    if (!hasSub && !Click) {
        WaitTimer->SetEnabled(false);
        WItem = nullptr;
        if (index + 1 < FPopupList.size())
            CloseFrom(index + 1);
        return;
    }
    if (!hasSub) {
        WaitTimer->SetEnabled(false);
        WItem = nullptr;
        // What the command needs is taken before the windows and their items go.
        QPointer<TMenuItem> mi = Item->MenuItem;
        QPointer<TMenu> menu = mi->GetParentMenu();
        const unsigned command = mi->Command();
        QPointer<TControl> opener = FPopupCtrl;  // the opener that the close tells
        Hide();
        // The command may free the form and this engine with it: nothing of it is used after.
        if (menu)
            menu->DispatchCommand(command);
        // The opener's messages come in a fixed order: WM_SKINMENUCLOSED from Hide, then the
        // command itself runs, then WM_SKINMENUCOMMAND. The guarded pointer covers a command that
        // deletes the opener.
        if (opener)
            opener->Perform(WM_SKINMENUCOMMAND, 0, 0);
        return;
    }
    if (!Click) {
        // Moving through the items by key must not open submenus by itself; these open on the
        // right arrow, Return or an accelerator, all of which go through MouseDown.
        if (Kb)
            return;
        WaitTimer->SetEnabled(false);
        if (index + 1 < FPopupList.size())
            CloseFrom(index + 1);
        WItem = Item;
        WaitTimer->SetEnabled(true);
        return;
    }
    QPointer<TMenuItem> mi = Item->MenuItem;
    // The item's own click first: it may fill the submenu.
    if (QPointer<TMenu> menu = mi->GetParentMenu())
        menu->DispatchCommand(mi->Command());
    // The command just sent may have deleted the menu item or closed this level. The window object
    // itself is still there to ask about, since the scope above keeps closed windows from being
    // deleted.
    if (!mi || IndexOfWindow(Window) >= FPopupList.size())
        return;
    WaitTimer->SetEnabled(false);
    WItem = nullptr;
    if (index + 1 < FPopupList.size())
        CloseFrom(index + 1);
    if (visibleFrom(mi, 0) == 0)
        return;  // nothing to show (its click may have emptied it)
    // Down marks the item whose submenu is open. It keeps the item highlighted after the pointer
    // has gone into the submenu, and it makes MouseDown ignore a second click.
    Item->Down = true;
    TRect R = Item->ObjectRect;
    // ObjectRect is relative to the window and the placing code needs screen coordinates: a row at
    // 3, 23 in a window at 200, 100 becomes 203, 123.
    OffsetRect(R, Window->Left(), Window->Top());
    PopupSub(R, mi, 0, true, false);
}

// ---- the window ----
TspSkinPopupWindow::TspSkinPopupWindow(TComponent* AOwner, TspSkinMenu* AParentMenu, TspDataSkinPopupWindow* AData)
    : TCustomControl(AOwner), ParentMenu(AParentMenu), MouseTimer(new TTimer(this)), MorphTimer(new TTimer(this)),
      WT(new TTimer(this))
{
    FVisible = false;
    // Without layered windows a translucent menu is imitated: showWindow leaves the showing to
    // WTProc, which captures the screen first, and BlendWithScreen mixes that capture into what is
    // drawn.
    FLayered = IsW2KOrLater() && LayeredWindowsShown();
    WT->SetEnabled(false);
    WT->SetInterval(100);
    WT->SetOnTimer([this](TObject*) { WTProc(); });
    AlphaBlend = ParentMenu->AlphaBlend;
    AlphaBlendValue = ParentMenu->AlphaBlendValue;
    AlphaBlendAnimation = ParentMenu->AlphaBlendAnimation;
    MouseTimer->SetEnabled(false);
    MouseTimer->SetInterval(50);
    MouseTimer->SetOnTimer([this](TObject*) { MouseTimerProc(); });
    MorphTimer->SetEnabled(false);
    MorphTimer->SetInterval(20);
    MorphTimer->SetOnTimer([this](TObject*) { morphTimerProc(); });
    TspSkinData* sd = ParentMenu->SkinData;
    // PW, SD and WindowPicture are set together or not at all, so the rest of the class tests PW
    // alone before it uses the window picture. MaskPicture may be null even then, which leaves the
    // window rectangular.
    if (TBitmap* pic = popupPicture(sd, AData)) {
        PW = AData;
        SD = sd;
        WindowPicture = pic;
        MaskPicture = picture(sd, AData->MaskPictureIndex);
    }
}

TspSkinPopupWindow::~TspSkinPopupWindow()
{
    MouseTimer->SetEnabled(false);
    MorphTimer->SetEnabled(false);
    WT->SetEnabled(false);
    // Timer 1 is the scroll timer set by startScroll. It belongs to the window handle and not to a
    // TTimer object, so it has to be ended separately.
    if (HandleAllocated())
        KillTimer(Handle(), 1);
    qDeleteAll(ItemList);
    ItemList.clear();
    delete FPaintBuffer;
}

void TspSkinPopupWindow::CreateParams(TCreateParams& Params)
{
    TCustomControl::CreateParams(Params);
    // A borderless popup that stays above ordinary windows. The tool-window style keeps it out of
    // the taskbar.
    Params.Style = WS_POPUP;
    Params.ExStyle = WS_EX_TOOLWINDOW | WS_EX_TOPMOST;
    Params.WindowClassStyle |= CS_DROPSHADOW;
    Params.WinClassName = QStringLiteral("TspSkinPopupWindow");
}

void TspSkinPopupWindow::WndProc(TMessage& Message)
{
    if (!ParentMenu)
        return;  // let go by an engine that is gone: waiting only to be freed
    switch (Message.Msg) {
    case WM_MOUSEACTIVATE:
        // A press on the menu must not activate its window, so the form below keeps its active
        // state while the menu is open.
        Message.Result = MA_NOACTIVATE;
        return;
    case WM_ERASEBKGND:
        // Erasing is reported as done, since PaintMenu covers the whole window with one finished
        // bitmap; a separate erase would only flicker.
        Message.Result = 1;
        return;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_LBUTTONUP:
        if (FGrabbed) {
            // The grabbed pointer: a press outside the chain ends the menu, a release over
            // another level of the chain is that level's.
            TspSkinMenu::THandlerScope scope(ParentMenu);
            // The coordinates are signed 16-bit values. Under the grab, a press to the left of or
            // above the window gives negative ones: a low word of 0xFFF6 must be read as -10 and
            // not as 65526.
            const TPoint client = Point(short(Message.LParam & 0xFFFF), short((Message.LParam >> 16) & 0xFFFF));
            const TPoint screen = Point(client.X + Left(), client.Y + Top());
            TspSkinPopupWindow* target = chainWindowAt(screen);
            if (target != this) {
                if (!target) {
                    // Only a press outside the chain ends the menu. A release there is swallowed,
                    // so letting go of the button that opened the menu does not close it.
                    if (Message.Msg != WM_LBUTTONUP)
                        ParentMenu->Hide();
                } else if (Message.Msg == WM_LBUTTONUP) {
                    target->MouseUp(mbLeft, 0, screen.X - target->Left(), screen.Y - target->Top());
                }
                return;
            }
        }
        break;
    case WM_TIMER:
        // While a marker is hot, each tick of the scroll timer moves the rows by one. The argument
        // false stops at the end instead of going round, and stopScroll then ends the timer.
        if (Message.WParam == 1) {
            TspSkinMenu::THandlerScope scope(ParentMenu);
            if (ScrollCode == 1) {
                if (CanScroll(1))
                    ScrollUp(false);
                else
                    stopScroll();
            } else if (ScrollCode == 2) {
                if (CanScroll(2))
                    ScrollDown(false);
                else
                    stopScroll();
            }
            return;
        }
        break;
    default:
        break;
    }
    // The base class passes mouse messages to handlers such as MouseUp that can close this very
    // window. The scope keeps the object alive until that call has returned.
    TspSkinMenu::THandlerScope scope(ParentMenu);
    TCustomControl::WndProc(Message);
}

// calcSize, layoutItems and GetLastStartIndex all take row heights from here, so the window's
// height, the row positions and the last scroll page agree.
int TspSkinPopupWindow::ItemHeight(TspSkinMenuItem* Item) const
{
    if (Item->IsSeparator())
        return DSMI ? RectHeight(DSMI->DividerRect) : 4;
    return DSMI ? RectHeight(DSMI->SkinRect) : ParentMenu->DefaultMenuItemHeight();
}

// Fills and sizes the level in an order that matters. The record and the font come first, because
// calcSize measures with the font; then the items, the size, the skin points moved to that size,
// the row positions and finally the window's shape.
void TspSkinPopupWindow::createMenu(TMenuItem* Item, TMenuItem* Item2, int StartIndex, bool Two)
{
    TspDataSkinMenuItem* rec = SD ? menuItemRecord(SD, true) : nullptr;
    DSMI = rec;
    TFont* f = Font();
    if (PW && rec && ParentMenu->UseSkinFont()) {
        f->SetName(rec->FontName);
        f->SetHeight(rec->FontHeight);
        f->SetStyle(rec->FontStyle);
    } else {
        f->Assign(ParentMenu->DefaultMenuItemFont());
    }
    auto addItems = [this](TMenuItem* It, int From) {
        TMenu* menu = It->GetParentMenu();
        // With automatic line reduction the separators are worked out again before the loop, as
        // this can change which of them are visible.
        if (menu && menu->AutoLineReduction() == maAutomatic)
            It->RethinkLines();
        // The first of the two items whose menu has an image list supplies it for the whole level,
        // so the glyph column has one width.
        if (!ImgL)
            ImgL = menu ? menu->Images() : nullptr;
        for (int i = std::max(0, From); i < It->Count(); ++i) {
            TMenuItem* sub = It->Items(i);
            if (!sub->Visible())
                continue;
            sub->InitiateAction();
            ItemList.append(new TspSkinMenuItem(this, sub, DSMI));
        }
    };
    addItems(Item, StartIndex);
    if (Two && Item2)
        addItems(Item2, StartIndex - Item->Count());
    calcSize();
    const int W = Width(), H = Height();
    if (PW) {
        // The right and lower points keep their distance from the far edges of the window. With a
        // picture 100 wide, RTPoint.X at 90 and a window 180 wide, the new point is 180 + 90 - 100
        // = 170, again 10 from the right.
        const int pw = WindowPicture->Width(), ph = WindowPicture->Height();
        NewLTPoint = PW->LTPoint;
        NewRTPoint = Point(W + PW->RTPoint.X - pw, PW->RTPoint.Y);
        NewLBPoint = Point(PW->LBPoint.X, H + PW->LBPoint.Y - ph);
        NewRBPoint = Point(W + PW->RBPoint.X - pw, H + PW->RBPoint.Y - ph);
        NewItemsRect = Rect(PW->ItemsRect.Left, PW->ItemsRect.Top, W + PW->ItemsRect.Right - pw,
                            H + PW->ItemsRect.Bottom - ph);
    } else {
        // The 3 pixels on each side are the ones calcSize counts as a frame of 6 in the plain
        // look; the two must change together.
        NewItemsRect = Rect(3, 3, W - 3, H - 3);
    }
    layoutItems();
    if (MaskPicture)
        updateSkinRegion();
}

void TspSkinPopupWindow::updateSkinRegion()
{
    HRGN rgn = nullptr;
    CreateSkinRegion(rgn, PW->LTPoint, PW->RTPoint, PW->LBPoint, PW->RBPoint, PW->ItemsRect, NewLTPoint, NewRTPoint,
                     NewLBPoint, NewRBPoint, NewItemsRect, MaskPicture, Width(), Height());
    // After SetWindowRgn the region belongs to the window, so FRgn only remembers the handle and
    // must not be deleted here.
    SetWindowRgn(Handle(), rgn, true);
    FRgn = rgn;
}

void TspSkinPopupWindow::calcSize()
{
    VisibleStartIndex = 0;
    VisibleCount = ItemList.size();
    Scroll = Scroll2 = false;
    int M = 0;
    for (TspSkinMenuItem* it : ItemList) {
        if (!it->MenuItem)
            continue;
        // The shortcut is measured as part of the caption, parted by two spaces, so the widest
        // pair of both sets the width. drawCaptionAndShortCut then draws the shortcut apart, at
        // the right edge.
        String s = it->MenuItem->Caption();
        if (it->MenuItem->ShortCut())
            s += QStringLiteral("  ") + ShortCutToText(it->MenuItem->ShortCut());
        M = std::max(M, textWidth(Font(), s) + 2);
    }
    // The glyph column is the image width plus 5, or 16 without images. In the plain look without
    // images a widest text of 100 gives M = 102 and a window width of 102 + 16 + 16 + 10 = 144.
    GlyphWidth = ImgL ? ImgL->Width() + 5 : 16;
    int W = M + GlyphWidth + 16;
    if (!PW) {
        W += 10;
    } else {
        W += WindowPicture->Width() - RectWidth(PW->ItemsRect);
        // The item's margins around its text; a text rectangle wider than the item adds nothing.
        if (DSMI)
            W += std::max(0, DSMI->TextRct.Left + (RectWidth(DSMI->SkinRect) - DSMI->TextRct.Right));
    }
    int S = 0;
    for (TspSkinMenuItem* it : ItemList)
        S += ItemHeight(it);
    const int n = ItemList.size();
    // The height taken up around the rows: what the skin picture has above and below ItemsRect, or
    // 3 + 3 pixels in the plain look.
    const int frame = PW ? WindowPicture->Height() - RectHeight(PW->ItemsRect) : 6;
    const int maxItems = ParentMenu->MaxMenuItemsInWindow;
    int H;
    // More items than the limit means a scrolling window of maxItems full rows plus 20 for the two
    // marker bands. Eight plain items with a row height of 20 and a limit of 5 give 5 * 20 + 6 +
    // 20 = 126. Setting Scroll2 as well tells calcShowPosition that the limit, not the screen,
    // made the window scroll.
    if (maxItems > 0 && maxItems < n) {
        H = (DSMI ? RectHeight(DSMI->SkinRect) : ParentMenu->DefaultMenuItemHeight()) * maxItems + frame + 20;
        Scroll = Scroll2 = true;
    } else {
        H = S + frame;
    }
    // A window taller than the work area is cut to it and scrolls. If Scroll2 is still false,
    // calcShowPosition puts such a window at the top edge of the work area.
    if (H > RectHeight(ParentMenu->WorkArea)) {
        H = RectHeight(ParentMenu->WorkArea);
        Scroll = true;
    }
    SetBounds(Left(), Top(), W, H);
}

void TspSkinPopupWindow::layoutItems()
{
    // A scrolling level keeps 10 pixels free at each end for the markers. This is the same band
    // that the marker drawing, TestActive and GetLastStartIndex count with.
    int y = NewItemsRect.Top + (Scroll ? 10 : 0);
    const int bottom = NewItemsRect.Bottom - (Scroll ? 10 : 0);
    VisibleCount = 0;
    for (int i = VisibleStartIndex; i < ItemList.size(); ++i) {
        TspSkinMenuItem* it = ItemList[i];
        const int h = ItemHeight(it);
        it->ObjectRect = Rect(NewItemsRect.Left, y, NewItemsRect.Right, y + h);
        y += h;
        // Only rows that fit completely are shown. With an items area from 3 to 123 and markers,
        // rows of 20 run from 13 to 113: the fifth ends exactly at 113 and is kept, a sixth is
        // not.
        if (y > bottom)
            break;
        it->FVisible = true;
        ++VisibleCount;
    }
    // Rows that have scrolled out must lose FVisible, because drawing and hit tests go by it while
    // their ObjectRect keeps old values.
    if (Scroll)
        for (int i = 0; i < ItemList.size(); ++i)
            if (i < VisibleStartIndex || i >= VisibleStartIndex + VisibleCount)
                ItemList[i]->FVisible = false;
}

// Finds the window's corner from the anchor R in screen coordinates. A submenu goes beside R. A
// root menu goes below R, or above it with PopupUp, if there is room. flipped marks the cases
// where the window is pinned to the top or bottom of the work area and may lie across R; it is
// then put beside R instead.
void TspSkinPopupWindow::calcShowPosition(const TRect& R, bool PopupByItem, bool PopupUp)
{
    const TRect WA = ParentMenu->WorkArea;
    const int W = Width(), H = Height();
    const int rh = RectHeight(R);
    const bool cut = Scroll && !Scroll2;
    bool flipped = false;
    int y;
    if (cut) {
        y = WA.Top;
    } else if (PopupByItem) {
        // The first row is set level with the parent item: with R.Top at 300 and an items area
        // starting at 3, the window starts at 297. If that runs past the bottom, an anchor near
        // the top pins the window to the bottom edge; otherwise its lower end is lined up with
        // R.Bottom, but not above the work area.
        if (R.Top + H - NewItemsRect.Top <= WA.Bottom)
            y = R.Top - NewItemsRect.Top;
        else if (R.Top < WA.Top + rh / 2)
            y = WA.Bottom - H;
        else
            y = std::max(WA.Top, R.Bottom - H + NewItemsRect.Top);
    } else if (PopupUp) {
        if (R.Top - H >= WA.Top) {
            y = R.Top - H;
        } else if (R.Top < WA.Top + rh / 2) {
            if (R.Bottom + H <= WA.Bottom)
                y = R.Bottom;
            else {
                y = WA.Bottom - H;
                flipped = true;
            }
        } else {
            y = WA.Top;
            flipped = true;
        }
    } else {
        // Below R first. If that does not fit, an anchor at the very top of the work area pins the
        // window to the bottom edge; any other anchor tries the place above R and then the top
        // edge.
        if (R.Bottom + H <= WA.Bottom) {
            y = R.Bottom;
        } else if (R.Top < WA.Top + rh / 2) {
            y = WA.Bottom - H;
            flipped = true;
        } else if (R.Top - H >= WA.Top) {
            y = R.Top - H;
        } else {
            y = WA.Top;
            flipped = true;
        }
    }
    int x;
    // Above or below the anchor the left edges line up, and the window is moved sideways only as
    // far as the work area demands.
    if (!PopupByItem && !cut && !flipped) {
        x = R.Left;
        if (R.Left + W > WA.Right)
            x = WA.Right - W;
        else if (R.Left < WA.Left)
            x = WA.Left;
    } else {
        // Beside the anchor the right side is preferred, with one pixel between. For R from 300 to
        // 420, a width of 150 and a work area ending at 560, 420 + 150 + 1 = 571 does not fit, so
        // x becomes 300 - 150 - 1 = 149.
        x = R.Right + W + 1 <= WA.Right ? R.Right + 1 : R.Left - W - 1;
    }
    // Opened from outside the work area (a point on a panel at the screen's edge, as the
    // notification area's menu is), the level still lies inside it: the panel covers no row.
    if (RectWidth(WA) > 0 && RectHeight(WA) > 0) {
        // The outer max lets the left and top edges win when the window is larger than the work
        // area, so its beginning stays on the screen.
        x = std::max(WA.Left, std::min(x, WA.Right - W));
        y = std::max(WA.Top, std::min(y, WA.Bottom - H));
    }
    ShowX = x;
    ShowY = y;
}

void TspSkinPopupWindow::Show(TRect R, TMenuItem* AItem, int StartIndex, bool PopupByItem, bool PopupUp)
{
    // The order is fixed: createMenu sets the size that calcShowPosition needs, and that sets the
    // ShowX and ShowY which showWindow uses.
    createMenu(AItem, nullptr, StartIndex, false);
    calcShowPosition(R, PopupByItem, PopupUp);
    showWindow();
}

void TspSkinPopupWindow::Show2(TRect R, TMenuItem* AItem, TMenuItem* AItem2, int StartIndex, bool PopupByItem,
                               bool PopupUp)
{
    createMenu(AItem, AItem2, StartIndex, true);
    calcShowPosition(R, PopupByItem, PopupUp);
    showWindow();
}

void TspSkinPopupWindow::showWindow()
{
    SetBounds(ShowX, ShowY, Width(), Height());
    // FVisible stays false until WTProc runs, so until then drawOnWindow and PopupKeyDown do
    // nothing for this window.
    if (AlphaBlend && !FLayered) {
        // Shown by WTProc, once the screen under it can be captured.
        WT->SetEnabled(true);
        return;
    }
    if (PW && PW->CursorIndex != -1 && SD)
        SetCursor(SD->StartCursorIndex + PW->CursorIndex);
    HWND h = Handle();
    const bool fade = ParentMenu->AlphaBlend && ParentMenu->AlphaBlendAnimation && ParentMenu->First();
    // The layered style and the first alpha value are set before the window appears; otherwise it
    // would be seen fully opaque for a moment.
    if (ParentMenu->AlphaBlend) {
        SetWindowLong(h, GWL_EXSTYLE, GetWindowLong(h, GWL_EXSTYLE) | WS_EX_LAYERED);
        FFadeAlpha = fade ? 0 : AlphaBlendValue;
        SetWindowAlpha(h, FFadeAlpha);
    }
    // SWP_NOACTIVATE shows the level without taking the activation from the form.
    SetWindowPos(h, HWND_TOPMOST, ShowX, ShowY, 0, 0, SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_NOSIZE);
    FVisible = true;
    Invalidate();
    if (fade) {
        // The fade runs from a timer with the steps of the busy loop it stands for.
        FFadeStep = std::max(1, AlphaBlendValue / 15);
        // With AlphaBlendValue 200 the step is 13: fifteen steps reach 195 and fadeStep cuts the
        // sixteenth to 200. The minimum step of 1 keeps values below 15 from standing still.
        FFadeTimer = new TTimer(this);
        FFadeTimer->SetEnabled(false);
        FFadeTimer->SetInterval(6);
        FFadeTimer->SetOnTimer([this](TObject*) { fadeStep(); });
        FFadeTimer->SetEnabled(true);
    }
    MouseTimer->SetEnabled(true);
    selectFirstItem();
}

void TspSkinPopupWindow::selectFirstItem()
{
    ActiveItem = -1;
    for (int i = 0; i < ItemList.size(); ++i) {
        TspSkinMenuItem* it = ItemList[i];
        if (it->Enabled() && !it->IsSeparator()) {
            // WaitCommand marks a highlight that the pointer did not make. If the pointer then
            // moves over the same item, TestActive clears the mark and, for an item with a
            // submenu, calls MouseEnter so that the wait for the submenu starts.
            it->WaitCommand = true;
            ActiveItem = i;
            it->MouseEnter(true);
            break;
        }
    }
}

void TspSkinPopupWindow::WTProc()
{
    WT->SetEnabled(false);
    // The screen is captured before SetWindowPos shows the window; afterwards the capture would
    // contain the menu itself. ESc is the copy that BlendWithScreen and the items' morphing read.
    Sc = std::make_unique<TBitmap>();
    Sc->SetSize(Width() + 1, Height() + 1);
    GetScreenImage(ShowX, ShowY, Sc.get());
    ESc.reset(TspEffectBmp::CreateFromhWnd(Sc.get()));
    if (PW && PW->CursorIndex != -1 && SD)
        SetCursor(SD->StartCursorIndex + PW->CursorIndex);
    SetWindowPos(Handle(), HWND_TOPMOST, ShowX, ShowY, 0, 0, SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_NOSIZE);
    FVisible = true;
    Invalidate();
    MouseTimer->SetEnabled(true);
    // The first item that can be chosen, as at once-shown menus (a separator or a disabled item
    // in front is not highlighted).
    selectFirstItem();
    // GrabInput was called while the window was still hidden and only left this note, so the grab
    // is made now.
    if (FGrabWanted) {
        FGrabWanted = false;
        GrabInput();
    }
}

void TspSkinPopupWindow::BlendWithScreen(TBitmap* B, int X, int Y) const
{
    if (!AlphaBlend || FLayered || !ESc || !B || B->Empty())
        return;
    // The screen's share is what the menu's alpha leaves over: an AlphaBlendValue of 204 gives 1 -
    // 204 / 255 = 0.2. X and Y say where B lies in the window, so a single row is mixed with the
    // part of the capture beneath it.
    TspEffectBmp image(B);
    image.MorphRect(ESc.get(), 1.0 - AlphaBlendValue / 255.0, Rect(0, 0, B->Width(), B->Height()), X, Y);
    image.Draw(B->Canvas()->Handle(), 0, 0);
}

void TspSkinPopupWindow::fadeStep()
{
    // Cutting the sum at AlphaBlendValue makes the fade end on exactly that value, and reaching it
    // is what stops the timer.
    FFadeAlpha = std::min(FFadeAlpha + FFadeStep, AlphaBlendValue);
    SetWindowAlpha(Handle(), FFadeAlpha);
    if (FFadeAlpha >= AlphaBlendValue)
        FFadeTimer->SetEnabled(false);
}

void TspSkinPopupWindow::GrabInput()
{
    // The window is not shown yet, so there is nothing to grab for; WTProc calls this method again
    // once it is.
    if (!FVisible && WT->Enabled()) {
        FGrabWanted = true;
        return;
    }
    QWidget* w = Handle();
    w->grabMouse();
    w->grabKeyboard();
    FGrabbed = true;
    // Under a window manager the level is mapped only once the manager has dealt with it, and
    // the X server refuses to grab for a window that is not viewable yet: without the grab the
    // menu would hear of no key and no press elsewhere. It is asked again until the server
    // grants it (a window system that grants no grab at all is given up after a few seconds).
    // The grab can also be lost while the level is open (the X server ends it when the window
    // stops being viewable for a moment, as when a window manager handles it): the timer keeps
    // asking for it while the level is open.
    serverGrab();
    if (!FGrabTimer) {
        FGrabTimer = new TTimer(this);
        FGrabTimer->SetInterval(10);
        FGrabTimer->SetOnTimer([this](TObject*) {
            // The timer ends itself once the grab has been released or the window hidden, so it
            // does not take the input for a closed level.
            if (!FGrabbed || !FVisible || !HandleAllocated()) {
                FGrabTimer->SetEnabled(false);
                return;
            }
            QWidget* level = Handle();
            // If another widget has become the toolkit's grabber, the toolkit's grab is taken back
            // first, and the server's grab is treated as lost until it is confirmed again.
            if (QWidget::mouseGrabber() != level || QWidget::keyboardGrabber() != level) {
                FServerGrabbed = false;
                level->grabMouse();
                level->grabKeyboard();
            }
            if (FServerGrabbed) {
                // The X server ends a grab without a word to its client when the window stops
                // being viewable for a moment, so the toolkit still says it is held: the grab is
                // asked for again. While it holds, asking again changes nothing and sends no event.
                if (serverGrab()) {
                    // While the grab holds, a check every 50 ms is enough; the short interval is
                    // for the time spent trying to get it.
                    FGrabTimer->SetInterval(50);
                    return;
                }
                // A grab lost after it was held starts a new series of tries, with the full count
                // and the short interval.
                FGrabTries = 0;
                FGrabTimer->SetInterval(10);
                return;
            }
            // A window system that grants no grab at all is given up after a few seconds.
            if (!serverGrab() && ++FGrabTries >= 300)
                FGrabTimer->SetEnabled(false);
        });
    }
    // Each call of GrabInput allows a fresh series: 300 failed tries at 10 ms come to about 3
    // seconds.
    FGrabTries = 0;
    FGrabTimer->SetInterval(10);
    FGrabTimer->SetEnabled(true);
}

bool TspSkinPopupWindow::InputGrabbed() const
{
    QWidget* level = const_cast<TspSkinPopupWindow*>(this)->HandleAllocated()
                         ? const_cast<TspSkinPopupWindow*>(this)->Handle() : nullptr;
    // The toolkit's own view is not enough, since it can still report a grab that the server has
    // ended; the server's last answer and both toolkit grabbers must agree.
    return FServerGrabbed && level && QWidget::mouseGrabber() == level && QWidget::keyboardGrabber() == level;
}

bool TspSkinPopupWindow::serverGrab()
{
    QWindow* win = HandleAllocated() ? Handle()->windowHandle() : nullptr;
    // The keyboard is asked for only if the pointer was granted, and the result counts as a grab
    // only if both were.
    FServerGrabbed = win && win->setMouseGrabEnabled(true) && win->setKeyboardGrabEnabled(true);
    return FServerGrabbed;
}

// The timer is stopped first, or its next tick would ask for the grab again. Pointer and keyboard
// are released only where this window still holds them, so a grab that another widget has taken
// since is left alone.
void TspSkinPopupWindow::releaseInput()
{
    if (FGrabTimer)
        FGrabTimer->SetEnabled(false);
    FServerGrabbed = false;
    if (!FGrabbed || !HandleAllocated())
        return;
    FGrabbed = false;
    if (QWidget::mouseGrabber() == Handle())
        Handle()->releaseMouse();
    if (QWidget::keyboardGrabber() == Handle())
        Handle()->releaseKeyboard();
}

// Searches from the deepest level up, because a submenu may overlap its parent and then lies on
// top of it. A null result means that the point is outside the whole chain.
TspSkinPopupWindow* TspSkinPopupWindow::chainWindowAt(TPoint ScreenPt) const
{
    for (int i = ParentMenu->WindowCount() - 1; i >= 0; --i) {
        TspSkinPopupWindow* w = ParentMenu->Windows(i);
        if (PtInRect(w->BoundsRect(), ScreenPt))
            return w;
    }
    return nullptr;
}

// The object can outlive this call in FClosed, so the grab, the timers and the wish for a later
// grab are all ended here and not left to the destructor.
void TspSkinPopupWindow::Hide()
{
    releaseInput();
    if (HandleAllocated())
        SetWindowPos(Handle(), nullptr, 0, 0, 0, 0,
                     SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_HIDEWINDOW);
    MouseTimer->SetEnabled(false);
    MorphTimer->SetEnabled(false);
    WT->SetEnabled(false);
    FGrabWanted = false;
    if (FFadeTimer)
        FFadeTimer->SetEnabled(false);
    if (HandleAllocated())
        KillTimer(Handle(), 1);
    FVisible = false;
}

void TspSkinPopupWindow::Paint()
{
    PaintMenu(Canvas()->Handle());
}

void TspSkinPopupWindow::CreateWindowImage(TBitmap* B, bool DrawClient)
{
    const int W = Width(), H = Height();
    // The skin picture is stretched by moving its corner points from the record's places to the
    // New ones that createMenu worked out. DrawClient says whether the items area is painted too.
    if (PW) {
        CreateSkinImage2(PW->LTPoint, PW->RTPoint, PW->LBPoint, PW->RBPoint, PW->ItemsRect, NewLTPoint, NewRTPoint,
                         NewLBPoint, NewRBPoint, NewItemsRect, B, WindowPicture,
                         Rect(0, 0, WindowPicture->Width(), WindowPicture->Height()), W, H, DrawClient,
                         PW->LeftStretch, PW->TopStretch, PW->RightStretch, PW->BottomStretch, PW->StretchEffect,
                         PW->StretchType);
    } else {
        B->SetSize(W, H);
        TCanvas* C = B->Canvas();
        // The width of the grey glyph column: the column that DefaultDraw uses within a row,
        // GlyphWidth or 19, plus the 3 pixels of margin in front of the rows. The two must match
        // for the column to run straight.
        const int band = ImgL ? GlyphWidth + 3 : 22;
        fill(C, Rect(0, 0, band, H), clBtnFace);
        fill(C, Rect(band, 0, W, H), clWindow);
        TRect r = Rect(0, 0, W, H);
        Frame3D(C, r, clBtnShadow, clBtnShadow, 1);
        Frame3D(C, r, clWindow, clWindow, 1);
    }
    BlendWithScreen(B, 0, 0);
}

void TspSkinPopupWindow::DrawItemBackground(TCanvas* Cnvs, TRect R)
{
    TspDataSkinMenuItem* rec = menuItemRecord(ParentMenu->SkinData, false);
    if (!rec || RectWidth(R) <= 0 || RectHeight(R) <= 0)
        return;
    TBitmap b;
    // At-rest items of such a skin let the window picture show through, so the background is
    // copied from that picture in FPaintBuffer and not from the item's face.
    if (DSMI && DSMI->InActiveTransparent && FPaintBuffer) {
        const TRect onBuffer = SpPicturePart(R, FPaintBuffer);
        b.SetSize(RectWidth(onBuffer), RectHeight(onBuffer));
        b.Canvas()->CopyRect(Rect(0, 0, b.Width(), b.Height()), FPaintBuffer->Canvas(), onBuffer);
    } else {
        CreateHSkinStrip(rec->ItemLO, rec->ItemRO, &b, picture(ParentMenu->SkinData, rec->ActivePictureIndex),
                         rec->SkinRect, RectWidth(R), RectHeight(R), rec->InActiveStretchEffect);
    }
    // The strip can be higher than the place to fill, such as the 10-pixel marker band; only the
    // part that fits is copied, so no row next to it is painted over.
    const int h = std::min(b.Height(), RectHeight(R));
    Cnvs->CopyRect(Rect(R.Left, R.Top, R.Left + b.Width(), R.Top + h), b.Canvas(), Rect(0, 0, b.Width(), h));
}

void TspSkinPopupWindow::DrawUpMarker(TCanvas* Cnvs)
{
    // The band takes the 10 pixels that layoutItems keeps free above the rows, and TestActive
    // tests the same rectangles. ScrollCode 1 means scrolling up and 2 scrolling down, and the
    // marker in use gets the active colour.
    if (PW) {
        const TRect band = Rect(NewItemsRect.Left, NewItemsRect.Top, NewItemsRect.Right, NewItemsRect.Top + 10);
        DrawItemBackground(Cnvs, band);
        DrawArrowImage(Cnvs, band, ScrollCode == 1 ? PW->ScrollMarkerActiveColor : PW->ScrollMarkerColor, 3);
    } else {
        DrawArrowImage(Cnvs, Rect(3, 3, Width() - 3, 13), ScrollCode == 1 ? clBtnText : clBtnShadow, 3);
    }
}

void TspSkinPopupWindow::DrawDownMarker(TCanvas* Cnvs)
{
    if (PW) {
        const TRect band = Rect(NewItemsRect.Left, NewItemsRect.Bottom - 10, NewItemsRect.Right, NewItemsRect.Bottom);
        DrawItemBackground(Cnvs, band);
        DrawArrowImage(Cnvs, band, ScrollCode == 2 ? PW->ScrollMarkerActiveColor : PW->ScrollMarkerColor, 4);
    } else {
        DrawArrowImage(Cnvs, Rect(3, Height() - 10, Width() - 3, Height() - 3), ScrollCode == 2 ? clBtnText : clBtnShadow,
                       4);
    }
}

void TspSkinPopupWindow::PaintMenu(HDC DC)
{
    TBitmap B;
    // Without scrolling the rows cover the items area, so the picture is asked to leave it out;
    // with scrolling, parts of it can show between the rows and the markers.
    CreateWindowImage(&B, Scroll);
    // The buffer has to be filled before the items are drawn, since createItemImage copies the
    // background of transparent rows out of it.
    if (PW && DSMI && DSMI->InActiveTransparent) {
        if (!FPaintBuffer)
            FPaintBuffer = new TBitmap;
        CreateWindowImage(FPaintBuffer, true);
    }
    int lastBottom = NewItemsRect.Top;
    for (int i = VisibleStartIndex; i < VisibleStartIndex + VisibleCount && i < ItemList.size(); ++i) {
        ItemList[i]->Draw(B.Canvas());
        lastBottom = ItemList[i]->ObjectRect.Bottom;
    }
    if (Scroll) {
        DrawUpMarker(B.Canvas());
        DrawDownMarker(B.Canvas());
        // Only whole rows are shown, so a strip can stay empty above the lower marker. It is
        // filled with the item background to keep the column unbroken.
        if (lastBottom < NewItemsRect.Bottom - 10)
            DrawItemBackground(B.Canvas(), Rect(NewItemsRect.Left, lastBottom, NewItemsRect.Right, NewItemsRect.Bottom - 10));
    }
    TCanvas c;
    // The canvas only borrows the caller's device context. It is taken away again after the
    // drawing, so the canvas does not end while still holding it.
    c.SetHandle(DC);
    c.Draw(0, 0, &B);
    c.SetHandle(nullptr);
}

// Draws straight onto the window between paint messages, which the single steps of animations and
// markers use. A window not shown yet is skipped, as its first paint draws the current state
// anyway.
void TspSkinPopupWindow::drawOnWindow(const std::function<void(TCanvas*)>& Paint)
{
    if (!HandleAllocated() || !FVisible)
        return;
    HWND h = Handle();
    HDC dc = GetDC(h);
    TCanvas c;
    c.SetHandle(dc);
    Paint(&c);
    c.SetHandle(nullptr);
    ReleaseDC(h, dc);
}

void TspSkinPopupWindow::DrawItemNow(TspSkinMenuItem* Item)
{
    drawOnWindow([Item](TCanvas* c) { Item->Draw(c); });
}

void TspSkinPopupWindow::repaintMarkers()
{
    if (!Scroll)
        return;
    drawOnWindow([this](TCanvas* c) {
        DrawUpMarker(c);
        DrawDownMarker(c);
    });
}

// MouseUp needs this besides ActiveItem, because TestActive leaves ActiveItem unchanged when the
// pointer is over no row; a release on the frame would otherwise choose the last highlighted item.
bool TspSkinPopupWindow::pointInVisibleItem(int X, int Y) const
{
    for (TspSkinMenuItem* it : ItemList)
        if (it->FVisible && PtInRect(it->ObjectRect, Point(X, Y)))
            return true;
    return false;
}

void TspSkinPopupWindow::MouseTimerProc()
{
    TspSkinMenu::THandlerScope scope(ParentMenu);
    TPoint p;
    GetCursorPos(p);
    const TPoint screen = p;
    const TPoint P = ScreenToClient(p);
    // Only a pointer that has moved counts. One that rests on a row would otherwise take the
    // highlight back from the arrow keys every 50 ms.
    if (P.X != OMX || P.Y != OMY) {
        if (WindowFromPoint(screen) == Handle()) {
            TestActive(P.X, P.Y);
        } else if (Scroll) {
            // The pointer has moved off this window. With ScrollCode at 0, further ticks of the
            // scroll timer do nothing.
            ScrollCode = 0;
            repaintMarkers();
        }
    }
    OMX = P.X;
    OMY = P.Y;
}

// Code 1 asks for the upward direction, any other value for the downward one. With 8 items, 5 of
// them shown from index 2, the last shown is 6, below 7, so it can go down; from index 3 it
// cannot.
bool TspSkinPopupWindow::CanScroll(int AScrollCode) const
{
    if (AScrollCode == 1)
        return VisibleStartIndex > 0;
    return VisibleStartIndex + VisibleCount - 1 < ItemList.size() - 1;
}

void TspSkinPopupWindow::startScroll()
{
    // The deeper levels belong to a row that is about to move away, so they close before the
    // scrolling starts.
    ParentMenu->CloseFrom(ParentMenu->IndexOfWindow(this) + 1);
    KillTimer(Handle(), 1);
    SetTimer(Handle(), 1, 100);
}

void TspSkinPopupWindow::stopScroll()
{
    ScrollCode = 0;
    repaintMarkers();
    if (HandleAllocated())
        KillTimer(Handle(), 1);
}

void TspSkinPopupWindow::TestActive(int X, int Y)
{
    const TPoint P = Point(X, Y);
    if (Scroll) {
        const TRect up = PW ? Rect(NewItemsRect.Left, NewItemsRect.Top, NewItemsRect.Right, NewItemsRect.Top + 10)
                            : Rect(3, 3, Width() - 3, 13);
        const TRect down = PW ? Rect(NewItemsRect.Left, NewItemsRect.Bottom - 10, NewItemsRect.Right, NewItemsRect.Bottom)
                              : Rect(3, Height() - 10, Width() - 3, Height() - 3);
        // Asking for ScrollCode 0 starts the scrolling once; without it each pointer move within
        // the band would restart the 100 ms timer and delay the next step.
        if (PtInRect(up, P) && ScrollCode == 0 && CanScroll(1)) {
            ScrollCode = 1;
            repaintMarkers();
            startScroll();
        } else if (PtInRect(down, P) && ScrollCode == 0 && CanScroll(2)) {
            ScrollCode = 2;
            repaintMarkers();
            startScroll();
        } else if (ScrollCode != 0 && !PtInRect(up, P) && !PtInRect(down, P)) {
            stopScroll();
        }
    }
    if (ItemList.isEmpty())
        return;
    // If no row lies under the pointer, ActiveItem keeps its value and the highlight stays where
    // it was. The method then ends in the branch for an unchanged item.
    OldActiveItem = ActiveItem;
    for (int i = 0; i < ItemList.size(); ++i)
        if (ItemList[i]->FVisible && PtInRect(ItemList[i]->ObjectRect, P)) {
            ActiveItem = i;
            break;
        }
    if (ActiveItem >= ItemList.size())
        ActiveItem = -1;
    if (ActiveItem == OldActiveItem) {
        if (ActiveItem != -1) {
            TspSkinMenuItem* it = ItemList[ActiveItem];
            // The pointer has reached an item that was highlighted without it. Only an item with a
            // submenu needs MouseEnter again, to start the wait timer; any other item already
            // looks right.
            if (it->WaitCommand) {
                it->WaitCommand = false;
                if (it->SubCount() > 0)
                    it->MouseEnter(false);
            }
        }
        return;
    }
    // Separators and disabled rows can become ActiveItem but get neither enter nor leave, so they
    // take no highlight. The old item leaves before the new one is entered.
    if (OldActiveItem >= 0 && OldActiveItem < ItemList.size()) {
        TspSkinMenuItem* old = ItemList[OldActiveItem];
        if (old->Enabled() && !old->IsSeparator())
            old->MouseLeave();
    }
    if (ActiveItem >= 0) {
        TspSkinMenuItem* it = ItemList[ActiveItem];
        if (it->Enabled() && !it->IsSeparator())
            it->MouseEnter(false);
    }
}

// Items are chosen when the button is released, not when it is pressed. TestActive runs first so
// that ActiveItem belongs to this position, even if the 50 ms pointer timer has not caught up yet.
void TspSkinPopupWindow::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TspSkinMenu::THandlerScope scope(ParentMenu);
    TestActive(X, Y);
    if (Button == mbLeft && ActiveItem != -1 && ActiveItem < ItemList.size() && pointInVisibleItem(X, Y)) {
        TspSkinMenuItem* it = ItemList[ActiveItem];
        if (!it->IsSeparator())
            it->MouseDown(X, Y);
    }
    (void)Shift;
}

// Moves the shown rows by one and returns false if nothing moved. With Cycle, a step up from the
// first row goes to the last full page.
bool TspSkinPopupWindow::ScrollUp(bool Cycle)
{
    int v = VisibleStartIndex;
    if (v > 0)
        --v;
    else if (Cycle)
        v = GetLastStartIndex();
    if (v == VisibleStartIndex)
        return false;
    VisibleStartIndex = v;
    layoutItems();
    Invalidate();
    return true;
}

// The counterpart of ScrollUp. Its false at the end is what stops the loop in selectItem; with
// Cycle a step beyond the last row goes back to the first.
bool TspSkinPopupWindow::ScrollDown(bool Cycle)
{
    int v = VisibleStartIndex;
    if (v + VisibleCount < ItemList.size())
        ++v;
    else if (Cycle)
        v = 0;
    if (v == VisibleStartIndex)
        return false;
    VisibleStartIndex = v;
    layoutItems();
    Invalidate();
    return true;
}

int TspSkinPopupWindow::GetLastStartIndex() const
{
    // The last page: as many items from the end as fit between the two marker bands.
    int y = NewItemsRect.Bottom - 10;
    int passed = 0;
    // With an items area from 3 to 123 and ten rows of 20, y falls from 113 to 13 after five rows,
    // which still fits below the upper marker; the next would reach -7. Five rows fit, so the last
    // page starts at 10 - 5 = 5.
    for (int i = ItemList.size() - 1; i >= 0; --i) {
        y -= ItemHeight(ItemList[i]);
        if (y < NewItemsRect.Top + 10)
            break;
        ++passed;
    }
    return ItemList.size() - passed;
}

// Closes the levels below Window and takes the pressed look from the item that had opened them;
// Window itself stays open.
void TspSkinPopupWindow::CloseSubMenus(TspSkinPopupWindow* Window)
{
    const int i = ParentMenu->IndexOfWindow(Window);
    if (i + 1 < ParentMenu->WindowCount())
        ParentMenu->CloseFrom(i + 1);
    for (TspSkinMenuItem* it : Window->ItemList)
        if (it->Down) {
            it->Down = false;
            // An item without an animation for leaving goes back to its resting image at once. The
            // others go through ReDraw, which may let the timer run the change.
            if (it->EnableAnimation() && it->MI && !it->MI->InActiveAnimation) {
                it->CurrentFrame = 0;
                Window->DrawItemNow(it);
            } else {
                it->ReDraw();
            }
        }
}

void TspSkinPopupWindow::SelectNextItem() { selectItem(1); }
void TspSkinPopupWindow::SelectPrevItem() { selectItem(-1); }

// Moves the highlight by Step, 1 or -1, to the next enabled item that is no separator, going round
// at the ends. If there is no other such item, the highlight stays where it is.
void TspSkinPopupWindow::selectItem(int Step)
{
    const int n = ItemList.size();
    if (n == 0)
        return;
    // At the edge of the shown part the window scrolls first (round to the other end).
    if (Scroll && ScrollCode == 0 && ActiveItem >= 0) {
        if (Step > 0 && ActiveItem == VisibleStartIndex + VisibleCount - 1)
            ScrollDown(true);
        else if (Step < 0 && ActiveItem == VisibleStartIndex)
            ScrollUp(true);
    }
    const int old = ActiveItem;
    int start;
    // The search begins next to the old item or, at an end or without a highlight, at the other
    // end: of five items, index 4 with Step 1 starts at 0, and index 0 with Step -1 starts at 4.
    if (Step > 0)
        start = (old < 0 || old >= n - 1) ? 0 : old + 1;
    else
        start = (old <= 0 || old >= n) ? n - 1 : old - 1;
    int found = -1;
    for (int k = 0; k < n; ++k) {
        // Adding n before the second remainder keeps the index positive: from start 0 with Step -1
        // and n = 5, the second try is (-1 + 5) % 5 = 4.
        const int i = ((start + Step * k) % n + n) % n;
        if (i == old)
            break;
        if (ItemList[i]->Enabled() && !ItemList[i]->IsSeparator()) {
            found = i;
            break;
        }
    }
    if (found < 0)
        return;
    // Skipped separators or the jump to the other end can leave the found item outside the shown
    // page, so the page is moved until the item is in it. ScrollDown returns false at the end,
    // which also ends the loop.
    if (Scroll) {
        if (found < VisibleStartIndex) {
            VisibleStartIndex = found;
            layoutItems();
            Invalidate();
        }
        while (found >= VisibleStartIndex + VisibleCount && ScrollDown(false)) {
        }
    }
    // ActiveItem and WaitCommand are set before MouseEnter, and the argument true tells ItemAction
    // that a key did it, so no submenu timer starts. The old item leaves last.
    ActiveItem = found;
    ItemList[found]->WaitCommand = true;
    ItemList[found]->MouseEnter(true);
    if (old >= 0 && old < ItemList.size())
        ItemList[old]->MouseLeave();
}

// Accelerators are tried first and act like a click on their item; only then do the arrow keys,
// Return and Escape get their turn. The scope is needed because most of these paths can close this
// window.
void TspSkinPopupWindow::PopupKeyDown(int CharCode)
{
    if (!FVisible)
        return;
    TspSkinMenu::THandlerScope scope(ParentMenu);
    if (Enabled())
        for (int i = 0; i < ItemList.size(); ++i) {
            TspSkinMenuItem* it = ItemList[i];
            if (!it->MenuItem || !IsAccel(WPARAM(CharCode), it->MenuItem->Caption()))
                continue;
            // Entering the item first closes a submenu that another item of this level has open
            // and moves the highlight; MouseDown then carries out the choice.
            it->MouseEnter(false);
            const int prev = ActiveItem;
            ActiveItem = i;
            if (prev != -1 && prev != i && prev < ItemList.size())
                ItemList[prev]->MouseLeave();
            it->MouseDown(0, 0);
            return;
        }
    TspSkinMenuItem* active = ActiveItem >= 0 && ActiveItem < ItemList.size() ? ItemList[ActiveItem] : nullptr;
    const int count = ParentMenu->WindowCount();
    switch (CharCode) {
    case VK_DOWN:
        SelectNextItem();
        break;
    case VK_UP:
        SelectPrevItem();
        break;
    // The right arrow only opens submenus and does nothing on a plain item, whereas Return chooses
    // any enabled item.
    case VK_RIGHT:
        if (active && active->SubCount() > 0)
            active->MouseDown(0, 0);
        break;
    case VK_RETURN:
        if (active)
            active->MouseDown(0, 0);
        break;
    case VK_LEFT:
    case VK_ESCAPE:
        // Left and Escape close the deepest level and take the pressed look from its parent item.
        // On the root level only Escape has an effect and ends the menu.
        if (count > 1) {
            TspSkinPopupWindow* prev = ParentMenu->Windows(count - 2);
            if (prev->ActiveItem >= 0 && prev->ActiveItem < prev->ItemList.size()) {
                TspSkinMenuItem* pi = prev->ItemList[prev->ActiveItem];
                pi->Down = false;
                pi->ReDraw();
            }
            ParentMenu->CloseFrom(count - 1);
        } else if (CharCode == VK_ESCAPE) {
            ParentMenu->CloseFrom(0);
        }
        break;
    default:
        break;
    }
}

// Moves each animated or morphing item one step further. The timer stops itself after a round
// without a change, and ReDraw starts it again when an item's state changes.
void TspSkinPopupWindow::morphTimerProc()
{
    if (!PW)
        return;
    TspSkinMenu::THandlerScope scope(ParentMenu);
    bool changed = false;
    for (TspSkinMenuItem* it : ItemList) {
        if (it->EnableMorphing() && it->CanMorphing()) {
            it->DoMorphing();
            changed = true;
        } else if (it->EnableAnimation()) {
            // The counter runs one beyond the frames. With FrameCount 5 an entered item goes from
            // 0 to 6: frames 1 to 5 are drawn, and at 6 Draw shows the plain active face. After
            // leaving it counts back from 6 to 0.
            if (it->Active && it->CurrentFrame <= it->MI->FrameCount) {
                ++it->CurrentFrame;
                DrawItemNow(it);
                changed = true;
            } else if (!it->Active && it->CurrentFrame > 0) {
                --it->CurrentFrame;
                DrawItemNow(it);
                changed = true;
            }
        }
    }
    if (!changed)
        MorphTimer->SetEnabled(false);
}

// ---- the items ----
TspSkinMenuItem::TspSkinMenuItem(TspSkinPopupWindow* AParent, TMenuItem* AMenuItem, TspDataSkinMenuItem* AData)
    : Parent(AParent), MI(AData), MenuItem(AMenuItem)
{
    if (MI)
        ActivePicture = picture(Parent->SD, MI->ActivePictureIndex);
}

bool TspSkinMenuItem::IsSeparator() const { return MenuItem && MenuItem->IsLine(); }
bool TspSkinMenuItem::Enabled() const { return MenuItem && MenuItem->Enabled(); }
int TspSkinMenuItem::SubCount() const { return MenuItem ? MenuItem->Count() : 0; }

// A true result guarantees that MI exists and FrameCount is above zero. Draw asks this before
// getFrameRect, which divides by FrameCount.
bool TspSkinMenuItem::EnableAnimation() const
{
    return MI && !IsNullRect(MI->AnimateSkinRect) && MI->FrameCount > 0 && Parent->SD && !Parent->SD->Empty
           && Parent->SD->EnableSkinEffects();
}

bool TspSkinMenuItem::EnableMorphing() const { return MI && MI->Morphing && Parent->SD && Parent->SD->EnableSkinEffects(); }

// FMorphKf runs from 0, at rest, to 1, highlighted, and there is work left while it is short of
// its goal. This is no mere question, though: an item that has scrolled out is put back to rest,
// so it does not return half lit.
bool TspSkinMenuItem::CanMorphing()
{
    if (!FVisible) {
        if (FMorphKf != 0) {
            Active = Down = false;
            FMorphKf = 0;
        }
        return false;
    }
    return ((Active || Down) && FMorphKf < 1) || (!Active && !Down && FMorphKf > 0);
}

// One step is a fifth of the way, so the change takes five ticks, about 100 ms at the usual 20 ms
// interval.
void TspSkinMenuItem::DoMorphing()
{
    SetMorphKf(FMorphKf + ((Active || Down) ? 0.2 : -0.2));
    Parent->DrawItemNow(this);
}

// Shows a changed state in the way the skin asks for. Animated and morphing items mostly just
// start the window's MorphTimer and are drawn by its ticks; other items are drawn at once. The
// timer is shared by the level, so the last item to come here sets its interval.
void TspSkinMenuItem::ReDraw()
{
    if (EnableAnimation()) {
        Parent->MorphTimer->SetInterval(Cardinal(std::max(1, MI->AnimateInterval)));
        if (!Active && !MI->InActiveAnimation) {
            CurrentFrame = 0;
            Parent->DrawItemNow(this);
        } else {
            Parent->MorphTimer->SetEnabled(true);
        }
    } else if (EnableMorphing()) {
        Parent->MorphTimer->SetInterval(20);
        Parent->MorphTimer->SetEnabled(true);
    } else {
        Parent->DrawItemNow(this);
    }
}

// Highlights the item and reports it to the engine. Kb tells that a key or the first selection did
// it and not the pointer, and ItemAction then starts no submenu timer.
void TspSkinMenuItem::MouseEnter(bool Kb)
{
    Active = true;
    if (EnableAnimation())
        CurrentFrame = 0;
    // Only one item of a level can have its submenu open, so entering this one takes the pressed
    // look from the others.
    for (TspSkinMenuItem* it : Parent->ItemList)
        if (it != this && it->Down) {
            it->Down = false;
            it->ReDraw();
        }
    TspSkinMenu* engine = Parent->ParentMenu;
    // The item is already highlighted from the keyboard, so it is only drawn again and the engine
    // is not asked.
    if (WaitCommand && !Kb) {
        ReDraw();
    } else if (!Down) {
        ReDraw();
        engine->ItemAction(Parent, this, false, Kb);
    } else {
        // The pointer is back on the item whose submenu is open: that submenu stays and only the
        // levels below it close. With three levels and this item in the root, i is 0, and level 1
        // stays while level 2 goes.
        const int i = engine->IndexOfWindow(Parent);
        if (i + 2 < engine->WindowCount())
            Parent->CloseSubMenus(engine->Windows(i + 1));
    }
    if (MenuItem && Parent->Hint() != MenuItem->Hint())
        Parent->SetHint(MenuItem->Hint());
}

// Sets the item back to rest, except for the look of an item whose submenu is open. Clearing WItem
// here keeps a submenu from opening after the pointer has moved on.
void TspSkinMenuItem::MouseLeave()
{
    WaitCommand = false;
    Active = false;
    // The leaving animation starts one past the last frame and is counted down by morphTimerProc.
    if (EnableAnimation())
        CurrentFrame = MI->FrameCount + 1;
    if (!Down)
        ReDraw();
    TspSkinMenu* engine = Parent->ParentMenu;
    if (engine->WItem == this) {
        engine->WaitTimer->SetEnabled(false);
        engine->WItem = nullptr;
    }
}

// The position does not matter: the keyboard calls this with 0, 0. A disabled item and one whose
// submenu is already open ignore the click.
void TspSkinMenuItem::MouseDown(int, int)
{
    WaitCommand = false;
    if (!Down && Enabled())
        Parent->ParentMenu->ItemAction(Parent, this, true, false);
}

// Mixing with the captured screen has to come before the copy, because afterwards the pixels are
// already on the target canvas.
void TspSkinMenuItem::output(TCanvas* Cnvs, TBitmap* B)
{
    Parent->BlendWithScreen(B, ObjectRect.Left, ObjectRect.Top);
    Cnvs->Draw(ObjectRect.Left, ObjectRect.Top, B);
}

// The frames are stacked if the strip is higher than the item's face and lie side by side
// otherwise. With a strip 60 high, a face 20 high and 3 frames, frame 2 covers 20 to 40.
// CurrentFrame counts from 1 here, which Draw checks before the call.
TRect TspSkinMenuItem::getFrameRect() const
{
    const TRect& a = MI->AnimateSkinRect;
    const int n = CurrentFrame;
    if (RectHeight(a) > RectHeight(MI->SkinRect)) {
        const int h = RectHeight(a) / MI->FrameCount;
        return Rect(a.Left, a.Top + h * (n - 1), a.Right, a.Top + h * n);
    }
    const int w = RectWidth(a) / MI->FrameCount;
    return Rect(a.Left + w * (n - 1), a.Top, a.Left + w * n, a.Bottom);
}

// Chooses one of several ways to draw, in this order: the plain look without a record, a
// separator, an animation frame, a settled state, and last a mixture of both states during
// morphing.
void TspSkinMenuItem::Draw(TCanvas* Cnvs)
{
    if (!FVisible || !MenuItem)
        return;
    if (!MI) {
        DefaultDraw(Cnvs);
        return;
    }
    TBitmap B;
    if (IsSeparator()) {
        CreateHSkinStrip(MI->DividerLO, MI->DividerRO, &B, ActivePicture, MI->DividerRect, RectWidth(ObjectRect),
                         RectHeight(MI->DividerRect), MI->DividerStretchEffect);
        output(Cnvs, &B);
        return;
    }
    const bool act = Active || Down;
    // Frame 0 and the one past the last lie outside this range on purpose: they stand for the
    // finished states, which the next branch draws.
    if (EnableAnimation() && CurrentFrame >= 1 && CurrentFrame <= MI->FrameCount) {
        const TRect fr = getFrameRect();
        createItemImage(&B, act, &fr);
        output(Cnvs, &B);
        return;
    }
    // At either end of the morphing a single image is enough, so the two images and their mixing
    // are needed only in between.
    if (!EnableMorphing() || (act && FMorphKf >= 1) || (!act && FMorphKf <= 0)) {
        createItemImage(&B, act, nullptr);
        output(Cnvs, &B);
        return;
    }
    // A is the item at rest and Z the highlighted one; FMorphKf says how far the way from A to Z
    // has gone.
    TBitmap A, Z;
    createItemImage(&A, false, nullptr);
    createItemImage(&Z, true, nullptr);
    TspEffectBmp ea(&A), ez(&Z);
    switch (MI->MorphKind) {
    case mkGradient: ea.MorphGrad(&ez, FMorphKf); break;
    case mkLeftGradient: ea.MorphLeftGrad(&ez, FMorphKf); break;
    case mkRightGradient: ea.MorphRightGrad(&ez, FMorphKf); break;
    case mkLeftSlide: ea.MorphLeftSlide(&ez, FMorphKf); break;
    case mkRightSlide: ea.MorphRightSlide(&ez, FMorphKf); break;
    case mkPush: ea.MorphPush(&ez, FMorphKf); break;
    default: ea.Morph(&ez, FMorphKf); break;
    }
    // This path draws ea directly and not through output, so the mixing with the captured screen
    // has to be done here as well.
    if (Parent->AlphaBlend && !Parent->LayeredAlpha() && Parent->ESc)
        ea.MorphRect(Parent->ESc.get(), 1.0 - Parent->AlphaBlendValue / 255.0, Rect(0, 0, ea.Width(), ea.Height()),
                     ObjectRect.Left, ObjectRect.Top);
    ea.Draw(Cnvs->Handle(), ObjectRect.Left, ObjectRect.Top);
}

namespace {
// A mark cut from the item's picture, its automatic transparent colour left out, centred in R but
// never left of or above it.
void drawSkinMark(TCanvas* C, TBitmap* Picture, const TRect& WholeSrc, const TRect& R)
{
    const TRect Src = SpPicturePart(WholeSrc, Picture, RectWidth(R), RectHeight(R));
    if (IsNullRect(Src))
        return;
    TBitmap b;
    b.SetSize(RectWidth(Src), RectHeight(Src));
    b.Canvas()->CopyRect(Rect(0, 0, b.Width(), b.Height()), Picture->Canvas(), Src);
    b.SetTransparent(true);
    // A mark wider than its place starts at the left edge instead of outside it: 16 pixels in a
    // place 10 wide would start at 5 - 8 = -3, and max makes that 0. The height is treated alike.
    const int x = std::max(R.Left, R.Left + RectWidth(R) / 2 - b.Width() / 2);
    const int y = std::max(R.Top, R.Top + RectHeight(R) / 2 - b.Height() / 2);
    C->Draw(x, y, &b);
}

// The glyph of a window-command item by its name; false for any other item.
bool drawCommandGlyph(TCanvas* C, const String& Name, int X, int Y, TColor Color)
{
    // The component name decides and not the caption, so a translated caption keeps its glyph. On
    // false the caller goes on to the check or radio mark.
    if (Name == QLatin1String("SF_CLOSE") || Name == QLatin1String("TRAY_SF_CLOSE"))
        DrawCloseImage(C, X, Y, Color);
    else if (Name == QLatin1String("SF_MINITEM"))
        DrawMinimizeImage(C, X, Y, Color);
    else if (Name == QLatin1String("SF_MAXITEM"))
        DrawMaximizeImage(C, X, Y, Color);
    else if (Name == QLatin1String("SF_RESTORE") || Name == QLatin1String("TRAY_SF_RESTORE"))
        DrawRestoreImage(C, X, Y, Color);
    else if (Name == QLatin1String("SF_ROLLUP"))
        DrawRollUpImage(C, X, Y, Color);
    else if (Name == QLatin1String("SF_MINTOTRAY"))
        DrawTrayImage(C, X, Y, Color);
    else
        return false;
    return true;
}

// The item's picture (its Bitmap, else its entry of the image list) at the place Place gives for
// its size, framed in Color when the item is checked; false when the item has none.
bool drawItemPicture(TCanvas* C, TMenuItem* Item, TCustomImageList* Images, TColor Color,
                     const std::function<TPoint(int W, int H)>& Place)
{
    // The item's own bitmap goes before the image list. An image index outside the list counts as
    // no picture, and the caller then looks for a glyph or a mark.
    const bool hasBitmap = Item->HasBitmap();
    if (!hasBitmap && !(Images && Item->ImageIndex() >= 0 && Item->ImageIndex() < Images->Count()))
        return false;
    const int w = hasBitmap ? Item->Bitmap()->Width() : Images->Width();
    const int h = hasBitmap ? Item->Bitmap()->Height() : Images->Height();
    const TPoint p = Place(w, h);
    // The picture takes the place of the check mark, so a checked item is shown by a frame one
    // pixel outside the picture.
    if (Item->Checked()) {
        C->Brush()->SetStyle(bsClear);
        C->Pen()->SetColor(Color);
        C->Rectangle(p.X - 1, p.Y - 1, p.X + w + 1, p.Y + h + 1);
    }
    if (hasBitmap)
        C->Draw(p.X, p.Y, Item->Bitmap());
    else
        Images->Draw(C, p.X, p.Y, Item->ImageIndex(), Item->Enabled());
    return true;
}

// A disabled entry whose caption starts and ends with a hyphen, such as "-Tools-", is a heading.
// The minimum length of 2 keeps a lone "-" out and lets drawHeaderItem cut off both hyphens.
bool isHeaderCaption(TMenuItem* Item)
{
    const String c = Item->Caption();
    return !Item->Enabled() && c.size() >= 2 && c.startsWith(QLatin1Char('-')) && c.endsWith(QLatin1Char('-'));
}

// The caption after the glyph band and the shortcut text at the right, Margin pixels left of T's
// right edge, both centred on T's middle; the same in the skin and the built-in look.
// Host: the form whose reading order the texts follow (none: left to right).
void drawCaptionAndShortCut(TCanvas* C, TMenuItem* Item, const TRect& T, int Glyph, int Margin, const TControl* Host)
{
    C->Brush()->SetStyle(bsClear);
    const Cardinal flags = DrawTextBiDiModeFlags(Host, DT_CENTER | DT_VCENTER);
    // R starts without a height; the measuring call fills it in, and the shift then centres it. A
    // text 14 high in a T from 0 to 20 moves down by 10 - 7 = 3. The 2 pixels added to its right
    // match the 2 that calcSize adds to each text.
    TRect R = Rect(T.Left + Glyph, 0, T.Right - Margin, 0);
    DrawWideText(C, Item->Caption(), R, DT_CALCRECT);
    OffsetRect(R, 0, T.Top + RectHeight(T) / 2 - R.Bottom / 2);
    R.Right += 2;
    DrawWideText(C, Item->Caption(), R, flags);
    if (!Item->ShortCut())
        return;
    const String sc = ShortCutToText(Item->ShortCut());
    const int sw = C->TextWidth(sc);
    // The shortcut is set against the right edge by its own width: with T.Right at 200, a margin
    // of 16 and a text 40 wide it runs from 144 to 184. It shares the caption's upper and lower
    // edge.
    TRect S = Rect(T.Right - sw - Margin, R.Top, T.Right - Margin, R.Bottom);
    DrawWideText(C, sc, S, flags);
}
}  // namespace

// Builds the picture of one row in B, with coordinates starting at 0, for the resting or the
// highlighted state. Frame, if given, replaces the face by an animation frame, while AActive still
// decides the colours and marks.
void TspSkinMenuItem::createItemImage(TBitmap* B, bool AActive, const TRect* Frame)
{
    TMenuItem* item = MenuItem;
    TRect src;
    bool stretch;
    if (AActive) {
        src = MI->ActiveSkinRect;
        stretch = MI->StretchEffect;
    } else {
        src = MI->SkinRect;
        stretch = MI->InActiveStretchEffect || (Frame && MI->StretchEffect);
    }
    if (Frame)
        src = *Frame;
    const int W = RectWidth(ObjectRect);
    // A transparent row at rest takes its background from the window picture at the row's own
    // place, so the pattern runs on behind the text. It depends on PaintMenu having filled the
    // buffer.
    if (!AActive && MI->InActiveTransparent && Parent->FPaintBuffer) {
        const TRect onBuffer = SpPicturePart(ObjectRect, Parent->FPaintBuffer);
        B->SetSize(RectWidth(onBuffer), RectHeight(onBuffer));
        B->Canvas()->CopyRect(Rect(0, 0, B->Width(), B->Height()), Parent->FPaintBuffer->Canvas(), onBuffer);
    } else {
        CreateHSkinStrip(MI->ItemLO, MI->ItemRO, B, ActivePicture, src, W, RectHeight(src), stretch);
    }
    // A record with a place of its own for the image needs no glyph column in the text, so the
    // caption starts at the left edge of TextRct.
    int glyph = Parent->ImgL ? Parent->GlyphWidth : 16;
    if (!IsNullRect(MI->ImageRct))
        glyph = 0;
    TRect T = MI->TextRct;
    // The text's right edge keeps its distance from the row's right edge: with a face 100 wide,
    // TextRct.Right at 95 and a row 160 wide it becomes 155.
    T.Right = B->Width() + MI->TextRct.Right - RectWidth(MI->SkinRect);
    TCanvas* C = B->Canvas();
    C->Brush()->SetStyle(bsClear);
    TspSkinMenu* engine = Parent->ParentMenu;
    if (engine->UseSkinFont()) {
        C->Font()->SetName(MI->FontName);
        C->Font()->SetStyle(MI->FontStyle);
        C->Font()->SetHeight(MI->FontHeight);
    } else {
        C->Font()->Assign(engine->DefaultMenuItemFont());
    }
    if (TspSkinData* sd = engine->SkinData; sd && sd->ResourceStrData())
        C->Font()->SetCharset(sd->ResourceStrData()->CharSet());
    else
        C->Font()->SetCharset(engine->DefaultMenuItemFont()->Charset());
    TColor color = AActive ? MI->ActiveFontColor : (item->Enabled() ? MI->FontColor : MI->UnEnabledFontColor);
    C->Font()->SetColor(color);
    // The handler gets the finished background, the font and the text rectangle, and replaces the
    // drawing of caption, shortcut, arrow and marks.
    if (item->OnDrawItem) {
        item->OnDrawItem(this, C, T, AActive);
        return;
    }
    if (isHeaderCaption(item)) {
        drawHeaderItem(C, Rect(0, 0, B->Width(), B->Height()), item->Caption());
        return;
    }
    drawCaptionAndShortCut(C, item, T, glyph, 16, engine->Form());
    const bool skinActive = AActive;
    if (SubCount() > 0) {
        if (IsNullRect(MI->ArrowImageRect))
            DrawMenuArrowImage(C, T.Right - 7, T.Top + RectHeight(T) / 2 - 4, color);
        else
            drawSkinMark(C, ActivePicture, skinActive ? MI->ActiveArrowImageRect : MI->ArrowImageRect,
                         Rect(T.Right - RectWidth(MI->ArrowImageRect) - 5, T.Top, T.Right, T.Bottom));
    }
    // The image colour applies to the glyphs and marks that follow. Caption and arrow have been
    // drawn by now in the font colour, so this must stay below them.
    if (MI->UseImageColor)
        color = AActive ? MI->ActiveImageColor : MI->ImageColor;
    const TRect imageRct = MI->ImageRct;
    if (drawItemPicture(C, item, Parent->ImgL, color, [&](int w, int h) {
            if (IsNullRect(imageRct))
                return Point(T.Left + 2, T.Top + RectHeight(T) / 2 - h / 2);
            return Point(imageRct.Left + RectWidth(imageRct) / 2 - w / 2, imageRct.Top + RectHeight(imageRct) / 2 - h / 2);
        }))
        return;
    // The glyphs and the plain check mark are about 8 pixels in size, so half of that is taken off
    // to centre them in the image's place or the row.
    int gx, gy;
    if (IsNullRect(MI->ImageRct)) {
        gx = T.Left + 2;
        gy = T.Top + RectHeight(T) / 2 - 4;
    } else {
        gx = MI->ImageRct.Left + RectWidth(MI->ImageRct) / 2 - 4;
        gy = MI->ImageRct.Top + RectHeight(MI->ImageRct) / 2 - 4;
    }
    // A window-command glyph goes before a check mark, and an unchecked item needs nothing more.
    if (drawCommandGlyph(C, item->Name(), gx, gy, color) || !item->Checked())
        return;
    // The place for a mark cut from the skin picture: the record's image place or, if it has none,
    // a box 14 pixels wide at the start of the text.
    const TRect box = !IsNullRect(MI->ImageRct) ? MI->ImageRct
                                                : Rect(MI->TextRct.Left + 2, MI->TextRct.Top, MI->TextRct.Left + 16, MI->TextRct.Bottom);
    if (item->RadioItem()) {
        if (IsNullRect(MI->RadioImageRect))
            DrawMenuRadioImage(C, gx, gy + 1, color);
        else
            drawSkinMark(C, ActivePicture, skinActive ? MI->ActiveRadioImageRect : MI->RadioImageRect, box);
    } else {
        if (IsNullRect(MI->CheckImageRect))
            DrawMenuCheckImage(C, gx, gy, color);
        else
            drawSkinMark(C, ActivePicture, skinActive ? MI->ActiveCheckImageRect : MI->CheckImageRect, box);
    }
}

// Draws a heading with the skin's "menuheader" entry or, failing that, its "label" entry. Without
// a usable picture nothing is drawn, and the row keeps the background already in Cnvs.
void TspSkinMenuItem::drawHeaderItem(TCanvas* Cnvs, const TRect& R, const String& Caption)
{
    TspSkinData* sd = Parent->SD;
    if (!Parent->PW || !sd)
        return;
    int i = sd->GetControlIndex(QStringLiteral("menuheader"));
    if (i < 0)
        i = sd->GetControlIndex(QStringLiteral("label"));
    auto* rec = i < 0 ? nullptr : dynamic_cast<TspDataSkinCustomControl*>(sd->CtrlList.value(i));
    TBitmap* pic = rec ? picture(sd, rec->PictureIndex) : nullptr;
    if (!pic)
        return;
    TBitmap strip;
    // The strip is as wide as the row but keeps the height of its own entry, and it is centred in
    // the row at the end.
    CreateHSkinStrip(rec->LTPoint.X, RectWidth(rec->SkinRect) - rec->RTPoint.X, &strip, pic, rec->SkinRect,
                     RectWidth(R), RectHeight(rec->SkinRect), rec->StretchEffect);
    TCanvas* C = strip.Canvas();
    if (auto* label = dynamic_cast<TspDataSkinLabelControl*>(rec)) {
        C->Font()->SetColor(label->FontColor);
        C->Font()->SetName(label->FontName);
        C->Font()->SetHeight(label->FontHeight);
    } else {
        C->Font()->Assign(Cnvs->Font());
    }
    C->Brush()->SetStyle(bsClear);
    TRect tr = Rect(0, rec->ClRect.Top, strip.Width(), strip.Height());
    DrawWideText(C, Caption.mid(1, Caption.size() - 2), tr, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    Cnvs->Draw(R.Left, R.Top + RectHeight(R) / 2 - strip.Height() / 2, &strip);
}

void TspSkinMenuItem::DefaultDraw(TCanvas* Cnvs)
{
    TMenuItem* item = MenuItem;
    const int W = RectWidth(ObjectRect), H = RectHeight(ObjectRect);
    TBitmap B;
    B.SetSize(W, H);
    TCanvas* C = B.Canvas();
    TspSkinMenu* engine = Parent->ParentMenu;
    // The grey column within the row; 19 and the window's margin of 3 make the 22 that
    // CreateWindowImage uses for its band.
    const int glyph = Parent->ImgL ? Parent->GlyphWidth : 19;
    C->Font()->Assign(engine->DefaultMenuItemFont());
    TColor color;
    // A separator takes the resting colours even when it is marked active, so it is not
    // highlighted.
    if ((Active || Down) && !IsSeparator()) {
        TRect r = Rect(0, 0, W, H);
        Frame3D(C, r, kNavy, kNavy, 1);
        fill(C, r, kHotFill);
        color = clWindowText;
    } else {
        fill(C, Rect(0, 0, glyph, H), clBtnFace);
        fill(C, Rect(glyph, 0, W, H), clWindow);
        color = item->Enabled() ? clWindowText : clBtnShadow;
    }
    C->Font()->SetColor(color);
    if (IsSeparator()) {
        TRect r = Rect(glyph, H / 2, W, H / 2 + 1);
        Frame3D(C, r, clBtnShadow, clBtnShadow, 1);
        output(Cnvs, &B);
        return;
    }
    const TRect I = Rect(2, 2, W - 2, H - 2);
    drawCaptionAndShortCut(C, item, I, glyph, 19, engine->Form());
    if (SubCount() > 0)
        DrawMenuArrowImage(C, I.Right - 7, I.Top + RectHeight(I) / 2 - 4, color);
    // Only one of these appears in the glyph column: the item's picture first, then a
    // window-command glyph, then the check or radio mark.
    const bool pictured = drawItemPicture(C, item, Parent->ImgL, color,
                                          [&](int, int h) { return Point(I.Left + 2, I.Top + RectHeight(I) / 2 - h / 2); });
    if (!pictured && !drawCommandGlyph(C, item->Name(), I.Left + 2, I.Top + RectHeight(I) / 2 - 4, color)
        && item->Checked()) {
        if (item->RadioItem())
            DrawMenuRadioImage(C, I.Left + 3, I.Top + RectHeight(I) / 2 - 3, color);
        else
            DrawMenuCheckImage(C, I.Left + 3, I.Top + RectHeight(I) / 2 - 4, color);
    }
    output(Cnvs, &B);
}

// ---- the popup-menu component ----
TspSkinPopupMenu::TspSkinPopupMenu(TComponent* AOwner) : TPopupMenu(AOwner) {}

void TspSkinPopupMenu::SetSkinData(TspSkinData* v)
{
    // Each skin object is asked to report its own destruction, and the old one is released from
    // that first. Notification clears FSD when the report comes, so the pointer does not outlive
    // the object. The other setters of this kind in these classes work alike.
    if (FSD)
        FSD->RemoveFreeNotification(this);
    FSD = v;
    if (v)
        v->FreeNotification(this);
}

void TspSkinPopupMenu::Notification(TComponent* AComponent, TOperation Operation)
{
    TPopupMenu::Notification(AComponent, Operation);
    if (Operation == TOperation::opRemove && AComponent == FSD)
        FSD = nullptr;
}

// Finds the skinned form that hosts the menu, makes sure of a skin and opens the menu through that
// form's engine. It returns false if there is no host, if NeedSkin is set and no skin is found, or
// if no entry is visible.
bool TspSkinPopupMenu::doPopup(TControl* ACtrl, TRect R, bool APopupUp, bool NeedSkin)
{
    // The event comes first, so its handler can still fill or change the items that are then
    // shown.
    if (OnPopup)
        OnPopup(this);
    TspSkinForm* host = nullptr;
    // An explicitly set component goes first, then an explicitly set form; only without both is
    // the host searched for through the menu's owner and the owner's owner.
    if (SkinComponent) {
        host = dynamic_cast<TspSkinForm*>(SkinComponent);
    } else if (ComponentForm) {
        host = TspSkinForm::GetSkinForm(ComponentForm);
    } else {
        TComponent* o = Owner();
        auto* f = dynamic_cast<TCustomForm*>(o);
        if (!f && o)
            f = dynamic_cast<TCustomForm*>(o->Owner());
        host = TspSkinForm::GetSkinForm(f);
        // A menu on an MDI child shows through the main form's controller.
        if (host && f->FormStyle() == fsMDIChild && Application->MainForm())
            host = TspSkinForm::GetSkinForm(Application->MainForm());
    }
    if (!host)
        return false;
    // A menu without a skin of its own takes the host's, its menu skin before its general one. The
    // choice is kept in FSD and so is used for later openings too.
    if (!FSD)
        SetSkinData(host->MenusSkinData() ? host->MenusSkinData() : host->SkinData());
    if (NeedSkin && !FSD)
        return false;
    TspSkinMenu* engine = host->SkinMenu();
    // The host must leave menu mode for the old menu before it enters it for the new one, so that
    // each SkinMenuOpen has its SkinMenuClose.
    if (engine->Visible())
        host->SkinMenuClose();
    host->SkinMenuOpen();
    QPointer<TControl> opener = ACtrl;
    if (!engine->Popup(ACtrl, FSD, 0, R, Items(), APopupUp)) {
        // Nothing opened: the host leaves menu mode and the opener is released at once.
        host->SkinMenuClose();
        if (opener)
            opener->Perform(WM_SKINMENUCLOSED, 0, 0);
        return false;
    }
    // The event is handed over only after the menu has opened. Set earlier, it could be raised by
    // the closing of a chain that was still open.
    if (OnMenuClose)
        engine->OnMenuClose = OnMenuClose;
    return true;
}

void TspSkinPopupMenu::Popup(int X, int Y)
{
    // A hook takes over the showing completely. OnPopup is raised here as well, because doPopup,
    // which raises it otherwise, is not reached.
    if (PopupHook) {
        if (OnPopup)
            OnPopup(this);
        PopupHook(this, X, Y);
        return;
    }
    doPopup(nullptr, Rect(X, Y, X, Y), false, false);
}

void TspSkinPopupMenu::PopupFromRect(TRect R, bool APopupUp) { doPopup(nullptr, R, APopupUp, false); }
void TspSkinPopupMenu::PopupFromRect2(TControl* ACtrl, TRect R, bool APopupUp) { doPopup(ACtrl, R, APopupUp, false); }
// A point is passed as a rectangle without a size. Unlike the other ways to open, this one insists
// on a skin and shows nothing without it.
void TspSkinPopupMenu::Popup2(TControl* ACtrl, int X, int Y) { doPopup(ACtrl, Rect(X, Y, X, Y), false, true); }

// ---- the image menu ----
TspImagesMenuItem::TspImagesMenuItem(TCollection* ACollection) : TCollectionItem(ACollection) {}

void TspImagesMenuItem::Assign(TPersistent* Source)
{
    if (auto* o = dynamic_cast<TspImagesMenuItem*>(Source)) {
        FImageIndex = o->FImageIndex;
        FCaption = o->FCaption;
        Button = o->Button;
        Hint = o->Hint;
        return;
    }
    TCollectionItem::Assign(Source);
}

TspImagesMenuItems::TspImagesMenuItems(TspSkinImagesMenu* AImagesMenu)
    : TCollection([](TCollection* c) { return new TspImagesMenuItem(c); }, AImagesMenu), FImagesMenu(AImagesMenu)
{
}

TspSkinImagesMenu::TspSkinImagesMenu(TComponent* AOwner)
    : TComponent(AOwner), FImagesItems(new TspImagesMenuItems(this)), FDefaultFont(new TFont)
{
    FDefaultFont->SetName(QStringLiteral("Arial"));
    FDefaultFont->SetHeight(14);
    FDefaultFont->SetStyle(0);
}

TspSkinImagesMenu::~TspSkinImagesMenu()
{
    delete FPopupWindow;  // no events
    FPopupWindow = nullptr;
    delete FDefaultFont;
}

void TspSkinImagesMenu::SetImages(TCustomImageList* v)
{
    if (FImages)
        FImages->RemoveFreeNotification(this);
    FImages = v;
    if (v)
        v->FreeNotification(this);
}

void TspSkinImagesMenu::SetSkinData(TspSkinData* v)
{
    if (FSD)
        FSD->RemoveFreeNotification(this);
    FSD = v;
    if (v)
        v->FreeNotification(this);
}

void TspSkinImagesMenu::SetSkinHint(TspSkinHint* v)
{
    if (FSkinHint)
        FSkinHint->RemoveFreeNotification(this);
    FSkinHint = v;
    if (v)
        v->FreeNotification(this);
}

void TspSkinImagesMenu::Notification(TComponent* AComponent, TOperation Operation)
{
    TComponent::Notification(AComponent, Operation);
    if (Operation != TOperation::opRemove)
        return;
    if (AComponent == FImages)
        FImages = nullptr;
    if (AComponent == FSD)
        FSD = nullptr;
    if (AComponent == FSkinHint)
        FSkinHint = nullptr;
}

// Null both for -1, which means no choice, and for an index left over from a longer list.
TspImagesMenuItem* TspSkinImagesMenu::SelectedItem() const
{
    return ItemIndex >= 0 && ItemIndex < FImagesItems->Count() ? FImagesItems->Items(ItemIndex) : nullptr;
}

void TspSkinImagesMenu::Popup(int X, int Y) { PopupFromRect(Rect(X, Y, X, Y)); }

void TspSkinImagesMenu::PopupFromRect(TRect R)
{
    // A menu still open counts as dismissed: its close events are raised, but no item click.
    if (FPopupWindow)
        FPopupWindow->Hide(false);
    // Raised before the test for emptiness, so its handler can fill the list just in time.
    if (OnMenuPopup)
        OnMenuPopup(this);
    if (!FImages || FImages->Count() == 0 || FImagesItems->Count() == 0) {
        // Nothing to show: whoever opened the menu is told it closed at once.
        if (OnInternalMenuClose)
            OnInternalMenuClose(this);
        return;
    }
    // Kept so that ProcessMenuClose can tell whether the choice has changed.
    FOldItemIndex = ItemIndex;
    FPopupWindow = new TspSkinImagesMenuPopupWindow(this);
    FPopupWindow->Show(R);
}

void TspSkinImagesMenu::Hide()
{
    if (FPopupWindow)
        FPopupWindow->Hide(false);
}

// Lays the items out in rows of FColumnsCount cells, each the image size plus 10, and returns the
// width of a row. Images 16 wide in 4 columns give cells of 26 and a row of 104; from a left edge
// of 5 the fifth item would start at 109, so it goes to the next row. SkinSupport must be true
// only if a usable popup window record exists.
int TspSkinImagesMenu::CalcItemRects(bool SkinSupport)
{
    const int cw = FImages->Width() + 10, ch = FImages->Height() + 10;
    const int rw = FColumnsCount * cw;
    int L = 5, T = 5;
    if (SkinSupport) {
        L = FSD->PopupWindow->ItemsRect.Left;
        T = FSD->PopupWindow->ItemsRect.Top;
    }
    int hh = ch;
    if (FSD && !FSD->Empty) {
        const int li = FSD->GetControlIndex(QStringLiteral("label"));
        if (auto* label = li < 0 ? nullptr : FSD->CtrlList.value(li))
            hh = RectHeight(label->SkinRect);
    }
    int x = L, y = T;
    for (int i = 0; i < FImagesItems->Count(); ++i) {
        TspImagesMenuItem* it = FImagesItems->Items(i);
        if (it->Header || it->Button) {
            // A header or button takes a row of its own, so a row that has been started is left
            // first.
            if (x != L)
                y += ch + 1;
            const int h = it->Header ? hh : ch;
            it->ItemRect = Rect(L, y, L + rw, y + h);
            y += h + 1;
            x = L;
            continue;
        }
        it->ItemRect = Rect(x, y, x + cw, y + ch);
        x += cw;
        if (x + cw > L + rw) {
            x = L;
            y += ch + 1;
        }
    }
    return rw;
}

// Ends an opening: lets go of the window, then raises the events. The two close events come first
// and in each case; the click and change events follow only if an item was chosen.
void TspSkinImagesMenu::ProcessMenuClose(bool AProcessEvents)
{
    if (FPopupWindow) {
        // The window may be handling its own message: it goes once that handling is over, also
        // when one of the events below frees this menu, its owner.
        RemoveComponent(FPopupWindow);
        FPopupWindow->deleteLater();
        FPopupWindow = nullptr;
    }
    // Any event may free the menu: the next one is raised only while it lives.
    QPointer<TspSkinImagesMenu> self(this);
    if (OnInternalMenuClose)
        OnInternalMenuClose(this);
    if (self && OnMenuClose)
        OnMenuClose(this);
    // Without a chosen item the work ends with the close events.
    if (!self || !AProcessEvents || ItemIndex == -1)
        return;
    if (TspImagesMenuItem* it = SelectedItem(); it && it->OnClick)
        it->OnClick(this);
    if (self && OnItemClick)
        OnItemClick(this);
    // A change is reported only if the choice differs from the one at opening; choosing the same
    // item again raises just the clicks.
    if (self && ItemIndex != FOldItemIndex) {
        if (OnInternalChange)
            OnInternalChange(this);
        if (self && OnChange)
            OnChange(this);
    }
}

TspSkinImagesMenuPopupWindow::TspSkinImagesMenuPopupWindow(TspSkinImagesMenu* AOwner)
    : TCustomControl(AOwner), ImagesMenu(AOwner)
{
    FVisible = false;
}

TspSkinImagesMenuPopupWindow::~TspSkinImagesMenuPopupWindow()
{
    // The hook's function holds a pointer to this window, so it must not remain with the
    // application after the window is gone.
    if (FHook && Application)
        Application->RemoveMessageHook(FHook);
    FHook = 0;
    if (HandleAllocated() && GetCapture() == Handle())
        ReleaseCapture();
}

void TspSkinImagesMenuPopupWindow::CreateParams(TCreateParams& Params)
{
    TCustomControl::CreateParams(Params);
    Params.Style = WS_POPUP;
    Params.ExStyle = WS_EX_TOOLWINDOW | WS_EX_TOPMOST;
    Params.WindowClassStyle |= CS_DROPSHADOW;
}

void TspSkinImagesMenuPopupWindow::prepareWindow()
{
    TspSkinData* sd = ImagesMenu->SkinData();
    // Whether the skin is used is settled once for each opening. CalcItemRects, the size and the
    // painting all go by this one answer, so they fit together.
    FSkinSupport = sd && !sd->Empty && popupPicture(sd, sd->PopupWindow);
    const int rw = ImagesMenu->CalcItemRects(FSkinSupport);
    TspImagesMenuItems* items = ImagesMenu->ImagesItems();
    // The height of the grid, from the top of the first item to the bottom of the last. There is
    // at least one item, since PopupFromRect returns early on an empty list.
    const int g = items->Items(items->Count() - 1)->ItemRect.Bottom - items->Items(0)->ItemRect.Top;
    int W, H;
    if (FSkinSupport) {
        TspDataSkinPopupWindow* pw = sd->PopupWindow;
        WindowPicture = picture(sd, pw->WindowPictureIndex);
        MaskPicture = picture(sd, pw->MaskPictureIndex);
        const int pwW = WindowPicture->Width(), pwH = WindowPicture->Height();
        // The skin picture's frame is kept around the grid: with a picture 100 wide, an items area
        // of 80 and a grid of 104, the window is 124 wide. The corner points are then moved as in
        // createMenu.
        W = pwW + rw - RectWidth(pw->ItemsRect);
        H = pwH + g - RectHeight(pw->ItemsRect);
        NewLTPoint = pw->LTPoint;
        NewRTPoint = Point(W + pw->RTPoint.X - pwW, pw->RTPoint.Y);
        NewLBPoint = Point(pw->LBPoint.X, H + pw->LBPoint.Y - pwH);
        NewRBPoint = Point(W + pw->RBPoint.X - pwW, H + pw->RBPoint.Y - pwH);
        NewItemsRect = Rect(pw->ItemsRect.Left, pw->ItemsRect.Top, W + pw->ItemsRect.Right - pwW,
                            H + pw->ItemsRect.Bottom - pwH);
        if (MaskPicture) {
            HRGN rgn = nullptr;
            CreateSkinRegion(rgn, pw->LTPoint, pw->RTPoint, pw->LBPoint, pw->RBPoint, pw->ItemsRect, NewLTPoint,
                             NewRTPoint, NewLBPoint, NewRBPoint, NewItemsRect, MaskPicture, W, H);
            SetWindowRgn(Handle(), rgn, true);
            FRgn = rgn;
        }
    } else {
        // Five pixels on each side, the same offset at which CalcItemRects starts the grid in the
        // plain look.
        W = rw + 10;
        H = g + 10;
    }
    SetBounds(Left(), Top(), W, H);
}

void TspSkinImagesMenuPopupWindow::Show(TRect PopupRect)
{
    prepareWindow();
    int x = PopupRect.Left, y = PopupRect.Bottom;
    TRect WA;
    TCustomForm* main = Application->MainForm();
    TCustomForm* active = Screen ? Screen->ActiveForm() : nullptr;
    TCustomForm* owner = dynamic_cast<TCustomForm*>(ImagesMenu->Owner());
    // The work area is that of the monitor showing the active form, else the visible main form,
    // else the menu's owner.
    TCustomForm* at = active ? active : main && main->Visible() ? main : owner;
    GetMonitorWorkArea(at && at->HandleAllocated() ? at->Handle() : nullptr, true, WA);
    // The window goes below the anchor, or above it if the bottom edge is in the way. Left and top
    // are corrected last, so the window's beginning stays visible even if it is too large.
    if (y + Height() > WA.Bottom)
        y = PopupRect.Top - Height();
    if (x + Width() > WA.Right)
        x = WA.Right - Width();
    x = std::max(x, WA.Left);
    y = std::max(y, WA.Top);
    SetBounds(x, y, Width(), Height());
    HWND h = Handle();
    if (ImagesMenu->AlphaBlend) {
        SetWindowLong(h, GWL_EXSTYLE, GetWindowLong(h, GWL_EXSTYLE) | WS_EX_LAYERED);
        SetWindowAlpha(h, ImagesMenu->AlphaBlendAnimation ? 0 : ImagesMenu->AlphaBlendValue);
    }
    SetWindowPos(h, HWND_TOPMOST, x, y, 0, 0, SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_NOSIZE);
    FVisible = true;
    Invalidate();
    if (ImagesMenu->AlphaBlend && ImagesMenu->AlphaBlendAnimation) {
        // The steps of the popup menu's fade, one each time more than 5 ms have passed, on the
        // clock so that the X server sees every one.
        FFadeAlpha = 0;
        const int value = ImagesMenu->AlphaBlendValue;
        const int step = std::max(1, value / 15);
        FFade.Start(6, [this, value, step] {
            FFadeAlpha = std::min(FFadeAlpha + step, value);
            SetWindowAlpha(Handle(), FFadeAlpha);
            if (FFadeAlpha >= value)
                FFade.Stop();
        });
    }
    // This window's own hook: removing it leaves any other hook in place.
    FHook = Application->AddMessageHook([this](HWND, TMessage& m, bool& handled) {
        switch (m.Msg) {
        case WM_KEYDOWN:
            WindowKeyDown(int(m.WParam));
            // The key is used up here, so it does not also reach the control that has the focus
            // while the menu is open.
            m.Msg = 0;
            handled = true;
            break;
        // These messages show that something other than the menu is being used or the window
        // setting changes, so the menu closes as dismissed, without an item click.
        case WM_MOVE: case WM_SIZE: case WM_ACTIVATE: case WM_KILLFOCUS: case WM_CANCELMODE:
        case WM_MOUSEACTIVATE: case WM_NCLBUTTONDOWN: case WM_NCRBUTTONDOWN: case WM_NCMBUTTONDOWN:
        case WM_SYSKEYDOWN: case WM_SYSCHAR: case WM_RBUTTONDOWN: case WM_MBUTTONDOWN: case WM_PARENTNOTIFY:
            Hide(false);
            break;
        default:
            break;
        }
    });
    // With the capture, presses outside the window are sent to it too, and WndProc closes the menu
    // on them.
    SetCapture(h);
}

void TspSkinImagesMenuPopupWindow::Hide(bool AProcessEvents)
{
    // Hiding the window and releasing the capture can bring in messages that call Hide again, and
    // the close events must be raised only once. The flag is not reset, as each opening makes a
    // new window.
    if (FHiding)
        return;
    FHiding = true;
    FFade.Stop();
    hideItemHint();
    if (HandleAllocated())
        SetWindowPos(Handle(), nullptr, 0, 0, 0, 0,
                     SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_HIDEWINDOW);
    FVisible = false;
    if (FHook)
        Application->RemoveMessageHook(FHook);
    FHook = 0;
    if (HandleAllocated() && GetCapture() == Handle())
        ReleaseCapture();
    // This must come last: it lets go of this window and raises events that may free the menu
    // itself.
    ImagesMenu->ProcessMenuClose(AProcessEvents);
}

// Headers cannot be hit. Both edges belong to an item, so neighbours in a row share one and the
// first of them wins: with cells from 5 to 31 and from 31 to 57, x = 31 gives the first.
int TspSkinImagesMenuPopupWindow::ItemAtPos(int X, int Y) const
{
    TspImagesMenuItems* items = ImagesMenu->ImagesItems();
    for (int i = 0; i < items->Count(); ++i) {
        const TspImagesMenuItem* it = items->Items(i);
        const TRect& r = it->ItemRect;
        if (!it->Header && X >= r.Left && X <= r.Right && Y >= r.Top && Y <= r.Bottom)
            return i;
    }
    return -1;
}

void TspSkinImagesMenuPopupWindow::WndProc(TMessage& Message)
{
    // Closed, the window waits only to be freed: the menu that made it may already be gone.
    if (FHiding) {
        switch (Message.Msg) {
        case CM_MOUSEENTER: case CM_MOUSELEAVE: case WM_MOUSEMOVE: case WM_LBUTTONDOWN: case WM_LBUTTONUP:
        case WM_LBUTTONDBLCLK: case WM_RBUTTONDOWN: case WM_RBUTTONUP: case WM_MBUTTONDOWN: case WM_MBUTTONUP:
        case WM_PAINT:
            return;
        default:
            break;
        }
    }
    if (Message.Msg == WM_MOUSEACTIVATE) {
        Message.Result = MA_NOACTIVATE;
        return;
    }
    if (Message.Msg == WM_ERASEBKGND) {
        Message.Result = 1;
        return;
    }
    if (Message.Msg == CM_MOUSELEAVE) {
        hideItemHint();
        MouseInItem = OldMouseInItem = -1;
        Invalidate();
        TCustomControl::WndProc(Message);
        return;
    }
    if ((Message.Msg == WM_LBUTTONDOWN || Message.Msg == WM_LBUTTONDBLCLK) && !FHiding) {
        // With the capture, a press anywhere comes here: outside the grid it ends the menu.
        const int x = short(Message.LParam & 0xFFFF), y = short((Message.LParam >> 16) & 0xFFFF);
        // The coordinates are relative to the window and signed, so a press to the left of or
        // above it is negative.
        if (x < 0 || y < 0 || x >= Width() || y >= Height()) {
            Hide(false);
            return;
        }
    }
    TCustomControl::WndProc(Message);
}

void TspSkinImagesMenuPopupWindow::hideItemHint()
{
    if (ImagesMenu->ShowHints && ImagesMenu->SkinHint())
        ImagesMenu->SkinHint()->HideHint();
}

void TspSkinImagesMenuPopupWindow::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    if (ImagesMenu->SkinHint())
        ImagesMenu->SkinHint()->HideHint();
    // FDown notes that the press happened in this window, and FItemDown that it was on an item,
    // which Paint shows with the pressed frame.
    FDown = true;
    FItemDown = ItemAtPos(X, Y) != -1;
    Invalidate();
    TCustomControl::MouseDown(Button, Shift, X, Y);
}

void TspSkinImagesMenuPopupWindow::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    (void)Button;
    (void)Shift;
    const int i = ItemAtPos(X, Y);
    // Only a press and a release in this window choose an item; the release that belongs to the
    // click on the opener does not. The item under the release counts, not the one pressed.
    if (FDown && i != -1) {
        ImagesMenu->ItemIndex = i;
        Hide(true);
        return;
    }
    // Nothing was chosen and the menu stays open, so the capture is taken anew in order to keep
    // hearing of presses elsewhere.
    ReleaseCapture();
    SetCapture(Handle());
}

void TspSkinImagesMenuPopupWindow::MouseMove(TShiftState Shift, int X, int Y)
{
    testActive(X, Y);
    TCustomControl::MouseMove(Shift, X, Y);
}

void TspSkinImagesMenuPopupWindow::testActive(int X, int Y)
{
    MouseInItem = ItemAtPos(X, Y);
    TspSkinHint* hint = ImagesMenu->SkinHint();
    if (hint && MouseInItem == -1)
        hint->HideHint();
    // The window is painted again and the hint changed only when the pointer reaches another item,
    // not on each move.
    if (MouseInItem != OldMouseInItem) {
        OldMouseInItem = MouseInItem;
        Invalidate();
        if (ImagesMenu->ShowHints && hint && MouseInItem != -1) {
            hint->HideHint();
            const String& text = ImagesMenu->ImagesItems()->Items(MouseInItem)->Hint;
            if (!text.isEmpty())
                hint->ActivateHint2(text);
        }
    }
}

int TspSkinImagesMenuPopupWindow::firstSelectable() const
{
    TspImagesMenuItems* items = ImagesMenu->ImagesItems();
    for (int i = 0; i < items->Count(); ++i)
        if (!items->Items(i)->Header)
            return i;
    return -1;
}

// The keys move MouseInItem, the same field the pointer sets, so both share one highlight. Return
// and Space choose the highlighted item, and Escape closes without a choice.
void TspSkinImagesMenuPopupWindow::WindowKeyDown(int Key)
{
    TspImagesMenuItems* items = ImagesMenu->ImagesItems();
    const int n = items->Count();
    auto header = [items](int i) { return items->Items(i)->Header; };
    auto last = [&]() {
        for (int i = n - 1; i >= 0; --i)
            if (!header(i))
                return i;
        return -1;
    };
    const int cur = MouseInItem >= 0 && MouseInItem < n ? MouseInItem : -1;
    int next = cur;
    switch (Key) {
    case VK_RETURN:
    case VK_SPACE:
        // Without a highlight ItemIndex stays as it was, and Hide(true) reports the item already
        // selected, if there is one.
        if (cur != -1)
            ImagesMenu->ItemIndex = cur;
        Hide(true);
        return;
    case VK_ESCAPE:
        Hide(false);
        return;
    case VK_LEFT:
        // Left and right go through the items in list order, pass over headers and go round at the
        // ends.
        next = -1;
        if (cur != -1 && cur > firstSelectable())
            for (int i = cur - 1; i >= 0 && next == -1; --i)
                if (!header(i))
                    next = i;
        if (next == -1)
            next = last();
        break;
    case VK_RIGHT:
        next = -1;
        if (cur != -1)
            for (int i = cur + 1; i < n && next == -1; ++i)
                if (!header(i))
                    next = i;
        if (next == -1)
            next = firstSelectable();
        break;
    case VK_UP:
        if (cur == -1) {
            next = last();
        } else {
            // Going up takes the nearest earlier item that lies higher and is either a button or
            // in the same column: in a plain grid of four columns the sixth item leads to the
            // second. If there is none, the highlight stays. Down works alike.
            const TRect& r = items->Items(cur)->ItemRect;
            for (int i = cur - 1; i >= 0; --i)
                if (!header(i) && items->Items(i)->ItemRect.Top < r.Top
                    && (items->Items(i)->Button || items->Items(i)->ItemRect.Left == r.Left)) {
                    next = i;
                    break;
                }
        }
        break;
    case VK_DOWN:
        if (cur == -1) {
            next = firstSelectable();
        } else {
            const TRect& r = items->Items(cur)->ItemRect;
            for (int i = cur + 1; i < n; ++i)
                if (!header(i) && items->Items(i)->ItemRect.Top > r.Top
                    && (items->Items(i)->Button || items->Items(i)->ItemRect.Left == r.Left)) {
                    next = i;
                    break;
                }
        }
        break;
    default:
        return;
    }
    if (next != MouseInItem) {
        MouseInItem = next;
        Invalidate();
    }
}

void TspSkinImagesMenuPopupWindow::drawItemFrame(TCanvas* C, TRect R, bool Pressed)
{
    TspSkinData* sd = FSkinSupport ? ImagesMenu->SkinData() : nullptr;
    TspDataSkinButtonControl* rec = nullptr;
    if (sd) {
        int i = sd->GetControlIndex(QStringLiteral("menuitembutton"));
        if (i < 0)
            i = sd->GetControlIndex(QStringLiteral("resizebutton"));
        rec = i < 0 ? nullptr : dynamic_cast<TspDataSkinButtonControl*>(sd->CtrlList.value(i));
    }
    if (rec && picture(sd, rec->PictureIndex)) {
        // The record's right and lower points move by the difference between the cell and the
        // record's face, so the corners keep their size and only the parts between stretch.
        const int dw = RectWidth(R) - RectWidth(rec->SkinRect), dh = RectHeight(R) - RectHeight(rec->SkinRect);
        // A missing pressed image falls back to the active one, and a missing active image to the
        // normal one.
        TRect src = Pressed && !IsNullRect(rec->DownSkinRect) ? rec->DownSkinRect : rec->ActiveSkinRect;
        if (IsNullRect(src))
            src = rec->SkinRect;
        TRect cl = rec->ClRect;
        cl.Right += dw;
        cl.Bottom += dh;
        TBitmap b;
        CreateSkinImage(rec->LTPoint, rec->RTPoint, rec->LBPoint, rec->RBPoint, rec->ClRect, rec->LTPoint,
                        Point(rec->RTPoint.X + dw, rec->RTPoint.Y), Point(rec->LBPoint.X, rec->LBPoint.Y + dh),
                        Point(rec->RBPoint.X + dw, rec->RBPoint.Y + dh), cl, &b, picture(sd, rec->PictureIndex), src,
                        RectWidth(R), RectHeight(R), true, rec->LeftStretch, rec->TopStretch, rec->RightStretch,
                        rec->BottomStretch, rec->StretchEffect, rec->StretchType);
        C->Draw(R.Left, R.Top, &b);
        return;
    }
    TRect r = R;
    Frame3D(C, r, kNavy, kNavy, 1);
    fill(C, r, Pressed ? TColor(0xB59385) : kHotFill);
}

TspDataSkinButtonControl* TspSkinImagesMenuPopupWindow::buttonRecord() const
{
    TspSkinData* sd = FSkinSupport ? ImagesMenu->SkinData() : nullptr;
    if (!sd)
        return nullptr;
    int i = sd->GetControlIndex(QStringLiteral("menuitembutton"));
    if (i < 0)
        i = sd->GetControlIndex(QStringLiteral("resizebutton"));
    return i < 0 ? nullptr : dynamic_cast<TspDataSkinButtonControl*>(sd->CtrlList.value(i));
}

void TspSkinImagesMenuPopupWindow::drawItemText(TCanvas* C, const String& Caption, TRect R, bool Pressed, bool Hover)
{
    TspSkinData* sd = ImagesMenu->SkinData();
    // The item object gives the colour at rest; its picture is not needed here.
    int ii = FSkinSupport ? sd->GetIndex(QStringLiteral("menuitem")) : -1;
    if (FSkinSupport && ii < 0)
        ii = sd->GetIndex(QStringLiteral("MENUITEM"));
    auto* item = ii < 0 ? nullptr : dynamic_cast<TspDataSkinMenuItem*>(sd->ObjectList.value(ii));
    // The skin's colours are used only if both the item record and the button record exist, since
    // the resting colour comes from the one and the others from the other.
    TspDataSkinButtonControl* button = item ? buttonRecord() : nullptr;
    C->Font()->Assign(ImagesMenu->DefaultFont());
    if (button) {
        if (ImagesMenu->UseSkinFont) {
            C->Font()->SetName(button->FontName);
            C->Font()->SetHeight(button->FontHeight);
            C->Font()->SetStyle(button->FontStyle);
        }
        if (sd->ResourceStrData())
            C->Font()->SetCharset(sd->ResourceStrData()->CharSet());
        C->Font()->SetColor(Pressed ? button->DownFontColor : Hover ? button->ActiveFontColor : item->FontColor);
    } else {
        C->Font()->SetColor(clWindowText);
    }
    C->Brush()->SetStyle(bsClear);
    const int w = C->TextWidth(Caption);
    // A caption that fits is centred; a longer one starts at the left, so its beginning stays
    // readable.
    DrawWideText(C, Caption, R, DT_SINGLELINE | DT_VCENTER | (w <= RectWidth(R) ? DT_CENTER : DT_LEFT));
}

void TspSkinImagesMenuPopupWindow::drawHeader(TCanvas* C, TRect R, const String& Caption)
{
    TspSkinData* sd = ImagesMenu->SkinData();
    const int li = sd && !sd->Empty ? sd->GetControlIndex(QStringLiteral("label")) : -1;
    auto* label = li < 0 ? nullptr : dynamic_cast<TspDataSkinLabelControl*>(sd->CtrlList.value(li));
    TBitmap* pic = label ? picture(sd, label->PictureIndex) : nullptr;
    // Without a label entry or its picture the caption is written straight onto the window's
    // background.
    if (!pic) {
        C->Brush()->SetStyle(bsClear);
        DrawWideText(C, Caption, R, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
        return;
    }
    TBitmap strip;
    CreateHSkinStrip(label->LTPoint.X, RectWidth(label->SkinRect) - label->RTPoint.X, &strip, pic, label->SkinRect,
                     RectWidth(R), RectHeight(label->SkinRect), label->StretchEffect);
    TCanvas* S = strip.Canvas();
    S->Font()->SetColor(label->FontColor);
    S->Font()->SetName(label->FontName);
    S->Font()->SetHeight(label->FontHeight);
    S->Font()->SetStyle(label->FontStyle);
    S->Font()->SetCharset(C->Font()->Charset());
    S->Brush()->SetStyle(bsClear);
    TRect tr = Rect(label->ClRect.Left, label->ClRect.Top,
                    strip.Width() + label->ClRect.Right - RectWidth(label->SkinRect), strip.Height());
    DrawWideText(S, Caption, tr, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
    C->Draw(R.Left, R.Top, &strip);
}

void TspSkinImagesMenuPopupWindow::Paint()
{
    TspSkinData* sd = ImagesMenu->SkinData();
    TBitmap B;
    if (FSkinSupport && WindowPicture) {
        TspDataSkinPopupWindow* pw = sd->PopupWindow;
        CreateSkinImage2(pw->LTPoint, pw->RTPoint, pw->LBPoint, pw->RBPoint, pw->ItemsRect, NewLTPoint, NewRTPoint,
                         NewLBPoint, NewRBPoint, NewItemsRect, &B, WindowPicture,
                         Rect(0, 0, WindowPicture->Width(), WindowPicture->Height()), Width(), Height(), true,
                         pw->LeftStretch, pw->TopStretch, pw->RightStretch, pw->BottomStretch, pw->StretchEffect,
                         pw->StretchType);
    } else {
        B.SetSize(Width(), Height());
        B.Canvas()->Pen()->SetColor(clBtnShadow);
        B.Canvas()->Brush()->SetStyle(bsSolid);
        B.Canvas()->Brush()->SetColor(clWindow);
        B.Canvas()->Rectangle(0, 0, Width(), Height());
    }
    const int s = ImagesMenu->ShowSelectedItem ? ImagesMenu->ItemIndex : -1;
    TspImagesMenuItems* items = ImagesMenu->ImagesItems();
    TCustomImageList* il = ImagesMenu->Images();
    for (int i = 0; i < items->Count(); ++i) {
        TspImagesMenuItem* it = items->Items(i);
        TRect R = it->ItemRect;
        if (it->Header) {
            drawHeader(B.Canvas(), R, it->Caption());
            continue;
        }
        // The selected item carries the pressed frame until an item is pressed; from then on only
        // the item under the pointer shows it, so two items do not look pressed together.
        if (i == s && !FItemDown)
            drawItemFrame(B.Canvas(), R, true);
        else if (i == MouseInItem)
            drawItemFrame(B.Canvas(), R, FItemDown);
        int offset = 0;
        if (il && it->ImageIndex() >= 0 && it->ImageIndex() < il->Count()) {
            // The 5 pixels on each side are the 10 that CalcItemRects adds to the image size, so
            // the image sits in the middle of its cell.
            il->Draw(B.Canvas(), R.Left + 5, R.Top + 5, it->ImageIndex(), true);
            offset = il->Width() + 5;
        }
        if (it->Button && !it->Caption().isEmpty()) {
            R.Left += offset;
            drawItemText(B.Canvas(), it->Caption(), R, (i == s && !FItemDown) || (i == MouseInItem && FItemDown),
                         i == MouseInItem && !FItemDown);
        }
    }
    Canvas()->Draw(0, 0, &B);
}

// ---- the drop-down tool button ----
TspSkinMenuSpeedButton::TspSkinMenuSpeedButton(TComponent* AOwner) : TspSkinSpeedButton(AOwner)
{
    SetSkinDataName(QStringLiteral("toolmenubutton"));
}

void TspSkinMenuSpeedButton::SetSkinPopupMenu(TspSkinPopupMenu* v)
{
    if (FSkinPopupMenu)
        FSkinPopupMenu->RemoveFreeNotification(this);
    FSkinPopupMenu = v;
    if (v)
        v->FreeNotification(this);
}

void TspSkinMenuSpeedButton::SetSkinImagesMenu(TspSkinImagesMenu* v)
{
    if (FSkinImagesMenu)
        FSkinImagesMenu->RemoveFreeNotification(this);
    FSkinImagesMenu = v;
    if (v) {
        v->FreeNotification(this);
        QPointer<TspSkinMenuSpeedButton> self(this);
        // The menu can outlive the button, so its function holds a guarded pointer. The repaint
        // lets the button show the newly chosen item's image or caption.
        v->OnInternalChange = [self](TObject*) {
            if (self)
                self->Repaint();
        };
    }
    Repaint();
}

void TspSkinMenuSpeedButton::SetTrackButtonMode(bool v)
{
    FTrackButtonMode = v;
    if (SkinIndex() == -1)
        Repaint();
}

void TspSkinMenuSpeedButton::SetTrackPosition(TspTrackPosition v)
{
    FTrackPosition = v;
    Repaint();
}

void TspSkinMenuSpeedButton::SetNewStyle(bool v)
{
    FNewStyle = v;
    if (v)
        SetSkinDataName(QStringLiteral("resizetoolbutton"));
}

void TspSkinMenuSpeedButton::Notification(TComponent* AComponent, TOperation Operation)
{
    TspSkinSpeedButton::Notification(AComponent, Operation);
    if (Operation != TOperation::opRemove)
        return;
    if (AComponent == FSkinPopupMenu)
        FSkinPopupMenu = nullptr;
    if (AComponent == FSkinImagesMenu)
        FSkinImagesMenu = nullptr;
}

void TspSkinMenuSpeedButton::GetSkinData()
{
    TspSkinSpeedButton::GetSkinData();
    // Cleared first, so a skin entry without a drop-down part leaves it empty and TrackArea uses
    // its 15-pixel strip.
    TrackButtonRect = Rect(0, 0, 0, 0);
    if (SkinData() && SkinIndex() != -1)
        if (auto* rec = dynamic_cast<TspDataSkinMenuButtonControl*>(SkinData()->CtrlList.value(SkinIndex())))
            TrackButtonRect = rec->TrackButtonRect;
}

TRect TspSkinMenuSpeedButton::TrackArea() const
{
    // The part is given for the size in the skin entry. If the button is larger in one direction
    // only, the part moves along with that edge: an entry 60 wide with its part from 45 to 60 on a
    // button 100 wide gives 85 to 100.
    if (DedicatedEntry() && SkinIndex() != -1 && !IsNullRect(TrackButtonRect)) {
        TRect r = TrackButtonRect;
        auto* rec = SkinData()->CtrlList.value(SkinIndex());
        const int dw = Width() - RectWidth(rec->SkinRect), dh = Height() - RectHeight(rec->SkinRect);
        if (dw != 0 && dh == 0)
            OffsetRect(r, dw, 0);
        else if (dh != 0 && dw == 0)
            OffsetRect(r, 0, dh);
        return r;
    }
    if (FNewStyle && FTrackPosition == sptpBottom)
        return Rect(0, Height() - 15, Width(), Height());
    return Rect(Width() - 15, 0, Width(), Height());
}

void TspSkinMenuSpeedButton::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    if (Button == mbLeft) {
        const TRect part = TrackArea();
        // The press opens a menu if one is attached and either the whole button serves for it or
        // the press is in the drop-down part. FMenuTracked stays set until release() and stands
        // for an open menu.
        FMenuTracked = (FSkinPopupMenu || FSkinImagesMenu)
                       && (!FTrackButtonMode
                           || (X >= part.Left && X <= part.Right && Y >= part.Top && Y <= part.Bottom));
        FMouseIn = true;
        if (FMenuTracked) {
            if (!Down())
                SetDown(true);
            // The button is marked and pressed before the menu opens, because a menu with nothing
            // to show reports its closing at once, and release() acts only on a marked button.
            openMenu();
            return;
        }
    }
    TspSkinSpeedButton::MouseDown(Button, Shift, X, Y);
}

void TspSkinMenuSpeedButton::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    // The release after opening must not count as a click; release() lets the button go when the
    // menu closes.
    if (FMenuTracked)
        return;
    TspSkinSpeedButton::MouseUp(Button, Shift, X, Y);
}

void TspSkinMenuSpeedButton::openMenu()
{
    // The first menu's events may free the button, so the second menu is looked at only if the
    // button is still there.
    QPointer<TspSkinMenuSpeedButton> self(this);
    const TPoint p = ClientToScreen(Point(0, 0));
    const TRect R = Rect(p.X, p.Y, p.X + Width(), p.Y + Height());
    if (FSkinPopupMenu) {
        if (OnShowTrackMenu)
            OnShowTrackMenu(this);
        // This menu reports its closing with WM_SKINMENUCLOSED, which WndProc handles, while the
        // image menu below uses a callback. Both ways lead to release().
        FSkinPopupMenu->PopupFromRect2(this, R, false);
    }
    if (self && FSkinImagesMenu) {
        if (OnShowTrackMenu)
            OnShowTrackMenu(this);
        FSkinImagesMenu->OnInternalMenuClose = [self](TObject*) {
            if (self)
                self->release();
        };
        FSkinImagesMenu->PopupFromRect(R);
    }
}

void TspSkinMenuSpeedButton::release()
{
    // Closing can be reported more than once, and only the first report may raise OnHideTrackMenu.
    if (!FMenuTracked)
        return;
    FMenuTracked = false;
    SetDown(false);
    FMouseIn = false;
    if (OnHideTrackMenu)
        OnHideTrackMenu(this);
    Repaint();
}

void TspSkinMenuSpeedButton::WndProc(TMessage& Message)
{
    switch (Message.Msg) {
    case WM_SKINMENUCLOSED:
        release();
        return;
    case CM_MOUSEENTER:
    case CM_MOUSELEAVE:
        if (FMenuTracked) {
            // While the menu is open the button keeps its look.
            FMouseIn = Message.Msg == CM_MOUSEENTER;
            // The message goes past TspSkinSpeedButton straight to the base control, so the speed
            // button's own reaction to the pointer does not run while the menu is open.
            TGraphicControl::WndProc(Message);
            return;
        }
        break;
    default:
        break;
    }
    TspSkinSpeedButton::WndProc(Message);
}

namespace {
// A framed fill: a one-pixel frame and the fill inside it.
void framedBox(TCanvas* C, TRect R, TColor Frame, TColor Fill, bool WithFrame = true)
{
    if (WithFrame)
        Frame3D(C, R, Frame, Frame, 1);
    fill(C, R, Fill);
}

constexpr TColor kPressedFill = 0xB59385;
}  // namespace

// The four general button names have no drop-down part of their own in the skin; any other name is
// taken as an entry made for menu buttons.
bool TspSkinMenuSpeedButton::DedicatedEntry() const
{
    const String word = SkinDataName();
    return word != QLatin1String("resizebutton") && word != QLatin1String("resizetoolbutton")
           && word != QLatin1String("toolbutton") && word != QLatin1String("bigtoolbutton");
}

void TspSkinMenuSpeedButton::DrawArrowArea(TCanvas* C, const TRect& Area, const TRect& Marker, TColor ArrowColor)
{
    // A marker from the skin picture goes before the drawn arrow. An entry without one, or with
    // one that is not usable, gets the small arrow.
    const TRect onPicture = SpPicturePart(Marker, Picture, Width(), Height());
    if (!IsNullRect(onPicture)) {
        TBitmap m(RectWidth(onPicture), RectHeight(onPicture));
        m.Canvas()->CopyRect(Rect(0, 0, m.Width(), m.Height()), Picture->Canvas(), onPicture);
        m.SetTransparentColor(MenuMarkerTransparentColor);
        m.SetTransparent(true);
        C->Draw(Area.Left + (RectWidth(Area) - m.Width()) / 2, Area.Top + (RectHeight(Area) - m.Height()) / 2, &m);
        return;
    }
    DrawSmallDownArrow(C, Area, ArrowColor);
}

void TspSkinMenuSpeedButton::DrawContent(TCanvas* C, const TRect& R, bool Pressed, bool Hot)
{
    // The button can show the image of the item chosen in its image menu; without a choice it
    // draws its usual content.
    TspImagesMenuItem* item = UseImagesMenuImage && FSkinImagesMenu ? FSkinImagesMenu->SelectedItem() : nullptr;
    if (!item) {
        TspSkinSpeedButton::DrawContent(C, R, Pressed, Hot);
        return;
    }
    C->Brush()->SetStyle(bsClear);
    DrawImageAndText(C, R, Margin(), Spacing(), Layout(),
                     UseImagesMenuCaption ? item->Caption() : ShownCaption(), item->ImageIndex(),
                     FSkinImagesMenu->Images(), Pressed, Enabled(), false, 0);
}

void TspSkinMenuSpeedButton::PaintFlatIdle()
{
    TCanvas* C = Canvas();
    const TRect entryText = ApplyFlatIdleFont(C);
    const bool dedicated = FIndex != -1 && DedicatedEntry();
    const bool bottom = FNewStyle && FTrackPosition == sptpBottom;
    // An entry of its own brings its text area and leaves the arrow what lies right of it. In the
    // other cases the arrow has a strip of 15 pixels, at the bottom in the new style with that
    // setting and else at the right.
    TRect text = dedicated ? entryText
                 : bottom  ? Rect(0, 0, Width(), Height() - 15)
                           : Rect(0, 0, Width() - 15, Height());
    DrawContent(C, text, false, false);
    const TRect arrow = dedicated ? Rect(text.Right, 0, Width(), Height())
                        : bottom  ? Rect(0, Height() - 15, Width(), Height())
                                  : Rect(Width() - 15, 0, Width(), Height());
    if (FIndex == -1)
        DrawSmallDownArrow(C, arrow, clBtnText);
    else if (dedicated)
        DrawArrowArea(C, arrow, MenuMarkerFlatRect, FSD->SkinColors()->cBtnText());
    else
        DrawSmallDownArrow(C, arrow, FSD->SkinColors()->cBtnText());
}

void TspSkinMenuSpeedButton::DrawButtonImage(TBitmap* B, const TRect& R, bool ADown, bool AMouseIn)
{
    const String word = SkinDataName();
    if (word == QLatin1String("resizetoolbutton") && FNewStyle) {
        DrawNewStyle(B, ADown, AMouseIn);
        return;
    }
    if (word == QLatin1String("toolbutton") || word == QLatin1String("bigtoolbutton")) {
        DrawTwoPart(B, ADown, AMouseIn, false);
        return;
    }
    if (word == QLatin1String("resizebutton") || word == QLatin1String("resizetoolbutton")) {
        DrawTwoPart(B, ADown, AMouseIn, true);
        return;
    }
    // A menu-button entry of its own: the tool button's image over the whole button; while the
    // menu is open, the hot image with the drop-down part taken from the pressed one.
    auto* rec = dynamic_cast<TspDataSkinButtonControl*>(FSD->CtrlList.value(FIndex));
    if (FMenuTracked && FTrackButtonMode && rec && !IsNullRect(TrackButtonRect) && !IsNullRect(rec->DownSkinRect)
        && Picture) {
        TspSkinSpeedButton::DrawButtonImage(B, ActiveSkinRect, false, true);
        TRect src = TrackButtonRect;
        // TrackButtonRect counts from the corner of the image, so it is moved to where the pressed
        // image lies on the picture: a part starting at 45, 0 with the pressed image at 0, 40 is
        // read from 45, 40.
        OffsetRect(src, rec->DownSkinRect.Left, rec->DownSkinRect.Top);
        B->Canvas()->CopyRect(TrackArea(), Picture->Canvas(), src);
        return;
    }
    TspSkinSpeedButton::DrawButtonImage(B, R, ADown, AMouseIn);
}

// Draws the button for the general skin entries. In track mode it consists of a face and a strip
// of 15 pixels at the right, and with the menu open the face shows the hot image and the strip the
// pressed one.
void TspSkinMenuSpeedButton::DrawTwoPart(TBitmap* B, bool ADown, bool AMouseIn, bool NineSlice)
{
    const bool pressed = ADown && AMouseIn, hot = AMouseIn;
    const bool open = FMenuTracked && FTrackButtonMode;
    const int W = Width(), H = Height();
    auto* rec = dynamic_cast<TspDataSkinCustomControl*>(FSD->CtrlList.value(FIndex));
    // Images: pressed, hot, normal (the empty ones fall back when the entry is read).
    const TRect face = open ? ActiveSkinRect : pressed ? DownSkinRect : hot ? ActiveSkinRect : SkinRect;
    const TRect part = open ? DownSkinRect : face;
    // A flat button at rest draws no image, so only its content and marker appear.
    const bool draw = open || pressed || hot || !Flat();
    auto piece = [&](const TRect& Src, int X, int PW) {
        // A button no wider than the strip leaves no width for the face, and a bitmap of that size
        // must not be made.
        if (PW <= 0 || !Picture)
            return;
        TBitmap p(PW, H);
        if (NineSlice && rec)
            CreateRecordImage(rec, Picture, Src, PW, H, &p);
        else
            CreateStretchSkinImage(&p, Picture, Src, ClRect, true);
        B->Canvas()->Draw(X, 0, &p);
    };
    if (draw) {
        if (FTrackButtonMode) {
            piece(face, 0, W - 15);
            piece(part, W - 15, 15);
        } else {
            piece(face, 0, W);
        }
    }
    DrawContentAndMarker(B->Canvas(), Rect(0, 0, W - 15, H), Rect(W - 15, 0, W, H), pressed || open ? 2 : 0,
                         pressed && !open, pressed || open, hot);
}

void TspSkinMenuSpeedButton::DrawContentAndMarker(TCanvas* C, const TRect& Content, TRect Arrow, int Shift,
                                                  bool ContentPressed, bool MarkerDown, bool Hot)
{
    ApplyButtonFont(C, ContentPressed, Hot);
    // The colour is read after the font has been set for the state, so the arrow matches the
    // caption unless the menu is open.
    const TColor textColour = C->Font()->Color();
    DrawContent(C, Content, ContentPressed, Hot);
    // Only the left and upper edges move, so a centred marker shifts by half of Shift: 2 moves it
    // by one pixel.
    Arrow.Left += Shift;
    Arrow.Top += Shift;
    const TRect marker = MarkerDown ? MenuMarkerDownRect : Hot ? MenuMarkerActiveRect : MenuMarkerRect;
    DrawArrowArea(C, Arrow, IsNullRect(MenuMarkerRect) ? Rect(0, 0, 0, 0) : marker,
                  FMenuTracked ? DownFontColor : textColour);
}

void TspSkinMenuSpeedButton::DrawNewStyle(TBitmap* B, bool ADown, bool AMouseIn)
{
    auto entry = [this](const char* Name) -> TspDataSkinButtonControl* {
        const int i = FSD->GetControlIndex(QLatin1String(Name));
        return i < 0 ? nullptr : dynamic_cast<TspDataSkinButtonControl*>(FSD->CtrlList.value(i));
    };
    TspDataSkinButtonControl* faceRec = entry("resizetoolbutton");
    if (!faceRec)
        faceRec = entry("resizebutton");
    if (!faceRec)
        return;
    const bool bottom = FTrackPosition == sptpBottom;
    // The entry for the strip depends on where it lies: along the bottom or down the right side.
    TspDataSkinButtonControl* trackRec = entry(bottom ? "htracktoolbutton" : "vtracktoolbutton");
    const int W = Width(), H = Height();
    const bool pressed = ADown && AMouseIn, hot = AMouseIn;
    const bool open = FMenuTracked && FTrackButtonMode;
    const TRect partRect = bottom ? Rect(0, H - 15, W, H) : Rect(W - 15, 0, W, H);
    auto stateImage = [](const TspDataSkinButtonControl* Rec, bool Down, bool Hot) {
        // An empty hot image falls back to the normal one, and an empty pressed image to the hot
        // one, so the source is empty only if the normal one is.
        const TRect hotImg = IsNullRect(Rec->ActiveSkinRect) ? Rec->SkinRect : Rec->ActiveSkinRect;
        if (Down && Hot)
            return IsNullRect(Rec->DownSkinRect) ? hotImg : Rec->DownSkinRect;
        return Hot ? hotImg : Rec->SkinRect;
    };
    auto drawRecord = [&](const TspDataSkinButtonControl* Rec, const TRect& Into, bool Down, bool Hot) {
        TBitmap p(RectWidth(Into), RectHeight(Into));
        TBitmap* pic = picture(FSD, Rec->PictureIndex);
        if (pic && p.Width() > 0 && p.Height() > 0)
            CreateRecordImage(Rec, pic, stateImage(Rec, Down, Hot), p.Width(), p.Height(), &p);
        B->Canvas()->Draw(Into.Left, Into.Top, &p);
    };
    const bool split = FTrackButtonMode && hot;
    const bool faceDown = pressed && !open;
    // Without an entry for the strip the face's own image is drawn twice, once for each part;
    // otherwise the face covers the whole button and the strip goes on top of it.
    if (split && !trackRec) {
        drawRecord(faceRec, bottom ? Rect(0, 0, W, H - 15) : Rect(0, 0, W - 15, H), faceDown, hot);
        drawRecord(faceRec, partRect, open, hot);
    } else {
        drawRecord(faceRec, Rect(0, 0, W, H), faceDown, hot);
        if (split)
            drawRecord(trackRec, partRect, open, hot);
    }
    DrawContentAndMarker(B->Canvas(), bottom ? Rect(0, 0, W, H - 15) : Rect(0, 0, W - 15, H), partRect,
                         (FTrackButtonMode ? open : pressed) ? 1 : 0, faceDown, pressed || open, hot);
}

void TspSkinMenuSpeedButton::DrawDefaultImage(TBitmap* B)
{
    TCanvas* C = B->Canvas();
    const int W = Width(), H = Height();
    const bool downHot = Down() && FMouseIn;
    const bool open = FMenuTracked && FTrackButtonMode;
    const bool bottom = FNewStyle && FTrackPosition == sptpBottom;
    const TRect whole = Rect(0, 0, W, H);
    const TRect face = bottom ? Rect(0, 0, W, H - 15) : Rect(0, 0, W - 15, H);
    const TRect part = bottom ? Rect(0, H - 15, W, H) : Rect(W - 15, 0, W, H);
    fill(C, whole, clBtnFace);
    bool contentPressed = false;
    if (FTrackButtonMode && (!FNewStyle || FMouseIn)) {
        // Face and drop-down part framed apart (the new style only while the pointer is in).
        TColor frame = kNavy, faceFill = kHotFill, partFill = kHotFill;
        // With the menu open only the drop-down part looks pressed. With the button held down the
        // face is pressed, and the strip too except in the new style.
        if (open) {
            partFill = kPressedFill;
        } else if (downHot) {
            faceFill = kPressedFill;
            partFill = FNewStyle ? kHotFill : kPressedFill;
            contentPressed = true;
        } else if (!FMouseIn) {
            frame = clBtnShadow;
            faceFill = partFill = clBtnFace;
        }
        framedBox(C, face, frame, faceFill);
        framedBox(C, part, frame, partFill);
    } else if (downHot) {
        framedBox(C, whole, kNavy, kPressedFill);
        contentPressed = true;
    } else if (FMouseIn) {
        framedBox(C, whole, kNavy, kHotFill);
    } else {
        // A flat button of the new style has no frame while the pointer is away.
        framedBox(C, whole, clBtnShadow, clBtnFace, !(FNewStyle && Flat()));
    }
    ApplyDefaultFont(C);
    if (!Enabled())
        C->Font()->SetColor(clBtnShadow);
    DrawContent(C, face, contentPressed, FMouseIn);
    TRect arrow = part;
    // The arrow moves with the part that looks pressed. In the new style with track mode that is
    // the case only while the menu is open, and without track mode only while the button is held
    // under the pointer.
    const bool moved = FNewStyle ? (FTrackButtonMode ? open : downHot) : (downHot || open);
    if (moved) {
        arrow.Left += 2;
        arrow.Top += 2;
    }
    DrawSmallDownArrow(C, arrow, clBtnText);
}
