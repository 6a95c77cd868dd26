#pragma once
// Base of every media component: a published About text and a read-only Version text.
#include "platform/rtl/Classes.h"

class TFFBaseComponent : public TComponent {
    Q_OBJECT
    Q_PROPERTY(QString About READ About WRITE SetAbout)
public:
    explicit TFFBaseComponent(TComponent* AOwner = nullptr);
    String About() const { return FAbout; }
    void SetAbout(const String& v) { FAbout = v; }
    String Version() const { return FVersion; }
    // Shows the about box for this component; returns when it is closed.
    void ShowAbout();

protected:
    String FAbout;
    String FVersion;
};

// The about box is in the GUI part of the component (FFAbout.h), which hands it in here through
// InstallTranscodeWindows (Previewer.h); without it ShowAbout shows nothing.
using TAboutBoxHook = void (*)(const String& AName, const String& AVersion);
void SetAboutBoxHook(TAboutBoxHook AHook);
