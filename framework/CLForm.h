#pragma once
// TCLForm: the small component on the framework's own windows (about, update) that, when the
// window has been loaded, hands its components the engine's skin store and language store and
// can normalise a few form properties.
#include "platform/rtl/Classes.h"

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
