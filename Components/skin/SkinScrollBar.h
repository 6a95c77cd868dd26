#pragma once
// The skinned scroll bar: its own range, position and page, arrow and page steps repeated on
// window timer 1, a thumb that drags, drawn from the entry "hscrollbar" / "vscrollbar" (or
// "bothhscrollbar" for a horizontal bar with a corner marker) or in a flat built-in look. The list
// box owns such bars; the list view and the download list are given them.
#include "Components/skin/SkinCtrls.h"
#include "platform/gui/ComCtrls.h"

class TspSkinScrollBar : public TspSkinCustomControl {
    Q_OBJECT
    Q_PROPERTY(int Min READ Min WRITE SetMin)
    Q_PROPERTY(int Max READ Max WRITE SetMax)
    Q_PROPERTY(int Position READ Position WRITE SetPosition)
    Q_PROPERTY(int PageSize READ PageSize WRITE SetPageSize)
public:
    explicit TspSkinScrollBar(TComponent* AOwner = nullptr);
    ~TspSkinScrollBar() override;

    TScrollBarKind Kind() const { return FKind; }
    void SetKind(TScrollBarKind Value);
    int Min() const { return FMin; }
    void SetMin(int Value);
    int Max() const { return FMax; }
    void SetMax(int Value);
    int Position() const { return FPosition; }
    void SetPosition(int Value);
    int SmallChange() const { return FSmallChange; }
    void SetSmallChange(int Value);
    int LargeChange() const { return FLargeChange; }
    void SetLargeChange(int Value);
    int PageSize() const { return FPageSize; }
    void SetPageSize(int Value);
    bool Both() const { return FBoth; }
    void SetBoth(bool Value);
    int BothMarkerWidth() const { return FBothMarkerWidth; }
    void SetBothMarkerWidth(int Value);
    String BothSkinDataName() const { return FBothSkinDataName; }
    void SetBothSkinDataName(const String& v) { FBothSkinDataName = v; }
    bool CanFocused() const { return FCanFocused; }
    void SetCanFocused(bool Value);

    // Range, page and position at once; no OnChange.
    void SetRange(int AMin, int AMax, int APosition, int APageSize);
    // The position without OnChange.
    void SimplySetPosition(int AValue);

    // Layout for the current size: the track, the two arrows and the thumb (control coordinates).
    TRect TrackRect() const { return NewTrackArea; }
    TRect ThumbRect_() const { return Buttons[0].R; }
    TRect UpArrowRect() const { return Buttons[1].R; }
    TRect DownArrowRect() const { return Buttons[2].R; }
    void CalcRects();

    void WndProc(TMessage& Message) override;

    TNotifyEvent OnChange;
    TNotifyEvent OnLastChange;
    TNotifyEvent OnUpButtonClick;
    TNotifyEvent OnDownButtonClick;
    TNotifyEvent OnPageUp;
    TNotifyEvent OnPageDown;

protected:
    void GetSkinData() override;
    void DrawDefaultImage(TBitmap* B) override;
    void DrawSkinImage(TBitmap* B) override;
    void CalcSkinSize(int& AWidth, int& AHeight) override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseMove(TShiftState Shift, int X, int Y) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void KeyDown(int& Key, TShiftState Shift) override;

    // Copied from a scroll-bar entry.
    TRect TrackArea, UpButtonRect, ActiveUpButtonRect, DownUpButtonRect, DownButtonRect, ActiveDownButtonRect,
        DownDownButtonRect, ThumbRect, ActiveThumbRect, DownThumbRect, GlyphRect, ActiveGlyphRect, DownGlyphRect;
    int ThumbOffset1 = 0, ThumbOffset2 = 0;
    bool ThumbTransparent = false, GlyphTransparent = false, ThumbStretchEffect = false;
    TColor ThumbTransparentColor = 0, GlyphTransparentColor = 0;
    int ThumbMinSize = 0, ThumbMinPageSize = 0;

private:
    struct BarButton {
        TRect R;
        bool MouseIn = false;
        bool Down = false;
    };
    int clampPosition(int v) const;
    void testActive(int X, int Y);
    void buttonDown(int i, int X, int Y);
    void buttonUp(int i);
    void stopTimer();
    void startTimer(UINT Interval);
    void timerTick();
    bool thumbPressedLook() const;
    int calcPosition(int Offset);
    int along(int X, int Y) const { return FKind == sbHorizontal ? X : Y; }
    void drawDefaultButton(TCanvas* C, int i);
    void drawSkinThumb(TBitmap* B);

    int FMin = 0, FMax = 100, FPosition = 0, FSmallChange = 1, FLargeChange = 1, FPageSize = 0;
    TScrollBarKind FKind = sbHorizontal;
    bool FBoth = false;
    int FBothMarkerWidth = 0;
    String FNormalSkinDataName, FBothSkinDataName;
    bool FCanFocused = false, FClicksDisabled = false;
    BarButton Buttons[3];
    int ActiveButton = -1, OldActiveButton = -1, CaptureButton = -1;
    TRect NewTrackArea;
    int Offset1 = 0, Offset2 = 0, BOffset = 0;
    bool FDown = false;
    int OMPos = 0, OldBOffset = 0;
    int TimerMode = 0;
    bool WaitMode = false, MouseD = false;
    int MX = 0, MY = 0;
    bool FTimerOn = false;
};
