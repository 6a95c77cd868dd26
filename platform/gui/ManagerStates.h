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

// From now on, each top-level window of the application is checked when it first shows on the
// screen after being mapped: where the toolkit places it elsewhere than the X server has it, the
// toolkit is told the X server's place. A window manager that frames a new window (openbox) makes
// the frame at the screen's origin, reparents the window into it and only then moves the frame
// where the window asked to be, telling nothing more when the window ends where it asked; the
// toolkit, asking the X server for the window's place in between, would keep the origin for good
// (menus, hints, a click's target and the saved place all off by the frame's move).
void KeepToolkitPlacesTrue();
