#pragma once
// TspPngForm: turns its owner form into a per-pixel-alpha layered window that shows one PNG
// picture and nothing else (the splash window's picture). Fully transparent pixels are cut out
// of the window's shape, so the desktop shows there and clicks fall through to what lies behind.
#include "platform/gui/core/Messages.h"
#include "platform/rtl/Classes.h"
#include <QImage>

class TCustomForm;
class TPngImage;

class TspPngForm : public TComponent {
    Q_OBJECT
public:
    // The owner must be a form: EInvalidCast("Form only") otherwise.
    explicit TspPngForm(TComponent* AOwner);
    ~TspPngForm() override;

    // Loads the picture from a PNG file (EInvalidGraphic when it cannot), then DataUpdated.
    void LoadPng(const String& strFileName);
    TPngImage* PngImage() const { return FPngImage; }
    // Copies the picture, then DataUpdated.
    void SetPngImage(TPngImage* Value);
    // Drops the cached bitmap and repaints the owner.
    void DataUpdated();
    // Whole-window opacity 0..255 on top of the picture's own alpha; used at the next repaint.
    int AlphaDegeri() const { return FAlphaDegeri; }
    void SetAlphaDegeri(int Value) { FAlphaDegeri = Value; }

private:
    void NewWndProc(TMessage& Message);
    void UpdateLayered();

    int FAlphaDegeri = 255;
    TPngImage* FPngImage = nullptr;
    QImage FBitmap;
    TCustomForm* FForm = nullptr;
    TWndMethod OldWndProc;
};
