#pragma once
// A hint window that shows a text, optionally under a bold title line, as a plain rectangle or as a
// balloon with a pointed tail, placed beside a screen point on the side where it fits and hidden
// again after a given time. TTipHintWindow is the component a window owns; the visible window is
// its TTipInternalHintWindow. The placement is a pure function (CalcHintLayout) so it can be
// checked without a screen.
#include "platform/gui/Controls.h"

#include <QList>
#include <QStringList>
#include <array>

class TBitmap;
class TTimer;

enum THintStyle { hsNormal, hsBalloonHint, hsAuto };
enum THintPosition { hpUpLeft, hpUpRight, hpDownLeft, hpDownRight };

// Balloons carry a 16-pixel band for the tail above or below the box.
constexpr int KHintTail = 16;

struct THintBoxSize {
    int Width = 0;
    int Height = 0;
    bool operator==(const THintBoxSize&) const = default;
};

// Size of the box (without the tail band) for lines of the given widths and heights.
// GlyphWidth/GlyphHeight 0: no picture.
THintBoxSize CalcHintBoxSize(const QList<int>& LineWidths, const QList<int>& LineHeights, bool Balloon,
                      int GlyphWidth = 0, int GlyphHeight = 0);

struct THintLayout {
    THintPosition Position = hpDownRight;
    TRect Box;                   // screen coordinates
    TRect Window;                // the box plus the tail band (balloon), screen coordinates
    std::array<TPoint, 3> Tail;  // balloon only, screen coordinates
};

// Where a box of BoxSize goes for the point P inside WorkArea; CursorHeight is the visible height
// of the mouse cursor below its hot spot.
THintLayout CalcHintLayout(TPoint P, THintBoxSize BoxSize, bool Balloon, THintPosition Preferred, const TRect& WorkArea,
                           int CursorHeight);

class TTipInternalHintWindow : public TCustomControl {
    Q_OBJECT
public:
    explicit TTipInternalHintWindow(TComponent* AOwner = nullptr);
    ~TTipInternalHintWindow() override;

    // Shows AHint (under ATitle when given) beside HintPos. HidePause 0: the application's hint
    // hide pause; below 0: stays until replaced or released.
    void ActivateHintFromPos(TPoint HintPos, const String& AHint, int HidePause, const String& ATitle);
    // The same at the mouse cursor with the default delay.
    void ActivateHint(const String& AHint, const String& ATitle);
    void ReleaseHandle();

    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment v) { FAlignment = v; }
    TBitmap* Glyph() const { return FGlyph; }
    void SetGlyph(TBitmap* Value);
    THintPosition HintPosition() const { return FHintPosition; }
    void SetHintPosition(THintPosition Value);
    THintStyle HintStyle() const { return FHintStyle; }
    void SetHintStyle(THintStyle v) { FHintStyle = v; }

    // What the last showing computed (screen coordinates).
    const THintLayout& Layout() const { return FLayout; }
    bool Balloon() const { return FBalloon; }
    TTimer* Timer() const { return FTimer; }
    bool Showing() const;

    TNotifyEvent FOnCancelHint;

    // Every internal hint window alive in the process.
    static QList<TTipInternalHintWindow*>& Windows();

protected:
    virtual void DoCancelHint();
    void Paint() override;
    QWidget* CreateHandleWidget(QWidget* parentWidget) override;

private:
    void timerFired(TObject* Sender);
    void paintBitmap(const QStringList& Lines, const QList<int>& Heights);
    int cursorHeight() const;

    TTimer* FTimer = nullptr;
    TBitmap* FBitmap = nullptr;
    Cardinal FLastActive = 0;
    THintPosition FHintPosition = hpDownRight;
    bool FModified = false;
    TBitmap* FGlyph = nullptr;
    bool FUpdating = false;
    TAlignment FAlignment = taLeftJustify;
    THintStyle FHintStyle = hsAuto;
    bool FFirstLineAsTitle = false;
    bool FBalloon = false;
    THintLayout FLayout;
};

class TTipHintWindow : public TComponent {
    Q_OBJECT
public:
    explicit TTipHintWindow(TComponent* AOwner = nullptr);

    void ActivateHintFromPos(TPoint HintPos, const String& AHint, int HidePause, const String& ATitle);
    void ActivateHint(const String& AHint, const String& ATitle);
    void ReleaseHandle();

    TAlignment Alignment() const { return FHintWindow->Alignment(); }
    void SetAlignment(TAlignment v) { FHintWindow->SetAlignment(v); }
    TBitmap* Glyph() const { return FHintWindow->Glyph(); }
    void SetGlyph(TBitmap* v) { FHintWindow->SetGlyph(v); }
    THintPosition HintPosition() const { return FHintWindow->HintPosition(); }
    void SetHintPosition(THintPosition v) { FHintWindow->SetHintPosition(v); }
    THintStyle HintStyle() const { return FHintWindow->HintStyle(); }
    void SetHintStyle(THintStyle v) { FHintWindow->SetHintStyle(v); }

    TTipInternalHintWindow* HintWindow() const { return FHintWindow; }
    // Raised when the window's timer hides the hint.
    TNotifyEvent FOnCancelHint;
    TNotifyEvent OnCancelHint() const { return FOnCancelHint; }
    void SetOnCancelHint(TNotifyEvent e) { FOnCancelHint = std::move(e); }

private:
    TTipInternalHintWindow* FHintWindow;
};
