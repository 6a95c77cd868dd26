/*
 * Text and picture controls for skinned forms: two of them carry an address and override Click,
 * and one paints a shadowed caption. The link label builds on the platform's label and replaces
 * its text drawing, while the shadow label is a graphic skin control that does its own painting
 * and sizing. Most inline setters of the link label just store their value. Which addresses may
 * open is not settled in the controls but in the free functions at the end, which take no control
 * and so serve all links alike.
 */
#pragma once
// Shadow label, link label and link image: a link opens its URL with the desktop (web addresses
// and the program's own pages only).
#include "Components/skin/SkinCtrls.h"
#include "Components/skin/SkinData.h"
#include "platform/gui/ExtCtrls.h"
#include "platform/gui/StdCtrls.h"

class TspSkinLinkLabel : public TCustomLabel, public TspLabelSkin {
    Q_OBJECT
    Q_PROPERTY(TspSkinData* SkinData READ SkinData WRITE SetSkinData)
    Q_PROPERTY(QString SkinDataName READ SkinDataName WRITE SetSkinDataName)
    Q_PROPERTY(QString URL READ URL WRITE SetURL)
public:
    explicit TspSkinLinkLabel(TComponent* AOwner = nullptr);
    TspSkinData* SkinData() const { return FSD; }
    void SetSkinData(TspSkinData* v);
    String SkinDataName() const { return FSkinDataName; }
    // Stores the name alone: SkinIndex() keeps its former value across this call.
    void SetSkinDataName(const String& v) { FSkinDataName = v; }
    String URL() const { return FURL; }
    void SetURL(const String& v) { FURL = v; }
    TFont* DefaultFont() const { return FDefaultFont; }
    // Copies the settings into the label's own font object, so the caller keeps its font and a
    // pointer from DefaultFont() stays good.
    void SetDefaultFont(TFont* v) { FDefaultFont->Assign(v); }
    bool UseSkinFont() const { return FUseSkinFont; }
    void SetUseSkinFont(bool v) { FUseSkinFont = v; }
    bool UseUnderLine() const { return FUseUnderLine; }
    // Goes through spSetAndRepaint, as the underline is part of the drawn text; the glow setters
    // below only store.
    void SetUseUnderLine(bool v) { spSetAndRepaint(this, FUseUnderLine, v); }
    bool GlowEffect() const { return FGlowEffect; }
    void SetGlowEffect(bool v) { FGlowEffect = v; }
    int GlowSize() const { return FGlowSize; }
    void SetGlowSize(int v) { FGlowSize = v; }
    TColor DefaultActiveFontColor() const { return FDefaultActiveFontColor; }
    void SetDefaultActiveFontColor(TColor v) { FDefaultActiveFontColor = v; }
    void Click() override;
    virtual void ChangeSkinData();
    int SkinIndex() const { return FIndex; }
    void WndProc(TMessage& Message) override;
protected:
    void DoDrawText(TRect& Rect, Cardinal Flags) override;
    // FSD is a plain pointer, so the label has to hear when the skin data is freed, or it would
    // draw from a dead object.
    void Notification(TComponent* AComponent, TOperation Operation) override;
private:
    TspSkinData* FSD = nullptr;
    String FSkinDataName;
    // Starts at -1, which is no valid index.
    int FIndex = -1;
    // Has no initialiser here: the constructor must create it, because SetDefaultFont writes
    // through it.
    TFont* FDefaultFont;
    bool FUseSkinFont = true, FUseUnderLine = true, FGlowEffect = false, FMouseIn = false;
    int FGlowSize = 7;
    TColor FDefaultActiveFontColor = clBlue;
    String FURL;
};


// A caption drawn over a blurred shadow of itself.
class TspSkinShadowLabel : public TspGraphicSkinControl {
    Q_OBJECT
public:
    explicit TspSkinShadowLabel(TComponent* AOwner = nullptr);
    int ShadowSize() const { return FShadowSize; }
    void SetShadowSize(int v);
    int ShadowOffset() const { return FShadowOffset; }
    void SetShadowOffset(int v);
    TColor ShadowColor() const { return FShadowColor; }
    void SetShadowColor(TColor v);
    bool DoubleBuffered() const { return FDoubleBuffered; }
    void SetDoubleBuffered(bool v);
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool v);
    bool WordWrap() const { return FWordWrap; }
    void SetWordWrap(bool v);
    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment v);
    TTextLayout Layout() const { return FLayout; }
    void SetLayout(TTextLayout v);
    bool ShowAccelChar() const { return FShowAccelChar; }
    void SetShowAccelChar(bool v);
    TWinControl* FocusControl() const { return FFocusControl; }
    void SetFocusControl(TWinControl* v);
    void ChangeSkinData() override;
    void Loaded() override;
    void WndProc(TMessage& Message) override;
protected:
    // Virtual so that a descendant can show another text without changing Caption().
    virtual String GetLabelText() const { return Caption(); }
    virtual void FitBoundsToText();
    // R is passed by reference, so a call can change the caller's rectangle; pass a copy where the
    // original is still needed.
    virtual void DrawLabelText(TCanvas* C, TRect& R, Cardinal Flags);
    Cardinal TextFlags() const;
    void Paint() override;
    // Covers FFocusControl, a plain pointer to a control that can be freed before the label.
    void Notification(TComponent* AComponent, TOperation Operation) override;
    void TextChanged() override;
    void FontChanged() override;
private:
    bool FDoubleBuffered = false;
    TWinControl* FFocusControl = nullptr;
    TAlignment FAlignment = taLeftJustify;
    bool FAutoSize = true;
    TTextLayout FLayout = tlTop;
    bool FWordWrap = false;
    bool FShowAccelChar = true;
    TColor FShadowColor = clBlack;
    int FShadowSize = 2;
    int FShadowOffset = 0;
};

class TspSkinLinkImage : public TImage {
    Q_OBJECT
    Q_PROPERTY(QString URL READ URL WRITE SetURL)
public:
    explicit TspSkinLinkImage(TComponent* AOwner = nullptr);
    String URL() const { return FURL; }
    // Accepts any string; an address that may not be opened is still stored and read back.
    void SetURL(const String& v) { FURL = v; }
    void Click() override;
private:
    String FURL;
};

// Opens a link's address with the desktop: http and https addresses, and pages inside the program
// folder once the framework has named it (SetLinkProgramFolder); nothing else, as the address can
// come from a language file or a page (Shell::DesktopTarget).
void OpenLinkURL(const String& URL);
// Call it before a link to one of the program's own pages is used; web addresses do not depend on
// it.
void SetLinkProgramFolder(const String& Folder);
