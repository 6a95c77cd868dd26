#pragma once
// TCLEngine: the framework component on the main window. This unit holds the two settings lists
// the settings store reads through the process-wide engine (the override layer on top of every
// file, the default layer under them); messages between instances, texts, skins and languages
// build on it.
#include "platform/rtl/Classes.h"
#include "platform/rtl/Strings.h"

class TCLEngine : public TComponent {
    Q_OBJECT
public:
    explicit TCLEngine(TComponent* AOwner);
    ~TCLEngine() override;

    // Name=value lines; assigning copies the lines into the engine's own list.
    TStrings* SettingOverwrite() const { return FSettingOverwrite; }
    void SetSettingOverwrite(TStrings* Value);
    TStrings* SettingDefault() const { return FSettingDefault; }
    void SetSettingDefault(TStrings* Value);

    // --- instance messages, start-up, title, splash and about (CLEngine.cpp)

    // --- texts, message boxes and service URLs (CLEngineText.cpp)

    // --- skin and language switching (CLEngineSkin.cpp)

private:
    TStringList* FSettingOverwrite = nullptr;
    TStringList* FSettingDefault = nullptr;

    // --- fields of instance messages, start-up and title

    // --- fields of texts, message boxes, skin and language switching
};

// The first engine created, until it is destroyed; none before and after.
TCLEngine* GetCLEngine();
