// Size constraints, AutoSize and the client rectangle that alignment shares out.
#include "platform/gui/Forms.h"
#include <gtest/gtest.h>

namespace {
// Wants a fixed size whenever AutoSize is on.
class FixedSize : public TCustomControl {
public:
    using TCustomControl::TCustomControl;
    int wantW = 40, wantH = 30;
protected:
    bool CanAutoSize(int& w, int& h) override
    {
        w = wantW;
        h = wantH;
        return true;
    }
};

// A panel with a caption strip of 20 pixels and a 5 pixel border that aligned children avoid.
class CaptionPanel : public TCustomControl {
public:
    using TCustomControl::TCustomControl;
protected:
    void AdjustClientRect(TRect& r) override
    {
        r.Left += 5;
        r.Top += 20 + 5;
        r.Right -= 5;
        r.Bottom -= 5;
    }
};
}  // namespace

TEST(Layout, ConstraintsHoldInSetBoundsAndInAlignment)
{
    TForm form;
    form.SetBounds(0, 0, 400, 300);
    auto* c = new TCustomControl(&form);
    c->SetParent(&form);
    c->Constraints()->SetMinWidth(50);
    c->Constraints()->SetMaxWidth(100);
    c->Constraints()->SetMinHeight(20);
    struct Case { int w, h, wantW, wantH; };
    const Case cases[] = {{10, 10, 50, 20}, {70, 500, 70, 500}, {250, 25, 100, 25}, {-5, 0, 50, 20}};
    for (const Case& k : cases) {
        c->SetBounds(3, 4, k.w, k.h);
        EXPECT_EQ(c->Width(), k.wantW) << k.w;
        EXPECT_EQ(c->Height(), k.wantH) << k.h;
        EXPECT_EQ(c->Left(), 3);
    }
    // A limit set later applies at once.
    c->SetBounds(3, 4, 70, 500);
    c->Constraints()->SetMaxHeight(60);
    EXPECT_EQ(c->Height(), 60);

    // Aligned to the client, the control keeps its limits.
    c->SetAlign(alClient);
    EXPECT_EQ(c->Width(), 100);
    EXPECT_EQ(c->Height(), 60);
    EXPECT_EQ(c->Left(), 0);
}

TEST(Layout, AutoSizeAsksCanAutoSize)
{
    TForm form;
    auto* c = new FixedSize(&form);
    c->SetParent(&form);
    c->SetBounds(0, 0, 200, 100);
    EXPECT_EQ(c->Width(), 200);
    c->SetAutoSize(true);
    EXPECT_EQ(c->Width(), 40);
    EXPECT_EQ(c->Height(), 30);
    c->SetBounds(5, 5, 300, 300);
    EXPECT_EQ(c->Width(), 40);
    EXPECT_EQ(c->Left(), 5);
    // The constraints still have the last word.
    c->Constraints()->SetMinWidth(60);
    EXPECT_EQ(c->Width(), 60);
}

TEST(Layout, AdjustClientRectOfAChildPanelMovesItsAlignedChildren)
{
    TForm form;
    form.SetBounds(0, 0, 400, 300);
    auto* panel = new CaptionPanel(&form);
    panel->SetParent(&form);
    panel->SetBounds(10, 10, 200, 150);
    auto* top = new TCustomControl(&form);
    top->SetParent(panel);
    top->SetHeight(30);
    top->SetAlign(alTop);
    auto* client = new TCustomControl(&form);
    client->SetParent(panel);
    client->SetAlign(alClient);
    EXPECT_EQ(top->BoundsRect(), Rect(5, 25, 195, 55));
    EXPECT_EQ(client->BoundsRect(), Rect(5, 55, 195, 145));
    // Sized, the panel lays its children out in the adjusted rectangle again.
    panel->SetBounds(10, 10, 300, 200);
    EXPECT_EQ(client->BoundsRect(), Rect(5, 55, 295, 195));
}
