/*
 * Keeps a control's own mode in a dynamic property and finds the effective mode by walking up the
 * parents to the first control that has one. Both setters compare the effective mode before and
 * after the write, and notify the control and its followers when it differs.
 */
#include "platform/gui/BiDi.h"
#include <QVariant>

namespace {
const char* const kMode = "quillory.bidimode";

void tell(TControl* Control)
{
    Control->Perform(CM_BIDIMODECHANGED, 0, 0);
    Control->Invalidate();
    // Children with a mode of their own are passed over with all they contain, because nothing
    // below them can change.
    if (auto* w = dynamic_cast<TWinControl*>(Control))
        for (int i = 0; i < w->ControlCount(); ++i)
            if (ParentBiDiMode(w->Controls(i)))
                tell(w->Controls(i));
}
}  // namespace

TBiDiMode BiDiMode(const TControl* Control)
{
    for (const TControl* c = Control; c; c = c->Parent()) {
        const QVariant v = c->property(kMode);
        if (v.isValid())
            return TBiDiMode(v.toInt());
    }
    return bdLeftToRight;
}

void SetBiDiMode(TControl* Control, TBiDiMode Mode)
{
    if (!Control)
        return;
    const TBiDiMode old = BiDiMode(Control);
    Control->setProperty(kMode, int(Mode));
    if (old != Mode)
        tell(Control);
}

bool ParentBiDiMode(const TControl* Control) { return Control && !Control->property(kMode).isValid(); }

void SetParentBiDiMode(TControl* Control, bool Value)
{
    if (!Control || !Value || ParentBiDiMode(Control))
        return;
    const TBiDiMode old = BiDiMode(Control);
    // An invalid QVariant removes the dynamic property, which makes the control follow its parent
    // again.
    Control->setProperty(kMode, QVariant());
    if (old != BiDiMode(Control))
        tell(Control);
}

bool UseRightToLeftAlignment(const TControl* Control) { return BiDiMode(Control) == bdRightToLeft; }
bool UseRightToLeftReading(const TControl* Control) { return BiDiMode(Control) != bdLeftToRight; }

Cardinal DrawTextBiDiModeFlagsReadingOnly(const TControl* Control)
{
    return UseRightToLeftReading(Control) ? Cardinal(DT_RTLREADING) : 0u;
}

Cardinal DrawTextBiDiModeFlags(const TControl* Control, Cardinal Flags)
{
    Cardinal r = Flags;
    if (UseRightToLeftAlignment(Control)) {
        // DT_LEFT is zero and cannot be tested for, so neither right nor centre means left.
        if ((Flags & DT_RIGHT) == DT_RIGHT)
            r &= ~Cardinal(DT_RIGHT);
        else if ((Flags & DT_CENTER) != DT_CENTER)
            r |= DT_RIGHT;
    }
    return r | DrawTextBiDiModeFlagsReadingOnly(Control);
}
