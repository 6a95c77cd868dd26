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

// What the caption record asks of its text, read from the pixels of the caption written in a
// full frame paint on its active window: where the alignment puts it, the light copy one pixel up
// and left and the shadow one down and right in their colours, a glow or a reflection that marks
// the frame around or below the text, and the plate under it (as wide as the text and the plate's
// own ends, or across the whole caption with FullFrame). The form's OnCaptionPaint takes the place
// of all of it.
TEST(FrameCaption, TheRecordsTextOptionsShowWhereTheySay)
{
    constexpr QRgb kLight = 0xffff0000, kShadow = 0xff00ff00, kPlate = 0xffff00ff, kGlow = 0xff0000ff;
    const auto colour = [](QRgb c) { return TColor(qRed(c) | qGreen(c) << 8 | qBlue(c) << 16); };
    const auto boxOf = [](const QImage& img, QRgb c) {
        QRect box;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (Px(img, x, y) == c)
                    box |= QRect(x, y, 1, 1);
        return box;
    };
    // Pixels of the frame (kTop) marked otherwise in Band, outside the text's box.
    const auto marked = [](const QImage& img, const QRect& Band, const QRect& Text) {
        int n = 0;
        for (int y = Band.top(); y <= Band.bottom(); ++y)
            for (int x = Band.left(); x <= Band.right(); ++x)
                if (!Text.contains(x, y) && Px(img, x, y) != kTop && Px(img, x, y) != kCaptionText)
                    ++n;
        return n;
    };
    enum Option { Left, Right, Centre, Light, Shadow, Glow, Reflection, Plate, FullPlate, Painted };
    // Each option on a window of its own; a failed assertion ends only its own case.
    const auto check = [&](Option o) {
        SCOPED_TRACE(int(o));
        CaptionForm f;
        f.Form.SetCaption(QStringLiteral("Hi"));
        TspDataSkinCaption* rec = captionRecord(f.SD);
        rec->Alignment = o == Right ? taRightJustify : o == Centre ? taCenter : taLeftJustify;
        rec->Light = o == Light;
        rec->ActiveLightColor = colour(kLight);
        rec->Shadow = o == Shadow;
        rec->ActiveShadowColor = colour(kShadow);
        rec->GlowEffect = o == Glow;
        rec->GlowActiveColor = colour(kGlow);
        rec->GlowSize = 3;
        rec->ReflectionEffect = o == Reflection;
        rec->ReflectionActiveColor = colour(kGlow);
        if (o == Plate || o == FullPlate) {
            QImage plate(40, 17, QImage::Format_RGB32);
            plate.fill(kPlate);
            rec->ActivePictureIndex = AddActivePicture(f.SD, plate);
            rec->FrameRect = Rect(0, 0, 40, 17);
            rec->FrameTextRect = Rect(4, 0, 36, 17);
            rec->FullFrame = o == FullPlate;
        }
        int painted = 0;
        TRect paintedAt;
        if (o == Painted)
            f.SF->OnCaptionPaint = [&](TCanvas*, TRect R, bool) {
                ++painted;
                paintedAt = R;
            };
        f.Build();
        TspSkinCaptionObject* cap = f.Caption();
        const QImage img = f.Drawn(cap, false, kTop);
        ASSERT_TRUE(cap->Active) << "drawn as on the active window";
        const QRect text = textBox(img);
        const TRect obj = cap->ObjectRect;
        // The text's room: TextRct at the object's place, grown with the object.
        const int roomLeft = obj.Left + 2, roomRight = obj.Left + 128 + obj.Width() - 130;
        if (o == Painted) {
            EXPECT_TRUE(text.isEmpty()) << "the handler writes instead";
            EXPECT_GE(painted, 1);
            EXPECT_EQ(paintedAt, obj);
            return;
        }
        ASSERT_FALSE(text.isEmpty());
        const QRect band(obj.Left, obj.Top, obj.Width(), obj.Height());
        switch (o) {
        case Left:
            EXPECT_LE(text.left() - roomLeft, 2) << text.left();
            EXPECT_EQ(marked(img, band, text), 0) << "nothing but the text";
            break;
        case Right:
            EXPECT_LE(roomRight - 1 - text.right(), 2) << text.right();
            break;
        case Centre:
            EXPECT_LE(std::abs((text.left() - roomLeft) - (roomRight - 1 - text.right())), 3)
                << text.left() << ".." << text.right();
            break;
        case Light: {
            const QRect light = boxOf(img, kLight);
            ASSERT_FALSE(light.isEmpty());
            EXPECT_EQ(light.topLeft(), text.topLeft() - QPoint(1, 1));
            EXPECT_TRUE(boxOf(img, kShadow).isEmpty());
            break;
        }
        case Shadow: {
            const QRect shadow = boxOf(img, kShadow);
            ASSERT_FALSE(shadow.isEmpty());
            EXPECT_EQ(shadow.bottomRight(), text.bottomRight() + QPoint(1, 1));
            EXPECT_TRUE(boxOf(img, kLight).isEmpty());
            break;
        }
        case Glow:
            EXPECT_GT(marked(img, text.adjusted(-3, -3, 3, 3) & band, text), 0) << "no glow around the text";
            break;
        case Reflection:
            EXPECT_GT(marked(img, QRect(text.left(), text.bottom() + 1, text.width(), 16) & img.rect(), text), 0)
                << "no reflection under the text";
            break;
        case Plate: {
            const QRect plate = boxOf(img, kPlate);
            ASSERT_FALSE(plate.isEmpty());
            // From 4 before the text's place, as wide as the text and the plate's two ends.
            EXPECT_LE(std::abs(plate.left() - (text.left() - 4)), 1) << plate.left() << " text " << text.left();
            EXPECT_LE(std::abs(plate.right() - (text.right() + 4)), 2) << plate.right() << " text " << text.right();
            break;
        }
        case FullPlate: {
            const QRect plate = boxOf(img, kPlate);
            ASSERT_FALSE(plate.isEmpty());
            // The whole caption less the skin's ButtonsOffset (1) at each end.
            EXPECT_EQ(plate.left(), obj.Left + 1);
            EXPECT_EQ(plate.right(), obj.Right - 2);
            break;
        }
        default:
            break;
        }
    };
    for (const Option o : {Left, Right, Centre, Light, Shadow, Glow, Reflection, Plate, FullPlate, Painted})
        check(o);
}
