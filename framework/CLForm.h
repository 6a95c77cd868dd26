#pragma once
// TCLForm: the small component on the framework's own windows (about, update) that, when the
// window has been loaded, hands its components the engine's skin store and language store and
// can normalise a few form properties.
#include "platform/rtl/Classes.h"

class TForm;
class TImage;
class TPanel;

class TCLForm : public TComponent {
    Q_OBJECT
    Q_PROPERTY(bool RuntimeSetLanguageData READ RuntimeSetLanguageData WRITE SetRuntimeSetLanguageData)
    Q_PROPERTY(bool RuntimeSetSkinData READ RuntimeSetSkinData WRITE SetRuntimeSetSkinData)
    Q_PROPERTY(bool RunTimeSetFormProperties READ RunTimeSetFormProperties WRITE SetRunTimeSetFormProperties)
public:
    explicit TCLForm(TComponent* AOwner = nullptr) : TComponent(AOwner) {}

    bool RuntimeSetLanguageData() const { return FRuntimeSetLanguageData; }
    void SetRuntimeSetLanguageData(bool Value) { FRuntimeSetLanguageData = Value; }
    bool RuntimeSetSkinData() const { return FRuntimeSetSkinData; }
    void SetRuntimeSetSkinData(bool Value) { FRuntimeSetSkinData = Value; }
    bool RunTimeSetFormProperties() const { return FRunTimeSetFormProperties; }
    void SetRunTimeSetFormProperties(bool Value) { FRunTimeSetFormProperties = Value; }

    void Loaded() override;
    void ApplySkinData();
    void ApplyLanguageData();
    void ApplyFormProperties();

private:
    bool FRuntimeSetLanguageData = false;
    bool FRuntimeSetSkinData = false;
    bool FRunTimeSetFormProperties = false;
};

// The logo band at the top of the framework's windows: loads the picture file into Image and fits
// the window to it (client width the picture's, the band as high as the picture). Without a file,
// or with one that does not load, the band is hidden and the window shrinks by its height. True
// when the logo is shown.
bool PlaceFormLogo(TForm* Form, TPanel* Band, TImage* Image, const String& FileName);
