// The caption text object: the text it writes (an MDI parent's with its maximised child's, cut
// to its rectangle, none when there is nothing to write) and the animation frames it plays when
// its window is activated and deactivated, on the manual clock.
#include "skin/fixture/FrameObjects.h"
#include <QPainter>
#include <gtest/gtest.h>

using namespace frameskin;

namespace {
TspDataSkinCaption* captionRecord(TspSkinData* SD)
{
    return static_cast<TspDataSkinCaption*>(SD->ObjectList[SD->GetIndex(QStringLiteral("caption"))]);
}

// Bounding box of the caption text's pixels.
QRect textBox(const QImage& Img)
{
    QRect box;
    for (int y = 0; y < Img.height(); ++y)
        for (int x = 0; x < Img.width(); ++x)
            if (Px(Img, x, y) == kCaptionText)
                box |= QRect(x, y, 1, 1);
    return box;
}

struct CaptionForm : ObjectForm {
    CaptionForm() : ObjectForm(MenuFrameStore) {}
    TspSkinCaptionObject* Caption() { return Object<TspSkinCaptionObject>("caption"); }
};
}  // namespace

TEST(FrameCaption, MdiParentShowsItsMaximisedChildsCaption)
{
    TForm parent;
    parent.SetFormStyle(fsMDIForm);
    parent.SetBounds(50, 50, 500, 400);
    parent.SetCaption(QStringLiteral("Parent"));
    Application->SetMainForm(&parent);
    auto* sf = new TspSkinForm(&parent);
    sf->SetSkinData(MenuFrameStore(&parent));
    parent.Show();
    {
        TForm child;
        child.SetFormStyle(fsMDIChild);
        child.SetBounds(10, 10, 160, 120);
        child.SetCaption(QStringLiteral("Child"));
        child.Show();
        ASSERT_EQ(parent.ActiveMDIChild(), &child);
        auto* cap = dynamic_cast<TspSkinCaptionObject*>(sf->ObjectList[sf->GetIndex(QStringLiteral("caption"))]);
        ASSERT_NE(cap, nullptr);
        EXPECT_EQ(cap->CaptionText(), QStringLiteral("Parent"));
        child.SetWindowState(wsMaximized);
        EXPECT_EQ(cap->CaptionText(), QStringLiteral("Parent - [Child]"));
    }
    Application->SetMainForm(nullptr);
}

TEST(FrameCaption, TextIsCutToItsRectangleAndAbsentWhenThereIsNone)
{
    const struct { const char* caption; bool emptyRect; bool text; } cases[] = {
        {"Short", false, true},
        {"", false, false},
        {"Short", true, false},
    };
    for (const auto& c : cases) {
        CaptionForm f;
        if (c.emptyRect)
            captionRecord(f.SD)->TextRct = Rect(0, 0, 0, 0);
        f.Form.SetCaption(QString::fromLatin1(c.caption));
        f.Build();
        const QImage img = f.Drawn(f.Caption(), false);
        EXPECT_EQ(!textBox(img).isEmpty(), c.text) << "'" << c.caption << "'" << (c.emptyRect ? " no rectangle" : "");
    }
    // Written straight onto the frame (a full paint), a long caption still ends inside its text
    // rectangle: it is cut with an ellipsis.
    CaptionForm f;
    f.Form.SetCaption(QString(60, QLatin1Char('W')));
    f.Build();
    TspSkinCaptionObject* cap = f.Caption();
    const int right = cap->ObjectRect.Left + cap->TextRct.Right + (cap->ObjectRect.Right - cap->ObjectRect.Left)
                      - (cap->SkinRect.Right - cap->SkinRect.Left);
    const QRect box = textBox(f.Drawn(cap, false));
    ASSERT_FALSE(box.isEmpty());
    EXPECT_LE(box.right(), right);
    EXPECT_GT(box.right(), right - 30) << "the cut text fills the rectangle";
}

TEST(FrameCaption, ActivationPlaysTheFramesAndDeactivationOnlyWithItsFlag)
{
    for (bool backwards : {false, true}) {
        CaptionForm f;
        QImage frames(130, 51, QImage::Format_RGB32);
        QPainter p(&frames);
        for (int n = 1; n <= 3; ++n)
            p.fillRect(0, 17 * (n - 1), 130, 17, QColor(50 * n, 50 * n, 50 * n));
        p.end();
        TspDataSkinCaption* rec = captionRecord(f.SD);
        rec->ActivePictureIndex = AddActivePicture(f.SD, frames);
        rec->AnimateSkinRect = Rect(0, 0, 130, 51);  // taller than the caption: stacked frames
        rec->FrameCount = 3;
        rec->AnimateInterval = 50;
        rec->InActiveAnimation = backwards;
        f.Build();
        f.SF->FFormActive = false;
        TspSkinCaptionObject* cap = f.Caption();
        ASSERT_TRUE(cap->EnableAnimation());
        f.Form.Perform(WM_NCACTIVATE, 1, 0);
        EXPECT_EQ(cap->CurrentFrame, 1);
        QList<int> seen;
        QList<QRgb> drawn;
        const int x = cap->ObjectRect.Left + 5, y = cap->ObjectRect.Top + 2;
        for (int t = 0; t < 8; ++t) {
            f.Tick();
            seen << cap->CurrentFrame;
            drawn << Px(f.Drawn(cap), x, y);
        }
        EXPECT_EQ(seen, (QList<int>{1, 2, 2, 3, 3, 4, 4, 4})) << "a frame every 50 ms, then the still active look";
        EXPECT_EQ(drawn[1], qRgb(100, 100, 100));
        EXPECT_EQ(drawn[3], qRgb(150, 150, 150));
        EXPECT_EQ(drawn[7], kTop | 0xff000000u) << "the active look after the last frame";
        EXPECT_FALSE(f.SF->AnimateTimerActive());

        f.Form.Perform(WM_NCACTIVATE, 0, 0);
        seen.clear();
        seen << cap->CurrentFrame;
        for (int t = 0; t < 6; ++t) {
            f.Tick();
            seen << cap->CurrentFrame;
        }
        if (backwards)
            EXPECT_EQ(seen, (QList<int>{3, 3, 2, 2, 1, 1, 0}));
        else
            EXPECT_EQ(seen, (QList<int>{0, 0, 0, 0, 0, 0, 0}));
    }
}
