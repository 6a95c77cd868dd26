#include "Components/skin/spTrayIcon.h"
#include <QApplication>
#include <algorithm>
#include <QIcon>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <QStyle>
#include <QSystemTrayIcon>

std::function<bool()> TspTrayIcon::SystemTrayAvailableHook;

bool TspTrayIcon::SystemTrayAvailable()
{
    if (SystemTrayAvailableHook)
        return SystemTrayAvailableHook();
    return QSystemTrayIcon::isSystemTrayAvailable();
}

// The application's hidden window is subclassed once for every icon of the process: icons come
// and go in any order, and each removing its own procedure could drop another's or leave a
// procedure of a freed icon in the chain.
struct TspTrayIconAppHook {
    static QList<TspTrayIcon*>& icons()
    {
        static QList<TspTrayIcon*> list;
        return list;
    }
    static void attach(TspTrayIcon* icon)
    {
        static QPointer<QWidget> hooked;
        icons().append(icon);
        if (!Application)
            return;
        HWND app = Application->Handle();
        if (hooked == app)
            return;
        hooked = app;
        auto previous = std::make_shared<TWndMethod>();
        *previous = SetWindowProcedure(app, [previous](TMessage& m) {
            for (TspTrayIcon* i : QList<TspTrayIcon*>(icons()))
                if (icons().contains(i))
                    i->AppMessage(m);
            if (*previous)
                (*previous)(m);
        });
    }
    static void detach(TspTrayIcon* icon) { icons().removeAll(icon); }
};

TspTrayIcon::TspTrayIcon(TComponent* AOwner)
    : TComponent(AOwner), FIcon(new TIcon), FClickTimer(new TTimer(this)), FAnimateTimer(new TTimer(this))
{
    FIcon->setParent(this);
    RegisterWindowMessage(QStringLiteral("TaskbarCreated"));
    FIconData.uCallbackMessage = WM_TRAYNOTIFY;
    FHandle = AllocateHWnd([this](TMessage& m) { WndProc(m); });
    FClickTimer->SetEnabled(false);
    FClickTimer->SetInterval(GetDoubleClickTime());
    FClickTimer->SetOnTimer([this](TObject*) { ClickTimerTick(); });
    FAnimateTimer->SetEnabled(false);
    FAnimateTimer->SetInterval(0);
    FAnimateTimer->SetOnTimer([this](TObject*) { AnimateTimerTick(); });

    FTray = new QSystemTrayIcon(this);
    QObject::connect(FTray, &QSystemTrayIcon::activated, this,
                     [this](QSystemTrayIcon::ActivationReason r) { trayActivated(int(r)); });
    QObject::connect(FTray, &QSystemTrayIcon::messageClicked, this, [this] { trayMessage(NIN_BALLOONUSERCLICK); });

    if (!(ComponentState() & csDesigning)) {
        // The icon's window in an X notification area is the toolkit's: its presses are seen
        // on the way to it (see eventFilter).
        if (qApp)
            qApp->installEventFilter(this);
        if (UseApplicationIcon() && FIcon->Empty() && Application)
            FIcon->Assign(Application->Icon());
        TspTrayIconAppHook::attach(this);
    }
}

TspTrayIcon::~TspTrayIcon()
{
    TspTrayIconAppHook::detach(this);
    HideTrayIcon();
    FDesignPreview = false;
    FClickTimer->SetEnabled(false);
    FAnimateTimer->SetEnabled(false);
    DeallocateHWnd(FHandle);
    FHandle = nullptr;
}

void TspTrayIcon::trayActivated(int Reason)
{
    // The desktop reports clicks, not presses and releases: a click is a press and a release, a
    // double click the platform's double-click message.
    // The icon may be gone after the press (a menu command that ended the program).
    QPointer<QObject> alive(this);
    auto pressAndRelease = [&](UINT down, UINT up) {
        trayMessage(down);
        if (alive)
            trayMessage(up);
    };
    switch (Reason) {
    case QSystemTrayIcon::Trigger:
        pressAndRelease(WM_LBUTTONDOWN, WM_LBUTTONUP);
        break;
    case QSystemTrayIcon::DoubleClick:
        trayMessage(WM_LBUTTONDBLCLK);
        break;
    case QSystemTrayIcon::Context:
        pressAndRelease(WM_RBUTTONDOWN, WM_RBUTTONUP);
        break;
    case QSystemTrayIcon::MiddleClick:
        pressAndRelease(WM_MBUTTONDOWN, WM_MBUTTONUP);
        break;
    default:
        break;
    }
}

bool TspTrayIcon::eventFilter(QObject* Watched, QEvent* Event)
{
    // The icon's window in an X notification area is the toolkit's: a dialog up (minimised with
    // the program above all, where the icon is all a user without a task bar has left) must not
    // shut it out of the mouse.
    if (Event->type() == QEvent::WindowBlocked && Watched->isWidgetType() && Watched->inherits("QSystemTrayIconSys"))
        KeepReachableUnderModal(static_cast<QWidget*>(Watched));
    // The toolkit makes a press that follows another within the double-click time a double
    // click, and the icon's window of an X notification area reports a double click of the left
    // button only: a right or middle press soon after another one (the menu opened by a right
    // click and closed by Escape, then a right click again) would go unheard. Such a press is
    // the click it is. Seen only for the window that shows this icon.
    if (Event->type() == QEvent::MouseButtonDblClick && Watched->isWidgetType()
        && Watched->inherits("QSystemTrayIconSys") && FTray->isVisible()) {
        const auto* e = static_cast<QMouseEvent*>(Event);
        const auto button = e->button();
        if ((button == Qt::RightButton || button == Qt::MiddleButton) && static_cast<QWidget*>(Watched)->isWindow()
            && FTray->geometry().contains(e->globalPosition().toPoint())) {
            // The window ignores it; it may be gone with the icon after the click (Exit chosen).
            trayActivated(button == Qt::RightButton ? QSystemTrayIcon::Context : QSystemTrayIcon::MiddleClick);
            return true;
        }
    }
    // The owner form shown by a call of the program (not brought back by the window system): the
    // application is restored first (a window shown while the application is minimised would
    // come up iconic, and the application would count itself minimised still), then the form
    // comes to the front with the keyboard.
    if (Event->type() == QEvent::Show && !Event->spontaneous() && Watched->isWidgetType())
        if (auto* owner = dynamic_cast<TWinControl*>(Owner()); owner && owner->HandleAllocated()
                                                              && Watched == owner->Handle() && static_cast<QWidget*>(Watched)->isWindow()) {
            QPointer<TWinControl> alive(owner);
            if (Application && Application->Minimized())
                Application->Restore();
            if (alive && alive->HandleAllocated())
                SetForegroundWindow(alive->Handle());
        }
    return TComponent::eventFilter(Watched, Event);
}

void TspTrayIcon::trayMessage(UINT MouseMessage)
{
    SendMessage(FHandle, WM_TRAYNOTIFY, FIconData.uID, LPARAM(MouseMessage));
}

void TspTrayIcon::WndProc(TMessage& Message)
{
    if (Message.Msg != WM_TRAYNOTIFY) {
        switch (Message.Msg) {
        case WM_DESTROY:
        case WM_CLOSE:
        case WM_QUERYENDSESSION:
        case WM_QUIT:
        case WM_USERCHANGED:
        case WM_NCDESTROY:
            Message.Result = 1;
            break;
        default:
            Message.Result = 0;
            break;
        }
        return;
    }
    if (!FEnabled)
        return;
    TShiftState shift = 0;
    if (GetAsyncKeyState(VK_SHIFT) < 0) shift |= ssShift;
    if (GetAsyncKeyState(VK_CONTROL) < 0) shift |= ssCtrl;
    if (GetAsyncKeyState(VK_MENU) < 0) shift |= ssAlt;
    TPoint pt;
    GetCursorPos(pt);
    QPointer<QObject> alive(this);
    switch (UINT(Message.LParam)) {
    case WM_MOUSEMOVE:
        MouseMove(shift, pt.X, pt.Y);
        break;
    case WM_LBUTTONDOWN:
        FClickTimer->SetEnabled(false);
        FClickTimer->SetEnabled(true);
        MouseDown(mbLeft, shift | ssLeft, pt.X, pt.Y);
        if (!alive)
            return;
        FClickStart = true;
        if (FPopupByLeftButton)
            PopupAtCursor();
        break;
    case WM_LBUTTONUP:
        if (FClickStart) {
            FClickReady = true;
            if (!FClickTimer->Enabled()) {
                // Held longer than the double-click time: the click is whole now.
                FClickStart = false;
                FClickReady = false;
                Click();
                if (!alive)
                    return;
            }
        }
        FClickStart = false;
        MouseUp(mbLeft, shift | ssLeft, pt.X, pt.Y);
        break;
    case WM_LBUTTONDBLCLK:
        FClickReady = false;
        FIsDblClick = true;
        DblClick();
        if (!alive)
            return;
        if (FPopupMenu && FPopupMenu->AutoPopup() && !FPopupByLeftButton) {
            TMenuItem* items = FPopupMenu->Items();
            for (int i = 0; i < items->Count(); ++i)
                if (items->Items(i)->Default()) {
                    items->Items(i)->Click();
                    break;
                }
        }
        break;
    case WM_RBUTTONDOWN:
        MouseDown(mbRight, shift | ssRight, pt.X, pt.Y);
        if (alive)
            PopupAtCursor();
        break;
    case WM_RBUTTONUP:
        MouseUp(mbRight, shift | ssRight, pt.X, pt.Y);
        break;
    case WM_MBUTTONDOWN:
        MouseDown(mbMiddle, shift | ssMiddle, pt.X, pt.Y);
        break;
    case WM_MBUTTONUP:
        MouseUp(mbMiddle, shift | ssMiddle, pt.X, pt.Y);
        break;
    case NIN_BALLOONUSERCLICK:
        if (OnBalloonHintClick)
            OnBalloonHintClick(this);
        break;
    default:
        break;
    }
}

void TspTrayIcon::ClickTimerTick()
{
    FClickTimer->SetEnabled(false);
    const bool click = !FIsDblClick && FClickReady;
    FIsDblClick = false;
    if (click) {
        FClickReady = false;
        Click();
    }
}

void TspTrayIcon::Click()
{
    if (OnClick)
        OnClick(this);
}

void TspTrayIcon::DblClick()
{
    if (OnDblClick)
        OnDblClick(this);
}

void TspTrayIcon::DoCycle(int NextIndex)
{
    if (OnCycle)
        OnCycle(this, NextIndex);
}

void TspTrayIcon::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    if (OnMouseDown)
        OnMouseDown(this, Button, Shift, X, Y);
}

void TspTrayIcon::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    if (OnMouseUp)
        OnMouseUp(this, Button, Shift, X, Y);
}

void TspTrayIcon::MouseMove(TShiftState Shift, int X, int Y)
{
    if (OnMouseMove)
        OnMouseMove(this, Shift, X, Y);
}

void TspTrayIcon::PopupAtCursor()
{
    if (!FPopupMenu || !FPopupMenu->AutoPopup())
        return;
    TPoint pt;
    if (!GetCursorPos(pt))
        return;
    QPointer<QObject> alive(this);
    Application->ProcessMessages();
    if (!alive || !FPopupMenu)
        return;
    auto* owner = dynamic_cast<TWinControl*>(Owner());
    // The owner comes forward only when it is on the screen: one hidden in the notification area
    // stays there while its menu is open.
    if (owner && owner->Visible() && owner->HandleAllocated())
        SetForegroundWindow(owner->Handle());
    FPopupMenu->SetPopupComponent(this);
    FPopupMenu->Popup(pt.X, pt.Y);
    if (alive && owner && owner->HandleAllocated())
        PostMessage(owner->Handle(), WM_NULL);
}

void TspTrayIcon::AppMessage(const TMessage& Message)
{
    static const UINT taskbarCreated = RegisterWindowMessage(QStringLiteral("TaskbarCreated"));
    if (Message.Msg == WM_SIZE && Message.WParam == SIZE_MINIMIZED) {
        if (FMinimizeToTray)
            DoMinimizeToTray();
    } else if (Message.Msg == WM_WINDOWPOSCHANGED && FSettingMDIForm) {
        if (TCustomForm* main = Application->MainForm()) {
            if (main->FormStyle() == fsMDIForm && FMinimizedOnStart)
                main->Hide();
            FSettingMDIForm = false;
        }
    } else if (Message.Msg == taskbarCreated && FIconVisible) {
        // The notification area came back empty: put the icon in again.
        ShowTrayIcon();
    }
}

void TspTrayIcon::DoMinimizeToTray()
{
    HideMainForm();
    SetIconVisible(true);
}

void TspTrayIcon::SetIcon(TIcon* v)
{
    FIcon->Assign(v);
    UpdateTrayIcon();
}

void TspTrayIcon::SetIconVisible(bool v)
{
    if (v)
        ShowTrayIcon();
    else
        HideTrayIcon();
}

void TspTrayIcon::SetHint(const String& v)
{
    FHint = v;
    UpdateTrayIcon();
}

void TspTrayIcon::SetShowHint(bool v)
{
    FShowHint = v;
    UpdateTrayIcon();
}

void TspTrayIcon::SetPopupMenu(TPopupMenu* v)
{
    if (FPopupMenu)
        FPopupMenu->RemoveFreeNotification(this);
    FPopupMenu = v;
    if (v)
        v->FreeNotification(this);
}

void TspTrayIcon::SetIconList(TCustomImageList* v)
{
    if (FIconList)
        FIconList->RemoveFreeNotification(this);
    FIconList = v;
    if (v)
        v->FreeNotification(this);
    SetIconIndex(0);
}

void TspTrayIcon::applyIcon()
{
    if (!FIconList || FIconIndex < 0 || FIconIndex >= FIconList->Count())
        return;
    TIcon icon;
    icon.SetImage(FIconList->GetImage(FIconIndex));
    FIcon->Assign(&icon);
}

void TspTrayIcon::SetIconIndex(int v)
{
    // An empty list has no image to take: the index stays 0 and the icon as it is.
    if (FIconList && FIconList->Count() > 0) {
        FIconIndex = std::clamp(v, 0, FIconList->Count() - 1);
        applyIcon();
    } else {
        FIconIndex = 0;
    }
    UpdateTrayIcon();
}

void TspTrayIcon::SetCycleIcons(bool v)
{
    FCycleIcons = v;
    if (v)
        SetIconIndex(0);
    FAnimateTimer->SetEnabled(v);
}

void TspTrayIcon::AnimateTimerTick()
{
    if (!FIconList || FIconList->Count() == 0)
        return;
    if (FIconIndex >= FIconList->Count())
        FIconIndex = 0;
    applyIcon();
    const int next = FIconIndex + 1 < FIconList->Count() ? FIconIndex + 1 : 0;
    DoCycle(next);
    UpdateTrayIcon();
    FIconIndex = next;
}

void TspTrayIcon::SetDesignPreview(bool v)
{
    FDesignPreview = v;
    FSettingPreview = true;
    SetIconVisible(v);
    FSettingPreview = false;
}

bool TspTrayIcon::PrepareIconData()
{
    if ((ComponentState() & csDesigning) && !FDesignPreview)
        return false;
    FIconData.hIcon = FIcon->ToImage();
    FIconData.szTip = FShowHint && !FHint.isEmpty() ? FHint.left(TspNotifyIconData::TipLength) : String();
    return true;
}

bool TspTrayIcon::InNotificationArea() const { return FTray->isVisible(); }

TRect TspTrayIcon::IconScreenRect() const
{
    const QRect r = FTray->isVisible() ? FTray->geometry() : QRect();
    return r.isValid() && !r.isEmpty() ? Rect(r.x(), r.y(), r.x() + r.width(), r.y() + r.height()) : TRect{};
}

bool TspTrayIcon::ShellNotify(TNotifyOp Op)
{
    if (Op == NIM_DELETE) {
        const bool was = FTray->isVisible();
        FTray->hide();
        return was;
    }
    if (!SystemTrayAvailable())
        return false;
    if (Op == NIM_MODIFY && !FTray->isVisible())
        return false;
    QImage img = FIconData.hIcon;
    if (img.isNull() && qApp)
        img = qApp->style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(16, 16).toImage();
    FTray->setIcon(QIcon(QPixmap::fromImage(img)));
    FTray->setToolTip(FIconData.szTip);
    if (Op == NIM_ADD)
        FTray->show();
    if ((FIconData.uFlags & TspNotifyIconData::NIF_INFO) && !FIconData.szInfo.isEmpty()) {
        const QSystemTrayIcon::MessageIcon icons[] = {QSystemTrayIcon::NoIcon, QSystemTrayIcon::Information,
                                                      QSystemTrayIcon::Warning, QSystemTrayIcon::Critical};
        FTray->showMessage(FIconData.szInfoTitle, FIconData.szInfo, icons[std::clamp(FIconData.dwInfoFlags, 0, 3)]);
    }
    return true;
}

void TspTrayIcon::UpdateTrayIcon()
{
    if (PrepareIconData())
        ShellNotify(NIM_MODIFY);
}

void TspTrayIcon::ShowTrayIcon()
{
    if (!FSettingPreview)
        FIconVisible = true;
    if ((!(ComponentState() & csDesigning) || FSettingPreview) && PrepareIconData())
        ShellNotify(NIM_ADD);
}

void TspTrayIcon::HideTrayIcon()
{
    if (!FSettingPreview)
        FIconVisible = false;
    if ((!(ComponentState() & csDesigning) || FSettingPreview) && PrepareIconData())
        ShellNotify(NIM_DELETE);
}

void TspTrayIcon::ShowMainForm()
{
    TCustomForm* f = Application->MainForm();
    if (!dynamic_cast<TWinControl*>(Owner()) || !f)
        return;
    f->Show();
    if (f->WindowState() == wsMinimized)
        f->SetWindowState(wsNormal);
    // Brought back from the notification area, the window comes in front of the others and
    // takes the keyboard.
    SetForegroundWindow(f->Handle());
}

void TspTrayIcon::HideMainForm()
{
    TCustomForm* f = Application->MainForm();
    if (!dynamic_cast<TWinControl*>(Owner()) || !f)
        return;
    f->Hide();
}

bool TspTrayIcon::ShowBalloonHint(const String& Title, const String& Text, TspBalloonHintIcon IconType)
{
    HideBalloonHint();
    FIconData.uFlags |= TspNotifyIconData::NIF_INFO;
    FIconData.szInfo = Text.left(TspNotifyIconData::InfoLength);
    FIconData.szInfoTitle = Title.left(TspNotifyIconData::InfoTitleLength);
    FIconData.dwInfoFlags = int(IconType);
    const bool shown = PrepareIconData() && ShellNotify(NIM_MODIFY);
    FIconData.uFlags = TspNotifyIconData::NIF_MESSAGE | TspNotifyIconData::NIF_ICON | TspNotifyIconData::NIF_TIP;
    return shown;
}

void TspTrayIcon::HideBalloonHint()
{
    // The desktop takes a balloon away by itself; the emptied text only keeps it from coming back.
    FIconData.uFlags |= TspNotifyIconData::NIF_INFO;
    FIconData.szInfo.clear();
    UpdateTrayIcon();
}

bool TspTrayIcon::BitmapToIcon(TBitmap* Bitmap, TIcon* Icon, TColor MaskColor)
{
    QImage img = Bitmap->ToImage().convertToFormat(QImage::Format_ARGB32).scaled(16, 16);
    const QRgb mask = ToQColor(MaskColor).rgb() & 0xFFFFFF;
    for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x)
            if ((line[x] & 0xFFFFFF) == mask)
                line[x] = 0;
    }
    Icon->SetImage(img);
    return true;
}

void TspTrayIcon::Loaded()
{
    TComponent::Loaded();
    if (dynamic_cast<TWinControl*>(Owner()) && FMinimizedOnStart && !(ComponentState() & csDesigning)) {
        FIconVisible = true;
        FMinimizeToTray = true;
        Application->SetShowMainForm(false);
    }
    UpdateTrayIcon();
    SetIconVisible(FIconVisible);
}

void TspTrayIcon::Notification(TComponent* AComponent, TOperation Operation)
{
    TComponent::Notification(AComponent, Operation);
    if (Operation != TOperation::opRemove)
        return;
    if (AComponent == FPopupMenu)
        FPopupMenu = nullptr;
    if (AComponent == FIconList)
        FIconList = nullptr;
}
