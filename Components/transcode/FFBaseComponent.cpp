#include "Components/transcode/FFBaseComponent.h"
#include "Components/transcode/FFAbout.h"

TFFBaseComponent::TFFBaseComponent(TComponent* AOwner) : TComponent(AOwner) {}

void TFFBaseComponent::ShowAbout()
{
    // The class name without its first letter: TFFEncoder shows as FFEncoder.
    ShowAboutBox(String::fromLatin1(metaObject()->className()).mid(1), FVersion);
}
