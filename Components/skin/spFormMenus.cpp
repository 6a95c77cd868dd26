// The skinned menus of a form: the one menu engine, the application hook that gives it the keys
// while a menu is open, the closing of menus on messages of the window, the system and
// notification-area menus, the caption buttons' hints and the form's shortcuts.
#include "Components/skin/SkinForm.h"
#include "Components/skin/SkinMenuBar.h"
#include "Components/skin/SkinMenus.h"
#include "Components/skin/SkinBoxCtrls.h"
#include "Components/skin/SkinEdits.h"
#include "Components/skin/SkinHint.h"
#include <QPointer>
#include <algorithm>

namespace {
// Texts of the system and tray menus and of the caption buttons' hints: the skin's interface
// strings when it has them (a missing key gives an empty text), else the built-in English.
String skinText(const TspSkinData* SD, const char* Key, const char* BuiltIn)
{
    if (SD && SD->ResourceStrData())
        return SD->ResourceStrData()->GetResStr(QLatin1String(Key));
    return QString::fromUtf8(BuiltIn);
}

bool isMDIChildForm(const TCustomForm* f) { return f && f->FormStyle() == fsMDIChild; }

TShortCut closeShortCut(const TCustomForm* f)
{
    return isMDIChildForm(f) ? ShortCut(VK_F4, scCtrl) : ShortCut(VK_F4, scAlt);
}
}  // namespace

TspSkinForm* TspSkinForm::GetSkinForm(TComponent* AForm)
{
    if (!AForm)
        return nullptr;
    for (int i = 0; i < AForm->ComponentCount(); ++i)
        if (auto* f = dynamic_cast<TspSkinForm*>(AForm->Components(i)))
            return f;
    return nullptr;
}

// ---- the menu engine's settings ----
bool TspSkinForm::MenusAlphaBlend() const { return FSkinMenu->AlphaBlend; }
void TspSkinForm::SetMenusAlphaBlend(bool v) { FSkinMenu->AlphaBlend = v; }
int TspSkinForm::MenusAlphaBlendValue() const { return FSkinMenu->AlphaBlendValue; }
void TspSkinForm::SetMenusAlphaBlendValue(int v) { FSkinMenu->AlphaBlendValue = std::clamp(v, 0, 255); }
bool TspSkinForm::MenusAlphaBlendAnimation() const { return FSkinMenu->AlphaBlendAnimation; }
void TspSkinForm::SetMenusAlphaBlendAnimation(bool v) { FSkinMenu->AlphaBlendAnimation = v; }
int TspSkinForm::MaxMenuItemsInWindow() const { return FSkinMenu->MaxMenuItemsInWindow; }
void TspSkinForm::SetMaxMenuItemsInWindow(int v)
{
    if (v >= 0)
        FSkinMenu->MaxMenuItemsInWindow = v;
}
bool TspSkinForm::UseSkinFontInMenu() const { return FSkinMenu->UseSkinFont(); }
void TspSkinForm::SetUseSkinFontInMenu(bool v) { FSkinMenu->SetUseSkinFont(v); }
int TspSkinForm::DefMenuItemHeight() const { return FSkinMenu->DefaultMenuItemHeight(); }
void TspSkinForm::SetDefMenuItemHeight(int v) { FSkinMenu->SetDefaultMenuItemHeight(v); }
TFont* TspSkinForm::DefMenuItemFont() const { return FSkinMenu->DefaultMenuItemFont(); }
void TspSkinForm::SetDefMenuItemFont(TFont* v) { FSkinMenu->SetDefaultMenuItemFont(v); }

// ---- open and close ----

void TspSkinForm::SkinMenuOpen()
{
    installAppHook();
    if (!FInMenu) {
        FInMenu = true;
        if (OnSkinMenuOpen)
            OnSkinMenuOpen(this);
    }
}

void TspSkinForm::SkinMenuClose()
{
    const bool was = FInMenu;
    FInMenu = false;
    ReleaseMenuOpener();
    removeAppHook();
    if (was && OnSkinMenuClose)
        OnSkinMenuClose(this);
    if (FInMainMenu) {
        FInMainMenu = false;
        if (barHasKeys())
            FMainMenuBar->LeaveMenuMode();
        FWalkFrameItems = false;
        if (OnMainMenuExit)
            OnMainMenuExit(this);
    }
}

void TspSkinForm::SetInMainMenu(bool v)
{
    FInMainMenu = v;
    if (v)
        installAppHook();
}

void TspSkinForm::LeaveMainMenu()
{
    FInMainMenu = false;
    if (FSkinMenu->Visible())
        FSkinMenu->Hide();
    if (barHasKeys()) {
        FMainMenuBar->LeaveMenuMode();
    } else {
        for (TspActiveSkinObject* o : ObjectList)
            if (auto* mi = dynamic_cast<TspSkinMainMenuItem*>(o); mi && mi->Active) {
                mi->MouseLeave();
                break;
            }
    }
    FWalkFrameItems = false;
    removeAppHook();
    if (OnMainMenuExit)
        OnMainMenuExit(this);
}

void TspSkinForm::PopupSkinMenu(TMenu* Menu, TPoint P) { PopupSkinMenu1(Menu, Rect(P.X, P.Y, P.X, P.Y), false); }

void TspSkinForm::PopupSkinMenu1(TMenu* Menu, TRect R, bool PopupUp)
{
    if (!Menu)
        return;
    SkinMenuOpen();
    if (!FSkinMenu->Popup(nullptr, FMenusSD ? FMenusSD : FSD, 0, R, Menu->Items(), PopupUp))
        SkinMenuClose();
}

void TspSkinForm::installAppHook()
{
    if (FAppHook)
        return;
    FAppHook = Application->AddMessageHook([this](HWND w, TMessage& m, bool& h) { appMessageHook(w, m, h); });
}

void TspSkinForm::removeAppHook()
{
    if (!FAppHook)
        return;
    const int id = FAppHook;
    FAppHook = 0;
    if (Application)
        Application->RemoveMessageHook(id);
}

void TspSkinForm::appMessageHook(HWND Wnd, TMessage& Msg, bool& Handled)
{
    switch (Msg.Msg) {
    case WM_KEYDOWN:
        menuKeyDown(int(Msg.WParam));
        Msg.Msg = 0;
        Handled = true;
        return;
    case WM_MOUSEWHEEL:
        Msg.Msg = 0;
        Handled = true;
        return;
    case WM_LBUTTONDOWN: case WM_RBUTTONDOWN: case WM_MBUTTONDOWN:
    case WM_NCLBUTTONDOWN: case WM_NCRBUTTONDOWN: case WM_NCMBUTTONDOWN:
        // A press on anything but the menu's own windows ends the menu; the press goes on.
        if (!dynamic_cast<TspSkinPopupWindow*>(FindControl(Wnd)))
            closeMenusOnMessage();
        return;
    default:
        return;
    }
}

void TspSkinForm::menuKeyDown(int Key)
{
    // On an MDI child the main form's open menu takes the keys.
    TCustomForm* f = form();
    if (isMDIChildForm(f) && Application && Application->MainForm())
        if (TspSkinForm* main = GetSkinForm(Application->MainForm()); main && main != this
            && (main->FInMenu || main->FInMainMenu || main->FSkinMenu->Visible())) {
            main->menuKeyDown(Key);
            return;
        }
    const int levels = FSkinMenu->Visible() ? FSkinMenu->WindowCount() : 0;
    if (FInMainMenu) {
        // Keyboard selection of the main menu: letters, Esc out, the arrows along the items.
        if (ActivateMenuItemByAccel(Key))
            return;
        // F10 does not get to be the window's keyboard-menu command while the hook has the
        // keys: it ends the selection here, as that command would.
        if ((Key == VK_ESCAPE && levels == 0) || Key == VK_F10) {
            LeaveMainMenu();
            return;
        }
        if (Key == VK_LEFT && levels <= 1) {
            if (barHasKeys())
                FMainMenuBar->PriorItem();
            else
                SelectPrevMenuItemObject();
            return;
        }
        bool leaf = true;
        if (TspSkinPopupWindow* w = levels ? FSkinMenu->LastWindow() : nullptr)
            if (w->ActiveItem >= 0 && w->ActiveItem < w->ItemList.size())
                leaf = w->ItemList[w->ActiveItem]->SubCount() == 0;
        if (Key == VK_RIGHT && leaf) {
            if (barHasKeys())
                FMainMenuBar->NextItem();
            else
                SelectNextMenuItemObject();
            return;
        }
        if ((Key == VK_RETURN || Key == VK_DOWN)
            && (barHasKeys() ? FMainMenuBar->OpenSelectedItem() : OpenSelectedMenuItemObject()))
            return;
    }
    if (levels > 0) {
        // A chosen item's command may free the form and this controller with it.
        QPointer<TspSkinForm> self(this);
        if (TspSkinPopupWindow* w = FSkinMenu->LastWindow())
            w->PopupKeyDown(Key);
        if (!self || FSkinMenu->Visible())
            return;
        if (FInMainMenu && Key == VK_ESCAPE) {
            // The last level closed: the main-menu item that opened it stays highlighted.
            FInMenu = false;
            if (barHasKeys())
                FMainMenuBar->ReleaseDownItem();
            else
                for (TspActiveSkinObject* o : ObjectList)
                    if (auto* m = dynamic_cast<TspSkinMainMenuItem*>(o); m && m->FDown) {
                        m->SetDown(false);
                        m->MouseEnter();
                        break;
                    }
            if (OnSkinMenuClose)
                OnSkinMenuClose(this);
            return;
        }
    }
    if (!FSkinMenu->Visible() && FInMenu)
        SkinMenuClose();
}

void TspSkinForm::closeMenusOnMessage()
{
    if (FShowObjectHint && FSkinHint)
        FSkinHint->HideHint();
    TCustomForm* f = form();
    QPointer<TspSkinForm> self(this);
    if (FInMainMenu && !FInMenu && !FSkinMenu->Visible()) {
        // Keyboard selection of the main menu with nothing open: a click or a focus change
        // ends it, and the keys are the window's again.
        LeaveMainMenu();
    } else if (FSkinMenu->Visible()) {
        FSkinMenu->Hide();
        if (!self)
            return;  // the menu's close event freed the form
    } else if (FInMenu) {
        SkinMenuClose();
    } else if (f && f->FormStyle() == fsMDIForm && f->Visible()) {
        if (TspSkinForm* child = FindActiveMDIChildSkinForm(); child && child != this)
            child->closeMenusOnMessage();
    }
    CancelChildDropDowns();
}

void TspSkinForm::CancelChildDropDowns()
{
    TCustomForm* f = form();
    if (ComponentState() != 0 || !f || f->FormStyle() != fsMDIForm || !f->Visible())
        return;
    for (int i = 0; i < f->ComponentCount(); ++i) {
        auto* c = dynamic_cast<TWinControl*>(f->Components(i));
        if (!c || !c->Visible() || !c->Enabled())
            continue;
        if (dynamic_cast<TspSkinCustomComboBox*>(c) || dynamic_cast<TspSkinCustomEdit*>(c))
            c->Perform(CM_CANCELMODE, 0, 0);
    }
}

void TspSkinForm::DoPopupMenu(TPopupMenu* Menu, int X, int Y)
{
    if (!Menu)
        return;
    QPointer<TspSkinForm> self(this);
    QPointer<TPopupMenu> menu(Menu);
    if (Menu->OnPopup)
        Menu->OnPopup(this);
    if (!self || !menu)
        return;
    if (FSkinMenu->Visible())
        FSkinMenu->Hide();
    SkinMenuClose();
    SkinMenuOpen();
    if (!FSkinMenu->Popup(nullptr, FSD, 0, Rect(X, Y, X, Y), Menu->Items(), false))
        SkinMenuClose();
}

void TspSkinForm::SetSkinHint(TspSkinHint* v)
{
    if (FSkinHint)
        FSkinHint->RemoveFreeNotification(this);
    FSkinHint = v;
    if (v)
        v->FreeNotification(this);
}

void TspSkinForm::keyMenuCommand()
{
    if (FInMainMenu) {
        LeaveMainMenu();
        return;
    }
    if (FSkinMenu->Visible())
        FSkinMenu->Hide();
    // The walk goes over the menu the user sees: the bar when it is on screen, else the frame's
    // own menu items. A window that shows neither still has its hidden bar, whose menus drop
    // where the bar would lie: there the keys are the only way into the menu.
    if (barHasKeys())
        FMainMenuBar->ActivateMenu();
    else if (frameShowsMainMenu())
        EnterMainMenuObjects();
}

void TspSkinForm::EnterMainMenuObjects()
{
    TspSkinMainMenuItem* first = nullptr;
    for (TspActiveSkinObject* o : ObjectList)
        if (auto* mi = dynamic_cast<TspSkinMainMenuItem*>(o)) {
            if (mi->Active) {
                first = mi;
                break;
            }
            if (!first)
                first = mi;
        }
    if (first)
        first->MouseEnter();
    FWalkFrameItems = true;
    SetInMainMenu(true);
    if (OnMainMenuEnter)
        OnMainMenuEnter(this);
}

bool TspSkinForm::frameShowsMainMenu() const
{
    for (TspActiveSkinObject* o : ObjectList)
        if (auto* mi = dynamic_cast<TspSkinMainMenuItem*>(o); mi && mi->Enabled && mi->ItemVisible)
            return true;
    return false;
}

bool TspSkinForm::barHasKeys() const
{
    // A hidden bar's items lie nowhere the user can see: a menu dropped from one would open away
    // from the caption item the user reads (a skinned frame draws the menu in its caption band).
    return FMainMenuBar && FMainMenuBar->MainMenu() && !FWalkFrameItems
           && (FMainMenuBar->Showing() || !frameShowsMainMenu());
}

void TspSkinForm::LinkMenu(const String& AIDName, TMenu* AMenu, bool APopupUp)
{
    const int i = GetIndex(AIDName);
    if (i < 0)
        return;
    TMenuItem* items = AMenu ? AMenu->Items() : nullptr;
    if (auto* b = dynamic_cast<TspSkinButtonObject*>(ObjectList[i])) {
        b->MenuItem = items;
        b->FPopupUp = APopupUp;
    } else if (auto* a = dynamic_cast<TspSkinAnimateObject*>(ObjectList[i]); a && a->ButtonStyle) {
        a->MenuItem = items;
        a->FPopupUp = APopupUp;
    }
}

// ---- the system menu ----

void TspSkinForm::fillSystemMenu(TMenu* Menu, bool Merge)
{
    TCustomForm* f = form();
    TMenuItem* root = Menu->Items();
    TComponent* itemOwner = Menu;
    const TspSkinData* sd = FSD;
    auto make = [&](const char* Name, const char* Key, const char* BuiltIn, std::function<void()> Click) {
        auto* it = new TMenuItem(itemOwner);
        it->SetName(QLatin1String(Name));
        it->SetCaption(skinText(sd, Key, BuiltIn));
        it->OnClick = [Click](TObject*) { Click(); };
        return it;
    };
    const bool rolledUp = FRollUpState;
    const bool minimised = FWindowState == wsMinimized, maximised = FWindowState == wsMaximized;
    QList<TMenuItem*> standard;  // minimise, maximise, restore, roll-up, tray
    if ((FBorderIcons & biMinimize) && !minimised)
        standard << make("SF_MINITEM", "MI_MINCAPTION", "Mi&nimize", [this] {
            if (FAlwaysMinimizeToTray)
                MinimizeToTray();
            else
                SetWindowState(wsMinimized);
        });
    if ((FBorderIcons & biMaximize) && !maximised)
        standard << make("SF_MAXITEM", "MI_MAXCAPTION", "Ma&ximize", [this] { SetWindowState(wsMaximized); });
    if (FWindowState != wsNormal || rolledUp)
        standard << make("SF_RESTORE", "MI_RESTORECAPTION", "&Restore", [this] {
            if (MaxRollUpState || (FRollUpState && FWindowState == wsNormal))
                SetRollUpState(false);
            else
                SetWindowState(wsNormal);
        });
    if ((FBorderIcons & biRollUp) && !rolledUp && !minimised && !(maximised && isMDIChildForm(f)))
        standard << make("SF_ROLLUP", "MI_ROLLUPCAPTION", "Ro&llUp", [this] { SetRollUpState(true); });
    if (FBorderIcons & biMinimizeToTray)
        standard << make("SF_MINTOTRAY", "MI_MINTOTRAYCAPTION", "Minimize to &Tray", [this] { MinimizeToTray(); });
    QPointer<TCustomForm> guard(f);
    TMenuItem* close = make("SF_CLOSE", "MI_CLOSECAPTION", "&Close", [guard] {
        if (guard)
            guard->Close();
    });
    close->SetShortCut(closeShortCut(f));
    if (Merge) {
        // Tray, roll-up, maximise, restore, minimise each at the top: the menu reads minimise,
        // restore, maximise, roll-up, tray, then the user's items.
        const char* order[] = {"SF_MINTOTRAY", "SF_ROLLUP", "SF_MAXITEM", "SF_RESTORE", "SF_MINITEM"};
        for (const char* name : order)
            for (TMenuItem* it : standard)
                if (it->Name() == QLatin1String(name))
                    root->Insert(0, it);
        root->Add(close);
        return;
    }
    for (TMenuItem* it : standard)
        root->Add(it);
    if (!standard.isEmpty()) {
        auto* line = new TMenuItem(itemOwner);
        line->SetCaption(QStringLiteral("-"));
        root->Add(line);
    }
    root->Add(close);
}

TMenuItem* TspSkinForm::GetSystemMenuItems()
{
    if (FSystemMenu) {
        if (FUseDefaultSysMenu) {
            static const char* const names[] = {"SF_MINITEM", "SF_MAXITEM", "SF_CLOSE", "SF_MINTOTRAY", "SF_ROLLUP",
                                                "SF_RESTORE"};
            TMenuItem* root = FSystemMenu->Items();
            for (int i = root->Count() - 1; i >= 0; --i) {
                TMenuItem* it = root->Items(i);
                if (std::any_of(std::begin(names), std::end(names),
                                [&](const char* n) { return it->Name() == QLatin1String(n); }))
                    delete it;
            }
            fillSystemMenu(FSystemMenu, true);
        }
        return FSystemMenu->Items();
    }
    FSysMenu->Items()->Clear();
    fillSystemMenu(FSysMenu, false);
    return FSysMenu->Items();
}

void TspSkinForm::PopupSystemMenuAt(int X, int Y) { PopupSystemMenuFromRect(Rect(X, Y, X, Y)); }

void TspSkinForm::PopupSystemMenuFromRect(TRect R)
{
    TMenuItem* items = GetSystemMenuItems();
    TspSkinForm* host = this;
    if (isMDIChildForm(form())) {
        host = Application ? GetSkinForm(Application->MainForm()) : nullptr;
        if (!host)
            return;
    }
    host->SkinMenuOpen();
    TspSkinData* sd = host->FMenusSD ? host->FMenusSD : host->FSD;
    if (!host->FSkinMenu->Popup(nullptr, sd, 0, R, items, false))
        host->SkinMenuClose();
}

void TspSkinForm::PopupSystemMenuFromButton()
{
    TCustomForm* f = form();
    if (!f)
        return;
    // Under the system-menu button, or under an animation that stands for it.
    for (TspActiveSkinObject* b : ObjectList) {
        if (ObjectCommand(b) != cmSysMenu || !b->Enabled)
            continue;
        TPoint origin = Point(f->Left(), f->Top());
        if (isMDIChildForm(f) && f->HandleAllocated()) {
            origin = CanPaintSkinFrame() ? Point(-NewClRect.Left, -NewClRect.Top) : Point(-3, -(DefCaptionHeight() + 3));
            ClientToScreen(f->Handle(), origin);
        }
        const TRect r = FrameOffset(b->ObjectRect, origin.X, origin.Y);
        if (!FDisableSystemMenu)
            PopupSystemMenuFromRect(r);
        return;
    }
}

// ---- the notification-area menu ----

void TspSkinForm::createTrayMenu()
{
    FSysTrayMenu = new TspSkinPopupMenu(this);
    FSysTrayMenu->SkinComponent = this;
    TCustomForm* f = form();
    auto* restore = new TMenuItem(FSysTrayMenu);
    restore->SetName(QStringLiteral("TRAY_SF_RESTORE"));
    restore->SetCaption(skinText(nullptr, "MI_RESTORECAPTION", "&Restore"));
    restore->OnClick = [this](TObject*) { RestoreFromTray(); };
    auto* line = new TMenuItem(FSysTrayMenu);
    line->SetCaption(QStringLiteral("-"));
    auto* close = new TMenuItem(FSysTrayMenu);
    close->SetName(QStringLiteral("TRAY_SF_CLOSE"));
    close->SetCaption(skinText(nullptr, "MI_CLOSECAPTION", "&Close"));
    close->SetShortCut(closeShortCut(f));
    close->OnClick = [this](TObject*) {
        if (TCustomForm* c = form())
            c->Close();
    };
    for (TMenuItem* it : {restore, line, close})
        FSysTrayMenu->Items()->Add(it);
}

// ---- hints of the caption buttons ----

void TspSkinForm::UpdateObjectHints()
{
    if (!FUseDefaultObjectHint || !FSD)
        return;
    const TspSkinData* sd = FSD;
    for (TspActiveSkinObject* o : ObjectList) {
        // Caption buttons and animations alike take the hint of their command.
        auto* b = dynamic_cast<TspSkinStdButtonObject*>(o);
        auto* a = dynamic_cast<TspSkinAnimateObject*>(o);
        if (!b && !a)
            continue;
        String hint;
        switch (b ? b->Command : a->Command) {
        case cmClose: hint = skinText(sd, "CLOSEBUTTON_HINT", "Close"); break;
        case cmMaximize: hint = skinText(sd, "MAXBUTTON_HINT", "Maximize"); break;
        case cmMinimize: hint = skinText(sd, "MINBUTTON_HINT", "Minimize"); break;
        case cmSysMenu: hint = skinText(sd, "MENUBUTTON_HINT", "System menu"); break;
        case cmRollUp: hint = skinText(sd, "ROLLUPBUTTON_HINT", "Roll Up"); break;
        case cmMinimizeToTray: hint = skinText(sd, "TRAYBUTTON_HINT", "Minimize to Tray"); break;
        default: continue;  // a user button keeps its hint
        }
        o->Hint = hint;
        (b ? b->FTempHint : a->FTempHint) = hint;
        (b ? b->RestoreHint : a->RestoreHint) = skinText(sd, "RESTORE_HINT", "Restore");
    }
}

// ---- the form's shortcuts ----

void TspSkinForm::FormShortCut(TMessage& Msg, bool& Handled)
{
    if (OnShortCut) {
        OnShortCut(Msg, Handled);
        if (Handled)
            return;
    }
    const int key = int(Msg.WParam);
    const bool altAlone = KeyDataToShiftState(Msg.LParam) == ssAlt;
    if (altAlone && key == VK_SPACE) {
        PopupSystemMenuFromButton();
        FInShortCut = false;
        Handled = true;
        return;
    }
    FInShortCut = false;
    TMenu* menu = FMainMenuBar && FMainMenuBar->MainMenu() ? static_cast<TMenu*>(FMainMenuBar->MainMenu()) : FMainMenu;
    if (menu) {
        // Alt with a letter opens the main-menu item it names (the frame's item when the frame
        // shows the menu and the bar is hidden, else the bar's); Alt+F4 is never the menu's.
        if (altAlone && key != VK_F4 && key != VK_MENU && ActivateMenuItemByAccel(key)) {
            Handled = true;
            return;
        }
        FInShortCut = menu->IsShortCut(Msg.Msg, Msg.WParam, Msg.LParam);
        Handled = FInShortCut;
    }
    // The merged menu of a maximised MDI child on the bar.
    if (!Handled && FMainMenuBar)
        if (TMainMenu* child = FMainMenuBar->GetChildMainMenu()) {
            if (altAlone && key != VK_F4 && key != VK_MENU && FMainMenuBar->FindAccelItem(WPARAM(key))) {
                Handled = true;
                return;
            }
            FInShortCut = child->IsShortCut(Msg.Msg, Msg.WParam, Msg.LParam);
            Handled = FInShortCut;
        }
}

