#pragma once
// The system's alert sound.
#include "platform/rtl/Types.h"
#include <functional>

// Sounds the alert (Type as the platform's sound types; all sound the same here). A test may hear
// it instead (SetMessageBeepHandler; an empty handler gives the sound back).
bool MessageBeep(unsigned Type);
void SetMessageBeepHandler(std::function<void(unsigned Type)> Handler);
