#pragma once
// The repeat buttons of one window (the up-down's and the spin edit's arrows, the list box's
// caption buttons): which button the mouse is over, which one is held, and window timer 1 on the
// owner's window that repeats the held button's step. A press starts the timer at 500 ms; that
// first tick only switches it to the repeat interval; a held button pauses while the cursor is off
// it and resumes at 50 ms when the cursor comes back. What a release does is the owner's, except
// whether a release away from the button counts (TspReleaseOutside).
#include "platform/gui/Controls.h"

struct TspRepeatButton {
    TRect R;
    bool MouseIn = false;
    bool Down = false;
};

// Whether a release with the cursor away from the held button still steps.
enum class TspReleaseOutside { Steps, DoesNothing };
// Whether a point on the right or bottom edge of a button is on the button.
enum class TspButtonEdges { Included, Excluded };

class TspRepeatButtonTracker {
public:
    TspRepeatButtonTracker(TWinControl* Owner, TspRepeatButton* Buttons, int Count, TspReleaseOutside Outside,
                           TspButtonEdges Edges, UINT RepeatInterval);

    // The first button holding the point, else -1; while a button is captured any other one
    // counts as none.
    int ButtonAt(int X, int Y) const;
    // Follows the mouse: when the button under it changed, the old one is left and the new one
    // entered (a held one stops or resumes its repeat).
    void Track(int X, int Y);
    // Captures button i and holds it down; with Repeats the repeat timer starts.
    void Press(int i, bool Repeats);
    // Lets the captured button go: the timer stops, the button is up and keeps its hot look only
    // while the cursor is on it. Answers the released button when the release steps (over the
    // button, or anywhere with TspReleaseOutside::Steps), else -1 (also when none was captured).
    int Release();
    // WM_TIMER with id 1: the held button whose step is due, -1 when none is (the first tick, which
    // only switches to the repeat interval, or no repeat running).
    int Tick();
    // The cursor left the window: no button is hot any more.
    void MouseLeft();
    // Forgets which button was under the mouse (the cursor came into the window).
    void ForgetActive() { ActiveButton = OldActiveButton = -1; }
    // Stops a running repeat.
    void Stop();

    int ActiveButton = -1, OldActiveButton = -1, CaptureButton = -1;
    // The button whose step repeats while it is held, -1 when none.
    int RepeatButton = -1;
    // The first, longer delay of a repeat is running.
    bool WaitMode = false;

private:
    void enter(int i);
    void leave(int i);
    void setTimer(UINT Interval);
    void killTimer();
    TWinControl* FOwner;
    TspRepeatButton* FButtons;
    int FCount;
    TspReleaseOutside FOutside;
    TspButtonEdges FEdges;
    UINT FRepeatInterval;
};
