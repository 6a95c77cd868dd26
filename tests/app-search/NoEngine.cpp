// The search code runs here without a main window, so there is no framework engine: the settings
// store then reads only its files.
#include "framework/CLEngine.h"

TCLEngine* GetCLEngine() { return nullptr; }
