/*
 * Holds the parsed form of a skin as plain record objects and moves it to and from INI text. A
 * type word and a name go into one of the two factory functions, which give back a record with its
 * initial values. Loading walks the record's field table: each row supplies an INI key, a kind
 * that selects the conversion and a function that finds the member, and AfterLoad then puts right
 * what depends on several fields. Saving runs the other way, with BeforeSave first. The popup,
 * layered-frame, hint and colour records skip the factories and use a fixed section each.
 */
#pragma once
// The skin's element records (controls, frame objects, areas, the popup, hint and layered-frame
// records, the ten colours) and the value codecs of the skin INI text. Each record class is
// described once by a table of its fields (member, INI key, value kind, default) that drives
// loading, saving, equality and the defaults; the rules the tables cannot say sit beside them
// (AfterLoad, BeforeSave). Headless: pure data over the platform's INI classes.
#include "platform/gui/core/Graphics.h"
#include "platform/rtl/IniFiles.h"
#include "platform/rtl/Strings.h"
#include <QList>
#include <vector>

enum TspStretchType { spstFull, spstHorz, spstVert };
enum TMorphKind { mkDefault, mkGradient, mkLeftGradient, mkRightGradient, mkLeftSlide, mkRightSlide, mkPush };
// Has a codec pair but no TspFieldKind, so a record table cannot describe such a value; it has to
// be read and written by calling GetIniInActiveEffect and PutIniInActiveEffect.
enum TspInActiveEffect { ieBrightness, ieDarkness, ieGrayScale, ieNoise, ieSplitBlur, ieInvert };
// This enum and the three below are the reverse case: each has a field kind but no codec function
// declared here, so a record's field table is what carries them through the INI text.
enum TFramesPlacement { fpHorizontal, fpVertical };
enum TRegulatorKind { rkRound, rkHorizontal, rkVertical };
enum TGaugeKind { gkHorizontal, gkVertical };
// cmDefault is the fifth value, 4, not the first. A table row for a command therefore has to state
// its default: a DefInt of 0 would turn an absent key into cmClose.
enum TStdCommand { cmClose, cmMaximize, cmMinimize, cmSysMenu, cmDefault, cmRollUp, cmMinimizeToTray };

// ---- Value codecs of the skin INI text
// Rectangles and points: fields split at ",", each keeps only its digits; a field without a digit
// raises EConvertError (the load fails).
TRect ParseSkinRect(const String& Text);
// Since a field keeps only its digits, a minus sign is lost with the spaces: "-5, 7" reads as 5
// and 7. Text such as "5," raises, because its second field has no digit.
TPoint ParseSkinPoint(const String& Text);
String FormatSkinRect(const TRect& R);
TRect GetIniRect(TCustomIniFile* Ini, const String& Section, const String& Key);
TPoint GetIniPoint(TCustomIniFile* Ini, const String& Section, const String& Key);
// Only the integer 1 is true ("1", "01", "0x1", "$1"); anything else, "2" and "true" included, false.
bool GetIniFlag(TCustomIniFile* Ini, const String& Section, const String& Key);
// The result is a set of styles, and 0 is the empty set, which is what the records' FontStyle
// members start with.
TFontStyles GetIniFontStyles(TCustomIniFile* Ini, const String& Section, const String& Key);
TAlignment GetIniAlignment(TCustomIniFile* Ini, const String& Section, const String& Key);
TspStretchType GetIniStretchType(TCustomIniFile* Ini, const String& Section, const String& Key);
TMorphKind GetIniMorphKind(TCustomIniFile* Ini, const String& Section, const String& Key);
TspInActiveEffect GetIniInActiveEffect(TCustomIniFile* Ini, const String& Section, const String& Key);
// Appends (never clears). Counts are cut to the number of keys the section has.
void GetIniList(TCustomIniFile* Ini, const String& Section, const String& Name, TStrings* List);
// Because entries are added to whatever List already holds, a caller that reads into the same list
// again has to empty it first, or it ends up with both sets of entries.
void GetIniLines(TCustomIniFile* Ini, const String& Section, const String& Name, TStrings* List);
void PutIniRect(TCustomIniFile* Ini, const String& Section, const String& Key, const TRect& R);
void PutIniPoint(TCustomIniFile* Ini, const String& Section, const String& Key, const TPoint& P);
// GetIniFlag takes only the integer 1 as true, so the text written for a set flag has to read back
// as 1; a word such as "true" would come back as false.
void PutIniFlag(TCustomIniFile* Ini, const String& Section, const String& Key, bool Value);
void PutIniFontStyles(TCustomIniFile* Ini, const String& Section, const String& Key, TFontStyles Value);
void PutIniAlignment(TCustomIniFile* Ini, const String& Section, const String& Key, TAlignment Value);
void PutIniStretchType(TCustomIniFile* Ini, const String& Section, const String& Key, TspStretchType Value);
void PutIniMorphKind(TCustomIniFile* Ini, const String& Section, const String& Key, TMorphKind Value);
void PutIniInActiveEffect(TCustomIniFile* Ini, const String& Section, const String& Key, TspInActiveEffect Value);
void PutIniList(TCustomIniFile* Ini, const String& Section, const String& Name, TStrings* List);
void PutIniLines(TCustomIniFile* Ini, const String& Section, const String& Name, TStrings* List);
// The number of keys of a section (what bounds every count read from it).
int SpSectionKeyCount(TCustomIniFile* Ini, const String& Section);

// Every number a record reads (a coordinate, an offset, an index, a count of frames) is kept
// within +-2^20: far beyond any picture a skin may hold, and small enough that the painters' sums
// of a few such values cannot overflow. Colours are read as they stand.
constexpr int kSpMaxSkinValue = 1 << 20;

// ---- Field tables
enum class TspFieldKind : unsigned char {
    // The kind is the only type information there is for the untyped address that Ref returns, so
    // it must match the member's real type. Integer and Color are not interchangeable either: an
    // Integer is held within +-1048576, while a colour such as 0xFF0000 (16711680) lies beyond
    // that and has to pass unchanged.
    Integer, Color, Text, Boolean, Rect, Point, FontStyles, Alignment, StretchType, MorphKind,
    FramesPlacement, RegulatorKind, GaugeKind, Command, Lines,
};

// Declared ahead because TspField's Ref takes a record pointer, while the record class itself
// returns a list of TspField.
class TspSkinFieldRecord;
// One row of a table. It holds no value and no record, only how to reach the member in whatever
// record is passed in, so a single table serves every instance of a class.
struct TspField {
    // A bare pointer that is not copied or freed, so the text must live as long as the table; a
    // string literal does.
    const char* Key;
    TspFieldKind Kind;
    int DefInt;          // integer, colour and the enumerations (their value)
    const char* DefStr;  // strings
    // Returns the address of the member inside the given record. It is a plain function pointer,
    // so a lambda used here cannot capture anything, and it must cast the base pointer down to the
    // class that declares the member. Calling it with a record of an unrelated class would give a
    // meaningless address, so rows are to be used only with records whose Fields() returned them.
    void* (*Ref)(TspSkinFieldRecord*);
};
using TspFieldList = std::vector<TspField>;

// What every record with a field table shares; the two record families and the single records
// derive from it.
class TspSkinFieldRecord {
public:
    // Virtual because the factories hand out base pointers and some derived records own a string
    // list that their destructors delete.
    virtual ~TspSkinFieldRecord() = default;
    // The class chain's fields, base first.
    virtual const TspFieldList& Fields() const = 0;
    // Rules a table cannot say, run after the fields are read and before they are written.
    virtual void AfterLoad() {}
    // Works on the record itself and not on a copy, which is why SpSaveFields takes a non-const
    // pointer: a save may change members in memory.
    virtual void BeforeSave() {}
};

// Every field from its key (or its default) of Section; then AfterLoad.
void SpLoadFields(TCustomIniFile* Ini, const String& Section, TspSkinFieldRecord* R);
// BeforeSave, then every field under its key.
void SpSaveFields(TCustomIniFile* Ini, const String& Section, TspSkinFieldRecord* R);
// The same class and equal fields (IDName is not a field).
bool SpSameFields(const TspSkinFieldRecord* A, const TspSkinFieldRecord* B);

// Goes first in the body of a record class that has its own table. It leaves the access public,
// names the class Self and declares two functions that still need definitions in a source file.
// ClassFields is static, so a table can be reached without a record, for example to begin a
// derived class's list; Fields is its virtual counterpart. A class without this macro inherits its
// parent's table.
#define SP_RECORD(Cls)                              \
public:                                             \
    using Self = Cls;                               \
    const TspFieldList& Fields() const override;    \
    static const TspFieldList& ClassFields();

// Declares members only. The class's table still needs a row for each of the four, or they are not
// loaded, saved or compared. The names are fixed, so it can be used once in a class; a second font
// has to be written out by hand under other names.
#define SP_FONT_QUAD                         \
    String FontName = QStringLiteral("Arial"); \
    TFontStyles FontStyle = 0;               \
    int FontHeight = 14;                     \
    TColor FontColor = 0;

// ---- Control records ([SKINCONTROLS])
class TspDataSkinControl : public TspSkinFieldRecord {
    // Base of the control family. Derived classes here do not override LoadFromFile or SaveToFile;
    // what differs between them is the table from Fields() and the two hooks.
    SP_RECORD(TspDataSkinControl)
    TspDataSkinControl() = default;
    // The name comes from the constructor because no table row fills it. Explicit, so that a
    // string is not silently turned into a record.
    explicit TspDataSkinControl(const String& AIDName) : IDName(AIDName) {}
    // Virtual, unlike the single records' versions, so a caller holding base pointers can load
    // each record without knowing its class.
    virtual void LoadFromFile(TCustomIniFile* IniFile);
    virtual void SaveToFile(TCustomIniFile* IniFile);
    // Left out of SpSameFields, so two records with different names count as equal when their
    // class and fields match.
    String IDName;
    // The picture, mask and cursor indexes start at -1, so an index that was never set cannot be
    // taken for entry 0.
    int PictureIndex = -1;
    int MaskPictureIndex = -1;
    TRect SkinRect;
    int CursorIndex = -1;
};

// Adds corner points, an inner rectangle and stretch settings; control classes that do without
// this set derive from TspDataSkinControl directly. The using line, repeated in the derived
// classes, inherits the constructor that takes a name. Member initialisers still run when an
// inherited constructor is used, so no class needs a constructor of its own just to set its
// starting values.
class TspDataSkinCustomControl : public TspDataSkinControl {
    SP_RECORD(TspDataSkinCustomControl)
    using TspDataSkinControl::TspDataSkinControl;
    TPoint LTPoint, RTPoint, LBPoint, RBPoint;
    TRect ClRect;
    bool StretchEffect = false;
    bool LeftStretch = false, TopStretch = false, RightStretch = false, BottomStretch = false;
    TspStretchType StretchType = spstFull;
};

// Base of the control records made of several frames. The regulator, gauge, animate and switch
// records derive from it.
class TspDataSkinFrameControl : public TspDataSkinControl {
    SP_RECORD(TspDataSkinFrameControl)
    using TspDataSkinControl::TspDataSkinControl;
    // None of the four derived classes overrides this hook, so a rule changed here changes for all
    // of them.
    void AfterLoad() override;
    // Starts at 1, so a new record counts as one single frame and a size divided by the count
    // stays whole.
    int FramesCount = 1;
    TFramesPlacement FramesPlacement = fpHorizontal;
};

// Carries one ruler and thumb pair per direction, so the same record serves a horizontal and a
// vertical slider.
class TspDataSkinSlider : public TspDataSkinControl {
    SP_RECORD(TspDataSkinSlider)
    using TspDataSkinControl::TspDataSkinControl;
    TRect HRulerRect, HThumbRect, VRulerRect, VThumbRect;
    int EdgeSize = 0;
    TColor BGColor = 0, PointsColor = 0;
};

class TspDataSkinBevel : public TspDataSkinControl {
    SP_RECORD(TspDataSkinBevel)
    using TspDataSkinControl::TspDataSkinControl;
    TColor LightColor = 0, DarkColor = 0;
};

class TspDataSkinPanelControl : public TspDataSkinCustomControl {
    SP_RECORD(TspDataSkinPanelControl)
    using TspDataSkinCustomControl::TspDataSkinCustomControl;
    TRect CaptionRect;
    TAlignment Alignment = taCenter;
    SP_FONT_QUAD
    int BGPictureIndex = -1;
    TRect CheckImageRect, UnCheckImageRect, MarkFrameRect, FrameRect;
    int FrameLeftOffset = 0, FrameRightOffset = 0;
    TRect FrameTextRect, GripperRect;
    bool GripperTransparent = false;
    TColor GripperTransparentColor = 0;
};

// Describes five buttons: close, roll and restore for the horizontal form, and roll and restore
// for the vertical form. Each has a plain, an Active and a Down rectangle, fifteen in all, so a
// new button state means five more members and five more table rows.
class TspDataSkinExPanelControl : public TspDataSkinCustomControl {
    SP_RECORD(TspDataSkinExPanelControl)
    using TspDataSkinCustomControl::TspDataSkinCustomControl;
    TRect RollHSkinRect, RollVSkinRect;
    int RollLeftOffset = 0, RollRightOffset = 0, RollTopOffset = 0, RollBottomOffset = 0;
    TRect RollVCaptionRect, RollHCaptionRect;
    TRect CloseButtonRect, CloseButtonActiveRect, CloseButtonDownRect;
    TRect HRollButtonRect, HRollButtonActiveRect, HRollButtonDownRect;
    TRect HRestoreButtonRect, HRestoreButtonActiveRect, HRestoreButtonDownRect;
    TRect VRollButtonRect, VRollButtonActiveRect, VRollButtonDownRect;
    TRect VRestoreButtonRect, VRestoreButtonActiveRect, VRestoreButtonDownRect;
    TRect CaptionRect;
    SP_FONT_QUAD
    bool ButtonsTransparent = false;
    TColor ButtonsTransparentColor = 0;
};

// Adds the looks of a button in its different states, an optional frame animation and an optional
// glow layer. The menu button record derives from it and gets all of these.
class TspDataSkinButtonControl : public TspDataSkinCustomControl {
    SP_RECORD(TspDataSkinButtonControl)
    using TspDataSkinCustomControl::TspDataSkinCustomControl;
    SP_FONT_QUAD
    TColor ActiveFontColor = 0, DownFontColor = 0, DisabledFontColor = 0;
    bool Morphing = false;
    TMorphKind MorphKind = mkDefault;
    TRect ActiveSkinRect, DownSkinRect, DisabledSkinRect, FocusedSkinRect, AnimateSkinRect;
    // With 0 frames there is nothing to animate, so the interval of 25 below has no effect until a
    // frame count is set.
    int FrameCount = 0;
    int AnimateInterval = 25;
    bool ShowFocus = false;
    TRect MenuMarkerFlatRect, MenuMarkerRect, MenuMarkerActiveRect, MenuMarkerDownRect;
    TColor MenuMarkerTransparentColor = 0;
    // The glow layer has picture indexes of its own, apart from PictureIndex and MaskPictureIndex
    // in the base, and -1 means that none was set.
    int GlowLayerPictureIndex = -1, GlowLayerMaskPictureIndex = -1;
    int GlowLayerOffsetLeft = 0, GlowLayerOffsetRight = 0, GlowLayerOffsetTop = 0, GlowLayerOffsetBottom = 0;
    int GlowLayerShowOffsetX = 0, GlowLayerShowOffsetY = 0;
    // 255 is the opaque end of an eight-bit alpha value, so a new record does not fade its glow
    // layer.
    int GlowLayerAlphaBlendValue = 255;
};

// Is also a TspDataSkinButtonControl, so a test for the button class succeeds on it. Code that
// tells the two apart has to ask for this class first.
class TspDataSkinMenuButtonControl : public TspDataSkinButtonControl {
    SP_RECORD(TspDataSkinMenuButtonControl)
    using TspDataSkinButtonControl::TspDataSkinButtonControl;
    TRect TrackButtonRect;
};

// The check images exist for checked and unchecked in three states (plain, Active and UnEnabled),
// six rectangles. The grayed image has only the plain and Active ones, so there is no separate
// rectangle for a grayed box that is disabled.
class TspDataSkinCheckRadioControl : public TspDataSkinCustomControl {
    SP_RECORD(TspDataSkinCheckRadioControl)
    using TspDataSkinCustomControl::TspDataSkinCustomControl;
    SP_FONT_QUAD
    TColor ActiveFontColor = 0, UnEnabledFontColor = 0;
    bool Morphing = false;
    TMorphKind MorphKind = mkDefault;
    TRect ActiveSkinRect, CheckImageArea, TextArea, CheckImageRect, UnCheckImageRect;
    TRect ActiveCheckImageRect, ActiveUnCheckImageRect, UnEnabledCheckImageRect, UnEnabledUnCheckImageRect;
    TRect GrayedCheckImageRect, ActiveGrayedCheckImageRect;
    TColor FrameFontColor = 0;
};

// Holds two independent animations, one from AnimationSkinRect and one from
// ProgressAnimationSkinRect, each with its own frame count and timer interval. Counts and
// intervals start at 0, unlike the button's interval of 25.
class TspDataSkinGaugeControl : public TspDataSkinCustomControl {
    SP_RECORD(TspDataSkinGaugeControl)
    using TspDataSkinCustomControl::TspDataSkinCustomControl;
    TRect ProgressArea, ProgressRect;
    bool ProgressTransparent = false;
    TColor ProgressTransparentColor = 0;
    bool ProgressStretch = false, Vertical = false;
    int BeginOffset = 0, EndOffset = 0;
    SP_FONT_QUAD
    TRect AnimationSkinRect;
    int AnimationCountFrames = 0, AnimationTimerInterval = 0;
    TRect ProgressAnimationSkinRect;
    int ProgressAnimationCountFrames = 0, ProgressAnimationTimerInterval = 0;
    int AnimationBeginOffset = 0, AnimationEndOffset = 0;
};

class TspDataSkinSplitterControl : public TspDataSkinCustomControl {
    SP_RECORD(TspDataSkinSplitterControl)
    using TspDataSkinCustomControl::TspDataSkinCustomControl;
    TRect GripperRect;
    bool GripperTransparent = false;
    TColor GripperTransparentColor = 0;
};

// Belongs to the control family and is unrelated to TspDataSkinTrackBar further down, which is a
// frame object. The two share only TspSkinFieldRecord, so neither can be cast to the other.
class TspDataSkinTrackBarControl : public TspDataSkinCustomControl {
    SP_RECORD(TspDataSkinTrackBarControl)
    using TspDataSkinCustomControl::TspDataSkinCustomControl;
    TRect ActiveSkinRect, TrackArea, ButtonRect, ActiveButtonRect;
    bool Vertical = false, ButtonTransparent = false;
    TColor ButtonTransparentColor = 0;
};

class TspDataSkinLabelControl : public TspDataSkinCustomControl {
    SP_RECORD(TspDataSkinLabelControl)
    using TspDataSkinCustomControl::TspDataSkinCustomControl;
    SP_FONT_QUAD
};

// Derives from the plain control, so it has no corner points or stretch settings. ActiveFontColor
// starts at 16711680, which is 0xFF0000; in TColor's blue-green-red order that is pure blue, not
// red.
class TspDataSkinStdLabelControl : public TspDataSkinControl {
    SP_RECORD(TspDataSkinStdLabelControl)
    using TspDataSkinControl::TspDataSkinControl;
    SP_FONT_QUAD
    TColor ActiveFontColor = 16711680;
};

class TspDataSkinBitLabelControl : public TspDataSkinCustomControl {
    SP_RECORD(TspDataSkinBitLabelControl)
    using TspDataSkinCustomControl::TspDataSkinCustomControl;
    // Runs also when the record is deleted through a base pointer, because the root destructor is
    // virtual. Nothing may keep a pointer to Symbols beyond the life of its record.
    ~TspDataSkinBitLabelControl() override { delete Symbols; }
    TRect SkinTextRect;
    int SymbolWidth = 0, SymbolHeight = 0;
    TStringList* Symbols = new TStringList;  // owned
};

class TspDataSkinFrameRegulator : public TspDataSkinFrameControl {
    SP_RECORD(TspDataSkinFrameRegulator)
    using TspDataSkinFrameControl::TspDataSkinFrameControl;
    TRegulatorKind Kind = rkRound;
};

// Adds no fields, so Fields() returns the frame control's table. The separate type still matters:
// it gives the record its own class for the type words, and SpSameFields does not treat it as
// equal to another frame record. The next two classes work the same way.
class TspDataSkinFrameGauge : public TspDataSkinFrameControl {
public:
    using TspDataSkinFrameControl::TspDataSkinFrameControl;
};
class TspDataSkinAnimateControl : public TspDataSkinFrameControl {
public:
    using TspDataSkinFrameControl::TspDataSkinFrameControl;
};
class TspDataSkinSwitchControl : public TspDataSkinFrameControl {
public:
    using TspDataSkinFrameControl::TspDataSkinFrameControl;
};

class TspDataSkinUpDownControl : public TspDataSkinCustomControl {
    SP_RECORD(TspDataSkinUpDownControl)
    using TspDataSkinCustomControl::TspDataSkinCustomControl;
    // The corner points and ClRect are zero after reading and are written as zero.
    void AfterLoad() override;
    // Since this is the same clearing step as after loading, a save zeroes the corner points and
    // ClRect in the live record too, not just in the file. Values that code has put there are gone
    // after SaveToFile.
    void BeforeSave() override { AfterLoad(); }
    TRect UpButtonRect, ActiveUpButtonRect, DownUpButtonRect, DownButtonRect, ActiveDownButtonRect, DownDownButtonRect;
};

// Derives from the plain control, with separate rectangles, offsets and stretch flags for fixed
// cells and ordinary cells.
class TspDataSkinGridControl : public TspDataSkinControl {
    SP_RECORD(TspDataSkinGridControl)
    using TspDataSkinControl::TspDataSkinControl;
    TRect FixedCellRect, SelectCellRect, FocusCellRect;
    int FixedCellLeftOffset = 0, FixedCellRightOffset = 0;
    TRect FixedCellTextRect;
    int CellLeftOffset = 0, CellRightOffset = 0;
    TRect CellTextRect;
    TColor LinesColor = 0, BGColor = 0;
    int BGPictureIndex = -1;
    SP_FONT_QUAD
    TColor SelectFontColor = 0, FocusFontColor = 0;
    // The second font is spelt out because SP_FONT_QUAD has already used the plain member names in
    // this class.
    String FixedFontName = QStringLiteral("Arial");
    TFontStyles FixedFontStyle = 0;
    int FixedFontHeight = 14;
    TColor FixedFontColor = 0;
    bool FixedCellStretchEffect = false, CellStretchEffect = false, ShowFocus = false;
};

// Has corner points, ClRect and stretch settings under the same names as TspDataSkinCustomControl
// but does not derive from it. Code that reaches those members through a TspDataSkinCustomControl
// pointer therefore does not cover tabs.
class TspDataSkinTabControl : public TspDataSkinControl {
    SP_RECORD(TspDataSkinTabControl)
    using TspDataSkinControl::TspDataSkinControl;
    TRect TabRect, ActiveTabRect, FocusTabRect, MouseInTabRect, ClRect, TabsBGRect;
    TPoint LTPoint, RTPoint, LBPoint, RBPoint;
    int TabLeftOffset = 0, TabRightOffset = 0;
    SP_FONT_QUAD
    TColor ActiveFontColor = 0, FocusFontColor = 0, MouseInFontColor = 0;
    String UpDown;
    int BGPictureIndex = -1;
    bool TabStretchEffect = false, LeftStretch = false, TopStretch = false, RightStretch = false, BottomStretch = false;
    bool ShowFocus = false;
    int FocusOffsetX = 0, FocusOffsetY = 0;
    bool StretchEffect = false;
    TspStretchType StretchType = spstFull;
    TRect CloseButtonRect, CloseButtonActiveRect, CloseButtonDownRect;
    bool ButtonTransparent = false;
    TColor ButtonTransparentColor = 0;
};

class TspDataSkinMainMenuBar : public TspDataSkinControl {
    SP_RECORD(TspDataSkinMainMenuBar)
    using TspDataSkinControl::TspDataSkinControl;
    TRect ItemsRect;
    String MenuBarItem, CloseButton, MaxButton, MinButton, SysMenuButton;
    int TrackMarkColor = 0, TrackMarkActiveColor = 0;
    bool StretchEffect = false, ItemTransparent = false;
};

class TspDataSkinControlBar : public TspDataSkinCustomControl {
    SP_RECORD(TspDataSkinControlBar)
    using TspDataSkinCustomControl::TspDataSkinCustomControl;
    TRect ItemRect;
    int BGPictureIndex = -1;
    TRect HGripRect, VGripRect;
    int GripOffset1 = 0, GripOffset2 = 0;
    bool ItemStretchEffect = false;
    // The item offsets start at 3, while the grip offsets above start at 0.
    int ItemOffset1 = 3, ItemOffset2 = 3;
    bool ItemTransparent = false;
    TColor ItemTransparentColor = 0;
    bool GripTransparent = false;
    TColor GripTransparentColor = 0;
};

class TspDataSkinEditControl : public TspDataSkinCustomControl {
    SP_RECORD(TspDataSkinEditControl)
    using TspDataSkinCustomControl::TspDataSkinCustomControl;
    TRect ActiveSkinRect;
    SP_FONT_QUAD
    TColor DisabledFontColor = 0, ActiveFontColor = 0;
    TRect ButtonRect, ActiveButtonRect, DownButtonRect, UnEnabledButtonRect;
};

// Is also an edit record and takes over its whole set of fields, so a change to the edit class or
// its table reaches the memo as well.
class TspDataSkinMemoControl : public TspDataSkinEditControl {
    SP_RECORD(TspDataSkinMemoControl)
    using TspDataSkinEditControl::TspDataSkinEditControl;
    TColor BGColor = 0, ActiveBGColor = 0;
};

class TspDataSkinListBox : public TspDataSkinCustomControl {
    SP_RECORD(TspDataSkinListBox)
    using TspDataSkinCustomControl::TspDataSkinCustomControl;
    TRect SItemRect, ActiveItemRect, FocusItemRect;
    int ItemLeftOffset = 0, ItemRightOffset = 0;
    TRect ItemTextRect;
    SP_FONT_QUAD
    TColor ActiveFontColor = 0, FocusFontColor = 0;
    TRect CaptionRect;
    // A second font under its own names, for the caption; the four members from SP_FONT_QUAD above
    // stay separate from it.
    String CaptionFontName = QStringLiteral("Arial");
    TFontStyles CaptionFontStyle = 0;
    int CaptionFontHeight = 14;
    TColor CaptionFontColor = 0;
    TRect UpButtonRect, ActiveUpButtonRect, DownUpButtonRect, DownButtonRect, ActiveDownButtonRect, DownDownButtonRect;
    TRect CheckButtonRect, ActiveCheckButtonRect, DownCheckButtonRect;
    // Scroll bars are referred to by name and not by pointer, so this record owns nothing of them
    // and can be loaded before they exist. The third default really is spelt with a double h;
    // changing it changes the name that is looked for.
    String HScrollBarName = QStringLiteral("hscrollbar");
    String VScrollBarName = QStringLiteral("vscrollbar");
    String BothScrollBarName = QStringLiteral("bothhscrollbar");
    bool ShowFocus = false;
    TRect DisabledButtonsRect, ButtonsArea;
};

// Derives from the list box, so it also carries the scroll bar names and the caption font, and a
// test for TspDataSkinListBox succeeds on it.
class TspDataSkinCheckListBox : public TspDataSkinListBox {
    SP_RECORD(TspDataSkinCheckListBox)
    using TspDataSkinListBox::TspDataSkinListBox;
    TRect UnCheckImageRect, CheckImageRect, ItemCheckRect;
};

class TspDataSkinComboBox : public TspDataSkinCustomControl {
    SP_RECORD(TspDataSkinComboBox)
    using TspDataSkinCustomControl::TspDataSkinCustomControl;
    TRect SItemRect, ActiveItemRect, FocusItemRect;
    int ItemLeftOffset = 0, ItemRightOffset = 0;
    TRect ItemTextRect;
    SP_FONT_QUAD
    TColor FocusFontColor = 0, ActiveFontColor = 0;
    TRect ButtonRect, ActiveButtonRect, DownButtonRect, UnEnabledButtonRect;
    bool ItemStretchEffect = false, FocusItemStretchEffect = false;
    TRect ActiveSkinRect;
    bool ShowFocus = false;
    // Starts empty, unlike the scroll bar names of the list box, which have built-in values.
    String ListBoxName;
};

class TspDataSkinScrollBarControl : public TspDataSkinCustomControl {
    SP_RECORD(TspDataSkinScrollBarControl)
    using TspDataSkinCustomControl::TspDataSkinCustomControl;
    TRect TrackArea, UpButtonRect, ActiveUpButtonRect, DownUpButtonRect, DownButtonRect, ActiveDownButtonRect;
    TRect DownDownButtonRect, ThumbRect, ActiveThumbRect, DownThumbRect;
    int ThumbOffset1 = 0, ThumbOffset2 = 0;
    TRect GlyphRect, ActiveGlyphRect, DownGlyphRect;
    bool GlyphTransparent = false;
    TColor GlyphTransparentColor = 0;
    bool ThumbTransparent = false;
    TColor ThumbTransparentColor = 0;
    bool ThumbStretchEffect = false;
    int ThumbMinSize = 0, ThumbMinPageSize = 0;
};

class TspDataSkinSpinEditControl : public TspDataSkinCustomControl {
    SP_RECORD(TspDataSkinSpinEditControl)
    using TspDataSkinCustomControl::TspDataSkinCustomControl;
    TRect ActiveSkinRect;
    SP_FONT_QUAD
    TColor ActiveFontColor = 0, DisabledFontColor = 0;
    TRect UpButtonRect, ActiveUpButtonRect, DownUpButtonRect, DownButtonRect, ActiveDownButtonRect, DownDownButtonRect;
};

class TspDataSkinScrollBoxControl : public TspDataSkinCustomControl {
    SP_RECORD(TspDataSkinScrollBoxControl)
    using TspDataSkinCustomControl::TspDataSkinCustomControl;
    int BGPictureIndex = -1;
};

// Tree view, list view and rich edit share one shape.
class TspDataSkinTreeView : public TspDataSkinControl {
    SP_RECORD(TspDataSkinTreeView)
    using TspDataSkinControl::TspDataSkinControl;
    SP_FONT_QUAD
    TColor BGColor = 0;
};
// A class of its own, although its members equal those of the tree view and the rich edit. None of
// the three derives from another, so a class test tells them apart in whatever order they are
// tried, and SpSameFields never finds a tree view equal to a list view.
class TspDataSkinListView : public TspDataSkinControl {
    SP_RECORD(TspDataSkinListView)
    using TspDataSkinControl::TspDataSkinControl;
    SP_FONT_QUAD
    TColor BGColor = 0;
};
class TspDataSkinRichEdit : public TspDataSkinControl {
    SP_RECORD(TspDataSkinRichEdit)
    using TspDataSkinControl::TspDataSkinControl;
    SP_FONT_QUAD
    TColor BGColor = 0;
};

// ---- Frame-object records ([SKINOBJECTS])
class TspDataSkinObject : public TspSkinFieldRecord {
    // Base of the frame-object family. It parallels TspDataSkinControl but shares no members with
    // it, so names such as SkinRect and CursorIndex are declared, and need table rows, in both.
    SP_RECORD(TspDataSkinObject)
    TspDataSkinObject() = default;
    // As in the control family, the name is given here and is not one of the fields.
    explicit TspDataSkinObject(const String& AIDName) : IDName(AIDName) {}
    virtual void LoadFromFile(TCustomIniFile* IniFile);
    virtual void SaveToFile(TCustomIniFile* IniFile);
    String IDName;
    String Hint;
    bool SkinRectInAPicture = false;
    TRect SkinRect, ActiveSkinRect, InActiveSkinRect;
    bool Morphing = false;
    TMorphKind MorphKind = mkDefault;
    // The three indexes start at -1 for the same reason as in the control records: 0 would already
    // mean the first entry.
    int ActivePictureIndex = -1, ActiveMaskPictureIndex = -1, CursorIndex = -1;
    bool RollUp = false;
    int GlowLayerPictureIndex = -1, GlowLayerMaskPictureIndex = -1;
    int GlowLayerOffsetX = 0, GlowLayerOffsetY = 0;
    int GlowLayerAlphaBlendValue = 255;
};

class TspDataSkinMenuItem : public TspDataSkinObject {
    SP_RECORD(TspDataSkinMenuItem)
    using TspDataSkinObject::TspDataSkinObject;
    // Empty active check, radio and arrow rectangles take the plain ones.
    void AfterLoad() override;
    TRect DividerRect;
    int DividerLO = 0, DividerRO = 0, ItemLO = 0, ItemRO = 0;
    String FontName = QStringLiteral("Arial");
    int FontHeight = 14;
    TFontStyles FontStyle = 0;
    TColor UnEnabledFontColor = 0, FontColor = 0, ActiveFontColor = 0;
    TRect TextRct;
    bool StretchEffect = false, DividerStretchEffect = false, InActiveStretchEffect = false;
    TRect AnimateSkinRect;
    int FrameCount = 0, AnimateInterval = 25;
    bool InActiveAnimation = false;
    TRect ImageRct;
    bool UseImageColor = false;
    TColor ImageColor = 0, ActiveImageColor = 0;
    bool InActiveTransparent = false;
    // Once loaded, an Active rectangle is empty only if its plain one is too, so a painter can use
    // it without falling back itself. With a plain check rectangle of 0,0,10,10 and no active one,
    // the active one also becomes 0,0,10,10, and a later save writes it out under its own key.
    TRect CheckImageRect, ActiveCheckImageRect, RadioImageRect, ActiveRadioImageRect, ArrowImageRect, ActiveArrowImageRect;
};

class TspDataSkinMainMenuItem : public TspDataSkinObject {
    SP_RECORD(TspDataSkinMainMenuItem)
    using TspDataSkinObject::TspDataSkinObject;
    TRect DownRect;
    String FontName = QStringLiteral("Arial");
    int FontHeight = 14;
    TFontStyles FontStyle = 0;
    TColor FontColor = 0, ActiveFontColor = 0, DownFontColor = 0, UnEnabledFontColor = 0;
    TRect TextRct;
    int ItemLO = 0, ItemRO = 0;
    bool StretchEffect = false;
    TRect AnimateSkinRect;
    int FrameCount = 0, AnimateInterval = 25;
    bool InActiveAnimation = false;
};

// Differs from the main menu item only in its type and uses the same table. Since it is also a
// TspDataSkinMainMenuItem, class tests have to try this one first.
class TspDataSkinMainMenuBarItem : public TspDataSkinMainMenuItem {
public:
    using TspDataSkinMainMenuItem::TspDataSkinMainMenuItem;
};

class TspDataSkinButton : public TspDataSkinObject {
    SP_RECORD(TspDataSkinButton)
    using TspDataSkinObject::TspDataSkinObject;
    int GroupIndex = -1;
    TRect DownRect, DisableSkinRect;
};

// Extends the button with a command and a second set of rectangles and a hint for the restore
// state.
class TspDataSkinStdButton : public TspDataSkinButton {
    SP_RECORD(TspDataSkinStdButton)
    using TspDataSkinButton::TspDataSkinButton;
    // Also runs for TspDataSkinMainMenuBarButton, which does not override it.
    void AfterLoad() override;
    TStdCommand Command = cmDefault;
    TRect RestoreRect, RestoreActiveRect, RestoreDownRect, RestoreInActiveRect;
    String RestoreHint;
};

class TspDataSkinMainMenuBarButton : public TspDataSkinStdButton {
public:
    using TspDataSkinStdButton::TspDataSkinStdButton;
};

// Gathers the caption's optional effects: shadow, light, glow and reflection. Each is switched by
// its own flags, which start as false, so a new caption is drawn plain. Colours come in pairs, one
// for the inactive caption and one for the active one.
class TspDataSkinCaption : public TspDataSkinObject {
    SP_RECORD(TspDataSkinCaption)
    using TspDataSkinObject::TspDataSkinObject;
    String FontName = QStringLiteral("Arial");
    int FontHeight = 14;
    TFontStyles FontStyle = 0;
    TColor FontColor = 0, ActiveFontColor = 0, ShadowColor = 0, ActiveShadowColor = 0;
    bool Shadow = false;
    TAlignment Alignment = taCenter;
    TRect TextRct;
    bool DefaultCaption = false;
    TRect FrameRect, ActiveFrameRect;
    int FrameLeftOffset = 0, FrameRightOffset = 0;
    TRect FrameTextRect;
    bool Light = false;
    TColor LightColor = 0, ActiveLightColor = 0;
    bool StretchEffect = false;
    TRect AnimateSkinRect;
    int FrameCount = 0, AnimateInterval = 25;
    bool InActiveAnimation = false, FullFrame = false, VistaGlowEffect = false, VistaGlowInActiveEffect = false;
    bool GlowEffect = false, GlowInActiveEffect = false;
    int GlowSize = 3;
    TColor GlowColor = 0, GlowActiveColor = 0;
    int GlowOffset = 0;
    bool ReflectionEffect = false;
    TColor ReflectionColor = 0, ReflectionActiveColor = 0;
    int ReflectionOffset = 0;
};

class TspDataSkinTrackBar : public TspDataSkinObject {
    SP_RECORD(TspDataSkinTrackBar)
    using TspDataSkinObject::TspDataSkinObject;
    // Switches morphing off whatever the skin says, since the inherited table has already read the
    // key by then. It replaces an empty hook; if TspDataSkinObject gains an AfterLoad of its own,
    // this override has to call it. Saving has no such step, so a value set in code is written but
    // dropped at the next load.
    void AfterLoad() override { Morphing = false; }
    TRect ButtonRect, ActiveButtonRect;
    TPoint BeginPoint, EndPoint;
    // Both start at 0, an empty range, so code that scales a position by MaxValue minus MinValue
    // has to allow for a difference of zero.
    int MinValue = 0, MaxValue = 0;
    bool MouseDownChangeValue = false, ButtonTransparent = false;
    TColor ButtonTransparentColor = 0;
};

class TspDataSkinGauge : public TspDataSkinObject {
    SP_RECORD(TspDataSkinGauge)
    using TspDataSkinObject::TspDataSkinObject;
    int MinValue = 0, MaxValue = 0;
    TGaugeKind Kind = gkHorizontal;
};

class TspDataSkinFrameGaugeObject : public TspDataSkinObject {
    SP_RECORD(TspDataSkinFrameGaugeObject)
    using TspDataSkinObject::TspDataSkinObject;
    // The count is named CountFrames and starts at 0, whereas the frame controls use FramesCount
    // and start at 1. Code shared between the families must not assume at least one frame here.
    int MinValue = 0, MaxValue = 0, CountFrames = 0;
    TFramesPlacement FramesPlacement = fpHorizontal;
};

class TspDataSkinFrameRegulatorObject : public TspDataSkinObject {
    SP_RECORD(TspDataSkinFrameRegulatorObject)
    using TspDataSkinObject::TspDataSkinObject;
    int MinValue = 0, MaxValue = 0, CountFrames = 0;
    TFramesPlacement FramesPlacement = fpHorizontal;
    TRegulatorKind Kind = rkRound;
};

class TspDataSkinLabel : public TspDataSkinObject {
    SP_RECORD(TspDataSkinLabel)
    using TspDataSkinObject::TspDataSkinObject;
    String FontName = QStringLiteral("Arial");
    int FontHeight = 14;
    TFontStyles FontStyle = 0;
    TColor FontColor = 0, ActiveFontColor = 0;
    TAlignment Alignment = taCenter;
    String TextValue;
};

class TspDataSkinBitLabel : public TspDataSkinObject {
    SP_RECORD(TspDataSkinBitLabel)
    using TspDataSkinObject::TspDataSkinObject;
    // Frees the list created with the record, also on deletion through a base pointer, as in the
    // control family's bitmap label.
    ~TspDataSkinBitLabel() override { delete Symbols; }
    // Same rule as for the track bar: the inherited morphing key is read and then overridden.
    void AfterLoad() override { Morphing = false; }
    TStringList* Symbols = new TStringList;  // owned
    String TextValue;
    int SymbolWidth = 0, SymbolHeight = 0;
    // The colour below starts as 0xFF00FF, full red and full blue without green, which is magenta
    // in either byte order.
    bool Transparent = false;
    TColor TransparentColor = 0xFF00FF;
};

// Has no fields beyond those of TspDataSkinObject and uses its table; only the class itself sets
// it apart.
class TspDataSkinSwitch : public TspDataSkinObject {
public:
    using TspDataSkinObject::TspDataSkinObject;
};

class TspDataSkinAnimate : public TspDataSkinObject {
    SP_RECORD(TspDataSkinAnimate)
    using TspDataSkinObject::TspDataSkinObject;
    void AfterLoad() override;
    // Starts at 1, so a new record is a still picture of one frame, unlike the gauge and regulator
    // objects, which start at 0.
    int CountFrames = 1;
    bool Cycle = false, ButtonStyle = false;
    int TimerInterval = 50;
    // Starts at cmDefault, as in the standard button, so a new animation is not tied to closing or
    // resizing the window.
    TStdCommand Command = cmDefault;
    TRect DownSkinRect, RestoreRect, RestoreActiveRect, RestoreDownRect, RestoreInActiveRect;
    String RestoreHint;
};

// Reads and writes only "rollup", "skinrect" and "cursorindex".
class TspDataUserObject : public TspDataSkinObject {
    // This table stands in place of the base's rows and does not follow them. Other inherited
    // members, such as Hint or Morphing, therefore keep their initial values on loading and are
    // ignored by SpSameFields.
    SP_RECORD(TspDataUserObject)
    using TspDataSkinObject::TspDataSkinObject;
};

// ---- Areas, single records, colours
class TspDataSkinArea {
public:
    // Not a field record: it has no table, so SpLoadFields, SpSaveFields and SpSameFields do not
    // apply to it. Its name and rectangle must be known when it is created, as there is no default
    // constructor.
    TspDataSkinArea(const String& AIDName, const TRect& ARect) : IDName(AIDName), AreaRect(ARect) {}
    String IDName;
    TRect AreaRect;
};

// One of the single records: the section name is fixed in the code, so there is no IDName, and two
// of them saved to one INI file would write to the same keys.
class TspDataSkinPopupWindow : public TspSkinFieldRecord {
    SP_RECORD(TspDataSkinPopupWindow)
    void LoadFromFile(TCustomIniFile* IniFile) { SpLoadFields(IniFile, QStringLiteral("POPUPWINDOW"), this); }
    void SaveToFile(TCustomIniFile* IniFile) { SpSaveFields(IniFile, QStringLiteral("POPUPWINDOW"), this); }
    int WindowPictureIndex = -1, MaskPictureIndex = -1;
    TPoint LTPoint, RTPoint, LBPoint, RBPoint;
    TRect ItemsRect;
    int ScrollMarkerColor = 0, ScrollMarkerActiveColor = 0;
    int CursorIndex = -1;
    bool TopStretch = false, LeftStretch = false, RightStretch = false, BottomStretch = false, StretchEffect = false;
    TspStretchType StretchType = spstFull;
};

class TspDataSkinLayerFrame : public TspSkinFieldRecord {
    SP_RECORD(TspDataSkinLayerFrame)
    void LoadFromFile(TCustomIniFile* IniFile) { SpLoadFields(IniFile, QStringLiteral("LAYERFRAME"), this); }
    void SaveToFile(TCustomIniFile* IniFile) { SpSaveFields(IniFile, QStringLiteral("LAYERFRAME"), this); }
    // Separate picture and mask indexes for the active and the inactive window, all starting at
    // -1.
    int PictureIndex = -1, MaskPictureIndex = -1, InActivePictureIndex = -1, InActiveMaskPictureIndex = -1;
    TPoint LTPoint, RTPoint, LBPoint, RBPoint;
    TRect ClRect;
    // Both values start at 255, opaque, so a new record makes neither the active nor the inactive
    // frame translucent.
    int AlphaBlendValue = 255, InActiveAlphaBlendValue = 255;
    TRect BorderRect;
    bool HitTestEnable = false;
};

class TspDataSkinHintWindow : public TspSkinFieldRecord {
    SP_RECORD(TspDataSkinHintWindow)
    void LoadFromFile(TCustomIniFile* IniFile) { SpLoadFields(IniFile, QStringLiteral("HINTWINDOW"), this); }
    void SaveToFile(TCustomIniFile* IniFile) { SpSaveFields(IniFile, QStringLiteral("HINTWINDOW"), this); }
    int WindowPictureIndex = -1, MaskPictureIndex = -1;
    TPoint LTPoint, RTPoint, LBPoint, RBPoint;
    TRect ClRect;
    String FontName = QStringLiteral("Arial");
    TFontStyles FontStyle = 0;
    // The initialiser serves a record that was never loaded, while loading takes its default from
    // the table. Here the two differ, so a new hint record and one loaded from an empty section do
    // not compare equal.
    int FontHeight = 12;  // 14 when read from a skin without the key
    TColor FontColor = 0;
    bool TopStretch = false, LeftStretch = false, RightStretch = false, BottomStretch = false, StretchEffect = false;
    TspStretchType StretchType = spstFull;
};

// Ten zeros when created and after a skin without [SKINCOLORS]; the defaults come only from
// SetColorsToDefault (the store's ClearObjects).
class TspSkinColors : public TspSkinFieldRecord {
    SP_RECORD(TspSkinColors)
    void SetColorsToDefault();
    // Reading sets every colour, the absent ones to 0, so calling SetColorsToDefault before a load
    // does not fill the gaps of a skin that lacks the section.
    void LoadFromFile(TCustomIniFile* IniFile) { SpLoadFields(IniFile, QStringLiteral("SKINCOLORS"), this); }
    void SaveToFile(TCustomIniFile* IniFile) { SpSaveFields(IniFile, QStringLiteral("SKINCOLORS"), this); }
    TColor cBtnFace() const { return FcBtnFace; }
    // A plain store, like the other setters: nothing is repainted or told of the change, so the
    // caller has to see to that.
    void SetcBtnFace(TColor v) { FcBtnFace = v; }
    TColor cBtnText() const { return FcBtnText; }
    void SetcBtnText(TColor v) { FcBtnText = v; }
    TColor cWindow() const { return FcWindow; }
    void SetcWindow(TColor v) { FcWindow = v; }
    TColor cWindowText() const { return FcWindowText; }
    void SetcWindowText(TColor v) { FcWindowText = v; }
    TColor cHighLight() const { return FcHighLight; }
    void SetcHighLight(TColor v) { FcHighLight = v; }
    TColor cHighLightText() const { return FcHighLightText; }
    void SetcHighLightText(TColor v) { FcHighLightText = v; }
    TColor cBtnHighLight() const { return FcBtnHighLight; }
    void SetcBtnHighLight(TColor v) { FcBtnHighLight = v; }
    TColor cBtnShadow() const { return FcBtnShadow; }
    void SetcBtnShadow(TColor v) { FcBtnShadow = v; }
    TColor c3DLight() const { return Fc3DLight; }
    void Setc3DLight(TColor v) { Fc3DLight = v; }
    TColor c3DDkShadow() const { return Fc3DDkShadow; }
    void Setc3DDkShadow(TColor v) { Fc3DDkShadow = v; }

private:
    // Private, yet the table can still hand out their addresses, because ClassFields is a member
    // and code inside it, lambdas included, has access. A row built outside the class would not
    // compile.
    TColor FcBtnFace = 0, FcBtnText = 0, FcWindow = 0, FcWindowText = 0, FcHighLight = 0, FcHighLightText = 0;
    TColor FcBtnHighLight = 0, FcBtnShadow = 0, Fc3DLight = 0, Fc3DDkShadow = 0;
};

// ---- The type words of [SKINCONTROLS] and [SKINOBJECTS]
// A new record of the word's class (exact, case-sensitive word), or nullptr.
TspDataSkinControl* SpCreateControlRecord(const String& AWord, const String& AIDName);
// An unknown word, or one in the wrong case, gives nullptr, so test the result before calling
// LoadFromFile on it. Until it is loaded, the record holds its initialisers and the given name.
TspDataSkinObject* SpCreateObjectRecord(const String& AWord, const String& AIDName);
// The word of the first class in table order that the record is an instance of ("" for none).
String SpControlWord(const TspDataSkinControl* R);
// The first match wins, so a derived class has to stand before its base in the table. If the main
// menu item came before the main menu bar item, a bar item would get the menu item's word, and a
// skin saved with it would create the wrong class on the next load.
String SpObjectWord(const TspDataSkinObject* R);
// The words in table order (for tests and tools).
QStringList SpControlWords();
QStringList SpObjectWords();
