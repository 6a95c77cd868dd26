#pragma once
// Skinned hints. TspSkinHintWindow draws a hint from the skin's "HINTWINDOW" section (or plainly),
// with an optional bold title and a picture; TspSkinHint switches the application's hint window
// to it while it exists and shows delayed or immediate hints of its own.
#include "Components/skin/SkinData.h"
#include "platform/gui/ExtCtrls.h"
#include "platform/gui/Forms.h"
#include "platform/rtl/Clock.h"
#include <QPointer>
#include <memory>

class TspSkinHint;
class TCustomImageList;

class TspSkinHintWindow : public THintWindow {
    Q_OBJECT
public:
    explicit TspSkinHintWindow(TComponent* AOwner = nullptr);
    ~TspSkinHintWindow() override;
    void ActivateHint(TRect Rect, const String& AHint) override;
    void ActivateHintEx(TRect Rect, const String& AHintTitle, const String& AHint, int AImageIndex,
                        TCustomImageList* AImageList);
    void ActivateHintFromRect(TRect ARect, const String& AHint, bool ATop);
    // The text as shown (line separators turned into line breaks).
    String HintText() const { return FText; }
    String HintTitle() const { return FTitle; }
    // The font the hint is measured and drawn in.
    TFont* HintFont() const { return FHintFont; }
    // The alpha given to the window last (the fade-in climbs to the component's value).
    int WindowAlpha() const { return FAlpha; }
    bool Fading() const { return FFade.Active(); }
    void StopFade() { FFade.Stop(); }

protected:
    void CreateParams(TCreateParams& Params) override;
    void WndProc(TMessage& Message) override;
    void Paint() override;

private:
    bool prepare(const String& AHint);
    TPoint calcHintSize();
    TPoint calcHintSizeEx();
    void place(TRect R);
    void show();
    void moveGeometry(int W, int H, bool Extra);
    static void keepCornerOrder(TspDataSkinHintWindow* hw, int pw, int ph, int& W, int& H);
    void paintExtended(TCanvas* C);
    void setAlpha(int Alpha);
    void fadeStep();
    QPointer<TspSkinHint> FspHint;
    TspSkinData* FSD = nullptr;
    TRect NewClRect;
    TPoint NewLTPoint, NewRTPoint, NewLBPoint, NewRBPoint;
    HRGN FRgn = nullptr;
    bool OldAlphaBlend = false;
    int OldAlphaBlendValue = 0;
    bool AExtendedStyle = false;
    String FText, FTitle;
    int FImageIndex = -1;
    QPointer<TCustomImageList> FImageList;
    TFont* FHintFont;
    int FAlpha = 255;
    int FFadeTarget = 0;
    TClockTimer FFade;
    // The screen under the window, for the blend made in software when layered windows are not used
    // (AlphaBlendSupport off, or no compositor to show a window's alpha at the last showing).
    std::unique_ptr<TBitmap> SI;
    bool FBlendWithScreen = false;
};

class TspSkinHint : public TComponent {
    Q_OBJECT
public:
    explicit TspSkinHint(TComponent* AOwner = nullptr);
    ~TspSkinHint() override;

    bool Active() const { return FActive; }
    void SetActive(bool v);
    TspSkinData* SkinData() const { return FSD; }
    void SetSkinData(TspSkinData* v);
    TFont* DefaultFont() const { return FDefaultFont; }
    bool UseSkinFont = true;
    String LineSeparator = QStringLiteral("@");
    bool AlphaBlend = false;
    int AlphaBlendValue = 200;
    bool AlphaBlendAnimation = false;
    bool AlphaBlendSupport = true;
    TShowHintEvent OnShowHint;

    void ActivateHint(TPoint P, const String& AHint);
    void ActivateHintEx(TPoint P, const String& AHintTitle, const String& AHint, int AImageIndex,
                        TCustomImageList* AImageList);
    void ActivateHint2(const String& AHint);
    void ActivateHintEx2(const String& AHintTitle, const String& AHint, int AImageIndex, TCustomImageList* AImageList);
    void ActivateHint3(TRect AFromRect, const String& AHint, bool ATop);
    void HideHint();
    bool IsVisible() const;
    // Lines between the showing cursor's hot spot and the last inked line of its picture (the
    // application's override cursor, else the cursor of the window under the pointer), or the
    // standard cursor height (32) for a cursor without a picture.
    int GetCursorHeightMargin() const;
    TspSkinHintWindow* HintWindow() const { return HW; }

    // The title and picture of the next hint (filled from a skinned control by the application
    // hook).
    String FHintTitle;
    int FHintImageIndex = 0;
    QPointer<TCustomImageList> FHintImageList;

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    enum class TTick { Plain, Extended, FromRect };
    void startTimer(TTick Kind);
    void hintTick();
    void dropTimer();
    void appShowHint(String& HintStr, bool& CanShow, THintInfo& HintInfo);
    // Makes the application's hint windows ours and its hint hook this component's.
    void installHook();
    TspSkinHintWindow* HW;
    TTimer* HintTimer = nullptr;
    TTick FTick = TTick::Plain;
    String HintText;
    TRect FromRect;
    bool Top = false;
    bool FActive = true;
    TspSkinData* FSD = nullptr;
    TFont* FDefaultFont;
};

// The active hint component among the main form's components, or nullptr.
TspSkinHint* FindActiveSkinHint();
