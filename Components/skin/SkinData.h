#pragma once
// The skin store that every skinned control and window holds. This first cut is the empty store
// (no skin loaded: every control draws its default look) with the lookups the controls call;
// loading skins fills the same fields.
#include "platform/gui/Graphics.h"
#include <QHash>
#include <QList>

// Base of the control element records: found by IDName, pictures by index in FActivePictures.
class TspDataSkinControl {
public:
    virtual ~TspDataSkinControl() = default;
    String IDName;
    int PictureIndex = -1;
    int MaskPictureIndex = -1;
    TRect SkinRect;
    int CursorIndex = -1;
};

enum TspStretchType { spstFull, spstHorz, spstVert };

class TspDataSkinCustomControl : public TspDataSkinControl {
public:
    TPoint LTPoint, RTPoint, LBPoint, RBPoint;
    TRect ClRect;
    bool LeftStretch = false, TopStretch = false, RightStretch = false, BottomStretch = false;
    bool StretchEffect = false;
    TspStretchType StretchType = spstFull;
};

// Interface strings of a skin, by key (message-box captions, menu texts).
class TspResourceStrData : public TComponent {
    Q_OBJECT
public:
    explicit TspResourceStrData(TComponent* AOwner = nullptr) : TComponent(AOwner) {}
    // The text of Key, empty when the skin has none.
    String GetResStr(const String& Key) const { return FStrings.value(Key); }
    void SetResStr(const String& Key, const String& Value) { FStrings.insert(Key, Value); }
    int Charset() const { return FCharset; }
    void SetCharset(int v) { FCharset = v; }
private:
    QHash<String, String> FStrings;
    int FCharset = 1;
};

class TspSkinData : public TComponent {
    Q_OBJECT
public:
    explicit TspSkinData(TComponent* AOwner = nullptr);
    ~TspSkinData() override;

    // Index in CtrlList of the first record named AIDName (exact match), -1 when none.
    int GetControlIndex(const String& AIDName) const;

    TspResourceStrData* ResourceStrData() const { return FResourceStrData; }
    void SetResourceStrData(TspResourceStrData* v);

    // True while no skin is in place.
    bool Empty = true;
    bool ChangeSkinDataProcess = false;
    int StartCursorIndex = 1;
    QList<TspDataSkinControl*> CtrlList;   // owned
    QList<TBitmap*> FActivePictures;       // owned
    bool SkinnableForm = true;

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    TspResourceStrData* FResourceStrData = nullptr;
};

// Skin-store messages sent to every window of the application.
enum : UINT {
    WM_BEFORECHANGESKINDATA = WM_USER + 201,
    WM_CHANGESKINDATA = WM_USER + 202,
    WM_AFTERCHANGESKINDATA = WM_USER + 203,
    WM_CHANGERESSTRDATA = WM_USER + 250,
    WM_CHANGEFORMSKINNABLE = WM_USER + 270,
    WM_SHOWLAYEREDBORDERS = WM_USER + 403,
};
