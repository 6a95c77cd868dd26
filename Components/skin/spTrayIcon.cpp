#include "Components/skin/spTrayIcon.h"
#include <QApplication>
#include <QCursor>
#include <QIcon>
#include <QPixmap>
#include <QStyle>
#include <QSystemTrayIcon>

std::function<bool()> TspTrayIcon::SystemTrayAvailableHook;

bool TspTrayIcon::SystemTrayAvailable()
{
    if (SystemTrayAvailableHook)
        return SystemTrayAvailableHook();
    return QSystemTrayIcon::isSystemTrayAvailable();
}

TspTrayIcon::TspTrayIcon(TComponent* AOwner) : TComponent(AOwner), FIcon(new TIcon)
{
    FIcon->setParent(this);
    RegisterWindowMessage(QStringLiteral("TaskbarCreated"));
    FTray = new QSystemTrayIcon(this);
    QObject::connect(FTray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        if (!FEnabled)
            return;
        switch (r) {
        case QSystemTrayIcon::Trigger:
            if (FPopupByLeftButton)
                popupMenuAtCursor();
            if (OnClick)
                OnClick(this);
            break;
        case QSystemTrayIcon::DoubleClick:
            if (OnDblClick)
                OnDblClick(this);
            break;
        case QSystemTrayIcon::Context:
            popupMenuAtCursor();
            break;
        default:
            break;
        }
    });
    QObject::connect(FTray, &QSystemTrayIcon::messageClicked, this, [this] {
        if (OnBalloonHintClick)
            OnBalloonHintClick(this);
    });
}

TspTrayIcon::~TspTrayIcon()
{
    if (FTray)
        FTray->hide();
}

void TspTrayIcon::popupMenuAtCursor()
{
    if (!FPopupMenu || !FPopupMenu->AutoPopup())
        return;
    Application->ProcessMessages();
    FPopupMenu->SetPopupComponent(this);
    const QPoint p = QCursor::pos();
    FPopupMenu->Popup(p.x(), p.y());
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

void TspTrayIcon::UpdateTrayIcon()
{
    QImage img = FIcon->ToImage();
    if (img.isNull() && qApp)
        img = qApp->style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(16, 16).toImage();
    FTray->setIcon(QIcon(QPixmap::fromImage(img)));
    FTray->setToolTip(FShowHint && !FHint.isEmpty() ? FHint.left(127) : String());
}

void TspTrayIcon::ShowTrayIcon()
{
    FIconVisible = true;
    if (ComponentState() & csDesigning)
        return;
    UpdateTrayIcon();
    FTray->show();
}

void TspTrayIcon::HideTrayIcon()
{
    FIconVisible = false;
    FTray->hide();
}

void TspTrayIcon::ShowMainForm()
{
    TCustomForm* f = Application->MainForm();
    if (!dynamic_cast<TWinControl*>(Owner()) || !f)
        return;
    f->Show();
    if (f->WindowState() == wsMinimized)
        f->SetWindowState(wsNormal);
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
    const QSystemTrayIcon::MessageIcon icons[] = {QSystemTrayIcon::NoIcon, QSystemTrayIcon::Information,
                                                  QSystemTrayIcon::Warning, QSystemTrayIcon::Critical};
    if (!FTray->isVisible())
        return false;
    FTray->showMessage(Title.left(63), Text.left(255), icons[IconType]);
    return true;
}

void TspTrayIcon::HideBalloonHint() {}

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
    if (Operation == TOperation::opRemove && AComponent == FPopupMenu)
        FPopupMenu = nullptr;
}
