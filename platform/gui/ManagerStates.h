#pragma once
// The window manager's maximise and full screen, answered for a top-level window whose frame is
// its own. Kept inside the GUI library.
#include <functional>

class QWidget;

// Window (a created top-level window) refuses the window manager's maximise and full screen from
// now on (Refuse) or takes them again. The state is asked back as soon as the window manager
// writes it, and the place and size it gives meanwhile never reach the window: nothing is laid
// out or painted at the screen's size. Where the window manager keeps the state anyway, the
// window is put back at its place and size after a short while. A maximise refused so is then
// told to OnMaximize (once the window is back at its place and size), where one is given.
void RefuseManagerStates(QWidget* Window, bool Refuse, std::function<void()> OnMaximize = {});
