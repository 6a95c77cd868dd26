#pragma once
// TfrmCLSplashForm: the borderless splash window the runner shows while the main window is
// being created (setting "App.Splash"). It shows "oem.splash.png" from the program folder, else
// "res/images/splash.png", as a per-pixel-alpha window centred on the screen, and closes itself
// when it has no picture, when it loses activation (the main window came up) or when the form it
// was told to watch is shown: without a window manager nothing takes the activation from it.
#include "platform/gui/Forms.h"

class TspPngForm;

class TfrmCLSplashForm : public TForm {
    Q_OBJECT
public:
    explicit TfrmCLSplashForm(TComponent* AOwner = nullptr);
    TspPngForm* PngForm() const { return FPngForm; }
    // The picture file shown; empty when none could be loaded.
    String PictureFile() const { return FPictureFile; }
    // Closes the splash (a posted close request) as soon as Form is shown.
    void CloseWhenShown(TCustomForm* Form);

protected:
    void WndProc(TMessage& Message) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    TspPngForm* FPngForm = nullptr;
    String FPictureFile;
    QObject* FWatched = nullptr;
};
