#pragma once
// Drawing helpers of the skinned parts.
#include "platform/gui/Controls.h"

// Paints what lies behind Control (its parent's background and the windowless siblings below it)
// into Dest, whose (0,0) is the control's top-left: the parent is asked to paint into a device
// context moved to the control's position.
void CopyParentImage(TControl* Control, TCanvas* Dest);
