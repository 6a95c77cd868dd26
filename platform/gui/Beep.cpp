/*
 * Sounds the application's beep unless a handler is set, in which case the handler gets the sound
 * type instead.
 */
#include "platform/gui/Beep.h"
#include <QApplication>

namespace {
std::function<void(unsigned)>& beepHandler()
{
    static std::function<void(unsigned)> h;
    return h;
}
}  // namespace

bool MessageBeep(unsigned Type)
{
    if (beepHandler())
        beepHandler()(Type);
    else
        QApplication::beep();
    return true;
}

void SetMessageBeepHandler(std::function<void(unsigned Type)> Handler) { beepHandler() = std::move(Handler); }
