// The skinned panel, paint panel and status bar: roll-up and roll-down (also across a skin
// change), the caption clicks, Checked and the children, the client rectangle, the transparent
// modes, the skinned caption with its frame strip, the background picture and the size grip.
#include "ControlFixture.h"
#include "Components/skin/SkinForm.h"
#include "Components/skin/SkinPanels.h"
#include "Components/skin/spUtils.h"
#include "platform/gui/core/WinApi.h"
#include "platform/gui/ImgList.h"
#include <QCoreApplication>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

using namespace ControlFixture;
using SkinKit::PixelIs;
using SkinKit::RectIs;

namespace {
// The marker colours differ from one another, so a sampled pixel tells which piece of the skin or
// which painter put it there.
constexpr QRgb cPanel = 0xFF507090, cCheck = 0xFFE0A020, cUncheck = 0xFF20A0E0, cStrip = 0xFFA02060,
               cMark = 0xFF60A020, cBack = 0xFF30D0B0, cPaint = 0xFFC0C040;

// A record's picture rectangle and client part, its corner points at the client's corners.
void setGeometry(TspDataSkinCustomControl* r, TRect Skin, TRect Client)
{
    // With the panel entry's 60 x 40 picture and client part (2, 20, 58, 38), the corner points
    // become (2, 20), (58, 20), (2, 38) and (58, 38). That leaves fixed borders of 2 left, 20 top,
    // 2 right and 2 bottom, the numbers the skinned tests count with.
    r->SkinRect = Skin;
    r->ClRect = Client;
    r->LTPoint = Point(Client.Left, Client.Top);
    r->RTPoint = Point(Client.Right, Client.Top);
    r->LBPoint = Point(Client.Left, Client.Bottom);
    r->RBPoint = Point(Client.Right, Client.Bottom);
}

// A 60 x 40 panel entry that stretches both ways, with a 20 px top border for the caption: band 0
// the panel, band 1 the checked image, band 2 the unchecked one, band 3 the caption frame strip.
TspDataSkinPanelControl* panelEntry(TspSkinData* sd)
{
    // The bands lie side by side, 60 px each, so band n starts at x = 60 * n. The picture
    // rectangles below and in the caption strip test rely on this: 60 is band 1, 120 band 2 and
    // 180 band 3. Another band width would move them off their colours.
    const int pic = AddBands(sd, {cPanel, cCheck, cUncheck, cStrip, cMark}, 60, 40);
    // The check images' bottom-left pixel is their transparent colour.
    QImage& img = sd->FActivePictures[pic]->Image();
    // Rectangles exclude their bottom row, so for a 12 px high image starting at y = 0 the
    // bottom-left pixel is in row 11. Black occurs nowhere else in these images, so just this one
    // pixel drops out when they are drawn.
    img.setPixel(60, 11, 0xFF000000);
    img.setPixel(120, 11, 0xFF000000);
    // The record goes in under the name "panel". The tests never give a panel a data name, so this
    // must stay the name a panel looks up by itself, otherwise it would fall back to the default
    // look.
    auto* r = Replace<TspDataSkinPanelControl>(sd, "panel");
    r->PictureIndex = pic;
    setGeometry(r, BandRect(0, 60, 40), Rect(2, 20, 58, 38));
    r->CheckImageRect = Rect(60, 0, 72, 12);
    r->UnCheckImageRect = Rect(120, 0, 132, 12);
    r->Alignment = taLeftJustify;
    r->FontColor = clBlack;
    return r;
}

// A form with its skin store, built afresh for each table row so that no state leaks from one case
// into the next. Panels get the form as their owner and are freed with it, which is why the tests
// don't delete them.
struct Scene {
    TForm form;
    TspSkinData* sd;
    Scene()
    {
        form.SetBounds(40, 40, 500, 400);
        sd = Store(&form);
    }
    // The parent may be the form or another panel, while the owner is the form in both cases. The
    // bounds are relative to that parent.
    template <class P = TspSkinPanel>
    P* panel(TWinControl* parent, int x, int y, int w, int h)
    {
        auto* p = new P(&form);
        p->SetParent(parent);
        p->SetBounds(x, y, w, h);
        return p;
    }
};
}  // namespace

// No skin data is set here, so the sizes come from the default look: a 1 px frame on each side and
// a 22 px caption band. Rolled up, the panel keeps the top frame line and the band, 1 + 22 = 23.
TEST(SkinPanels, RollUpAndDownInTheDefaultLook)
{
    Scene s;
    auto* p = s.panel(&s.form, 10, 10, 200, 150);
    p->SetCaptionMode(true);
    p->SetRollUpMode(true);
    auto* child = s.panel(p, 0, 0, 50, 50);
    child->SetAlign(alClient);
    int changes = 0;
    p->OnChangeRollUpState = [&](TObject*) { ++changes; };
    // 200 less the 1 px frame on both sides. It is asserted because the later width check means
    // nothing if the child is not aligned to begin with.
    ASSERT_EQ(child->Width(), 198);

    p->SetRollUpState(true);
    EXPECT_EQ(p->Height(), 23);
    EXPECT_EQ(p->RealHeight(), 150);
    EXPECT_FALSE(child->Visible());
    // If the second call stored the current height again, RealHeight would turn into 23 and
    // rolling down could no longer reach 150.
    p->DoRollUp(true);  // twice is the same as once
    EXPECT_EQ(p->Height(), 23);
    EXPECT_EQ(p->RealHeight(), 150);
    p->SetRollUpState(false);
    EXPECT_EQ(p->Height(), 150);
    // -1 stands for "no height stored", the state of a panel that is not rolled up.
    EXPECT_EQ(p->RealHeight(), -1);
    EXPECT_TRUE(child->Visible());
    // One event for rolling up and one for rolling down; the repeated DoRollUp in between adds
    // none.
    EXPECT_EQ(changes, 2);
    p->SetWidth(260);
    // 260 less the two frame lines. Were alignment still held back after the roll-up, the child
    // would stay at 198.
    EXPECT_EQ(child->Width(), 258);  // alignment runs again

    // Without RollUpMode the state stays off and the height is left alone.
    p->SetRollUpMode(false);
    p->SetRollUpState(true);
    EXPECT_FALSE(p->RollUpState());
    EXPECT_EQ(p->Height(), 150);

    // The size limits are lifted while the panel rolls up (a least height would stop it) and
    // come back when the state is written with roll-up off.
    p->SetRollUpMode(true);
    // Both limits suit the present size of 260 x 150, so setting them changes nothing yet. A least
    // height of 100 is well above the rolled-up 23, which is what makes it a real obstacle.
    p->Constraints()->SetMinHeight(100);
    p->Constraints()->SetMaxWidth(400);
    p->SetRollUpState(true);
    EXPECT_EQ(p->Height(), 23);
    EXPECT_EQ(p->Constraints()->MinHeight(), 0);
    // The width limit goes to 0, meaning no limit, along with the height limit, although rolling
    // up does not touch the width. The limits are put aside as a set and must come back as one.
    EXPECT_EQ(p->Constraints()->MaxWidth(), 0);
    // The mode goes off while the panel is still 23 high. The write of false that follows gives
    // the limits back but does not restore the stored height, so the panel ends at the least
    // height of 100 and not at its former 150.
    p->SetRollUpMode(false);
    p->SetRollUpState(false);
    EXPECT_FALSE(p->RollUpState());
    EXPECT_EQ(p->Constraints()->MinHeight(), 100);
    EXPECT_EQ(p->Height(), 100);  // the least height given back binds again
    EXPECT_EQ(p->Constraints()->MaxWidth(), 400);
}

// The skin is changed while the height is just the rolled-up one. The stored 150 has to survive
// that, and the change must not leave the children's alignment switched off.
TEST(SkinPanels, SkinChangeWhileRolledUpKeepsTheRealHeightAndAlignment)
{
    Scene s;
    panelEntry(s.sd);
    auto* p = s.panel(&s.form, 10, 10, 200, 150);
    p->SetSkinData(s.sd);
    p->SetCaptionMode(true);
    p->SetRollUpMode(true);
    auto* child = s.panel(p, 0, 0, 50, 50);
    child->SetAlign(alClient);
    // The skin's side borders are 2 px each, so 200 - 4 = 196, against 198 in the default look.
    ASSERT_EQ(child->Width(), 196);
    p->SetRollUpState(true);
    EXPECT_EQ(p->Height(), 22);  // the borders: 20 above the client part, 2 below
    // The two calls form a pair and run in this order, as around a real skin change. The same skin
    // stays loaded, so the rolled-up height must come out as 22 again.
    p->BeforeChangeSkinData();
    p->ChangeSkinData();
    EXPECT_EQ(p->Height(), 22);
    EXPECT_EQ(p->RealHeight(), 150);
    p->SetRollUpState(false);
    EXPECT_EQ(p->Height(), 150);
    p->SetWidth(300);
    EXPECT_EQ(child->Width(), 296);  // the children realign after rolling down
    // The top border of 20 and the bottom border of 2 come off the height, which leaves 128.
    EXPECT_EQ(child->Height(), 150 - 22);
}

// Real mouse clicks go to the form's window, so the test covers the way from the window to the
// panel as well as the panel's own reaction.
TEST(SkinPanels, CaptionClickTogglesCheckedAndRollUp)
{
    struct Case {
        const char* name;
        bool checkedMode, rollUpMode, captionMode;
        // Relative to the panel. A y of 10 lies inside the 22 px caption band, a y of 60 well
        // below it.
        QPoint at;
        bool checked, rolledUp;
    };
    const Case cases[] = {
        {"check box only", true, false, true, QPoint(40, 10), true, false},
        {"roll-up only", false, true, true, QPoint(40, 10), false, true},
        {"both toggle together", true, true, true, QPoint(40, 10), true, true},
        {"below the caption nothing changes", true, true, true, QPoint(40, 60), false, false},
        {"without caption mode nothing changes", true, true, false, QPoint(40, 10), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        auto* p = s.panel(&s.form, 10, 10, 200, 150);
        p->SetCheckedMode(c.checkedMode);
        p->SetRollUpMode(c.rollUpMode);
        p->SetCaptionMode(c.captionMode);
        QWindow* w = ShowForm(s.form);
        // The window wants its own coordinates, so the panel's position (10, 10) is added: a click
        // at (40, 10) in the panel goes to (50, 20) in the window.
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10) + c.at);
        EXPECT_EQ(p->Checked(), c.checked);
        EXPECT_EQ(p->RollUpState(), c.rolledUp);
        EXPECT_EQ(p->Height(), c.rolledUp ? 23 : 150);
    }
}

// The children follow Checked when CheckedMode and AutoEnabledControls are both on; with either
// one off they keep their state. OnChecked fires in each of these cases.
TEST(SkinPanels, CheckedEnablesTheDirectChildren)
{
    struct Case {
        bool checkedMode, autoEnabled;
        bool childEnabled;
    };
    const Case cases[] = {{true, true, false}, {true, false, true}, {false, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.checkedMode << c.autoEnabled);
        Scene s;
        auto* p = s.panel(&s.form, 10, 10, 200, 150);
        auto* child = s.panel(p, 5, 30, 50, 50);
        auto* grandChild = s.panel(child, 5, 5, 20, 20);
        p->SetCheckedMode(c.checkedMode);
        p->SetAutoEnabledControls(c.autoEnabled);
        // Checked is switched on before the handler is attached, so the handler counts just the
        // one change back to false.
        p->SetChecked(true);
        int fired = 0;
        p->OnChecked = [&](TObject*) { ++fired; };
        p->SetChecked(false);
        EXPECT_EQ(child->Enabled(), c.childEnabled);
        EXPECT_TRUE(grandChild->Enabled());  // only the direct children
        EXPECT_EQ(fired, 1);
    }
}

// The rectangle depends on the look, the border, the caption, transparency and the background
// picture together; each row changes few of these against its neighbours.
TEST(SkinPanels, ClientRectangle)
{
    struct Case {
        const char* name;
        bool entry;
        TspSkinBorderStyle border;
        bool captionMode, transparent, bgPicture;
        TRect expect;  // for a 200 x 150 panel; Top -1: the caption text height
    };
    // The skinned numbers come from the 60 x 40 entry: its right and bottom borders of 2 turn a
    // 200 x 150 panel into a client part ending at 198 and 148. A transparent panel without a
    // caption starts at 2 and not at 20, since the skin's caption border is not drawn there.
    const Case cases[] = {
        {"default look, frame", false, bvFrame, false, false, false, Rect(1, 1, 199, 149)},
        {"default look, no border", false, bvNone, false, false, false, Rect(0, 0, 200, 150)},
        {"default look, caption band", false, bvFrame, true, false, false, Rect(1, 23, 199, 149)},
        {"default look ignores transparency", false, bvRaised, false, true, false, Rect(1, 1, 199, 149)},
        {"entry: its client part", true, bvFrame, false, false, false, Rect(2, 20, 198, 148)},
        {"entry without border: the whole panel", true, bvNone, false, false, false, Rect(0, 0, 200, 150)},
        {"entry with caption keeps its client part", true, bvNone, true, false, false, Rect(2, 20, 198, 148)},
        {"entry, transparent", true, bvFrame, false, true, false, Rect(2, 2, 198, 148)},
        {"entry, transparent group box", true, bvFrame, true, true, false, Rect(2, -1, 198, 148)},
        {"entry with a background picture", true, bvFrame, false, false, true, Rect(0, 0, 200, 150)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        // The record is made even for the default look rows, where it has no effect because the
        // panel gets no skin data. The caption row further down still needs its font.
        auto* rec = panelEntry(s.sd);
        if (c.bgPicture)
            rec->BGPictureIndex = AddSolid(s.sd, cBack, 10, 10);
        auto* p = s.panel(&s.form, 10, 10, 200, 150);
        if (c.entry)
            p->SetSkinData(s.sd);
        p->SetBorderStyle(c.border);
        p->SetCaptionMode(c.captionMode);
        p->SetTransparentMode(c.transparent);
        TRect e = c.expect;
        // The text height depends on the fonts of the machine, so it is measured here with the
        // record's font instead of being written as a number. A 1 x 1 bitmap is enough, because
        // measuring draws nothing.
        if (e.Top == -1) {
            TBitmap b(1, 1);
            b.Canvas()->Font()->SetName(rec->FontName);
            b.Canvas()->Font()->SetHeight(rec->FontHeight);
            e.Top = b.Canvas()->TextHeight("Wq");
        }
        EXPECT_EQ(p->GetSkinClientRect(), e);
    }
}

TEST(SkinPanels, TransparentModeShowsTheParentAndRepaintsWhenItChanges)
{
    struct Case {
        TspSkinBorderStyle border;
        bool framed;
    };
    for (const Case& c : {Case{bvFrame, true}, Case{bvNone, false}}) {
        SCOPED_TRACE(c.border);
        Scene s;
        panelEntry(s.sd);
        auto* back = s.panel<TspSkinPaintPanel>(&s.form, 0, 0, 400, 300);
        // Without a border the back panel's client rectangle is its whole area, so its handler
        // fills every spot the panel on top can lie over.
        back->SetBorderStyle(bvNone);
        back->OnPanelPaint = [](TCanvas* C, TRect R) {
            // A TColor holds red in its lowest byte and a QRgb holds blue there. So 0xB0D030 is
            // red 30, green D0, blue B0 in hexadecimal, the same colour as 0xFF30D0B0.
            C->Brush()->SetColor(TColor(0xB0D030));  // cBack as a colour
            C->FillRect(R);
        };
        auto* p = s.panel<TspSkinPaintPanel>(back, 20, 20, 120, 80);
        p->SetSkinData(s.sd);
        p->SetBorderStyle(c.border);
        p->SetTransparentMode(true);
        int paints = 0;
        // This handler counts and draws nothing, so whatever shows inside the panel must come from
        // its parent.
        p->OnPanelPaint = [&](TCanvas*, TRect) { ++paints; };
        ShowForm(s.form);
        const QImage img = Surface(static_cast<TWinControl*>(p));
        // The inner 118 x 78 pixels leave out the 1 px edge, which is checked apart because it is
        // a shadow line with a frame and the parent's colour without one.
        EXPECT_TRUE(RectIs(img, QRect(1, 1, 118, 78), cBack));
        EXPECT_TRUE(PixelIs(img, 0, 0, c.framed ? Rgb(s.sd->SkinColors()->cBtnShadow()) : cBack));
        EXPECT_TRUE(PixelIs(img, 119, 79, c.framed ? Rgb(s.sd->SkinColors()->cBtnShadow()) : cBack));
        const int before = paints;
        // No events are processed before the count is read, so the repaint has to happen within
        // this call.
        p->Perform(WM_PARENTBACKGROUNDCHANGED, 0, 0);
        EXPECT_GT(paints, before);
        const int beforeMove = paints;
        // Moving the panel puts other parts of the parent behind it, so the old picture no longer
        // fits. Here the repaint may wait for the event loop, hence the processEvents call before
        // the check.
        p->SetLeft(30);
        QCoreApplication::processEvents();
        EXPECT_GT(paints, beforeMove);
    }
}

// With transparency and a caption the panel draws a group box: a thin frame whose top line runs
// through the middle of the caption band and is broken by the check image and the text.
TEST(SkinPanels, TransparentGroupBox)
{
    Scene s;
    panelEntry(s.sd);
    auto* p = s.panel(&s.form, 20, 20, 200, 100);
    p->SetSkinData(s.sd);
    p->SetTransparentMode(true);
    p->SetCaptionMode(true);
    p->SetCheckedMode(true);
    p->SetChecked(true);
    p->SetCaption("Box");
    ShowForm(s.form);
    const QImage img = Surface(static_cast<TWinControl*>(p));
    TBitmap b(1, 1);
    // This must be the font the caption is drawn with, or the expected row of the top line would
    // be off.
    b.Canvas()->Font()->SetName("Arial");
    b.Canvas()->Font()->SetHeight(14);
    const int h = b.Canvas()->TextHeight("Box");
    // The band is the text height plus 5, and the line runs through its middle. A text height of
    // 16, for example, gives (16 + 5) / 2 = 10.
    const int y = (h + 5) / 2;
    const QRgb shadow = Rgb(s.sd->SkinColors()->cBtnShadow());
    EXPECT_TRUE(PixelIs(img, 190, y, shadow));   // the top line
    // The check image starts at x = 5, so x = 2 still lies on the short piece of line before it.
    EXPECT_TRUE(PixelIs(img, 2, y, shadow));     // the stub left of the caption
    EXPECT_TRUE(PixelIs(img, 0, 60, shadow));    // left edge
    EXPECT_TRUE(PixelIs(img, 199, 60, shadow));  // right edge
    EXPECT_TRUE(PixelIs(img, 100, 99, shadow));  // bottom line
    // Two rows above the line there must be no frame, which shows that the box starts at the
    // band's middle and not at the panel's top.
    EXPECT_FALSE(PixelIs(img, 100, y - 2, shadow));
    // The check image at (5, band middle - 6).
    EXPECT_TRUE(PixelIs(img, 10, y, cCheck));
    p->SetChecked(false);
    const QImage unchecked = Surface(static_cast<TWinControl*>(p));
    EXPECT_TRUE(PixelIs(unchecked, 10, y, cUncheck));
}

// A skinned panel draws its caption as soon as there is text and the record has a caption
// rectangle; CaptionMode can stay off.
TEST(SkinPanels, SkinnedCaptionWithoutCaptionModeAndItsFrameStrip)
{
    Scene s;
    auto* rec = panelEntry(s.sd);
    rec->CaptionRect = Rect(4, 2, 56, 18);
    // The strip is 20 x 12 px, and its text part from 4 to 16 leaves caps of 4 px at both ends.
    rec->FrameRect = Rect(180, 0, 200, 12);  // band 3
    rec->FrameTextRect = Rect(4, 0, 16, 12);
    rec->FrameLeftOffset = 2;
    rec->FrameRightOffset = 2;
    auto* p = s.panel(&s.form, 20, 20, 200, 100);
    p->SetSkinData(s.sd);
    ShowForm(s.form);
    const QImage bare = Surface(static_cast<TWinControl*>(p));
    EXPECT_TRUE(PixelIs(bare, 5, 3, cPanel));  // no caption text: no band, no strip
    p->SetCaption("Title");
    const QImage img = Surface(static_cast<TWinControl*>(p));
    EXPECT_FALSE(p->CaptionMode());
    EXPECT_TRUE(PixelIs(img, 5, 3, cStrip));  // the strip's left cap from the caption's left
    EXPECT_TRUE(PixelIs(img, 5, 13, cStrip));
    // The caption starts at y = 2 and the strip is 12 px high, so it ends with row 13. Row 15 is
    // still inside the caption, which reaches to 18, but shows the panel again.
    EXPECT_TRUE(PixelIs(img, 5, 15, cPanel));  // the strip keeps the frame picture's height
    // The panel colour has a grey value of about 106 and the strip one of about 86, so pixels
    // below 40 can only come from the black text. More than ten are asked for, which leaves room
    // for differences between fonts.
    int dark = 0;
    for (int x = 4; x < 150; ++x)
        for (int y = 2; y < 18; ++y)
            dark += qGray(img.pixel(x, y)) < 40;
    EXPECT_GT(dark, 10);  // the black caption text
}

TEST(SkinPanels, PaintPanelPaintsIntoEveryImage)
{
    struct Case {
        const char* name;
        bool entry, transparent;
    };
    const Case cases[] = {{"default look", false, false}, {"skin look", true, false}, {"transparent", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        panelEntry(s.sd);
        auto* p = s.panel<TspSkinPaintPanel>(&s.form, 20, 20, 200, 100);
        if (c.entry)
            p->SetSkinData(s.sd);
        p->SetTransparentMode(c.transparent);
        // Written at each paint, so it holds the rectangle of the latest one. The picture is
        // checked against what the handler was really given.
        TRect given;
        p->OnPanelPaint = [&](TCanvas* C, TRect R) {
            given = R;
            // Red C0, green C0, blue 40 in TColor order, which equals cPaint.
            C->Brush()->SetColor(TColor(0x40C0C0));
            C->FillRect(R);
        };
        ShowForm(s.form);
        const QImage img = Surface(static_cast<TWinControl*>(p));
        EXPECT_EQ(given, p->GetSkinClientRect());
        EXPECT_TRUE(RectIs(img, QRect(given.Left, given.Top, RectWidth(given), RectHeight(given)), cPaint));
    }
}

// An erase brought from outside its own paint (a caller asking for the panel's picture in a
// device context of its own) gets the whole panel, its owner's painting included; the panel's
// own paint does not erase first.
TEST(SkinPanels, APaintPanelPaintsItselfIntoAnotherDeviceContextOnErase)
{
    Scene s;
    panelEntry(s.sd);
    auto* p = s.panel<TspSkinPaintPanel>(&s.form, 20, 20, 200, 100);
    p->SetSkinData(s.sd);
    p->OnPanelPaint = [](TCanvas* C, TRect R) {
        C->Brush()->SetColor(TColor(0x40C0C0));
        C->FillRect(R);
    };
    ShowForm(s.form);
    TBitmap into(200, 100);
    // The bitmap starts out black, so the check below fails if the erase paints nothing into it.
    into.Canvas()->Brush()->SetColor(clBlack);
    into.Canvas()->FillRect(Rect(0, 0, 200, 100));
    // The device context travels in WPARAM. A result of 1 tells the caller that the background has
    // been dealt with.
    EXPECT_EQ(SendMessage(p->Handle(), WM_ERASEBKGND, WPARAM(into.Canvas()->Handle()), 0), 1);
    const TRect cl = p->GetSkinClientRect();
    EXPECT_TRUE(RectIs(into.Image(), QRect(cl.Left, cl.Top, RectWidth(cl), RectHeight(cl)), cPaint));
    EXPECT_TRUE(RectIs(Surface(static_cast<TWinControl*>(p)), QRect(cl.Left, cl.Top, RectWidth(cl), RectHeight(cl)), cPaint));
}

TEST(SkinPanels, BackgroundPictureCoversTheClient)
{
    for (TspStretchType t : {spstHorz, spstVert, spstFull}) {
        SCOPED_TRACE(int(t));
        Scene s;
        auto* rec = panelEntry(s.sd);
        // 7 x 9 divides neither 200 nor 100 evenly, so a gap at the right or bottom edge would
        // show as a wrong colour.
        rec->BGPictureIndex = AddSolid(s.sd, cBack, 7, 9);
        rec->StretchEffect = true;
        rec->StretchType = t;
        auto* p = s.panel(&s.form, 20, 20, 200, 100);
        p->SetSkinData(s.sd);
        ShowForm(s.form);
        const QImage img = Surface(static_cast<TWinControl*>(p));
        // A full stretch fills the client part and leaves the borders alone: 200 - 4 = 196 wide
        // and 100 - 22 = 78 high from (2, 20). The other two types cover the whole panel, borders
        // included.
        if (t == spstFull)
            EXPECT_TRUE(RectIs(img, QRect(2, 20, 196, 78), cBack));  // stretched into the client part
        else
            EXPECT_TRUE(RectIs(img, QRect(0, 0, 200, 100), cBack));
    }
}

TEST(SkinPanels, StatusBarGripHitTest)
{
    Scene s;
    auto* bar = new TspSkinStatusBar(&s.form);
    bar->SetParent(&s.form);
    ShowForm(s.form);
    // The height is asserted first because the grip's numbers below are worked out from 21.
    ASSERT_EQ(bar->Height(), 21);
    ASSERT_EQ(bar->Align(), alBottom);
    // WM_NCHITTEST carries screen coordinates packed into LPARAM, so the point is converted from
    // the bar's own coordinates first.
    const auto hit = [&](int x, int y) {
        const TPoint g = bar->ClientToScreen(Point(x, y));
        return bar->Perform(WM_NCHITTEST, 0, MakeLParam(g.X, g.Y));
    };
    const int w = bar->Width();
    EXPECT_EQ(hit(w - 5, 15), HTCLIENT);  // the library's answer without a grip
    bar->SetSizeGrip(true);
    const TRect g = bar->GripRect();
    // The grip is a square of 21 - 2 = 19 px at the right edge. The client gives up the full 21,
    // so the two stay 2 px apart.
    EXPECT_EQ(g, Rect(w - 21 + 2, 0, w, 19));
    EXPECT_EQ(hit(w - 5, 15), HTBOTTOMRIGHT);
    EXPECT_EQ(hit(10, 10), HTCLIENT);
    EXPECT_EQ(bar->GetSkinClientRect().Right, w - 21);
    // SizeGrip stays on here. The grip answers while both flags are on, and ShowGrip alone is
    // enough to take it away.
    bar->SetShowGrip(false);
    EXPECT_EQ(hit(w - 5, 15), HTCLIENT);
}

TEST(SkinPanels, DraggingTheGripSizesTheForm)
{
    Scene s;
    auto* bar = new TspSkinStatusBar(&s.form);
    bar->SetParent(&s.form);
    bar->SetSizeGrip(true);
    QWindow* w = ShowForm(s.form);
    const int fw = s.form.Width(), fh = s.form.Height();
    const TRect g = bar->GripRect();
    // The start point is 4 px inside the grip's bottom-right corner, taken from bar to screen to
    // window coordinates, because the mouse events are sent to the window.
    const QPoint start = w->mapFromGlobal(QPoint(bar->ClientToScreen(Point(g.Right - 4, g.Bottom - 4)).X,
                                                 bar->ClientToScreen(Point(g.Right - 4, g.Bottom - 4)).Y));
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, start);
    // Dragging the bottom-right corner leaves the form's top-left where it is, so an offset of
    // (40, 30) in window coordinates is also the growth in width and height.
    QTest::mouseMove(w, start + QPoint(40, 30));
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, start + QPoint(40, 30));
    QCoreApplication::processEvents();
    EXPECT_EQ(s.form.Width(), fw + 40);
    EXPECT_EQ(s.form.Height(), fh + 30);
}

// A skinned grip whose record names a transparent colour: the bar shows through the pixels of that
// colour; without the flag the piece is drawn as it is.
TEST(SkinPanels, TheSkinnedGripLetsTheBarShowThroughItsTransparentColour)
{
    // Red and blue are equal in this colour, so the QRgb and the TColor set in the record below
    // have the same digits.
    constexpr QRgb cKey = 0xFFFF00FF;
    for (bool transparent : {true, false}) {
        SCOPED_TRACE(transparent ? "transparent" : "opaque");
        Scene s;
        // Band 0 the bar, band 1 the key colour, band 2 the grip's mark; the grip piece is the right
        // half of band 1 and the left half of band 2.
        const int pic = AddBands(s.sd, {cPanel, cKey, cMark}, 20, 20);
        auto* r = Replace<TspDataSkinPanelControl>(s.sd, "statusbar");
        r->PictureIndex = pic;
        setGeometry(r, BandRect(0, 20, 20), Rect(2, 2, 18, 18));
        // With 20 px bands, x 30 to 40 is key colour and x 40 to 50 is the mark, which gives a 20
        // x 20 piece with a clean split down its middle.
        r->GripperRect = Rect(30, 0, 50, 20);
        r->GripperTransparent = transparent;
        r->GripperTransparentColor = TColor(0xFF00FF);
        auto* bar = new TspSkinStatusBar(&s.form);
        bar->SetParent(&s.form);
        bar->SetSkinData(s.sd);
        bar->SetSizeGrip(true);
        ShowForm(s.form);
        const QImage img = Surface(static_cast<TWinControl*>(bar));
        const TRect g = bar->GripRect();
        ASSERT_EQ(RectWidth(g), 20);
        ASSERT_LE(g.Right, img.width());
        // The piece is 20 px high and may reach beyond the bar's picture, so the rows are cut to
        // those that exist. The first 10 columns are the key half.
        const QRect keyPart(g.Left, std::max(0, g.Top), 10, std::min(g.Bottom, img.height()) - std::max(0, g.Top));
        EXPECT_TRUE(RectIs(img, keyPart, transparent ? cPanel : cKey));
        // The mark's half, 10 px further right, must look the same with and without the flag; a
        // transparent grip loses just its key colour.
        EXPECT_TRUE(RectIs(img, keyPart.translated(10, 0), cMark));
    }
}

TEST(SkinPanels, TheFormHidesItsStatusBarGripWhileMaximised)
{
    Scene s;
    auto* sf = new TspSkinForm(&s.form);
    auto* bar = new TspSkinStatusBar(&s.form);
    bar->SetParent(&s.form);
    bar->SetSizeGrip(true);
    // The link is what lets the skin form switch the bar's ShowGrip; SizeGrip stays as it was set
    // above throughout.
    sf->SetStatusBar(bar);
    ShowForm(s.form);
    // The bar's bottom-right corner, where the grip is while it shows.
    const auto hit = [&] {
        // The corner is worked out anew at each call, since the bar moves and widens with the
        // window.
        const TPoint p = bar->ClientToScreen(Point(bar->Width() - 4, bar->Height() - 4));
        return bar->Perform(WM_NCHITTEST, 0, MakeLParam(p.X, p.Y));
    };
    struct Step { TWindowState state; bool grip; LRESULT hit; };
    // The round is run twice, so a grip that comes back once but fails to follow the second change
    // is caught too.
    for (const Step& st : {Step{wsMaximized, false, HTCLIENT}, Step{wsNormal, true, HTBOTTOMRIGHT},
                           Step{wsMaximized, false, HTCLIENT}, Step{wsNormal, true, HTBOTTOMRIGHT}}) {
        sf->SetWindowState(st.state);
        EXPECT_EQ(bar->ShowGrip(), st.grip) << st.state;
        EXPECT_EQ(hit(), st.hit) << st.state;
        // The grip's room goes to the client while it is hidden.
        EXPECT_EQ(bar->GetSkinClientRect().Right, bar->Width() - (st.grip ? bar->ClientHeight() : 0)) << st.state;
    }
    // A status bar linked while the window is maximised hides its grip at once.
    sf->SetWindowState(wsMaximized);
    auto* other = new TspSkinStatusBar(&s.form);
    // The second bar gets its grip before it is linked, and no window state change follows the
    // link, so hiding the grip has to come from SetStatusBar itself.
    other->SetParent(&s.form);
    other->SetSizeGrip(true);
    sf->SetStatusBar(other);
    EXPECT_FALSE(other->ShowGrip());
    // A freed status bar is forgotten: restoring the window reaches nothing freed.
    delete other;
    // The form's link must be cleared by the bar's destruction, because the change to wsNormal
    // would otherwise set the grip of a freed object.
    EXPECT_EQ(sf->StatusBar(), nullptr);
    sf->SetWindowState(wsNormal);
    EXPECT_EQ(s.form.WindowState(), wsNormal);
}

TEST(SkinPanels, TheDefaultCaptionBandPlacesItsTextAndImage)
{
    const QRgb ink = 0xFF00A000, picture = 0xFF0000E0;
    // The list has no owner, so it is deleted by hand at the end. By then the scene of the last
    // row is gone and no panel refers to the list any more.
    auto* images = new TImageList(nullptr);
    images->SetWidth(10);
    images->SetHeight(10);
    QImage li(10, 10, QImage::Format_ARGB32);
    li.fill(picture);
    images->AddImage(li);
    struct Case {
        const char* name;
        int bandHeight;
        TAlignment align;
        int imageIndex, spacing;
    };
    const Case cases[] = {
        {"left in the standard band", 22, taLeftJustify, -1, 2},
        {"a taller band", 50, taLeftJustify, -1, 2},
        {"right", 22, taRightJustify, -1, 2},
        {"centred", 22, taCenter, -1, 2},
        {"the list's image before the text", 30, taLeftJustify, 0, 2},
        {"a wider spacing", 30, taLeftJustify, 0, 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        auto* p = s.panel(&s.form, 10, 10, 240, 120);
        p->SetCaptionMode(true);
        p->SetDefaultCaptionHeight(c.bandHeight);
        p->SetDefaultAlignment(c.align);
        p->SetCaptionImageList(images);
        // The list is attached in each row; an index of -1 means no image, so those rows show the
        // text alone.
        p->SetCaptionImageIndex(c.imageIndex);
        p->SetSpacing(c.spacing);
        p->DefaultFont()->SetColor(TColor(0x00A000));
        p->SetCaption(QStringLiteral("MMMM"));
        ShowForm(s.form);
        const QImage img = Surface(static_cast<TWinControl*>(p));
        // The extremes start outside the picture, so the first match replaces them. A right or
        // bottom that is still -1 means the colour was not found.
        int top = img.height(), bottom = -1, left = img.width(), right = -1, picLeft = img.width(), picRight = -1;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                // The alpha byte is masked off so that just the colour counts. Pixels at the edge
                // of a letter are blended and don't match, so the measured box is that of the
                // fully covered strokes.
                const QRgb px = img.pixel(x, y) & 0xFFFFFF;
                if (px == (ink & 0xFFFFFF)) {
                    top = std::min(top, y), bottom = std::max(bottom, y);
                    left = std::min(left, x), right = std::max(right, x);
                }
                if (px == (picture & 0xFFFFFF))
                    picLeft = std::min(picLeft, x), picRight = std::max(picRight, x);
            }
        ASSERT_GE(bottom, 0);
        // The text stands in the middle of the band, whatever its height.
        EXPECT_NEAR((top + bottom) / 2, c.bandHeight / 2, 3) << top << ".." << bottom;
        switch (c.align) {
        case taLeftJustify:
            // With an image in front the text starts further right, so its left edge is checked
            // just in the rows without one; the others are judged by the gap below.
            if (c.imageIndex < 0) {
                EXPECT_LE(left, 8);
            }
            break;
        case taRightJustify: EXPECT_GE(right, 240 - 10); break;
        case taCenter: EXPECT_NEAR((left + right) / 2, 120, 4); break;
        }
        EXPECT_EQ(picRight >= 0, c.imageIndex == 0);
        if (c.imageIndex == 0) {
            EXPECT_LE(picLeft, 8);
            // The empty columns between image and text: an image ending at x = 14 and text
            // starting at 17 give 17 - 14 - 1 = 2. Up to 3 more are allowed, as a letter may have
            // some blank space at its own left side.
            EXPECT_GE(left - picRight - 1, c.spacing);
            EXPECT_LE(left - picRight - 1, c.spacing + 3);
        }
    }
    delete images;
}

// The glyph holds two 10 x 10 frames side by side, told apart by colour, so the test can see which
// frame was drawn as well as where.
TEST(SkinPanels, TheSkinnedCaptionPlacesItsGlyphFrame)
{
    const QRgb frame1 = 0xFFD01010, frame2 = 0xFF1010D0;
    struct Case {
        const char* name;
        TspImagePosition position;
        int numGlyphs;
        bool enabled;
        bool frame1Shown, frame2Shown;
        bool atTheLeft;  // the glyph at the caption's left edge, else where the centred text starts
    };
    const Case cases[] = {
        {"left", spipLeft, 2, true, true, false, true},
        {"default: where the text starts", spipDefault, 2, true, true, false, false},
        {"disabled: the second frame", spipDefault, 2, false, false, true, false},
        {"one frame: the whole strip", spipLeft, 1, true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        auto* rec = panelEntry(s.sd);
        rec->CaptionRect = Rect(4, 2, 56, 18);
        // The text is centred so that the two positions differ: spipLeft keeps the glyph at the
        // caption's left edge, while spipDefault puts it in the centred block with the text.
        rec->Alignment = taCenter;
        auto* p = s.panel(&s.form, 20, 20, 240, 100);
        TBitmap glyph(20, 10);
        glyph.Image().fill(frame1);
        for (int x = 10; x < 20; ++x)
            for (int y = 0; y < 10; ++y)
                glyph.Image().setPixel(x, y, frame2);
        // The colour is taken from the bottom-left pixel, (0, 9) for the first frame and (10, 9)
        // for the second. With NumGlyphs at 1 the whole 20 x 10 picture is one frame, so both
        // colours appear at once.
        glyph.Image().setPixel(0, 9, 0xFFFF00FF);  // each frame's transparent colour
        glyph.Image().setPixel(10, 9, 0xFFFF00FF);
        p->SetGlyph(&glyph);
        p->SetNumGlyphs(c.numGlyphs);
        p->SetImagePosition(c.position);
        p->SetSpacing(3);
        p->SetSkinData(s.sd);
        p->SetCaption(QStringLiteral("Title"));
        p->SetEnabled(c.enabled);
        ShowForm(s.form);
        const QImage img = Surface(static_cast<TWinControl*>(p));
        int left1 = -1, left2 = -1, right = -1, textLeft = -1;
        // The columns are walked from right to left, so the last match written to left1 or left2
        // is the leftmost one. The rows stop at 20, the height of the border that holds the
        // caption.
        for (int x = img.width() - 1; x >= 0; --x)
            for (int y = 0; y < 20; ++y) {
                const QRgb px = img.pixel(x, y) & 0xFFFFFF;
                if (px == (frame1 & 0xFFFFFF))
                    left1 = x, right = std::max(right, x);
                if (px == (frame2 & 0xFFFFFF))
                    left2 = x, right = std::max(right, x);
            }
        // The text is looked for to the right of the glyph alone, again ending with the smallest
        // column. Pure black is the record's font colour and is not part of the glyph.
        for (int x = img.width() - 1; x > right; --x)
            for (int y = 0; y < 20; ++y)
                if ((img.pixel(x, y) & 0xFFFFFF) == 0)
                    textLeft = x;
        EXPECT_EQ(left1 >= 0, c.frame1Shown);
        EXPECT_EQ(left2 >= 0, c.frame2Shown);
        // When both frames show, the first one is the leftmost, so its edge is the edge of the
        // whole glyph.
        const int left = c.frame1Shown ? left1 : left2;
        ASSERT_GE(left, 0);
        ASSERT_GE(textLeft, 0);
        if (c.atTheLeft) {
            EXPECT_EQ(left, 4 + 2);  // the caption's left edge plus two
        } else {
            // Glyph and text form one centred block: the glyph stands where the text would, the
            // text follows after the spacing.
            EXPECT_GT(left, 4 + 2);
            // The spacing of 3 is counted in empty columns between glyph and text, with 1 px of
            // play for the shape of the first letter.
            EXPECT_NEAR(textLeft - right - 1, 3, 1);
        }
    }
}
