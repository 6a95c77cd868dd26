// What a control copies of what lies under it: the parent's background and the windowless
// siblings below the control in z-order, created before or after it, and none above it.
#include "ControlFixture.h"
#include "Components/skin/spUtils.h"
#include "platform/gui/ExtCtrls.h"
#include <gtest/gtest.h>

using namespace ControlFixture;

namespace {
// A windowless control that fills itself with one colour.
class TSolid : public TGraphicControl {
public:
    TSolid(TWinControl* Parent, TRect R, TColor C) : TGraphicControl(Parent), FColour(C)
    {
        SetParent(Parent);
        SetBounds(R.Left, R.Top, R.Right - R.Left, R.Bottom - R.Top);
    }
protected:
    void Paint() override
    {
        Canvas()->Brush()->SetColor(FColour);
        Canvas()->FillRect(Rect(0, 0, Width(), Height()));
    }
private:
    TColor FColour;
};

constexpr TColor cBack = 0x00FFFF, cBelow = 0x0000FF, cAbove = 0xFF0000, cWindowed = 0x00FF00;
}  // namespace

TEST(SkinParentImage, SiblingsBelowTheControlInBothOrders)
{
    struct Case {
        const char* name;
        bool windowed;     // the copying control is windowed (a panel) or windowless
        bool labelFirst;   // the sibling under it was made before it
    };
    const Case cases[] = {
        {"windowed, sibling made before", true, true},
        {"windowed, sibling made after", true, false},
        {"windowless, sibling made before", false, true},
        {"windowless, sibling made after", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TForm form;
        form.SetBounds(40, 40, 300, 200);
        auto* host = new TPanel(&form);
        host->SetParent(&form);
        host->SetBounds(0, 0, 300, 200);
        host->SetColor(cBack);
        host->SetBevelOuter(bvNone);
        TSolid* sibling = nullptr;
        TControl* control = nullptr;
        auto makeSibling = [&] { sibling = new TSolid(host, Rect(10, 10, 60, 40), c.labelFirst ? cBelow : cAbove); };
        if (c.labelFirst)
            makeSibling();
        if (c.windowed) {
            auto* p = new TPanel(host);
            p->SetParent(host);
            p->SetBounds(20, 20, 80, 60);
            control = p;
        } else {
            control = new TSolid(host, Rect(20, 20, 100, 80), cWindowed);
        }
        if (!c.labelFirst)
            makeSibling();
        // A windowed sibling overlapping the control is never painted in.
        auto* other = new TPanel(host);
        other->SetParent(host);
        other->SetBounds(90, 20, 40, 40);
        other->SetColor(cWindowed);
        ShowForm(form);
        TBitmap b(80, 60);
        CopyParentImage(control, b.Canvas());
        const QImage& img = b.Image();
        // The sibling covers (10, 10)-(60, 40) of the host: (0, 0)-(40, 20) of the control.
        const bool below = c.windowed || c.labelFirst;
        const QRgb siblingColour = Rgb(c.labelFirst ? cBelow : cAbove);
        EXPECT_TRUE(SkinKit::RectIs(img, QRect(0, 0, 40, 20), below ? siblingColour : Rgb(cBack)));
        EXPECT_TRUE(SkinKit::RectIs(img, QRect(40, 20, 30, 40), Rgb(cBack)));
        EXPECT_TRUE(SkinKit::RectIs(img, QRect(70, 0, 10, 60), Rgb(cBack)));  // not the windowed one

        // The same moved by a rectangle's corner.
        TBitmap part(40, 30);
        CopyParentImageRect(control, Rect(20, 10, 60, 40), part.Canvas());
        EXPECT_TRUE(SkinKit::RectIs(part.Image(), QRect(0, 0, 20, 10), below ? siblingColour : Rgb(cBack)));
        EXPECT_TRUE(SkinKit::RectIs(part.Image(), QRect(20, 10, 20, 20), Rgb(cBack)));
        EXPECT_FALSE(control->ControlState() & csPaintCopy);
        EXPECT_FALSE(host->ControlState() & csPaintCopy);
    }
}

// Under a control on an MDI form lies the MDI client: the copy shows the client's background,
// not the form's.
TEST(SkinParentImage, OnAnMDIFormTheClientGivesTheBackground)
{
    TForm form;
    form.SetFormStyle(fsMDIForm);
    form.SetBounds(40, 40, 300, 200);
    form.SetColor(TColor(0x0000FF));
    auto* bar = new TPanel(&form);
    bar->SetParent(&form);
    bar->SetBounds(10, 10, 100, 30);
    ShowForm(form);
    ASSERT_NE(form.ClientHandle(), nullptr);
    TBitmap b(100, 30);
    CopyParentImage(bar, b.Canvas());
    EXPECT_TRUE(SkinKit::RectIs(b.Image(), QRect(0, 0, 100, 30), Rgb(clAppWorkSpace)));
}
