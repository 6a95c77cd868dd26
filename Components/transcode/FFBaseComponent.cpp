#include "Components/transcode/FFBaseComponent.h"

TFFBaseComponent::TFFBaseComponent(TComponent* AOwner) : TComponent(AOwner) {}
