#pragma once
// Right-to-left reading of controls. A control follows its parent's mode (ParentBiDiMode) until
// it is given one of its own; a form without one reads left to right. Setting a mode tells the
// control and every control inside it that follows it with CM_BIDIMODECHANGED.
#include "platform/gui/Controls.h"

enum TBiDiMode { bdLeftToRight, bdRightToLeft, bdRightToLeftNoAlign, bdRightToLeftReadingOnly };

constexpr UINT CM_BIDIMODECHANGED = CM_BASE + 60;

TBiDiMode BiDiMode(const TControl* Control);
void SetBiDiMode(TControl* Control, TBiDiMode Mode);
// Whether the control follows its parent (true until it is given a mode); writing true makes it
// follow again.
bool ParentBiDiMode(const TControl* Control);
void SetParentBiDiMode(TControl* Control, bool Value);
// bdRightToLeft: texts aligned left are drawn on the right and the other way round.
bool UseRightToLeftAlignment(const TControl* Control);
// Any right-to-left mode: texts read from the right.
bool UseRightToLeftReading(const TControl* Control);
// The DrawText flags for the control's mode: DT_LEFT and DT_RIGHT swapped (DT_CENTER kept) with
// right-to-left alignment, DT_RTLREADING added with right-to-left reading.
Cardinal DrawTextBiDiModeFlags(const TControl* Control, Cardinal Flags);
Cardinal DrawTextBiDiModeFlagsReadingOnly(const TControl* Control);
