#include "Components/transcode/core/FFBaseComponent.h"

namespace {
TAboutBoxHook gAboutBox = nullptr;
}

void SetAboutBoxHook(TAboutBoxHook AHook) { gAboutBox = AHook; }

TFFBaseComponent::TFFBaseComponent(TComponent* AOwner) : TComponent(AOwner) {}

void TFFBaseComponent::ShowAbout()
{
    if (!gAboutBox)
        return;
    // The class name without its first letter: TFFEncoder shows as FFEncoder.
    gAboutBox(String::fromLatin1(metaObject()->className()).mid(1), FVersion);
}
