#pragma once
// The skinned list view: the class library's list view with colours and font from the skin entry
// "listview", a header painted from the entry "resizebutton", and two external scroll bars kept in
// step with the list's own scroll state (the list shows no scroll bars of its own). The header is
// the list's "SysHeader32" child window with its window procedure replaced: the list paints it,
// keeps it 25 px wider than the list gives it and follows presses on its sections and dividers.
#include "Components/skin/SkinData.h"
#include "platform/gui/ComCtrls.h"
#include <QPointer>
#include <QWidget>

class TspSkinScrollBar;

using TspDrawHeaderSectionEvent = std::function<void(TCanvas* Cnvs, TListColumn* Column, bool Pressed, const TRect& R)>;

class TspSkinCustomListView : public TCustomListView {
    Q_OBJECT
    Q_PROPERTY(TspSkinData* SkinData READ SkinData WRITE SetSkinData)
    Q_PROPERTY(QString SkinDataName READ SkinDataName WRITE SetSkinDataName)
public:
    explicit TspSkinCustomListView(TComponent* AOwner = nullptr);
    ~TspSkinCustomListView() override;

    TspSkinData* SkinData() const { return FSD; }
    void SetSkinData(TspSkinData* Value);
    String SkinDataName() const { return FSkinDataName; }
    void SetSkinDataName(const String& v) { FSkinDataName = v; }
    bool UseSkinFont() const { return FUseSkinFont; }
    void SetUseSkinFont(bool v) { FUseSkinFont = v; }
    TFont* DefaultFont() const { return FDefaultFont; }
    void SetDefaultFont(TFont* Value);
    TColor DefaultColor() const { return FDefaultColor; }
    void SetDefaultColor(TColor Value);
    String HeaderSkinDataName() const { return FHeaderSkinDataName; }
    void SetHeaderSkinDataName(const String& v) { FHeaderSkinDataName = v; }
    // The external bars: not owned, forgotten when they are freed.
    TspSkinScrollBar* VScrollBar() const { return FVScrollBar; }
    void SetVScrollBar(TspSkinScrollBar* Value);
    TspSkinScrollBar* HScrollBar() const { return FHScrollBar; }
    void SetHScrollBar(TspSkinScrollBar* Value);
    // Index of the "listview" entry, -1 without one (default look).
    int SkinIndex() const { return FIndex; }

    void UpDateScrollBars();
    void ChangeSkinData();
    void Loaded() override;
    // The header window whose procedure this list replaced, nullptr when none.
    HWND HookedHeader() const { return FHeaderHandle.data(); }

    TspDrawHeaderSectionEvent OnDrawHeaderSection;

protected:
    void WndProc(TMessage& Message) override;
    // One header section (column, its rectangle, pressed) and the header's area right of the last
    // section, drawn from the header entry or in the built-in look.
    void DrawSection(TCanvas* C, TListColumn* Column, bool Pressed, const TRect& R);
    void DrawFreeArea(TCanvas* C, const TRect& R);
    // Every section, then the free area up to the header window's width + 1, into DC.
    void PaintHeaderTo(HDC DC);
    void ListChanged() override;
    void VisibleChanged() override;
    void Notification(TComponent* AComponent, TOperation Operation) override;
    void GetHeaderSkinData();

    TspSkinData* FSD = nullptr;
    String FSkinDataName = QStringLiteral("listview");
    int FIndex = -1;
    TFont* FDefaultFont;
    bool FUseSkinFont = true;
    TColor FDefaultColor = clWindow;
    String FHeaderSkinDataName = QStringLiteral("resizebutton");
    int FHIndex = -1;
    TBitmap* HPicture = nullptr;
    TPoint HLTPt, HRTPt, HLBPt, HRBPt;
    TRect HSkinRect, HClRect, HActiveSkinRect, HDownSkinRect;
    bool HStretchEffect = false, HLeftStretch = false, HTopStretch = false, HRightStretch = false,
         HBottomStretch = false;
    TspStretchType HStretchType = spstFull;
    TColor HFontColor = clBtnText, HActiveFontColor = clBtnText, HDownFontColor = clBtnText;

private:
    // Widen: the header's width is still the one the list gave it (a header control taken over
    // before keeps its widened width through a new window).
    void HookHeader(HWND Header, bool Widen = true);
    void UnhookHeader();
    void HeaderWndProc(TMessage& Message);
    void VScrollBarChange(TObject* Sender);
    void HScrollBarChange(TObject* Sender);
    void setBarVisible(TspSkinScrollBar* bar, bool visible, bool& changed);
    // Part R of the header picture composed to W x H (nine-slice or a horizontal strip).
    void composeHeader(TBitmap* Dest, const TRect& R, int W, int H, bool OpenRight);
    TspSkinScrollBar* FVScrollBar = nullptr;
    TspSkinScrollBar* FHScrollBar = nullptr;
    int FOldVScrollBarPos = 0, FOldHScrollBarPos = 0;
    bool FInCheckScrollBars = false;
    int FRealignPasses = 0;  // nested updates after a realign
    bool FromSB = false;
    QPointer<QWidget> FHeaderHandle;
    // The header control whose window procedure is replaced: it keeps the replacement when its
    // window is made anew (the form's window recreated).
    QPointer<TWinControl> FHeaderControl;
    TWndMethod FDefHeaderProc;
};
