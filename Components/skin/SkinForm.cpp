#include "Components/skin/SkinForm.h"
#include "Components/skin/SkinBoxCtrls.h"
#include "Components/skin/SkinCtrls.h"
#include "Components/skin/SkinEdits.h"
#include "Components/skin/SkinExCtrls.h"
#include "Components/skin/SkinMenus.h"
#include "Components/skin/spTrayIcon.h"
#include <QWidget>

TspSkinForm::TspSkinForm(TComponent* AOwner) : TComponent(AOwner)
{
    FSkinMenu = new TspSkinMenu(this, form());
    if (TCustomForm* f = form()) {
        FOldWindowProc = f->WindowProc();
        f->SetWindowProc([this](TMessage& m) { formMessage(m); });
    }
}

TspSkinForm::~TspSkinForm()
{
    removeAppHook();
    delete FSkinMenu;
    FSkinMenu = nullptr;
    if (TCustomForm* f = form(); f && !(f->ComponentState() & csDestroying))
        f->SetWindowProc(FOldWindowProc);
}

void TspSkinForm::SetSkinData(TspSkinData* v)
{
    if (FSD)
        FSD->RemoveFreeNotification(this);
    FSD = v;
    if (v)
        v->FreeNotification(this);
}

void TspSkinForm::SetTrayIcon(TspTrayIcon* v)
{
    if (FTrayIcon)
        FTrayIcon->RemoveFreeNotification(this);
    FTrayIcon = v;
    if (v)
        v->FreeNotification(this);
}

void TspSkinForm::Notification(TComponent* AComponent, TOperation Operation)
{
    TComponent::Notification(AComponent, Operation);
    if (Operation != TOperation::opRemove)
        return;
    if (AComponent == FSD) FSD = nullptr;
    if (AComponent == FMenusSD) FMenusSD = nullptr;
    if (AComponent == FTrayIcon) FTrayIcon = nullptr;
}

void TspSkinForm::applyLimits()
{
    TCustomForm* f = form();
    if (!f)
        return;
    QWidget* w = f->Handle();
    w->setMinimumSize(FMinWidth, FMinHeight);
    w->setMaximumSize(FMaxWidth > 0 ? FMaxWidth : QWIDGETSIZE_MAX, FMaxHeight > 0 ? FMaxHeight : QWIDGETSIZE_MAX);
}

void TspSkinForm::MinimizeToTray()
{
    if (!FTrayIcon)
        return;
    if (!TspTrayIcon::SystemTrayAvailable()) {
        // Without a notification area a hidden window could never be reached again: minimise
        // it the ordinary way instead.
        if (TCustomForm* main = Application->MainForm(); main && main->Visible())
            main->SetWindowState(wsMinimized);
        Application->Minimize();
        return;
    }
    FTrayIcon->SetMinimizeToTray(true);
    FTrayIcon->HideMainForm();
    FTrayIcon->ShowTrayIcon();
    Application->Minimize();
    if (OnMinimizeToTray)
        OnMinimizeToTray(this);
}

void TspSkinForm::RestoreFromTray()
{
    if (!FTrayIcon)
        return;
    FTrayIcon->SetMinimizeToTray(false);
    FTrayIcon->ShowMainForm();
    Application->Restore();
    if (!FAlwaysShowInTray)
        FTrayIcon->HideTrayIcon();
    if (OnRestoreFromTray)
        OnRestoreFromTray(this);
}

void TspSkinForm::DoObjectCommand(int Command)
{
    bool cancel = false;
    if (OnObjectCommand)
        OnObjectCommand(Command, cancel);
    if (cancel)
        return;
    TCustomForm* f = form();
    switch (Command) {
    case 0:
        if (f) f->Close();
        break;
    case 1:
        if (f) f->SetWindowState(f->WindowState() == wsMaximized ? wsNormal : wsMaximized);
        break;
    case 2:
        if (f && f == Application->MainForm())
            Application->Minimize();
        else if (f)
            f->SetWindowState(wsMinimized);
        break;
    case 6:
        MinimizeToTray();
        break;
    default:
        // System menu, default and roll-up belong to the skinned frame.
        break;
    }
}

void TspSkinForm::UpdateSkinControls()
{
    TCustomForm* f = form();
    if (!f)
        return;
    for (int i = 0; i < f->ComponentCount(); ++i) {
        TComponent* c = f->Components(i);
        if (auto* s = dynamic_cast<TspSkinControl*>(c); s && (!s->SkinData() || s->SkinData() == FSD))
            s->ChangeSkinData();
        else if (auto* g = dynamic_cast<TspGraphicSkinControl*>(c); g && (!g->SkinData() || g->SkinData() == FSD))
            g->ChangeSkinData();
        else if (auto* l = dynamic_cast<TspSkinStdLabel*>(c); l && (!l->SkinData() || l->SkinData() == FSD))
            l->ChangeSkinData();
        else if (auto* t = dynamic_cast<TspSkinTextLabel*>(c); t && (!t->SkinData() || t->SkinData() == FSD))
            t->ChangeSkinData();
        else if (auto* k = dynamic_cast<TspSkinLinkLabel*>(c); k && (!k->SkinData() || k->SkinData() == FSD))
            k->ChangeSkinData();
        else if (auto* e = dynamic_cast<TspSkinCustomEdit*>(c); e && (!e->SkinData() || e->SkinData() == FSD))
            e->ChangeSkinData();
    }
}

void TspSkinForm::formMessage(TMessage& m)
{
    if (IsMenuCloseMessage(m.Msg))
        closeMenusOnMessage();
    switch (m.Msg) {
    case WM_SKINMENUCLOSED:
        SkinMenuClose();
        break;
    case WM_BEFORECHANGESKINDATA:
        if (reinterpret_cast<TspSkinData*>(m.WParam) == FSD) {
            FPaintStopped = true;
            if (TCustomForm* f = form())
                for (int i = 0; i < f->ComponentCount(); ++i) {
                    if (auto* s = dynamic_cast<TspSkinControl*>(f->Components(i)))
                        s->BeforeChangeSkinData();
                    else if (auto* g = dynamic_cast<TspGraphicSkinControl*>(f->Components(i)))
                        g->BeforeChangeSkinData();
                }
        }
        break;
    case WM_CHANGESKINDATA:
        FPaintStopped = false;
        if (reinterpret_cast<TspSkinData*>(m.WParam) == FSD)
            UpdateSkinControls();
        break;
    default:
        break;
    }
    if (FOldWindowProc)
        FOldWindowProc(m);
}

// ---- skinned menus of the window ----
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
    removeAppHook();
    if (was && OnSkinMenuClose)
        OnSkinMenuClose(this);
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
    if (FSkinMenu->Visible())
        if (TspSkinPopupWindow* w = FSkinMenu->LastWindow())
            w->PopupKeyDown(Key);
    if (!FSkinMenu->Visible())
        SkinMenuClose();
}

void TspSkinForm::closeMenusOnMessage()
{
    if (FSkinMenu->Visible())
        FSkinMenu->Hide();
    else if (FInMenu)
        SkinMenuClose();
}

TspFormLayerWindow::TspFormLayerWindow(TComponent* AOwner) : TForm(AOwner)
{
    SetBorderStyle(bsNone);
}
