/*
 * Runs the hot, pressed and repeating state of a control's buttons. The control passes on its
 * mouse and timer messages: Track moves the hot state, Press captures a button, Tick names the one
 * to step, and Release ends the hold. The button array belongs to the caller and must outlive the
 * tracker, which writes its MouseIn and Down flags.
 */
#include "Components/skin/spRepeatButtons.h"
#include "platform/gui/core/WinApi.h"

TspRepeatButtonTracker::TspRepeatButtonTracker(TWinControl* Owner, TspRepeatButton* Buttons, int Count,
                                               TspReleaseOutside Outside, TspButtonEdges Edges, UINT RepeatInterval)
    : FOwner(Owner), FButtons(Buttons), FCount(Count), FOutside(Outside), FEdges(Edges), FRepeatInterval(RepeatInterval)
{
}

int TspRepeatButtonTracker::ButtonAt(int X, int Y) const
{
    // With Right = 20, Included accepts X = 20, while Excluded stops at 19.
    const int edge = FEdges == TspButtonEdges::Included ? 1 : 0;
    int hit = -1;
    for (int i = 0; i < FCount && hit == -1; ++i) {
        const TRect& r = FButtons[i].R;
        if (X >= r.Left && Y >= r.Top && X < r.Right + edge && Y < r.Bottom + edge)
            hit = i;
    }
    if (CaptureButton != -1 && hit != CaptureButton)
        hit = -1;
    return hit;
}

void TspRepeatButtonTracker::Track(int X, int Y)
{
    OldActiveButton = ActiveButton;
    ActiveButton = ButtonAt(X, Y);
    if (ActiveButton == OldActiveButton)
        return;
    if (OldActiveButton != -1)
        leave(OldActiveButton);
    if (ActiveButton != -1)
        enter(ActiveButton);
}

void TspRepeatButtonTracker::Press(int i, bool Repeats)
{
    CaptureButton = i;
    FButtons[i].MouseIn = true;
    FButtons[i].Down = true;
    FOwner->Repaint();
    if (!Repeats)
        return;
    RepeatButton = i;
    WaitMode = true;
    setTimer(500);
}

int TspRepeatButtonTracker::Release()
{
    const int i = CaptureButton;
    CaptureButton = -1;
    if (i == -1)
        return -1;
    Stop();
    TspRepeatButton& b = FButtons[i];
    b.Down = false;
    // Read before MouseIn may be cleared below, since the answer depends on it.
    const bool over = b.MouseIn;
    if (i != ActiveButton)
        b.MouseIn = false;
    FOwner->Repaint();
    return over || FOutside == TspReleaseOutside::Steps ? i : -1;
}

int TspRepeatButtonTracker::Tick()
{
    if (WaitMode) {
        WaitMode = false;
        setTimer(FRepeatInterval);
        return -1;
    }
    return RepeatButton;
}

void TspRepeatButtonTracker::MouseLeft()
{
    for (int i = 0; i < FCount; ++i)
        if (FButtons[i].MouseIn) {
            FButtons[i].MouseIn = false;
            FOwner->Repaint();
        }
}

void TspRepeatButtonTracker::Stop()
{
    // A press without repeat started no timer, so none is killed.
    if (RepeatButton != -1)
        killTimer();
    RepeatButton = -1;
    WaitMode = false;
}

void TspRepeatButtonTracker::enter(int i)
{
    for (int k = 0; k < FCount; ++k)
        FButtons[k].MouseIn = k == i;
    FOwner->Repaint();
    // SetTimer with the same id replaces the running timer. If WaitMode is still set, this 50 ms
    // tick only switches to the repeat interval.
    if (FButtons[i].Down && RepeatButton != -1)
        setTimer(50);
}

void TspRepeatButtonTracker::leave(int i)
{
    FButtons[i].MouseIn = false;
    FOwner->Repaint();
    // RepeatButton stays set, which lets enter resume the repeat.
    if (FButtons[i].Down && RepeatButton != -1)
        killTimer();
}

void TspRepeatButtonTracker::setTimer(UINT Interval) { SetTimer(FOwner->Handle(), 1, Interval); }

void TspRepeatButtonTracker::killTimer()
{
    // Without a window there is no timer to kill.
    if (FOwner->HandleAllocated())
        KillTimer(FOwner->Handle(), 1);
}
