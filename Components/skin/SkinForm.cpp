#include "Components/skin/SkinForm.h"
#include "Components/skin/SkinBoxCtrls.h"
#include "Components/skin/SkinCtrls.h"
#include "Components/skin/SkinEdits.h"
#include "Components/skin/SkinExCtrls.h"
#include "Components/skin/spFormBackground.h"
#include "Components/skin/SkinMDITabs.h"
#include "Components/skin/SkinMenuBar.h"
#include "Components/skin/SkinMenus.h"
#include "Components/skin/SkinListView.h"
#include "Components/skin/SkinSplitter.h"
#include "Components/skin/spTrayIcon.h"
#include "Components/skin/spUtils.h"
#include <QApplication>
#include <QIcon>
#include <QStyle>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <functional>
#include <algorithm>

namespace {
// The window timer that follows the cursor over the frame's objects, and the show fade's (the
// fade uses id 1 of the form's window).
constexpr UINT_PTR kFadeTimer = 1;
constexpr UINT_PTR kMouseTimer = TspSkinForm::MouseTimerId;
constexpr UINT SC_KEYMENU_ = 0xF100;
// A right double click on the frame (the platform's client double click moved to the frame's range).
constexpr UINT kNCRButtonDblClk = 0x00A6;

bool usableSkin(const TspSkinData* SD) { return SD && !SD->Empty && SD->FPicture && !SD->FPicture->Empty(); }

// Runs Then once with the frame the window manager put around a window, as soon as the window is
// on the screen with it: the manager frames a new window only after it is mapped, and tells its
// frame only then. Gives up when the window goes, or when no frame came within ten seconds (no
// window manager, or one that draws no frame).
class TAfterManagerFrame : public QObject {
public:
    TAfterManagerFrame(QWidget* AWidget, std::function<void(QMargins)> AThen)
        : QObject(AWidget), FWidget(AWidget), FThen(std::move(AThen))
    {
        QTimer::singleShot(10000, this, [this] { deleteLater(); });
        // The window the widget is shown in exists once it is shown.
        QTimer::singleShot(0, this, [this] { watch(); });
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (o == FWindow && (e->type() == QEvent::Expose || e->type() == QEvent::Move || e->type() == QEvent::Resize))
            QTimer::singleShot(0, this, [this] { check(); });
        return QObject::eventFilter(o, e);
    }

private:
    void watch()
    {
        FWindow = FWidget->windowHandle();
        if (!FWindow)
            return;
        FWindow->installEventFilter(this);
        check();
    }
    void check()
    {
        if (!FThen || !FWindow || !FWindow->isExposed())
            return;
        const QMargins m = FWindow->frameMargins();
        if (m.isNull())
            return;
        const std::function<void(QMargins)> then = std::move(FThen);
        FThen = nullptr;
        FWindow->removeEventFilter(this);
        deleteLater();
        then(m);
    }

    QWidget* FWidget;
    QPointer<QWindow> FWindow;
    std::function<void(QMargins)> FThen;
};
}  // namespace

TspSkinForm::TspSkinForm(TComponent* AOwner)
    : TComponent(AOwner), RMTop(new TBitmap), RMBottom(new TBitmap), RMLeft(new TBitmap), RMRight(new TBitmap),
      FLogoBitMap(new TBitmap), FDefCaptionFont(new TFont), FDefInActiveCaptionFont(new TFont),
      FBorderLayer(new TspFormLayerBorder(this))
{
    FSkinMenu = new TspSkinMenu(this, form());
    FSysMenu = new TPopupMenu(this);
    createTrayMenu();
    for (TFont* font : {FDefCaptionFont, FDefInActiveCaptionFont}) {
        font->SetName(QStringLiteral("Arial"));
        font->SetHeight(14);
        font->SetStyle(fsBold);
    }
    FDefCaptionFont->SetColor(clBtnText);
    FDefInActiveCaptionFont->SetColor(clBtnShadow);
    if (TCustomForm* f = form()) {
        FForm = f;
        const TPoint client = Point(f->ClientWidth(), f->ClientHeight());
        FOldWindowProc = f->WindowProc();
        f->SetWindowProc([this](TMessage& m) { mdiFormMessage(m); });
        f->OnShortCut = [this](TMessage& m, bool& h) { FormShortCut(m, h); };
        applyFrameMode();
        restoreClientSize(client);
    }
}

bool TspSkinForm::keepsClientSize() const
{
    const TCustomForm* f = form();
    return f && !f->Parent()
           && (f->BorderStyle() == bsDialog || f->BorderStyle() == bsSingle || f->BorderStyle() == bsToolWindow);
}

void TspSkinForm::restoreClientSize(TPoint Size)
{
    TCustomForm* f = form();
    if (!f || !keepsClientSize() || Size.X < 0 || Size.Y < 0)
        return;
    if (f->HandleAllocated())
        RecalcNonClient(f->Handle());
    if (f->ClientWidth() != Size.X)
        f->SetClientWidth(Size.X);
    if (f->ClientHeight() != Size.Y)
        f->SetClientHeight(Size.Y);
}

TspSkinForm::~TspSkinForm()
{
    mdiChildGone();
    releaseMDIClient();
    removeAppHook();
    if (FTrayIcon)
        releaseTrayIcon();
    delete FSkinMenu;
    FSkinMenu = nullptr;
    ClearObjects();
    // Asked of the owner as it is now: a form being freed is no form any more (the controller goes
    // in its last base's destructor).
    TCustomForm* f = form();
    if (f)
        f->OnShortCut = nullptr;
    if (f && !(f->ComponentState() & csDestroying)) {
        f->SetWindowProc(FOldWindowProc);
        if (f->HandleAllocated()) {
            KillTimer(f->Handle(), kFadeTimer);
            KillTimer(f->Handle(), kMouseTimer);
        }
    }
    delete FInActivePanel;
    if (FRgn)
        DeleteObject(FRgn);
    for (TBitmap* b : {RMTop, RMBottom, RMLeft, RMRight, FLogoBitMap})
        delete b;
    delete FDefCaptionFont;
    delete FDefInActiveCaptionFont;
}

void TspSkinForm::applyFrameMode()
{
    TCustomForm* f = form();
    if (!f || f->Parent())
        return;
    // Frameless while the frame is ours; the window manager's frame only when it is not.
    f->SetOwnFrame(FSkinnableForm);
    syncOwnFrameSizing();
}

void TspSkinForm::SetSkinnableForm(bool Value)
{
    TCustomForm* f = form();
    // An MDI form keeps its frame while children stand in its client.
    if (!f || (f->FormStyle() == fsMDIForm && f->MDIChildCount() > 0))
        return;
    if (FUseRibbon)
        Value = false;
    if (Value == FSkinnableForm)
        return;
    // A maximised window changes hands maximised: ours is put back to normal and the window
    // manager maximises it, or the other way round. A hidden window shows no frame change
    // between the two; an MDI form stays on screen.
    const bool mdiForm = f->FormStyle() == fsMDIForm;
    const bool shown = f->Visible();
    bool wasMaximized = false;
    if (FSkinnableForm && FWindowState == wsMaximized) {
        wasMaximized = true;
        if (shown && !mdiForm)
            f->Hide();
        SetWindowState(wsNormal);
    } else if (!FSkinnableForm && f->WindowState() == wsMaximized) {
        wasMaximized = true;
        f->SetWindowState(wsNormal);
        if (shown && !mdiForm)
            f->Hide();
    }
    // The window stays where the user sees it: its outer corner, the window manager's frame
    // included where that draws it, stays put. Its size is the window's own (what the program and
    // the user made it, without a frame the manager adds): the manager's title bar is not taken
    // into the window's size when its frame goes, nor out of it when it comes, so a switch to the
    // other frame and back gives the size the window had. (A window of fixed size keeps its client
    // size instead.)
    QRect outer;
    if (shown && !wasMaximized && !mdiForm && !FRollUpState && FWindowState == wsNormal && f->HandleAllocated()
        && !f->Handle()->isMinimized() && !keepsClientSize())
        outer = QRect(f->Handle()->frameGeometry().topLeft(), QSize(f->Width(), f->Height()));
    // The window is made anew for the other frame: the new one is shown only once it stands where
    // the old one stood, so that it never appears at the old one's place first.
    const bool showPlaced = outer.isValid() && !f->Parent();
    if (showPlaced)
        f->Handle()->hide();
    FSkinnableForm = Value;
    FFormWidth = FFormHeight = 0;
    if (FSupportNCArea) {
        // The frame objects belong to a frame of ours: made from the skin when the frame becomes
        // ours, gone when the window manager draws it.
        OldActiveObject = ActiveObject = MouseCaptureObject = -1;
        if (Value)
            CreateSkinObjects();
        else
            ClearObjects();
        ApplyFormBorderIcons();
    }
    applyFrameMode();
    if (f->HandleAllocated()) {
        RecalcNonClient(f->Handle());
        f->NonClientChanged();
        if (!Value)
            SetWindowRgn(f->Handle(), nullptr, true);
        else
            ApplyFrameGeometry(true);
        RedrawWindow(f->Handle(), nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_ALLCHILDREN);
    }
    if (mdiForm)
        takeOverMDIClient();
    if (Value && FSupportNCArea)
        UpdateCaptionsActive(true);
    if (wasMaximized) {
        if (shown && !mdiForm)
            f->Show();
        // The window manager maximises only a window on screen.
        if (Value)
            SetWindowState(wsMaximized);
        else
            f->SetWindowState(wsMaximized);
    }
    if (outer.isValid())
        keepOuterRect(outer);
    if (showPlaced && f->HandleAllocated() && !f->Handle()->isVisible())
        f->Handle()->show();
}

void TspSkinForm::keepOuterRect(const QRect& Outer)
{
    TCustomForm* f = form();
    if (!f || !f->HandleAllocated())
        return;
    auto within = [](int v, int least, int most) { return std::clamp(v, least, std::max(least, most)); };
    const int minW = GetMinWidth(), maxW = GetMaxWidth(), minH = GetMinHeight(), maxH = GetMaxHeight();
    const int width = within(Outer.width(), minW, maxW), height = within(Outer.height(), minH, maxH);
    if (FSkinnableForm) {
        // The frame is drawn inside the window: the window's corner is the outer corner.
        f->SetBounds(Outer.left(), Outer.top(), width, height);
        return;
    }
    // Under the window manager's frame the window is what lies inside it, and the manager puts the
    // new window itself (not its frame) where the old one was: the window moves by the frame's
    // left and top so that the frame's corner stands at Outer's, before it is shown as the manager
    // tells the frame, or else once the manager has framed the window (its frame is known only
    // then).
    QPointer<TCustomForm> form(f);
    QPointer<TspSkinForm> self(this);
    auto fit = [self, form, Outer, width, height](QMargins m) {
        if (!self || !form || !form->HandleAllocated() || self->FSkinnableForm || form->Handle()->isMinimized()
            || form->Handle()->isMaximized())
            return;
        form->SetBounds(Outer.left() + m.left(), Outer.top() + m.top(), width, height);
    };
    if (QMargins m; f->AskManagerFrame(m))
        fit(m);
    else
        new TAfterManagerFrame(f->Handle(), fit);
}

void TspSkinForm::SetUseRibbon(bool v)
{
    FUseRibbon = v;
    if (v && !(ComponentState() & (csLoading | csDesigning)))
        SetSkinnableForm(false);
}

String TspSkinForm::GetProductVersion() { return QStringLiteral("10.47"); }

void TspSkinForm::EnableShadow(bool AShowShadow, bool AHideFormBefore)
{
    if (AShowShadow == FHaveShadow)
        return;
    FHaveShadow = AShowShadow;
    TCustomForm* f = form();
    if (!f)
        return;
    const bool hide = AHideFormBefore && f->Visible();
    if (hide)
        f->Hide();
    HWND w = f->Handle();
    const Cardinal style = GetClassLong(w, GCL_STYLE);
    SetClassLong(w, GCL_STYLE, AShowShadow ? style | CS_DROPSHADOW : style & ~Cardinal(CS_DROPSHADOW));
    if (hide)
        f->Show();
}

TPoint TspSkinForm::GetSmallIconSize() const
{
    const int size = QApplication::style() ? QApplication::style()->pixelMetric(QStyle::PM_SmallIconSize) : 0;
    return size > 0 ? Point(size, size) : Point(DefButtonSize(), DefButtonSize());
}

void TspSkinForm::CreateFormIcon()
{
    if (FIcon)
        return;
    const TPoint size = GetSmallIconSize();
    QImage source;
    if (TCustomForm* f = form(); f && f->Icon() && !f->Icon()->Empty())
        source = f->Icon()->ToImage();
    else if (Application && Application->Icon() && !Application->Icon()->Empty())
        source = Application->Icon()->ToImage();
    else {
        QIcon generic = QIcon::fromTheme(QStringLiteral("application-x-executable"));
        if (generic.isNull() && QApplication::style())
            generic = QApplication::style()->standardIcon(QStyle::SP_TitleBarMenuButton);
        source = generic.pixmap(size.X, size.Y).toImage();
    }
    FIcon = std::make_unique<TIcon>();
    if (!source.isNull())
        FIcon->SetImage(source.size() == QSize(size.X, size.Y)
                            ? source
                            : source.scaled(size.X, size.Y, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

void TspSkinForm::DrawFormIcon(TCanvas* Canvas, int X, int Y)
{
    CreateFormIcon();
    if (Canvas && !FIcon->Empty())
        Canvas->Draw(X, Y, FIcon.get());
}

bool TspSkinForm::CanShowLayerBorder() const
{
    const TCustomForm* f = form();
    // Without a compositor the X server shows a translucent window's transparent pixels black: the
    // border windows would cover what lies around the form (a modal dialog's border hid the list's
    // header beneath it) until the form closed. Asked last, as it asks the X server.
    return FSD && !FSD->Empty && FSD->ShowLayeredBorders() && FSD->LayerFrame && FSD->LayerFrame->PictureIndex != -1
           && FSkinnableForm && !AlwaysDisableLayeredFrames && !PreviewMode && f
           && (f->BorderStyle() != bsNone || !FSupportNCArea) && f->FormStyle() != fsMDIChild && IsW2KOrLater()
           && LayeredWindowsShown();
}

bool TspSkinForm::IsSizeAble() const
{
    const TCustomForm* f = form();
    return FSizeable || (f && (f->BorderStyle() == bsSizeable || f->BorderStyle() == bsSizeToolWin));
}

bool TspSkinForm::GetFormActive() const
{
    // Followed through WM_NCACTIVATE, which the window hears of before any other activation news;
    // a preview always shows the active look.
    return PreviewMode || FFormActive;
}

void TspSkinForm::SetAlphaBlend(bool v)
{
    if (v == FAlphaBlend)
        return;
    FAlphaBlend = v;
    TCustomForm* f = form();
    if (f && f->HandleAllocated() && !(ComponentState() & (csLoading | csDestroying)))
        f->Handle()->setWindowOpacity(v ? FAlphaBlendValue / 255.0 : 1.0);
}

void TspSkinForm::SetAlphaBlendValue(int v)
{
    v = std::clamp(v, 0, 255);
    if (v == FAlphaBlendValue)
        return;
    FAlphaBlendValue = v;
    TCustomForm* f = form();
    if (FAlphaBlend && f && f->HandleAllocated() && !(ComponentState() & (csLoading | csDestroying)))
        f->Handle()->setWindowOpacity(v / 255.0);
}

void TspSkinForm::SetShowIcon(bool v)
{
    FShowIcon = v;
    if (TCustomForm* f = form(); f && f->HandleAllocated())
        RedrawWindow(f->Handle(), nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE);
}

void TspSkinForm::SetLogoBitMap(TBitmap* v)
{
    if (v)
        FLogoBitMap->Assign(v);
    else
        FLogoBitMap->SetSize(0, 0);
}

void TspSkinForm::SetDefCaptionFont(TFont* v)
{
    FDefCaptionFont->Assign(v);
    if (TCustomForm* f = form(); f && f->HandleAllocated() && !CanPaintSkinFrame())
        RedrawWindow(f->Handle(), nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE);
}

void TspSkinForm::SetDefInActiveCaptionFont(TFont* v)
{
    FDefInActiveCaptionFont->Assign(v);
    if (TCustomForm* f = form(); f && f->HandleAllocated() && !CanPaintSkinFrame())
        RedrawWindow(f->Handle(), nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE);
}

void TspSkinForm::refreshFrame()
{
    TCustomForm* f = form();
    if (!f || !f->HandleAllocated())
        return;
    FFormWidth = f->Width();
    FFormHeight = f->Height();
    RecalcNonClient(f->Handle());
    f->NonClientChanged();
    if (usableSkin(FSD))
        ApplyFrameGeometry(true);
    else
        UpdateFrameRegion(true);
    RedrawWindow(f->Handle(), nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void TspSkinForm::Loaded()
{
    TComponent::Loaded();
    if (FSkinnableForm && (FUseRibbon || (FSD && !FSD->SkinnableForm())))
        SetSkinnableForm(false);
}

void TspSkinForm::SetTrayIcon(TspTrayIcon* v)
{
    if (FTrayIcon) {
        FTrayIcon->RemoveFreeNotification(this);
        releaseTrayIcon();
    }
    FTrayIcon = v;
    if (!v)
        return;
    v->FreeNotification(this);
    if (!FAlwaysShowInTray)
        v->HideTrayIcon();
    // A tray icon without a menu of its own gets the restore-and-close menu, and a double click
    // that brings the window back.
    if (!v->PopupMenu())
        v->SetPopupMenu(FSysTrayMenu);
    if (!v->OnDblClick) {
        v->OnDblClick = [this](TObject*) { RestoreFromTray(); };
        FTrayDblClickOurs = true;
    }
}

void TspSkinForm::releaseTrayIcon()
{
    // What the controller gave the icon must not outlive it.
    if (FTrayDblClickOurs)
        FTrayIcon->OnDblClick = nullptr;
    if (FTrayIcon->PopupMenu() == FSysTrayMenu)
        FTrayIcon->SetPopupMenu(nullptr);
    FTrayDblClickOurs = false;
}

void TspSkinForm::SetSystemMenu(TPopupMenu* v)
{
    if (FSystemMenu)
        FSystemMenu->RemoveFreeNotification(this);
    FSystemMenu = v;
    if (v)
        v->FreeNotification(this);
}

void TspSkinForm::SetHideCaptionButtons(bool v)
{
    FHideCaptionButtons = v;
    UpdateButtonStates();
}

void TspSkinForm::SetDisableSystemMenu(bool v)
{
    FDisableSystemMenu = v;
    UpdateButtonStates();
}

void TspSkinForm::stopMouseTimer()
{
    if (TCustomForm* f = form(); f && f->HandleAllocated())
        KillTimer(f->Handle(), kMouseTimer);
    // Without its poll the cursor counts as outside: the next hit test over the window starts it.
    MouseIn = false;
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
    RunObjectCommand(Command);
}

void TspSkinForm::RunObjectCommand(int Command)
{
    TCustomForm* f = form();
    switch (Command) {
    case cmClose:
        if (f) f->Close();
        break;
    case cmMaximize:
        SetWindowState(FWindowState == wsMaximized ? wsNormal : wsMaximized);
        break;
    case cmMinimize:
        if (FAlwaysMinimizeToTray)
            MinimizeToTray();
        else if (FSupportNCArea && FWindowState == wsMinimized)
            SetWindowState(wsNormal);
        else
            SetWindowState(wsMinimized);
        break;
    case cmRollUp:
        SetRollUpState(!FRollUpState);
        break;
    case cmMinimizeToTray:
        MinimizeToTray();
        break;
    default:
        // The system menu and user buttons do nothing on a click.
        break;
    }
}

void TspSkinForm::formMessage(TMessage& m)
{
    // Under X11 a click into a window that is not active is handled before the window hears that
    // it became active, so a menu that the click opened would close at once: only a form that
    // loses the activation closes its menu.
    const bool becomesActive = m.Msg == WM_ACTIVATE && (m.WParam & 0xFFFF) != WA_INACTIVE;
    if (IsMenuCloseMessage(m.Msg) && !becomesActive)
        closeMenusOnMessage();
    switch (m.Msg) {
    case WM_SKINMENUCLOSED:
        SkinMenuClose();
        break;
    case CM_FOCUSCHANGED:
        // Another control took the focus: a keyboard walk of the main menu with nothing open
        // lets the keys go to it.
        if (FInMainMenu && !FInMenu && !FSkinMenu->Visible())
            LeaveMainMenu();
        break;
    case WM_SKINCHANGING:
        // A menu open in the skin that changes reads the records that the change frees: it ends
        // before they go.
        if (FSkinMenu->Visible() && FSkinMenu->SkinData
            && FSkinMenu->SkinData == reinterpret_cast<TspSkinData*>(m.WParam))
            FSkinMenu->Hide();
        skinChanging(reinterpret_cast<TspSkinData*>(m.WParam));
        break;
    case WM_SKINCHANGED:
        skinChanged(reinterpret_cast<TspSkinData*>(m.WParam));
        break;
    case WM_SKINRESSTRCHANGED:
        UpdateObjectHints();
        break;
    case WM_DISPLAYCHANGE:
        // The display shrank under a window that no longer fits its limits: laid out anew.
        if (FSkinnableForm && FSupportNCArea && form() && form()->BorderStyle() != bsNone
            && (GetMaxWidth() < form()->Width() || GetMaxHeight() < form()->Height()))
            NudgeSize();
        break;
    case WM_SYSCOMMAND:
        if (m.WParam == SC_RESTORE && OnRestore)
            OnRestore(this);
        // The window manager's maximise of our frame (the form tells it so): the frame's own.
        if ((m.WParam & 0xFFF0) == SC_MAXIMIZE && FSkinnableForm) {
            if (FBorderIcons & biMaximize)
                SetWindowState(wsMaximized);
            m.Result = 0;
            return;
        }
        // A lone Alt or F10: keyboard selection of the main menu begins, or ends when it is on.
        if ((m.WParam & 0xFFF0) == SC_KEYMENU) {
            keyMenuCommand();
            m.Result = 0;
            return;
        }
        break;
    case WM_LAYEREDBORDERSCHANGED:
        if (reinterpret_cast<TspSkinData*>(m.WParam) == FSD) {
            TCustomForm* f = form();
            if (f && f->Visible() && CanShowLayerBorder())
                FBorderLayer->ShowWithForm();
            else
                FBorderLayer->Hide();
        }
        break;
    case CM_SKINFORMQUERY:
        m.Result = FSkinnableForm || !IsVistaOrLater() ? 12853 : 12852;
        return;
    case WM_LAYEREDFORMSHOWN:
        if (TCustomForm* f = form(); f && f->Tag() == kLayeredFormShownTag) {
            if (CanShowLayerBorder()) {
                if (Application->MainForm() && Application->MainForm()->HandleAllocated())
                    SetForegroundWindow(Application->MainForm()->Handle());
                if (HWND top = FindStayOnTopFormHandle())
                    SetForegroundWindow(top);
            }
            f->SetTag(0);
        }
        break;
    case WM_SKINNABLEFORMCHANGED:
        if (reinterpret_cast<TspSkinData*>(m.WParam) == FSD && FSD && !FUseRibbon && !isMDIChild())
            SetSkinnableForm(FSD->SkinnableForm());
        break;
    case WM_SHOWWINDOW:
        // The window manager's frame: the same start, without the layered border.
        if (!FSkinnableForm && m.WParam != 0)
            showStart();
        else if (FSkinnableForm && handleSkinnedMessage(m))
            return;
        break;
    case WM_TIMER:
        if (!FSkinnableForm && m.WParam == kFadeTimer) {
            fadeStep();
            return;
        }
        if (FSkinnableForm && handleSkinnedMessage(m))
            return;
        break;
    case WM_ERASEBKGND:
        if (FSkinnableForm) {
            if (handleSkinnedMessage(m))
                return;
        } else if (auto* dc = reinterpret_cast<HDC>(m.WParam); dc && usableSkin(FSD) && form()
                   && !form()->Parent() && form()->FormStyle() != fsMDIForm) {
            // The window manager draws the frame, but the client is still the skin's: the
            // frame picture's client part (or the skin's background picture), not the
            // platform's face colour.
            PaintSkinBG(dc);
            m.Result = 1;
            return;
        }
        break;
    default:
        if (FSkinnableForm && handleSkinnedMessage(m))
            return;
        break;
    }
    callOld(m);
}

bool TspSkinForm::handleSkinnedMessage(TMessage& m)
{
    TCustomForm* f = form();
    if (!f)
        return false;
    if (!FSupportNCArea && clientAreaMessage(m))
        return true;
    // A maximised MDI child has no frame: its client is the whole window.
    const bool nc = FSupportNCArea && f->BorderStyle() != bsNone && !isMaximizedMDIChild();
    switch (m.Msg) {
    case WM_NCCALCSIZE: {
        auto* p = reinterpret_cast<NCCALCSIZE_PARAMS*>(m.LParam);
        m.Result = 0;
        if (!p || !nc)
            return true;
        TRect& r = p->rgrc[0];
        if (CanPaintSkinFrame()) {
            const TspSkinData& S = *FSD;
            r.Left += S.ClRect.Left;
            r.Top += S.ClRect.Top;
            r.Right -= S.FPicture->Width() - S.ClRect.Right;
            r.Bottom -= S.FPicture->Height() - S.ClRect.Bottom;
        } else {
            r.Left += 3;
            r.Top += DefCaptionHeight() + 3;
            r.Right -= 3;
            r.Bottom -= 3;
        }
        r.Right = std::max(r.Right, r.Left);
        r.Bottom = std::max(r.Bottom, r.Top);
        return true;
    }
    case WM_NCHITTEST: {
        if (!nc) {
            if (FSupportNCArea)
                return false;
            TPoint p = Point(XFromLParam(m.LParam), YFromLParam(m.LParam));
            ScreenToClient(f->Handle(), p);
            m.Result = ClientHitTest(p);
            return true;
        }
        TPoint p = Point(XFromLParam(m.LParam), YFromLParam(m.LParam));
        PointToFrame(p);
        const TRect client = CanPaintSkinFrame() ? NewClRect
                                                 : Rect(3, DefCaptionHeight() + 3, f->Width() - 3, f->Height() - 3);
        if (!FSizeMove && MouseCaptureObject == -1) {
            if (!FramePtIn(client, p))
                UpdateActiveObject(p.X, p.Y, true);
            else if (ActiveObject != -1)
                UpdateActiveObject(-1, -1, true);
            if (ActiveObject != -1)
                SetTimer(f->Handle(), kMouseTimer, 50);
        }
        m.Result = CanPaintSkinFrame() ? SkinHitTest(p) : DefaultHitTest(p);
        if (FUseSkinCursors)
            UpdateSkinCursor();
        return true;
    }
    case WM_SETCURSOR: {
        // The form's cursor over the frame too: everything but the sizing edges counts as client.
        if (!nc || !FUseFormCursorInNCArea)
            return false;
        const int hit = int(std::int16_t(m.LParam & 0xFFFF));
        if (!(hit >= HTLEFT && hit <= HTBOTTOMRIGHT))
            m.LParam = (m.LParam & ~LPARAM(0xFFFF)) | LPARAM(HTCLIENT);
        return false;
    }
    case WM_NCPAINT:
        if (!nc)
            return false;
        if (!FStopPainting) {
            if (CanPaintSkinFrame())
                PaintNCSkin(nullptr, false);
            else
                PaintNCDefault(nullptr, false);
        }
        m.Result = 0;
        return true;
    case WM_NCACTIVATE: {
        FFormActive = m.WParam != 0;
        if (!FFormActive)
            UpdateActiveObject(-1, -1, false);
        m.Result = 1;
        // A maximised MDI child has no frame of its own: its captions only take the state, and
        // the main form's frame shows it (after the message, with the MDI lists).
        const bool frameless = isMaximizedMDIChild() || f->BorderStyle() == bsNone;
        if (f->HandleAllocated() && !frameless) {
            // Repaint the frame in its new state only after the activation has settled.
            RedrawWindow(f->Handle(), nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE);
        }
        if (f->Visible() && FClientInActiveEffect) {
            if (FFormActive)
                HideClientInActiveEffect();
            else
                ShowClientInActiveEffect();
        }
        if (CanShowLayerBorder()) {
            if (f->Visible())
                FBorderLayer->SetActive(FFormActive, true);
            else if (f->Tag() != kLayeredFormShownTag)
                FBorderLayer->Hide();
        }
        UpdateCaptionsActive(!frameless);
        return true;
    }
    case WM_ACTIVATE: {
        FIsDragging = false;
        callOld(m);
        if (isMaximizedMDIChild()) {
            UpdateCaptionsActive(false);
        } else {
            // Under X11 the window hears of its activation after the press that caused it: a
            // frame object holding that press keeps its state, any other is reset.
            if (nc && MouseCaptureObject == -1) {
                UpdateActiveObject(-1, -1, false);
                ResetObjectStates();
                if (f->HandleAllocated())
                    RedrawWindow(f->Handle(), nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE);
            }
            UpdateCaptionsActive(true);
        }
        if (f->FormStyle() == fsMDIForm)
            if (TspSkinMainMenuBar* mb = FMainMenuBar; mb && (mb->ChildMenuIn() || mb->GetChildMainMenu()))
                mb->UpDateItems();
        return true;
    }
    case WM_MOUSEACTIVATE:
        // The active child of an MDI form whose window was not the active one: a press on it
        // makes its captions active again, as no activation of its own will come.
        if (isMDIChild() && !FFormActive) {
            if (TCustomForm* main = f->MDIForm(); main && main->ActiveMDIChild() == f) {
                FFormActive = true;
                UpdateCaptionsActive(!isMaximizedMDIChild());
            }
        }
        return false;
    case WM_NCLBUTTONDOWN: {
        if (!nc)
            return false;
        TPoint p = Point(XFromLParam(m.LParam), YFromLParam(m.LParam));
        PointToFrame(p);
        if (m.WParam == HTCAPTION || (m.WParam >= WPARAM(HTLEFT) && m.WParam <= WPARAM(HTBOTTOMRIGHT))) {
            // Moving and sizing run through the platform's loop.
            MouseCaptureObject = -1;
            callOld(m);
            return true;
        }
        // The press activates the window (WM_MOUSEACTIVATE); the window system tells of it only
        // later, and the button pressed now must take the press.
        FFormActive = true;
        UpdateActiveObject(p.X, p.Y, true);
        FrameMouseDown(mbLeft, p.X, p.Y);
        return true;
    }
    case WM_NCLBUTTONDBLCLK: {
        if (!nc)
            return false;
        TPoint p = Point(XFromLParam(m.LParam), YFromLParam(m.LParam));
        PointToFrame(p);
        UpdateActiveObject(p.X, p.Y, true);
        FrameMouseDown(mbLeft, p.X, p.Y);
        FrameDblClick();
        if (m.WParam == HTCAPTION) {
            MouseCaptureObject = -1;
            if (FSizeable && FWindowState == wsMinimized)
                SetWindowState(wsNormal);
            else if (FSizeable && FWindowState != wsMaximized && !FRollUpState && (FBorderIcons & biMaximize))
                SetWindowState(wsMaximized);
            else if (FSizeable && FWindowState == wsMaximized && !MaxRollUpState)
                SetWindowState(wsNormal);
            else
                SetRollUpState(!FRollUpState);
        }
        return true;
    }
    case WM_NCRBUTTONDOWN:
    case kNCRButtonDblClk: {
        if (!nc)
            return false;
        // The object under the right button hears of it; on the caption the button opens the
        // system menu where it was pressed.
        TPoint p = Point(XFromLParam(m.LParam), YFromLParam(m.LParam));
        PointToFrame(p);
        UpdateActiveObject(p.X, p.Y, true);
        FrameMouseDown(mbRight, p.X, p.Y);
        if (m.WParam == HTCAPTION) {
            MouseCaptureObject = -1;
            if (m.Msg == WM_NCRBUTTONDOWN && !FDisableSystemMenu)
                PopupSystemMenuAt(XFromLParam(m.LParam), YFromLParam(m.LParam));
        }
        return true;
    }
    case WM_NCRBUTTONUP: {
        if (!nc)
            return false;
        TPoint p = Point(XFromLParam(m.LParam), YFromLParam(m.LParam));
        PointToFrame(p);
        FrameMouseUp(mbRight, p.X, p.Y);
        return true;
    }
    case WM_RBUTTONUP:
        callOld(m);
        // A right press on a frame object held the mouse: its release comes as client input.
        if (nc)
            FrameMouseUp(mbRight, -1, -1);
        return true;
    case WM_NCLBUTTONUP: {
        if (!nc)
            return false;
        TPoint p = Point(XFromLParam(m.LParam), YFromLParam(m.LParam));
        PointToFrame(p);
        FrameMouseUp(mbLeft, p.X, p.Y);
        return true;
    }
    case WM_NCMOUSEMOVE: {
        if (!nc)
            return false;
        TPoint p = Point(XFromLParam(m.LParam), YFromLParam(m.LParam));
        PointToFrame(p);
        FrameMouseMove(p.X, p.Y);
        return true;
    }
    case WM_MOUSEMOVE:
        callOld(m);
        if (nc && MouseCaptureObject != -1) {
            // The object that holds the mouse is hot only while the cursor is over it.
            TPoint c;
            GetCursorPos(c);
            PointToFrame(c);
            UpdateActiveObject(c.X, c.Y, true);
            FrameMouseMove(c.X, c.Y);
        }
        return true;
    case WM_LBUTTONUP:
        callOld(m);
        if (nc)
            FrameMouseUp(mbLeft, -1, -1);
        return true;
    case WM_TIMER:
        if (m.WParam == kMouseTimer) {
            TPoint c;
            GetCursorPos(c);
            if (WindowFromPoint(c) != f->Handle() || FSizeMove) {
                KillTimer(f->Handle(), kMouseTimer);
                UpdateActiveObject(-1, -1, false);
            }
            return true;
        }
        if (m.WParam == kFadeTimer) {
            fadeStep();
            return true;
        }
        return false;
    case WM_GETMINMAXINFO: {
        callOld(m);
        if (auto* mmi = reinterpret_cast<MINMAXINFO*>(m.LParam)) {
            mmi->ptMinTrackSize = Point(GetMinWidth(), GetMinHeight());
            mmi->ptMaxTrackSize = Point(GetMaxWidth(), GetMaxHeight());
        }
        return true;
    }
    case WM_MOVING: {
        callOld(m);
        auto* r = reinterpret_cast<TRect*>(m.LParam);
        if (!r)
            return true;
        if (FWindowState == wsMaximized && f->FormStyle() != fsMDIChild) {
            *r = f->BoundsRect();
        } else if (FMagnetic) {
            int l = r->Left, t = r->Top;
            const int w = r->Right - r->Left, h = r->Bottom - r->Top;
            ApplyMagnetism(l, t, w, h);
            *r = Rect(l, t, l + w, t + h);
        }
        return true;
    }
    case WM_ENTERSIZEMOVE:
        GetCursorPos(FOnMouseDownCoord);
        // A new drag starts unsnapped.
        HMagnetized = VMagnetized = HMagnetized2 = VMagnetized2 = false;
        if (nc) {
            // No frame object stays lit or polls the cursor while the window is dragged.
            UpdateActiveObject(-1, -1, false);
            ResetObjectStates();
            stopMouseTimer();
            ActiveObject = MouseCaptureObject = -1;
            FSizeMove = true;
        }
        callOld(m);
        return true;
    case WM_EXITSIZEMOVE:
        if (nc) {
            stopMouseTimer();
            ActiveObject = OldActiveObject = MouseCaptureObject = -1;
            FSizeMove = FSizing = false;
            if (f->HandleAllocated() && usableSkin(FSD))
                RedrawWindow(f->Handle(), nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE);
            if (CanShowLayerBorder())
                FBorderLayer->SetBoundsWithForm();
        }
        callOld(m);
        return true;
    case WM_SIZING:
        FSizing = true;
        HMagnetized = VMagnetized = HMagnetized2 = VMagnetized2 = false;
        callOld(m);
        return true;
    case WM_SIZE:
        callOld(m);
        FFormWidth = f->Width();
        FFormHeight = f->Height();
        syncOwnFrameSizing();
        HMagnetized = VMagnetized = HMagnetized2 = VMagnetized2 = false;
        if (CanShowLayerBorder())
            FBorderLayer->SetBoundsWithForm();
        if (nc) {
            if (usableSkin(FSD)) {
                if (FFormWidth >= GetMinWidth() && FFormHeight >= GetMinHeight())
                    ApplyFrameGeometry(true);
            } else {
                CalcDefRects();
                UpdateFrameRegion(true);
                RedrawWindow(f->Handle(), nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE);
            }
            if (!FLogoBitMap->Empty())
                f->Invalidate();
        } else if (!FSupportNCArea && usableSkin(FSD) && !AreaList.isEmpty()) {
            // Controls in named areas of a skin in the client move and size with the skin.
            CalcFrameRects();
            PlaceAreaControls();
        }
        return true;
    case WM_MOVE:
        callOld(m);
        if (CanShowLayerBorder())
            FBorderLayer->MoveWithForm();
        return true;
    case WM_SYSCOMMAND:
        // The keyboard menu of the system never opens: the skinned menus take the keys.
        if ((m.WParam & 0xFFF0) == SC_KEYMENU) {
            m.Result = 0;
            return true;
        }
        return false;
    case WM_ERASEBKGND: {
        auto* dc = reinterpret_cast<HDC>(m.WParam);
        if (!nc || !dc)
            return false;
        if (usableSkin(FSD))
            PaintSkinBG(dc);
        else
            PaintBGDefault(dc);
        m.Result = 1;
        return true;
    }
    case WM_SHOWWINDOW:
        if (m.WParam != 0) {
            showStart();
            syncOwnFrameSizing();
            callOld(m);
            // The frame is laid out again for the shown size. Not by nudging the width through
            // the window system: the window is being mapped, and a window manager answering the
            // two extra sizes late can leave the window's known position at its frame's corner.
            if (nc && f->FormStyle() != fsMDIForm)
                refreshFrame();
            if (CanShowLayerBorder()) {
                FBorderLayer->FActive = FFormActive || f->Active();
                if (FFading)
                    FBorderLayer->CheckFormAlpha(FFadeAlpha, false);
                FBorderLayer->ShowWithForm();
            }
        } else {
            callOld(m);
            FBorderLayer->Hide();
        }
        return true;
    case CM_PAINTSKINCLIENT:
    case CN_PAINTSKINFRAME: {
        // A caller's DC gets the frame as WM_NCPAINT would paint it.
        if (m.Msg == CN_PAINTSKINFRAME && m.LParam != 16802)
            return false;
        if (auto* dc = reinterpret_cast<HDC>(m.WParam); dc && nc) {
            if (CanPaintSkinFrame())
                PaintNCSkin(dc, true);
            else if (!FStopPainting)
                PaintNCDefault(dc, true);
        }
        m.Result = m.Msg == CM_PAINTSKINCLIENT ? 12851 : 16802;
        return true;
    }
    case WM_SETTEXT:
        callOld(m);
        UpdateCaptionObjects();
        if (nc && f->HandleAllocated())
            RedrawWindow(f->Handle(), nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE);
        return true;
    case WM_DESTROY:
        if (f->HandleAllocated()) {
            KillTimer(f->Handle(), kFadeTimer);
            KillTimer(f->Handle(), kMouseTimer);
        }
        return false;
    default:
        return false;
    }
}

// ---- the fade at the first show ----

void TspSkinForm::showStart()
{
    const bool first = !FShownOnce;
    FShownOnce = true;
    // The place on the monitor, at the first show in the normal state.
    if (FStartShow && (FPositionInMonitor == sppDefault || FWindowState == wsNormal)) {
        FStartShow = false;
        ApplyPositionInMonitor();
    }
    if (first)
        startShowFade();
}

void TspSkinForm::startShowFade()
{
    TCustomForm* f = form();
    const bool allWindows = FSD && FSD->AnimationForAllWindows();
    if (allWindows && FAlphaBlendValue == 0)
        FAlphaBlendValue = 255;
    if (!f || !(FAlphaBlend || FAlphaBlendAnimation || allWindows))
        return;
    const bool animate = FAlphaBlendAnimation || allWindows;
    const int target = animate && !FAlphaBlend ? 255 : FAlphaBlendValue;
    if (!animate) {
        // The alpha alone is set at once.
        f->Handle()->setWindowOpacity(target / 255.0);
        FFadeAlpha = target;
        if (CanShowLayerBorder())
            FBorderLayer->CheckFormAlpha(target, true);
        return;
    }
    FFading = true;
    FFadeAlpha = 0;
    f->Handle()->setWindowOpacity(0.0);
    // Steps run on the window's timer so that the event loop goes on between them.
    SetTimer(f->Handle(), kFadeTimer, 10);
}

void TspSkinForm::fadeStep()
{
    TCustomForm* f = form();
    if (!f)
        return;
    const bool allWindows = FSD && FSD->AnimationForAllWindows();
    const int target = (FAlphaBlendAnimation || allWindows) && !FAlphaBlend ? 255 : FAlphaBlendValue;
    const int step = std::max(1, target / 10);
    FFadeAlpha = std::min(FFadeAlpha + step, target);
    f->Handle()->setWindowOpacity(FFadeAlpha / 255.0);
    if (CanShowLayerBorder())
        FBorderLayer->CheckFormAlpha(FFadeAlpha, true);
    if (FFadeAlpha >= target) {
        KillTimer(f->Handle(), kFadeTimer);
        FFading = false;
    }
}
