#pragma once
// Timer, panel, image and bevel.
#include "platform/gui/Controls.h"

class QTimer;

class TTimer : public TComponent {
    Q_OBJECT
public:
    explicit TTimer(TComponent* AOwner = nullptr);
    ~TTimer() override;
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool v);
    Cardinal Interval() const { return FInterval; }
    void SetInterval(Cardinal v);
    // The timer runs only while enabled, with a non-zero interval and a handler.
    void SetOnTimer(TNotifyEvent e);
    const TNotifyEvent& OnTimer() const { return FOnTimer; }
private:
    void updateTimer();
    bool FEnabled = true;
    Cardinal FInterval = 1000;
    TNotifyEvent FOnTimer;
    QTimer* FTimer;
};

class TCustomPanel : public TCustomControl {
    Q_OBJECT
public:
    explicit TCustomPanel(TComponent* AOwner = nullptr);
    TBevelCut BevelOuter() const { return FBevelOuter; }
    void SetBevelOuter(TBevelCut v) { FBevelOuter = v; Realign(); Invalidate(); }
    TBevelCut BevelInner() const { return FBevelInner; }
    void SetBevelInner(TBevelCut v) { FBevelInner = v; Realign(); Invalidate(); }
    int BevelWidth() const { return FBevelWidth; }
    void SetBevelWidth(int v) { FBevelWidth = v; Realign(); Invalidate(); }
    int BorderWidth() const { return FBorderWidth; }
    void SetBorderWidth(int v) { FBorderWidth = v; Realign(); Invalidate(); }
    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment v) { FAlignment = v; Invalidate(); }
    TRect ClientRect() const override;
protected:
    void Paint() override;
    void TextChanged() override { Invalidate(); }
private:
    TBevelCut FBevelOuter = bvRaised;
    TBevelCut FBevelInner = bvNone;
    int FBevelWidth = 1;
    int FBorderWidth = 0;
    TAlignment FAlignment = taCenter;
};

class TPanel : public TCustomPanel {
    Q_OBJECT
public:
    explicit TPanel(TComponent* AOwner = nullptr) : TCustomPanel(AOwner) {}
};

// Draws a raised or lowered frame of the given width (the class library's Frame3D).
void Frame3D(TCanvas* Canvas, TRect& Rect, TColor TopColor, TColor BottomColor, int Width);

class TImage : public TGraphicControl {
    Q_OBJECT
public:
    explicit TImage(TComponent* AOwner = nullptr);
    TPicture* Picture() const { return FPicture; }
    void SetPicture(TPicture* v) { FPicture->Assign(v); }
    bool Stretch() const { return FStretch; }
    void SetStretch(bool v) { FStretch = v; Invalidate(); }
    bool Center() const { return FCenter; }
    void SetCenter(bool v) { FCenter = v; Invalidate(); }
    bool Proportional() const { return FProportional; }
    void SetProportional(bool v) { FProportional = v; Invalidate(); }
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool v);
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool v);
protected:
    void Paint() override;
    TRect DestRect() const;
private:
    void pictureChanged();
    TPicture* FPicture;
    bool FStretch = false, FCenter = false, FProportional = false, FTransparent = false, FAutoSize = false;
};

enum TBevelShape { bsBox, bsFrame, bsTopLine, bsBottomLine, bsLeftLine, bsRightLine, bsSpacer };
enum TBevelKind { bsLowered, bsRaised };

class TBevel : public TGraphicControl {
    Q_OBJECT
public:
    explicit TBevel(TComponent* AOwner = nullptr);
    TBevelShape Shape() const { return FShape; }
    void SetShape(TBevelShape v) { FShape = v; Invalidate(); }
    TBevelKind Style() const { return FStyle; }
    void SetStyle(TBevelKind v) { FStyle = v; Invalidate(); }
protected:
    void Paint() override;
private:
    TBevelShape FShape = bsBox;
    TBevelKind FStyle = bsLowered;
};
