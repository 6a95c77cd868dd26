#pragma once
// TfrmCLSplashForm: the borderless splash window the runner shows while the main window is
// being created (setting "App.Splash"). It shows "oem.splash.png" from the program folder, else
// "res/images/splash.png", as a per-pixel-alpha window centred on the screen, and closes itself
// when it has no picture or when it loses activation (the main window came up).
#include "platform/gui/Forms.h"

class TspPngForm;

class TfrmCLSplashForm : public TForm {
    Q_OBJECT
public:
    explicit TfrmCLSplashForm(TComponent* AOwner = nullptr);
    TspPngForm* PngForm() const { return FPngForm; }
    // The picture file shown; empty when none could be loaded.
    String PictureFile() const { return FPictureFile; }

protected:
    void WndProc(TMessage& Message) override;

private:
    TspPngForm* FPngForm = nullptr;
    String FPictureFile;
};
