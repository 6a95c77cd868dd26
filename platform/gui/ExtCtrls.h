/*
 * Declares the simple controls that dress and divide a form: a timer component, a bevelled panel,
 * an image, a bevel and a splitter bar. The inline setters of the drawn controls store their value
 * and, where the look depends on it, call Invalidate, so the change shows when the overridden
 * Paint next runs. The panel's frame setters also call Realign first, because its children may
 * have to move. The splitter works through the mouse overrides instead and keeps the state of a
 * drag in its own fields between those calls.
 */
#pragma once
// Timer, panel, image and bevel.
#include "platform/gui/Controls.h"

#include "platform/rtl/Clock.h"

class TTimer : public TComponent {
    Q_OBJECT
public:
    explicit TTimer(TComponent* AOwner = nullptr);
    ~TTimer() override;
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool v);
    Cardinal Interval() const { return FInterval; }
    void SetInterval(Cardinal v);
    // The timer runs only while enabled, with a non-zero interval and a handler; it ticks on the
    // clock service (Clock.h).
    void SetOnTimer(TNotifyEvent e);
    const TNotifyEvent& OnTimer() const { return FOnTimer; }
private:
    // Takes no arguments: whether the timer may run depends on the fields below taken together,
    // not on the one that changed last.
    void updateTimer();
    // With these defaults a new timer is enabled at an interval of 1000, yet it stays idle until a
    // handler is set.
    bool FEnabled = true;
    Cardinal FInterval = 1000;
    TNotifyEvent FOnTimer;
    // As the last member it is destroyed first, while FOnTimer still exists.
    TClockTimer FTimer;
};

class TCustomPanel : public TCustomControl {
    Q_OBJECT
public:
    explicit TCustomPanel(TComponent* AOwner = nullptr);
    TBevelCut BevelOuter() const { return FBevelOuter; }
    // The panel has a ClientRect of its own, so a frame change lays the aligned children out again
    // before the repaint. Setting the same value again repeats both steps.
    void SetBevelOuter(TBevelCut v) { FBevelOuter = v; Realign(); Invalidate(); }
    TBevelCut BevelInner() const { return FBevelInner; }
    void SetBevelInner(TBevelCut v) { FBevelInner = v; Realign(); Invalidate(); }
    int BevelWidth() const { return FBevelWidth; }
    void SetBevelWidth(int v) { FBevelWidth = v; Realign(); Invalidate(); }
    int BorderWidth() const { return FBorderWidth; }
    void SetBorderWidth(int v) { FBorderWidth = v; Realign(); Invalidate(); }
    TAlignment Alignment() const { return FAlignment; }
    // Unlike the frame setters this skips Realign, so the children keep their places.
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

// Adds nothing to TCustomPanel but a constructor that passes the owner up.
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
    // The pointer v is not kept: FPicture stays the same object, so a pointer obtained earlier
    // from Picture() still refers to this image's picture.
    void SetPicture(TPicture* v) { FPicture->Assign(v); }
    bool Stretch() const { return FStretch; }
    // Stretch, Center and Proportional are independent: setting one leaves the others as they are,
    // so drawing has to cope with combinations.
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

// These enumerators are unscoped and share their scope with bsLowered and bsRaised below, so a new
// name must differ from those too.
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

enum TResizeStyle { rsNone, rsLine, rsUpdate, rsPattern };
using TCanResizeEvent = std::function<void(TObject* Sender, int& NewSize, bool& Accept)>;

// A bar between an aligned control and the rest of its parent: dragging it resizes the control
// that sits against it with the same alignment, kept at MinSize or more for itself and for what
// is left of the parent. With AutoSnap a size below MinSize closes the control.
class TSplitter : public TGraphicControl {
    Q_OBJECT
public:
    explicit TSplitter(TComponent* AOwner = nullptr);
    int MinSize() const { return FMinSize; }
    // Raises anything below 1 to 1: both 0 and -5 are stored as 1.
    void SetMinSize(int v) { FMinSize = std::max(1, v); }
    bool AutoSnap() const { return FAutoSnap; }
    void SetAutoSnap(bool v) { FAutoSnap = v; }
    bool Beveled() const { return FBeveled; }
    // The one splitter setter here that repaints; the other three only store their value.
    void SetBeveled(bool v) { FBeveled = v; Invalidate(); }
    TResizeStyle ResizeStyle() const { return FResizeStyle; }
    void SetResizeStyle(TResizeStyle v) { FResizeStyle = v; }
    // NewSize and Accept come by reference, so a handler can change the proposed size as well as
    // refuse it.
    TCanResizeEvent OnCanResize;
    TNotifyEvent OnMoved;
    TNotifyEvent OnPaint;
protected:
    void Paint() override;
    void RequestAlign() override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseMove(TShiftState Shift, int X, int Y) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    // The size comes by reference here and in DoCanResize, so an override can adjust it as well as
    // answer false.
    virtual bool CanResize(int& NewSize);
    virtual bool DoCanResize(int& NewSize);
    // The control this splitter resizes: the visible one of the same alignment against it.
    TControl* FindControl() const;
    void StopSizing();
private:
    // Hands its results back through NewSize and Split. Being const it cannot store them in
    // FNewSize and FSplit itself; that is left to the caller.
    void calcSplitSize(int X, int Y, int& NewSize, int& Split) const;
    void updateSize(int X, int Y);
    void updateControlSize();
    void drawLine();
    // True for an upright bar, whose neighbour is resized in width. Any alignment other than
    // alLeft and alRight counts as horizontal, alNone included.
    bool vertical() const { return Align() == alLeft || Align() == alRight; }
    TControl* FControl = nullptr;
    TPoint FDownPos{};
    // FOldSize starts at -1, which no real size equals, so a first comparison with a size cannot
    // match by chance.
    int FMinSize = 30, FMaxSize = 0, FNewSize = 0, FOldSize = -1, FSplit = 0;
    bool FAutoSnap = true, FBeveled = false, FLineVisible = false;
    TResizeStyle FResizeStyle = rsPattern;
    TPoint FLinePos{};
};
