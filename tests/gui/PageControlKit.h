#pragma once
// The page control the tab tests start from: `count` pages named "Page 0", "Page 1", ..., tabs of
// 60 x 20, placed at `bounds` on `form`.
#include "platform/gui/ComCtrls.h"
#include "platform/gui/Forms.h"

#include <QList>

inline TPageControl* AddPageControl(TForm& form, const TRect& bounds, int count, QList<TTabSheet*>* sheets = nullptr)
{
    auto* pc = new TPageControl(&form);
    pc->SetParent(&form);
    pc->SetBounds(bounds.Left, bounds.Top, bounds.Width(), bounds.Height());
    pc->SetTabHeight(20);
    pc->SetTabWidth(60);
    for (int i = 0; i < count; ++i) {
        auto* s = new TTabSheet(&form);
        s->SetCaption(QStringLiteral("Page %1").arg(i));
        s->SetPageControl(pc);
        if (sheets)
            sheets->append(s);
    }
    return pc;
}
