#pragma once
// Layered windows: the glow and shadow layers of the skinned controls and forms. A layer is a
// frameless, never-activated, translucent tool window showing a 32-bit picture with per-pixel
// alpha, faded in by its manager in steps on a 25 ms tick of its timer (a TTimer, so it runs on
// the clock service and a test moves it with its manual clock).
#include "Components/skin/core/spBitmap.h"
#include "platform/gui/Controls.h"
#include "platform/gui/ExtCtrls.h"
#include <memory>

class TspLayerWindow : public TCustomControl {
    Q_OBJECT
public:
    explicit TspLayerWindow(TComponent* AOwner = nullptr);
    // What the window shows: the picture premultiplied by its own alpha, and the window's alpha.
    const QImage& LayerImage() const { return FLayerImage; }
    int LayerAlpha() const { return FLayerAlpha; }
    void SetLayer(const QImage& Premultiplied, int Alpha);
    bool TopMost() const { return FTopMost; }
    void SetTopMost(bool v);

protected:
    QWidget* CreateHandleWidget(QWidget* parentWidget) override;
    void WndProc(TMessage& Message) override;

private:
    QImage FLayerImage;
    int FLayerAlpha = 0;
    bool FTopMost = true;
};

class TspLayerManager : public TComponent {
    Q_OBJECT
public:
    explicit TspLayerManager(TComponent* AOwner = nullptr);
    ~TspLayerManager() override;

    // Shows AImage at the screen position with the per-pixel alpha of AImageMask's grey and fades
    // it in to AAlphaBlendValue in ten steps (at least 1 each). Nothing where layers cannot be seen.
    void Show(int X, int Y, TBitmap* AImage, TBitmap* AImageMask, int AAlphaBlendValue);
    void Hide();
    void StartTimer();
    void StopTimer();

    TspLayerWindow* LayerWindow() const { return FLayerWindow; }
    TspBitmap* Bmp() const { return FBmp.get(); }
    TTimer* Timer() const { return FTimer; }
    int EndAlphaBlendValue() const { return FEndAlphaBlendValue; }
    int BeginAlphaBlendValue() const { return FBeginAlphaBlendValue; }
    int StepAlphaBlendValue() const { return FStepAlphaBlendValue; }
    bool IsVisible() const { return FIsVisible; }
    bool TopMostMode() const { return FTopMostMode; }
    void SetTopMostMode(bool v) { FTopMostMode = v; }

private:
    void onTimer();

    TspLayerWindow* FLayerWindow = nullptr;
    std::unique_ptr<TspBitmap> FBmp;
    TTimer* FTimer;  // owned by the manager
    int FEndAlphaBlendValue = 0, FBeginAlphaBlendValue = 0, FStepAlphaBlendValue = 0;
    bool FIsVisible = false;
    bool FTopMostMode = true;
};

// Whether a layer can be seen: layered windows exist and their alpha shows on the screen (on X11
// only while a compositor runs; without one the X server shows the transparent pixels black).
// Asks the X server each time: a compositor may start or stop while the program runs.
bool LayersShown();

// Pushes the picture with its per-pixel alpha and the whole-window Alpha to the layered window
// of Control at Control's position.
void UpdateLayerImage(TspBitmap* Bmp, int Alpha, TWinControl* Control);
// Whole-window alpha of a layered window.
void SetWindowAlpha(HWND Handle, int Alpha);
// Dest := AImage's pixels with the alpha of AImageMask's grey ((r + g + b) div 3; 0 outside a
// smaller mask).
void MakeLayerImage(TBitmap* AImage, TBitmap* AImageMask, TspBitmap* Dest);
// The screen area at (X, Y) of the bitmap's size; the bitmap is left as it is where the screen
// cannot be read.
void GetScreenImage(int X, int Y, TBitmap* Bitmap);
