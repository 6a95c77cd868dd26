#pragma once
// The skinned gauge: a frame from the entry "gauge" ("vgauge" upright), a bar built from a part of
// the skin picture with fixed caps and a tiled or stretched middle, an optional caption and
// percentage, and a bar animation that plays, rests and plays again. Flat built-in look without an
// entry.
#include "Components/skin/SkinCtrls.h"

// Owner draw of the bar: the whole bar area and the part the value fills.
using TspGaugePaintEvent = std::function<void(TCanvas* Cnvs, TRect AProgressArea, TRect AProgressRect)>;

class TspSkinGauge : public TspSkinCustomControl {
    Q_OBJECT
public:
    explicit TspSkinGauge(TComponent* AOwner = nullptr);
    ~TspSkinGauge() override;

    int Value() const { return FValue; }
    void SetValue(int AValue);
    int MinValue() const { return FMinValue; }
    void SetMinValue(int AValue);
    int MaxValue() const { return FMaxValue; }
    void SetMaxValue(int AValue);
    bool Vertical() const { return FVertical; }
    void SetVertical(bool AValue);
    bool UseSkinSize() const { return FUseSkinSize; }
    void SetUseSkinSize(bool v) { FUseSkinSize = v; }
    bool ShowProgressText() const { return FShowProgressText; }
    void SetShowProgressText(bool v);
    bool ShowPercent() const { return FShowPercent; }
    void SetShowPercent(bool v);
    String ProgressText() const { return FProgressText; }
    void SetProgressText(const String& v);
    bool TextAlphaBlend() const { return FTextAlphaBlend; }
    void SetTextAlphaBlend(bool v);
    int TextAlphaBlendValue() const { return FTextAlphaBlendValue; }
    void SetTextAlphaBlendValue(int v);
    int ProgressAnimationPause() const { return FProgressAnimationPause; }
    void SetProgressAnimationPause(int v);
    // Current animation frame, 0 = none.
    int AnimationFrame() const { return FAnimationFrame; }
    bool AnimationRunning() const { return FAnimationTimer != nullptr; }

    // R with its far edge moved to the value.
    TRect CalcProgressRect(TRect R) const;
    // The text drawn: ProgressText and/or the percentage.
    String GaugeText() const;
    void StartProgressAnimation();
    void StopProgressAnimation();
    void StartInternalAnimation();
    void StopInternalAnimation();
    void ChangeSkinData() override;
    void WndProc(TMessage& Message) override;

    TspGaugePaintEvent OnGaugePaint;

protected:
    void Paint() override;
    void GetSkinData() override;
    void DrawDefaultImage(TBitmap* B) override;
    void DrawSkinImage(TBitmap* B) override;
    void CalcSkinSize(int& AWidth, int& AHeight) override;

    TRect ProgressArea, ProgressRect, ProgressAnimationSkinRect, NewProgressArea;
    int BeginOffset = 0, EndOffset = 0;
    String FontName;
    TFontStyles FontStyle = 0;
    int FontHeight = 14;
    TColor FontColor = 0;
    bool ProgressTransparent = false, ProgressStretch = false;
    TColor ProgressTransparentColor = 0;
    int ProgressAnimationCountFrames = 0, ProgressAnimationTimerInterval = 0;

private:
    void drawText(TCanvas* C, int W, int H);
    void applyTextFont(TCanvas* C);
    // False when the bar's source has no length: nothing more is drawn then.
    bool drawBar(TCanvas* C, const TRect& r);
    TRect animationFrameRect(int K) const;
    void animationTick();

    int FMinValue = 0, FMaxValue = 100, FValue = 50;
    bool FVertical = false, FUseSkinSize = true;
    String FProgressText;
    bool FShowProgressText = false, FShowPercent = false;
    bool FTextAlphaBlend = false;
    int FTextAlphaBlendValue = 200;
    int FAnimationFrame = 0;
    TTimer* FAnimationTimer = nullptr;
    TTimer* FAnimationPauseTimer = nullptr;
    int FProgressAnimationPause = 1000;
};
