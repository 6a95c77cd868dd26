#include "Components/skin/spLayer.h"
#include "Components/skin/spUtils.h"
#include "platform/gui/ExtCtrls.h"
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

// ---- TspLayerWindow ----

namespace {
// A topmost layer is a tool-tip window: above the others, out of the task bar and never activated
// (the window manager does not manage it, and Qt activates no tool tip on any platform). A layer
// kept in the normal band is a tool window that refuses the focus. Either takes no mouse input:
// the X server hit-tests a window's whole rectangle, not its opaque pixels, so a glow over its
// button would take the pointer from the button, which then hides the glow, and so on while the
// pointer rests there.
Qt::WindowFlags windowFlags(bool topMost)
{
    const Qt::WindowFlags common = Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint
                                   | Qt::WindowTransparentForInput;
    return topMost ? (Qt::ToolTip | Qt::WindowStaysOnTopHint | common) : (Qt::Tool | common);
}
} // namespace

TspLayerWindow::TspLayerWindow(TComponent* AOwner) : TCustomControl(AOwner) {}

QWidget* TspLayerWindow::CreateHandleWidget(QWidget*)
{
    auto* w = TCustomControl::CreateHandleWidget(nullptr);
    w->setWindowFlags(windowFlags(FTopMost));
    w->setAttribute(Qt::WA_ShowWithoutActivating);
    w->setAttribute(Qt::WA_TranslucentBackground);
    w->setFocusPolicy(Qt::NoFocus);
    return w;
}

void TspLayerWindow::SetTopMost(bool v)
{
    if (v == FTopMost)
        return;
    FTopMost = v;
    if (HandleAllocated()) {
        const bool shown = Handle()->isVisible();
        Handle()->setWindowFlags(windowFlags(v));
        if (shown)
            ShowWindow(Handle(), SW_SHOWNOACTIVATE);
    }
}

void TspLayerWindow::WndProc(TMessage& Message)
{
    if (Message.Msg == WM_MOUSEACTIVATE) {
        Message.Result = 3;  // MA_NOACTIVATE
        return;
    }
    TCustomControl::WndProc(Message);
}

void TspLayerWindow::SetLayer(const QImage& Premultiplied, int Alpha)
{
    FLayerImage = Premultiplied;
    FLayerAlpha = Alpha;
}

// ---- layered images ----

bool LayersShown() { return IsW2KOrLater() && LayeredWindowsShown(); }

void UpdateLayerImage(TspBitmap* Bmp, int Alpha, TWinControl* Control)
{
    if (!Bmp || Bmp->Empty() || !Control)
        return;
    Alpha = std::clamp(Alpha, 0, 255);
    const QImage straight = Bmp->Image().copy();
    if (auto* layer = qobject_cast<TspLayerWindow*>(Control))
        layer->SetLayer(straight.convertToFormat(QImage::Format_ARGB32_Premultiplied), Alpha);
    UpdateLayeredWindow(Control->Handle(), straight, Point(Control->Left(), Control->Top()), std::uint8_t(Alpha));
}

void SetWindowAlpha(HWND Handle, int Alpha)
{
    if (Handle)
        SetLayeredWindowAttributes(Handle, 0, std::uint8_t(std::clamp(Alpha, 0, 255)), LWA_ALPHA);
}

void MakeLayerImage(TBitmap* AImage, TBitmap* AImageMask, TspBitmap* Dest)
{
    if (!Dest || !AImage || AImage->Empty())
        return;
    Dest->Assign(AImage);
    TspBitmap mask;
    if (AImageMask && !AImageMask->Empty())
        mask.Assign(AImageMask);
    AlphaFromGrayMask(Dest, &mask);
    Dest->SetAlphaBlend(true);
}

void GetScreenImage(int X, int Y, TBitmap* Bitmap)
{
    if (!Bitmap || Bitmap->Empty())
        return;
    QScreen* s = QGuiApplication::primaryScreen();
    if (!s)
        return;
    const QImage shot = s->grabWindow(0, X, Y, Bitmap->Width(), Bitmap->Height()).toImage();
    if (shot.isNull())
        return;
    QPainter p(&Bitmap->Image());
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(0, 0, shot);
}

// ---- TspLayerManager ----

TspLayerManager::TspLayerManager(TComponent* AOwner) : TComponent(AOwner), FTimer(new TTimer(this))
{
    FTimer->SetEnabled(false);
    FTimer->SetInterval(25);
    FTimer->SetOnTimer([this](TObject*) { onTimer(); });
}

TspLayerManager::~TspLayerManager()
{
    FTimer->SetEnabled(false);
    delete FLayerWindow;
}

void TspLayerManager::Show(int X, int Y, TBitmap* AImage, TBitmap* AImageMask, int AAlphaBlendValue)
{
    if (!AImage || AImage->Empty() || !LayersShown())
        return;
    if (FIsVisible)
        Hide();
    FIsVisible = true;
    FLayerWindow = new TspLayerWindow(this);
    FLayerWindow->SetTopMost(FTopMostMode);
    FLayerWindow->SetBounds(X, Y, AImage->Width(), AImage->Height());
    FBmp = std::make_unique<TspBitmap>();
    MakeLayerImage(AImage, AImageMask, FBmp.get());
    UpdateLayerImage(FBmp.get(), 0, FLayerWindow);
    ShowWindow(FLayerWindow->Handle(), SW_SHOWNOACTIVATE);
    FEndAlphaBlendValue = std::clamp(AAlphaBlendValue, 0, 255);
    // A target below 10 would give steps of 0: the layer would never appear and the timer never stop.
    FStepAlphaBlendValue = std::max(1, FEndAlphaBlendValue / 10);
    StartTimer();
}

void TspLayerManager::Hide()
{
    if (!IsW2KOrLater())
        return;
    StopTimer();
    FBmp.reset();
    FIsVisible = false;
    if (FLayerWindow) {
        if (FLayerWindow->HandleAllocated())
            ShowWindow(FLayerWindow->Handle(), SW_HIDE);
        delete FLayerWindow;
        FLayerWindow = nullptr;
    }
}

void TspLayerManager::StartTimer()
{
    FBeginAlphaBlendValue = 0;
    // A fade that runs starts its 25 ms over.
    FTimer->SetEnabled(false);
    FTimer->SetEnabled(true);
}

void TspLayerManager::StopTimer() { FTimer->SetEnabled(false); }

void TspLayerManager::onTimer()
{
    if (!FBmp || !FLayerWindow)
        return;
    FBeginAlphaBlendValue = std::min(FBeginAlphaBlendValue + FStepAlphaBlendValue, FEndAlphaBlendValue);
    UpdateLayerImage(FBmp.get(), FBeginAlphaBlendValue, FLayerWindow);
    if (FBeginAlphaBlendValue >= FEndAlphaBlendValue)
        StopTimer();
}
