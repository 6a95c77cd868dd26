#pragma once
// The skin store that every skinned control and window holds: one loaded skin (pictures, frame
// geometry, element records, colours, descriptive texts), loaded from a skin folder, a compressed
// skin image or a ".skn" file, and written back to either. Every window of the application is told
// before and after a change (SendSkinDataMessage). A load is decoded and parsed into a scratch
// store first: a load that fails raises its reason, sends nothing and keeps the current skin.
#include "Components/skin/core/spBmp.h"
#include "Components/skin/core/spSkinRecords.h"
#include "platform/gui/core/Graphics.h"
#include "platform/rtl/Collections.h"
#include "platform/rtl/IniFiles.h"
#include "platform/rtl/Streams.h"
#include <QByteArray>
#include <QList>
#include <QPointer>

// A skin that cannot be loaded (damaged, refused version or kind, too large); the current skin
// stays.
class ESkinDataError : public Exception { using Exception::Exception; };

// Largest inflated skin image accepted: a small ".skn" can inflate a thousandfold.
constexpr qint64 kSpMaxInflatedImage = qint64(256) << 20;

class TspSkinData;

// Interface strings of a skin as NAME=Value lines, with the built-in English defaults.
class TspResourceStrData : public TComponent {
    Q_OBJECT
    Q_PROPERTY(int CharSet READ Charset WRITE SetCharset)
public:
    explicit TspResourceStrData(TComponent* AOwner = nullptr);
    ~TspResourceStrData() override;
    // The text after the first "=" of the first line whose name matches (case-insensitive), empty
    // when no line has that name.
    String GetResStr(const String& Key) const;
    // Replaces the first line of that name, or appends one.
    void SetResStr(const String& Key, const String& Value);
    TStringList* ResStrings() const { return FResStrings; }
    // Copies the lines (the built-in ones are not kept alongside).
    void SetResStrings(TStrings* Value);
    int Charset() const { return FCharset; }
    void SetCharset(int v) { FCharset = v; }
    int CharSet() const { return FCharset; }
    // The 121 built-in lines, in order.
    static QStringList DefaultLines();

private:
    TStringList* FResStrings;
    int FCharset = 1;
};

// One compressed skin image (kind, pictures as BMP files, INI text; zlib-compressed).
class TspCompressedStoredSkin : public TComponent {
    Q_OBJECT
    Q_PROPERTY(QString Description READ Description WRITE SetDescription)
    Q_PROPERTY(QString FileName READ FileName WRITE SetFileName)
    Q_PROPERTY(QString CompressedFileName READ CompressedFileName WRITE SetCompressedFileName)
    // The stored form: the ".skn" layout (version, size, compressed image).
    Q_PROPERTY(QByteArray CompressedData READ CompressedData WRITE SetCompressedData)
public:
    explicit TspCompressedStoredSkin(TComponent* AOwner = nullptr);
    String Description() const { return FDescription; }
    void SetDescription(const String& v) { FDescription = v; }
    String FileName() const { return FFileName; }
    void SetFileName(const String& v);
    String CompressedFileName() const { return FCompressedFileName; }
    void SetCompressedFileName(const String& v);
    bool Empty() const { return FCompressed.isEmpty(); }
    // The raw compressed image (empty when none).
    const QByteArray& CompressedBytes() const { return FCompressed; }
    void SetCompressedBytes(const QByteArray& v) { FCompressed = v; }
    QByteArray CompressedData() const;
    void SetCompressedData(const QByteArray& v);

    // Builds the image from a loaded store (kind 2).
    void LoadFromSkinData(TspSkinData* ASkinData);
    // Builds the image from a skin folder's INI file; a folder without a required section leaves
    // the image as it was.
    void LoadFromIniFile(const String& AFileName);
    // A ".skn" file; a version above 3 or a size past the end raises ESkinDataError (image empty).
    void LoadFromCompressFile(const String& AFileName);
    // Nothing (no file) when Empty.
    void SaveToCompressFile(const String& AFileName);
    // The ".skn" layout from the stream's beginning / at the stream's position.
    void LoadFromCompressStream(TStream* Stream);
    void SaveToCompressStream(TStream* Stream);
    // The inflated image appended to S (at most kSpMaxInflatedImage bytes).
    void DeCompressToStream(TStream* S);

private:
    friend class TspSkinData;
    // The inflated image, at most Limit bytes (and never more than kSpMaxInflatedImage): an image
    // that inflates past it is refused as too large.
    QByteArray inflatedImage(qint64 Limit = kSpMaxInflatedImage) const;
    String FDescription, FFileName, FCompressedFileName;
    QByteArray FCompressed;
};

class TspCompressedSkinList;

class TspSkinListItem : public TCollectionItem {
    Q_OBJECT
    Q_PROPERTY(QString Description READ Description WRITE SetDescription)
    Q_PROPERTY(QString FileName READ FileName WRITE SetFileName)
    Q_PROPERTY(QString CompressedFileName READ CompressedFileName WRITE SetCompressedFileName)
    Q_PROPERTY(QString Name READ Name WRITE SetName)
    // The stored form of the item's skin: the ".skn" layout.
    Q_PROPERTY(QByteArray Skin READ SkinData WRITE SetSkinData)
public:
    explicit TspSkinListItem(TCollection* Collection = nullptr);
    ~TspSkinListItem() override;
    String DisplayName() const override { return FName; }
    String Description() const { return FDescription; }
    void SetDescription(const String& v) { FDescription = v; }
    String FileName() const { return FFileName; }
    void SetFileName(const String& v);
    String CompressedFileName() const { return FCompressedFileName; }
    void SetCompressedFileName(const String& v);
    String Name() const { return FName; }
    void SetName(const String& v) { FName = v; }
    TspCompressedStoredSkin* Skin() const { return FSkin; }
    QByteArray SkinData() const;
    void SetSkinData(const QByteArray& v);

private:
    bool designing() const;
    TspCompressedStoredSkin* FSkin;
    String FDescription, FFileName, FCompressedFileName, FName;
};

class TspCompressedSkinList : public TComponent {
    Q_OBJECT
public:
    explicit TspCompressedSkinList(TComponent* AOwner = nullptr);
    ~TspCompressedSkinList() override;
    TCollection* Skins() const { return FSkins; }
    // Copies the items (names, texts and skins).
    void SetSkins(TCollection* Value);
    TspSkinListItem* Item(int Index) const { return static_cast<TspSkinListItem*>(FSkins->Items(Index)); }

private:
    TCollection* FSkins;
};

class TspSkinData : public TComponent {
    Q_OBJECT
    Q_PROPERTY(bool AnimationForAllWindows READ AnimationForAllWindows WRITE SetAnimationForAllWindows)
    Q_PROPERTY(bool ShowLayeredBorders READ ShowLayeredBorders WRITE SetShowLayeredBorders)
    Q_PROPERTY(bool SkinnableForm READ SkinnableForm WRITE SetSkinnableForm)
    Q_PROPERTY(bool EnableSkinEffects READ EnableSkinEffects WRITE SetEnableSkinEffects)
    Q_PROPERTY(bool ShowButtonGlowFrames READ ShowButtonGlowFrames WRITE SetShowButtonGlowFrames)
    Q_PROPERTY(bool ShowCaptionButtonGlowFrames READ ShowCaptionButtonGlowFrames WRITE SetShowCaptionButtonGlowFrames)
    Q_PROPERTY(int SkinIndex READ SkinIndex WRITE SetSkinIndex)
public:
    explicit TspSkinData(TComponent* AOwner = nullptr);
    ~TspSkinData() override;

    // ---- published options
    bool AnimationForAllWindows() const { return FAnimationForAllWindows; }
    void SetAnimationForAllWindows(bool v) { FAnimationForAllWindows = v; }
    bool ShowLayeredBorders() const { return FShowLayeredBorders; }
    // A change broadcasts WM_LAYEREDBORDERSCHANGED (not while designed or loaded).
    void SetShowLayeredBorders(bool v);
    bool SkinnableForm() const { return FSkinnableForm; }
    // A change broadcasts WM_SKINNABLEFORMCHANGED (not while designed or loaded).
    void SetSkinnableForm(bool v);
    bool EnableSkinEffects() const { return FEnableSkinEffects; }
    void SetEnableSkinEffects(bool v) { FEnableSkinEffects = v; }
    bool ShowButtonGlowFrames() const { return FShowButtonGlowFrames; }
    void SetShowButtonGlowFrames(bool v) { FShowButtonGlowFrames = v; }
    bool ShowCaptionButtonGlowFrames() const { return FShowCaptionButtonGlowFrames; }
    void SetShowCaptionButtonGlowFrames(bool v) { FShowCaptionButtonGlowFrames = v; }
    TspCompressedStoredSkin* CompressedStoredSkin() const { return FCompressedStoredSkin; }
    // A stored skin (not none) is loaded at once.
    void SetCompressedStoredSkin(TspCompressedStoredSkin* Value);
    TspResourceStrData* ResourceStrData() const { return FResourceStrData; }
    // Broadcasts WM_SKINRESSTRCHANGED, also for none.
    void SetResourceStrData(TspResourceStrData* v);
    TspCompressedSkinList* SkinList() const { return FSkinList; }
    void SetSkinList(TspCompressedSkinList* Value);
    int SkinIndex() const { return FSkinIndex; }
    void SetSkinIndex(int Value);
    TspSkinColors* SkinColors() const { return FSkinColors; }

    // ---- look-ups: index of the first record named AIDName (exact case), -1 when none
    int GetControlIndex(const String& AIDName) const;
    int GetIndex(const String& AIDName) const;
    int GetAreaIndex(const String& AIDName) const;

    // ---- loading and saving
    // The skin folder whose INI file is FileName; a folder without a required section is ignored.
    void LoadFromFile(const String& FileName);
    void SaveToFile(const String& FileName);
    void SaveToCustomIniFile(TCustomIniFile* F);
    // The whole folder: skin.ini and every picture as BMP under its name. APath ends with "/".
    // Picture names holding "/" or ".." are refused.
    void StoreToDisk(const String& APath);
    void LoadCompressedStoredSkin(TspCompressedStoredSkin* AStoredSkin);
    void LoadFromCompressedFile(const String& FileName);
    // Reads a skin file into this store as LoadFromCompressedFile does, without a message to any
    // window: a store of its own for checking a file before a window uses it.
    void ReadCompressedFile(const String& FileName);
    // Takes over the skin that ReadCompressedFile read into Read and tells the windows, as
    // LoadFromCompressedFile does: a file checked in a store of its own is read only once. Read is
    // left without a skin.
    void LoadFromReadStore(TspSkinData& Read);
    void SaveToCompressedFile(const String& FileName);
    // ClearAll, then the three change messages.
    void ClearSkin();
    void ClearAll();
    void ClearObjects();
    void AddBitMap(const String& FileName);
    void DeleteBitMap(int Index);
    void AddSkinArea(const String& AName, const TRect& ARect);
    // Sends M (WParam the store, LParam 1000) synchronously to every form, in the order the
    // layered borders decide; windows of the layered border class never receive it.
    void SendSkinDataMessage(UINT M);
    // True when [VERSION], [PICTURES], [FORMINFO], [SKINOBJECTS] and [SKINCONTROLS] have keys.
    static bool IsSkinIniComplete(TCustomIniFile* Ini);

    // ---- public fields (in the order the skinned parts know them)
    TRect SizeGripArea;
    String StatusBarName;
    TRect ButtonsRect, CaptionRect;
    int ButtonsOffset = 0;
    bool CapButtonsInLeft = false;
    bool AutoRenderingInActiveImage = false;
    TspInActiveEffect InActiveEffect = ieBrightness;
    int StartCursorIndex = 1;
    int CursorIndex = -1;
    bool BuildMode = false;
    TspDataSkinPopupWindow* PopupWindow;
    TspDataSkinLayerFrame* LayerFrame;
    TspDataSkinHintWindow* HintWindow;
    bool Empty = true;
    TBitmap *FPicture, *FInActivePicture, *FMask, *FRollUpPicture, *FRollUpMask;
    QList<TBitmap*> FActivePictures;  // owned
    String FPictureName, FInActivePictureName, FMaskName, FRollUpPictureName, FRollUpMaskName;
    TStringList* FActivePicturesNames;
    TStringList* FCursorsNames;
    QList<TspDataSkinObject*> ObjectList;  // owned
    QList<TspDataSkinArea*> AreaList;      // owned
    QList<TspDataSkinControl*> CtrlList;   // owned
    TPoint LTPoint, RTPoint, LBPoint, RBPoint;
    int BGPictureIndex = -1, MDIBGPictureIndex = -1;
    TRect MainMenuRect, IconRect;
    bool MainMenuPopupUp = false;
    TRect MaskRectArea;
    TPoint HitTestLTPoint, HitTestRTPoint, HitTestLBPoint, HitTestRBPoint;
    TRect ClRect;
    int BorderW = 0;
    int FormMinWidth = 0;
    bool MDITabsTransparent = false, MainMenuBarTransparent = false;
    bool TopStretch = false, LeftStretch = false, RightStretch = false, BottomStretch = false;
    bool StretchEffect = false;
    TspStretchType StretchType = spstFull;
    bool MDIBGStretchEffect = false;
    TspStretchType MDIBGStretchType = spstFull;
    TPoint RollUpLeftPoint, RollUpRightPoint;
    String SkinName, SkinAuthor, AuthorURL, AuthorEmail, SkinComments;
    bool ChangeSkinDataProcess = false;

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    bool quiet() const;
    // Reading into this (scratch) store; they raise on damage.
    bool readFolder(const String& FileName);
    void readImage(TspCompressedStoredSkin* AStoredSkin);
    void readIniContent(TCustomIniFile* Ini);
    // Swaps the skin content in with the three messages around it.
    void commit(TspSkinData& Scratch, bool FolderLoad);
    void takeContent(TspSkinData& S, bool FolderLoad);
    // The platform's cursor table (spSkinBroadcast.cpp).
    void registerCursors();

    bool FAnimationForAllWindows = false;
    bool FShowLayeredBorders = true;
    bool FSkinnableForm = true;
    bool FEnableSkinEffects = true;
    bool FShowButtonGlowFrames = true;
    bool FShowCaptionButtonGlowFrames = true;
    QPointer<TspCompressedStoredSkin> FCompressedStoredSkin;
    QPointer<TspResourceStrData> FResourceStrData;
    QPointer<TspCompressedSkinList> FSkinList;
    int FSkinIndex = 0;
    TspSkinColors* FSkinColors;
    QList<QImage> FCursorImages;
    QList<TPoint> FCursorHotSpots;
    // The steps of the animated cursors (empty for a cursor of one picture), by cursor number.
    QList<TSpCursorAnimation> FCursorAnimations;
};

// Skin-store messages sent to every window of the application (WParam the store, LParam 1000).
enum : UINT {
    WM_BEFORECHANGESKINDATA = WM_USER + 201,
    WM_CHANGESKINDATA = WM_USER + 202,
    WM_AFTERCHANGESKINDATA = WM_USER + 203,
    WM_CHANGERESSTRDATA = WM_USER + 250,
    WM_CHANGEFORMSKINNABLE = WM_USER + 270,
    WM_SHOWLAYEREDBORDERS = WM_USER + 403,
    WM_SKINCHANGING = WM_BEFORECHANGESKINDATA,
    WM_SKINCHANGED = WM_CHANGESKINDATA,
    WM_SKINCHANGEEND = WM_AFTERCHANGESKINDATA,
    WM_SKINRESSTRCHANGED = WM_CHANGERESSTRDATA,
    WM_SKINNABLEFORMCHANGED = WM_CHANGEFORMSKINNABLE,
    WM_LAYEREDBORDERSCHANGED = WM_SHOWLAYEREDBORDERS,
};
