// Frame objects: the common model (morphing, mask hits, picture indexes, glow), push buttons,
// caption buttons, the operations on named objects and the main-menu items drawn in the frame;
// driven through the form's frame messages on the offscreen platform and the manual clock.
#include "skin/fixture/FrameObjects.h"
#include "Components/skin/SkinHint.h"
#include "Components/skin/SkinMenuBar.h"
#include "Components/skin/SkinMenus.h"
#include "Components/skin/spLayer.h"
#include "platform/gui/Menus.h"
#include <QPainter>
#include <gtest/gtest.h>

using namespace frameskin;

namespace {
// A button at (20, 4, 36, 20) of the frame's top band, its looks in a picture of its own.
struct OneButton : ObjectForm {
    // The skin's record, not the frame object. Tests set its fields before Build, and B() then
    // finds the object that carries them.
    TspDataSkinButton* Rec;
    // The default group of -1 leaves the button outside any group; the group test passes 1 and
    // adds a second button with the same number.
    explicit OneButton(int Group = -1)
    {
        Rec = AddPlainButton(SD, "b", Rect(20, 4, 36, 20), AddActivePicture(SD, ButtonLooks()), Group);
    }
    // Looked up by name on each call rather than kept, so it is only of use after Build and never
    // holds an object from an earlier build.
    TspSkinButtonObject* B() { return Object<TspSkinButtonObject>("b"); }
};

// The frame painted into a bitmap of the window's size.
QImage frameImage(ObjectForm& F)
{
    // The size is taken from the form's own FFormWidth and FFormHeight, so a width set by
    // MenuFrame::Paint also sets how wide the picture is.
    TBitmap b(F.SF->FFormWidth, F.SF->FFormHeight);
    // Magenta marks whatever the frame leaves unpainted.
    b.Image().fill(0xffff00ff);
    F.SF->PaintNCSkin(b.Canvas()->Handle(), true);
    // RGB32 pixels read back with full alpha, which is why the expected colours carry 0xff in the
    // top byte.
    return b.Image().convertToFormat(QImage::Format_RGB32);
}

// Adds an item under Parent and names it by its caption without the ampersand: "&File" gets the
// name "File". The tests look frame objects up by that name, so captions within one menu must stay
// distinct.
TMenuItem* item(TComponent* Owner, const char* Caption, TMenuItem* Parent)
{
    // The item belongs to Owner, which frees it; Parent only decides where it stands in the menu.
    auto* i = new TMenuItem(Owner);
    i->SetCaption(QString::fromLatin1(Caption));
    i->SetName(QString::fromLatin1(Caption).remove(QLatin1Char('&')));
    Parent->Add(i);
    return i;
}

// The menu frame with a main menu File (2 items), Edit (disabled, 1 item), View (1 item), Help
// (no items), then Window, Tools and Bookmarks (no items).
struct MenuFrame : ObjectForm {
    // Owned by Form, as the items are owned by the menu, so the fixture deletes none of them.
    TMainMenu* Menu;
    TMenuItem *File, *Edit, *View, *Help;
    int HelpClicks = 0;
    MenuFrame() : ObjectForm(MenuFrameStore)
    {
        Menu = new TMainMenu(&Form);
        File = item(Menu, "&File", Menu->Items());
        item(Menu, "Open", File);
        item(Menu, "Save", File);
        Edit = item(Menu, "&Edit", Menu->Items());
        item(Menu, "Copy", Edit);
        // Disabled before Build, so the frame object starts disabled; the layout, keyboard and
        // accelerator tests all rely on this one item.
        Edit->SetEnabled(false);
        View = item(Menu, "&View", Menu->Items());
        item(Menu, "Zoom", View);
        Help = item(Menu, "&Help", Menu->Items());
        // The handler holds the fixture's address, so a MenuFrame must stay where it was
        // constructed.
        Help->OnClick = [this](TObject*) { ++HelpClicks; };
        for (const char* c : {"&Window", "&Tools", "&Bookmarks"})
            item(Menu, c, Menu->Items());
        // The menu is complete and handed over before Build, so that the objects built for the
        // frame include one for each top-level item.
        SF->SetMainMenu(Menu);
        Build();
    }
    // A test may end with a submenu still open, as the keyboard walk does with View. This body
    // runs before the members of ObjectForm are destroyed, so the menu closes while the form still
    // exists.
    ~MenuFrame() { SF->SkinMenu()->Hide(); }
    TspSkinMainMenuItem* Item(const char* Name) { return Object<TspSkinMainMenuItem>(Name); }
    // Lays the frame out at a new width without a resize message. The order matters: the
    // rectangles are worked out from the width, the objects are arranged in those rectangles, and
    // the painting comes last. The image is dropped, since callers want the items' final state.
    // The objects are not rebuilt, so pointers to them stay good across calls.
    void Paint(int Width)
    {
        SF->FFormWidth = Width;
        SF->CalcFrameRects();
        SF->ArrangeObjects();
        frameImage(*this);
    }
    // The centre in whole pixels, rounded down. It is only meaningful after Paint has placed the
    // items, and must be taken again if the width changes.
    TPoint Centre(TspActiveSkinObject* O)
    {
        return Point((O->ObjectRect.Left + O->ObjectRect.Right) / 2, (O->ObjectRect.Top + O->ObjectRect.Bottom) / 2);
    }
};
}  // namespace

// Steps the morph with the manual clock, so each value of MorphKf is known: 0.2 a tick, up while
// the button is hot and down once it is not. A second form with effects off shows the switch
// without any steps.
TEST(FrameObjects, MorphClimbsInFiveTicksTurnsBackMidwayAndIsInstantWithoutEffects)
{
    OneButton f;
    f.Rec->Morphing = true;
    f.Build();
    f.SD->SetEnableSkinEffects(true);
    TspSkinButtonObject* b = f.B();
    ASSERT_NE(b, nullptr);
    f.Hover(25, 10);
    ASSERT_TRUE(b->Active);
    EXPECT_TRUE(f.SF->MorphTimerActive());
    for (int i = 1; i <= 5; ++i) {
        f.Tick();
        EXPECT_NEAR(b->MorphKf(), 0.2 * i, 1e-9) << "tick " << i;
    }
    // Compared without a tolerance, as the end of the climb has to be exactly 1, not merely close
    // to it.
    EXPECT_EQ(b->MorphKf(), 1.0);
    // A sixth tick, after the full value is reached, by which the timer must have found that
    // nothing is left to do.
    f.Tick();
    EXPECT_FALSE(f.SF->MorphTimerActive()) << "the timer stops once nothing morphs";
    // Away and back after two steps: it turns from where it was.
    f.Hover(150, 100);
    EXPECT_FALSE(b->Active);
    // Two steps down from 1.0 leave 1.0 - 2 * 0.2 = 0.6, a value at which the look has to be a
    // mixture of both pictures.
    f.Tick(2);
    EXPECT_NEAR(b->MorphKf(), 0.6, 1e-9);
    const QImage mid = f.Drawn(b);
    EXPECT_NE(Px(mid, 25, 10), kBtnNormal);
    EXPECT_NE(Px(mid, 25, 10), kBtnActive);
    f.Hover(25, 10);
    // One step up from 0.6 gives 0.8. Starting again from nothing would give 0.2, and going on
    // down would give 0.4.
    f.Tick();
    EXPECT_NEAR(b->MorphKf(), 0.8, 1e-9);

    OneButton g;
    g.Rec->Morphing = true;
    g.Build();
    // With effects off the coefficient stays at 0 although the button is hot, so the drawing
    // cannot depend on MorphKf alone to choose the hot look.
    g.SD->SetEnableSkinEffects(false);
    g.Hover(25, 10);
    EXPECT_FALSE(g.SF->MorphTimerActive());
    EXPECT_EQ(g.B()->MorphKf(), 0.0);
    EXPECT_EQ(Px(g.Drawn(g.B()), 25, 10), kBtnActive) << "the hot look at once";
}

TEST(FrameObjects, MaskDecidesTheHitAndEndsAtItsEdge)
{
    // An 8 x 8 mask, black but for (2, 2), on a 16 x 16 button at (20, 4).
    const struct { int x, y; bool hit; const char* what; } cases[] = {
        {1, 1, true, "black pixel"},
        {2, 2, false, "white pixel"},
        {7, 7, true, "last pixel of the mask"},
        {8, 3, false, "X equal to the mask's width"},
        {3, 8, false, "Y equal to the mask's height"},
        {12, 12, false, "beyond the mask"},
    };
    // A read past the mask's pixels is what the edge cases would do wrong; the picture library
    // warns of it.
    static int outside = 0;
    // Static because the message handler is a plain function pointer and its lambda can capture
    // nothing. It is set to zero here since a static keeps its count when the test is run again in
    // the same process.
    outside = 0;
    // Takes the place of the handler for the whole process, so messages are counted and not
    // printed until the old one is put back.
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
        outside += m.contains(QLatin1String("out of range"));
    });
    for (const auto& c : cases) {
        // A new form for each case, so that no object is still active from the point tried before.
        OneButton f;
        QImage mask(8, 8, QImage::Format_RGB32);
        mask.fill(0xff000000);
        mask.setPixel(2, 2, 0xffffffff);
        // The mask is named by its index in the same list of pictures as the looks, and is set
        // before Build so the object picks it up.
        f.Rec->ActiveMaskPictureIndex = AddActivePicture(f.SD, mask);
        f.Build();
        // Case coordinates count from the button's corner. The case (8, 3) becomes the frame point
        // (28, 7), which is inside the 16 pixel wide button but one column past the 8 pixel wide
        // mask.
        f.Hover(20 + c.x, 4 + c.y);
        // ActiveObject is an index into the object list, with -1 for none, so index 0 is a real
        // hit.
        EXPECT_EQ(f.SF->ActiveObject != -1, c.hit) << c.what;
    }
    // The loop uses only EXPECT checks, which do not leave the function, so this line is reached
    // even when a case fails.
    qInstallMessageHandler(previous);
    EXPECT_EQ(outside, 0) << "no pixel outside the mask is read";
    // The point (12, 12) missed in the masked case above; here the same point must hit, so it is
    // the mask that made the difference.
    OneButton plain;
    plain.Build();
    plain.Hover(20 + 12, 4 + 12);
    EXPECT_NE(plain.SF->ActiveObject, -1) << "without a mask the whole rectangle hits";
}

TEST(FrameObjects, BadPictureIndexesStayInTheObjectAndShowNoGlow)
{
    OneButton f;
    // An index with no picture behind it. The object must end with no picture and an empty active
    // rectangle of its own.
    f.Rec->ActivePictureIndex = 7;
    // A neighbour with a valid index, to show that one bad record does not cost the other objects
    // their pictures.
    auto* other = AddPlainButton(f.SD, "c", Rect(40, 4, 56, 20), 0);
    f.Build();
    EXPECT_EQ(f.B()->ActivePicture, nullptr);
    EXPECT_TRUE(FrameRectEmpty(f.B()->ActiveSkinRect));
    EXPECT_FALSE(FrameRectEmpty(f.Rec->ActiveSkinRect)) << "the skin's record is left as loaded";
    EXPECT_NE(f.Object<TspSkinButtonObject>("c")->ActivePicture, nullptr);
    (void)other;

    // Glow picture and mask: both must name pictures of the list, and the skin's switch for the
    // caption buttons' glow frames must be on.
    const struct { int pic, mask; bool frames, shown; } cases[] = {
        {0, 1, true, true}, {0, 9, true, false}, {9, 1, true, false}, {-1, 1, true, false}, {0, 1, false, false}};
    // In the table 0 stands for the real looks picture and 1 for the real mask; other numbers are
    // used as they are. The case {0, 9} thus gets a good picture with a mask index that names
    // nothing, and the layer stays hidden.
    for (const auto& c : cases) {
        OneButton g;
        g.SD->SetShowCaptionButtonGlowFrames(c.frames);
        const int looks = g.Rec->ActivePictureIndex;
        QImage grey(20, 20, QImage::Format_RGB32);
        grey.fill(0xff808080);
        // The mask is added after the looks and its index is kept, as the list decides the number.
        const int maskIndex = AddActivePicture(g.SD, grey);
        g.Rec->GlowLayerPictureIndex = c.pic == 0 ? looks : c.pic;
        g.Rec->GlowLayerMaskPictureIndex = c.mask == 1 ? maskIndex : c.mask;
        g.Build();
        g.Hover(25, 10);
        // Without this check a hover that missed would also leave the layer hidden, and the cases
        // that expect no glow would pass for the wrong reason.
        ASSERT_TRUE(g.B()->Active);
        EXPECT_EQ(g.SF->LayerManager()->IsVisible(), c.shown) << c.pic << "/" << c.mask << (c.frames ? "" : ", glow frames off");
        // Leaving the button must take the layer away again, whichever case made it visible.
        g.Hover(150, 100);
        EXPECT_FALSE(g.SF->LayerManager()->IsVisible());
    }
}

// Runs clicks through two buttons that share group 1. Pressing one lifts the other, and clicking
// the one that is down does not lift it, so the mouse always leaves one of them down after the
// first click.
TEST(FrameObjects, GroupButtonsSetEachOtherUp)
{
    OneButton f(1);
    // The second button reuses the first one's picture index, so both draw the same looks and
    // kBtnDown can be expected of either.
    AddPlainButton(f.SD, "c", Rect(40, 4, 56, 20), f.Rec->ActivePictureIndex, 1);
    f.Build();
    auto* c = f.Object<TspSkinButtonObject>("c");
    f.Press(25, 10);
    f.Release(25, 10);
    EXPECT_TRUE(f.B()->FDown) << "a group button stays down";
    f.Press(45, 10);
    f.Release(45, 10);
    EXPECT_TRUE(c->FDown);
    EXPECT_FALSE(f.B()->FDown) << "pressing the other sets it up";
    f.Press(45, 10);
    f.Release(45, 10);
    EXPECT_TRUE(c->FDown) << "clicking the pressed one leaves it pressed";
    EXPECT_EQ(Px(f.Drawn(c), 45, 10), kBtnDown);
    // By name a group button can be lifted even though a click cannot do it, which leaves the
    // group with none down.
    f.SF->ButtonSetDown(QStringLiteral("c"), false);
    EXPECT_FALSE(f.SF->ButtonGetDown(QStringLiteral("c")));
}

TEST(FrameObjects, PressedButtonDraggedOffAndBack)
{
    OneButton f;
    f.Build();
    int ups = 0;
    // The handler captures the local counter by reference, and counts only reports that name this
    // button.
    f.SF->OnMouseUpEvent = [&](const String& Name, int, int, TRect, TMouseButton) { ups += Name == QLatin1String("b"); };
    f.Press(25, 10);
    ASSERT_TRUE(f.B()->FDown);
    EXPECT_EQ(Px(f.Drawn(f.B()), 25, 10), kBtnDown);
    // The press holds the mouse, so the moves that follow are sent as captured ones. The look
    // follows the pointer in and out of the button while the press lasts.
    f.DragTo(120, 60);
    // kTop is added to a full alpha here because the pixel read back is opaque; the button's
    // normal look has the colour of the band around it.
    EXPECT_EQ(Px(f.Drawn(f.B()), 25, 10), kTop | 0xff000000u) << "the normal look while the pointer is off";
    f.DragTo(26, 11);
    EXPECT_EQ(Px(f.Drawn(f.B()), 25, 10), kBtnDown) << "pressed again on return";
    f.DragTo(120, 60);
    f.ReleaseCaptured();
    EXPECT_FALSE(f.B()->FDown);
    EXPECT_EQ(ups, 0) << "a release outside reports nothing";
    // A complete click afterwards gives exactly one report, which shows that the handler works and
    // that the earlier zero came from the release outside.
    f.Press(25, 10);
    f.Release(25, 10);
    EXPECT_EQ(ups, 1);
}

// A button linked to a menu takes its state from the menu rather than the mouse: the release
// leaves it down, moving away leaves it hot, and only the menu's closing sets it up.
TEST(FrameObjects, ButtonWithAMenuStaysDownWhileItIsOpen)
{
    OneButton f;
    f.Rec->Morphing = true;
    f.Build();
    // The menu is owned by the form and its items by the menu, so nothing here is deleted by hand.
    auto* menu = new TPopupMenu(&f.Form);
    for (const char* c : {"One", "Two"}) {
        auto* i = new TMenuItem(menu);
        i->SetCaption(QString::fromLatin1(c));
        menu->Items()->Add(i);
    }
    // Linking looks the button up by name among the built objects, so it comes after Build.
    f.SF->LinkMenu(QStringLiteral("b"), menu, false);
    TspSkinButtonObject* b = f.B();
    f.Hover(25, 10);
    f.Press(25, 10);
    f.Release(25, 10);
    ASSERT_TRUE(f.SF->SkinMenu()->Visible());
    EXPECT_TRUE(f.SF->InMenu());
    EXPECT_TRUE(b->FDown) << "a button with a menu stays down on release";
    EXPECT_EQ(f.SF->SkinMenu()->Windows(0)->ItemList.size(), 2);
    f.Hover(150, 100);
    EXPECT_TRUE(b->Active) << "its hot look stays while the menu is open";
    // Closing the menu is what clears both FDown and InMenu; no mouse message is sent in between.
    f.SF->SkinMenu()->Hide();
    EXPECT_FALSE(b->FDown) << "the menu's close sets it up";
    EXPECT_FALSE(f.SF->InMenu());
}

TEST(FrameObjects, LinkMenuReachesButtonsAndMenuButtonAnimationsOnly)
{
    OneButton f;
    // Two animations that differ only in name and ButtonStyle, so the result can depend on nothing
    // else. They share one rectangle, which does no harm as this test never points at them.
    for (const auto& [name, buttonStyle] : {std::pair{"anim", false}, std::pair{"animbutton", true}}) {
        auto* a = new TspDataSkinAnimate(QString::fromLatin1(name));
        a->SkinRect = Rect(40, 4, 56, 20);
        a->ButtonStyle = buttonStyle;
        f.SD->ObjectList.append(a);
    }
    f.Build();
    auto* menu = new TPopupMenu(&f.Form);
    const struct {
        const char* name;
        bool linked;
    } cases[] = {{"b", true}, {"anim", false}, {"animbutton", true}, {"caption", false}, {"nothing", false}};
    // The flag is passed as true so that FPopupUp can show which objects the call reached; an
    // object left alone keeps false.
    for (const auto& c : cases)
        f.SF->LinkMenu(QString::fromLatin1(c.name), menu, true);
    for (const auto& c : cases) {
        TMenuItem* linked = nullptr;
        bool up = false;
        // Object gives null when the name belongs to another class, so the lookup falls through to
        // the animation. A name that is neither leaves both locals at their defaults, which is
        // what the unlinked cases expect.
        if (auto* b = f.Object<TspSkinButtonObject>(c.name)) {
            linked = b->MenuItem;
            up = b->FPopupUp;
        } else if (auto* a = f.Object<TspSkinAnimateObject>(c.name)) {
            linked = a->MenuItem;
            up = a->FPopupUp;
        }
        // What is stored is the menu's root item, not the popup menu itself.
        EXPECT_EQ(linked, c.linked ? menu->Items() : nullptr) << c.name;
        EXPECT_EQ(up, c.linked) << c.name;
    }
    // A menu of none unlinks.
    f.SF->LinkMenu(QStringLiteral("b"), nullptr, false);
    EXPECT_EQ(f.B()->MenuItem, nullptr);
}

TEST(FrameObjects, UserObjectIsDrawnByTheApplication)
{
    ObjectForm f;
    auto* u = new TspDataUserObject(QStringLiteral("meter"));
    u->SkinRect = Rect(20, 4, 50, 18);
    f.SD->ObjectList.append(u);
    f.Build();
    QStringList calls;
    // The application gets the object's name, a canvas and the rectangle to fill, so one handler
    // can serve several such objects.
    f.SF->OnPaintEvent = [&](const String& name, TCanvas* c, TRect r) {
        calls << name;
        c->Brush()->SetColor(clRed);
        c->FillRect(r);
    };
    const QImage img = f.Drawn(f.Object<TspUserObject>("meter"));
    // Comparing the whole list checks the name and also that one drawing makes exactly one call.
    EXPECT_EQ(calls, QStringList{QStringLiteral("meter")});
    EXPECT_EQ(Px(img, 35, 10), qRgb(255, 0, 0));
    // The column just left of the rectangle, which starts at 20, must keep its black background.
    EXPECT_EQ(Px(img, 19, 10), 0xff000000u);
}

TEST(FrameObjects, CaptionButtonCommands)
{
    const struct {
        const char* button;
        bool releaseOutside, cancel;
        bool closes;
        TWindowState state;
    } cases[] = {
        {"closebutton", true, false, false, wsNormal},
        {"closebutton", false, true, false, wsNormal},
        {"closebutton", false, false, true, wsNormal},
        {"maxbutton", false, true, false, wsNormal},
        {"maxbutton", false, false, false, wsMaximized},
        {"maxbutton", true, false, false, wsNormal},
    };
    // Each case presses the button's centre, then releases there or after a drag to (100, 100).
    // For a cancelled close the handler still runs, so commands is 1 while closes stays 0; a
    // release outside never gets as far as the handler.
    for (const auto& c : cases) {
        ObjectForm f(MenuFrameStore);
        f.Build();
        f.Form.Show();
        auto* b = f.Object<TspSkinStdButtonObject>(c.button);
        ASSERT_NE(b, nullptr);
        int commands = 0, closes = 0;
        bool downAtCommand = true;
        f.SF->OnObjectCommand = [&](int, bool& cancel) {
            ++commands;
            // Read while the command runs, as the order of lifting the button and closing the form
            // cannot be told afterwards.
            downAtCommand = b->FDown;
            // The handler's answer goes back through the reference; true stops the command from
            // being carried out.
            cancel = c.cancel;
        };
        f.Form.OnClose = [&](TObject*, TCloseAction&) { ++closes; };
        // Worked out before the press, because maximising or closing may change where the button
        // is.
        const int x = (b->ObjectRect.Left + b->ObjectRect.Right) / 2, y = (b->ObjectRect.Top + b->ObjectRect.Bottom) / 2;
        f.Press(x, y);
        if (c.releaseOutside) {
            f.DragTo(100, 100);
            f.ReleaseCaptured();
        } else {
            f.Release(x, y);
        }
        const std::string what = std::string(c.button) + (c.releaseOutside ? " outside" : "") + (c.cancel ? " cancelled" : "");
        EXPECT_EQ(commands, c.releaseOutside ? 0 : 1) << what;
        if (commands && QLatin1String(c.button) == QLatin1String("closebutton")) {
            EXPECT_FALSE(downAtCommand) << "close is set up before the form closes";
        }
        EXPECT_EQ(closes, c.closes ? 1 : 0) << what;
        EXPECT_EQ(f.SF->WindowState(), c.state) << what;
    }
}

TEST(FrameObjects, MaximisedFormShowsTheRestoreLookAndHint)
{
    ObjectForm f(MenuFrameStore);
    // The record is changed before Build. The cast relies on the store's "maxbutton" being a
    // caption button record, and the index on that name being present.
    auto* rec = static_cast<TspDataSkinStdButton*>(f.SD->ObjectList[f.SD->GetIndex(QStringLiteral("maxbutton"))]);
    rec->RestoreRect = Rect(40, 32, 56, 48);  // the down look stands for the restore look
    rec->Hint = QStringLiteral("Maximise");
    rec->RestoreHint = QStringLiteral("Restore");
    // The skin's own hints, not the standard ones the controller gives by default.
    f.SF->SetUseDefaultObjectHint(false);
    f.Build();
    auto* b = f.Object<TspSkinStdButtonObject>("maxbutton");
    const TPoint p = Point(b->ObjectRect.Left + 8, b->ObjectRect.Top + 8);
    f.Hover(p.X, p.Y);
    EXPECT_EQ(b->Hint, QStringLiteral("Maximise"));
    // The pointer moves off first, so that the normal look is drawn and not the hot one.
    f.Hover(100, 100);
    EXPECT_EQ(Px(f.Drawn(b), p.X, p.Y), kBtnNormal);
    f.SF->SetWindowState(wsMaximized);
    // Building again makes new objects, so the button is looked up afresh and its position is
    // taken again for the maximised frame; the earlier pointer and point are not used after this.
    f.Build();
    b = f.Object<TspSkinStdButtonObject>("maxbutton");
    const TPoint q = Point(b->ObjectRect.Left + 8, b->ObjectRect.Top + 8);
    EXPECT_EQ(Px(f.Drawn(b), q.X, q.Y), kBtnDown) << "the restore look";
    f.Hover(q.X, q.Y);
    EXPECT_EQ(b->Hint, QStringLiteral("Restore"));
    f.Hover(100, 100);
    // The handler is asked when the button is drawn, with the state already filled in. Answering
    // false gives the normal look although the window is still maximised.
    f.SF->OnGetObjectRestoreMode = [](int, bool& restore) { restore = false; };
    EXPECT_EQ(Px(f.Drawn(b), q.X, q.Y), kBtnNormal) << "the application forces the normal look";
}

TEST(FrameObjects, DoubleClickOnTheSystemMenuButtonCloses)
{
    ObjectForm f(MenuFrameStore);
    auto* sys = AddButton(f.SD, "sysmenu", cmSysMenu, Rect(40, 0, 56, 16));
    sys->ActivePictureIndex = 0;
    f.Build();
    f.Form.Show();
    int closes = 0;
    f.Form.OnClose = [&](TObject*, TCloseAction&) { ++closes; };
    auto* b = f.Object<TspSkinStdButtonObject>("sysmenu");
    // The button has to be visible as well as present, or the double click would go to a place
    // where it is not shown.
    ASSERT_TRUE(b && b->Visible);
    f.DoubleClick(b->ObjectRect.Left + 4, b->ObjectRect.Top + 4);
    // Exactly one, since a double click also contains single clicks that must not close the form a
    // second time.
    EXPECT_EQ(closes, 1);
}

namespace {
// Names of the items shown in the first level of the form's menu engine ("-" for a line).
QStringList shownItems(TspSkinForm* SF)
{
    QStringList out;
    // With no menu open there may be no first window to ask for, so the answer is an empty list.
    if (!SF->SkinMenu()->Visible())
        return out;
    // A line is tested for before the name is used, so it gives "-" whatever it is called. An
    // entry without a menu item gives an empty string.
    for (TspSkinMenuItem* i : SF->SkinMenu()->Windows(0)->ItemList)
        out << (i->MenuItem && i->MenuItem->IsLine() ? QStringLiteral("-") : i->MenuItem ? i->MenuItem->Name() : QString());
    return out;
}
}  // namespace

// The system-menu button opens the system menu the form builds: the standard items the window's
// state allows, with or without a menu of the window's own; a caption button and an animated
// button alike.
TEST(FrameObjects, TheSystemMenuButtonOpensTheBuiltSystemMenu)
{
    // The window's own menu takes the place of the separator: its items stand between the standard
    // ones and the close item.
    const struct {
        const char* what;
        bool animated, ownMenu;
        QStringList items;
    } cases[] = {
        {"caption button, built-in menu", false, false, {"SF_MINITEM", "SF_ROLLUP", "-", "SF_CLOSE"}},
        {"caption button, own menu", false, true, {"SF_MINITEM", "SF_ROLLUP", "About", "SF_CLOSE"}},
        {"animated button, built-in menu", true, false, {"SF_MINITEM", "SF_ROLLUP", "-", "SF_CLOSE"}},
        {"animated button, own menu", true, true, {"SF_MINITEM", "SF_ROLLUP", "About", "SF_CLOSE"}},
    };
    for (const auto& c : cases) {
        ObjectForm f(MenuFrameStore);
        if (c.animated) {
            auto* a = new TspDataSkinAnimate(QStringLiteral("sysmenu"));
            a->SkinRect = Rect(40, 0, 56, 16);
            a->ActivePictureIndex = AddActivePicture(f.SD, ButtonLooks());
            a->ActiveSkinRect = Rect(0, 16, 16, 32);
            a->CountFrames = 1;
            // ButtonStyle makes the animation act as a button, and Command is what ties it to the
            // system menu, just as with the caption button.
            a->ButtonStyle = true;
            a->Command = cmSysMenu;
            f.SD->ObjectList.append(a);
        } else {
            AddButton(f.SD, "sysmenu", cmSysMenu, Rect(40, 0, 56, 16))->ActivePictureIndex = 0;
        }
        // Maximise is left out of the icons, so the expected lists have no item for it, only
        // minimise, roll up and close.
        f.SF->SetBorderIcons(biSystemMenu | biMinimize | biRollUp);
        if (c.ownMenu) {
            auto* own = new TPopupMenu(&f.Form);
            auto* about = new TMenuItem(own);
            about->SetName(QStringLiteral("About"));
            own->Items()->Add(about);
            f.SF->SetSystemMenu(own);
        }
        f.Build();
        // The object is reached by index and base class because its own class differs between the
        // cases; only its rectangle is needed.
        const int i = f.SF->GetIndex(QStringLiteral("sysmenu"));
        ASSERT_GE(i, 0) << c.what;
        const TRect r = f.SF->ObjectList[i]->ObjectRect;
        f.Hover(r.Left + 4, r.Top + 4);
        // The press alone opens the menu, so no release is sent before the items are read.
        f.Press(r.Left + 4, r.Top + 4);
        EXPECT_EQ(shownItems(f.SF), c.items) << c.what;
        EXPECT_TRUE(f.SF->InMenu()) << c.what;
        // Closed before the form leaves scope at the end of the pass.
        f.SF->SkinMenu()->Hide();
    }
}

// With ShowObjectHint a message that closes the window's menus hides the object hint too; the
// controller forgets a skinned hint that is freed.
TEST(FrameObjects, AMenuClosingMessageHidesTheObjectHint)
{
    for (const bool showObjectHint : {true, false}) {
        ObjectForm f;
        Application->SetMainForm(&f.Form);
        auto* hint = new TspSkinHint(&f.Form);
        f.SF->SetSkinHint(hint);
        f.SF->SetShowObjectHint(showObjectHint);
        f.Build();
        hint->ActivateHint(Point(10, 10), QStringLiteral("Close"));
        ASSERT_TRUE(hint->IsVisible());
        // Stands for the messages that close the window's menus. The hint must go only when
        // ShowObjectHint is on; otherwise it stays up.
        f.Form.Perform(WM_CANCELMODE, 0, 0);
        EXPECT_EQ(hint->IsVisible(), !showObjectHint) << showObjectHint;
        // Freed ahead of its owner, the form, so that the controller's pointer to it must be
        // cleared. The second message then runs the same path with no hint left.
        delete hint;
        EXPECT_EQ(f.SF->SkinHint(), nullptr);
        f.Form.Perform(WM_CANCELMODE, 0, 0);
        // Application outlives each form, so it is made to forget this one before the form is
        // destroyed.
        Application->SetMainForm(nullptr);
    }
}

// A frame main-menu item drops its menu in the skinned main menu's own skin when it has one,
// else in the form's menus' skin.
TEST(FrameObjects, MainMenuItemsTakeTheSkinnedMenusOwnSkin)
{
    for (const bool ownSkin : {true, false}) {
        ObjectForm f(MenuFrameStore);
        auto* menu = new TspSkinMainMenu(&f.Form);
        // The extra skin belongs to the form. Null means the menu has none of its own, and the
        // form's skin is then expected.
        TspSkinData* own = ownSkin ? FrameStore(&f.Form) : nullptr;
        menu->SetSkinData(own);
        TMenuItem* file = item(menu, "&File", menu->Items());
        item(menu, "Open", file);
        f.SF->SetMainMenu(menu);
        f.Build();
        // Painted for its effect only, so that the item has its place before its rectangle is
        // read.
        frameImage(f);
        auto* o = f.Object<TspSkinMainMenuItem>("File");
        ASSERT_TRUE(o) << ownSkin;
        const TPoint c = Point((o->ObjectRect.Left + o->ObjectRect.Right) / 2, (o->ObjectRect.Top + o->ObjectRect.Bottom) / 2);
        f.Hover(c.X, c.Y);
        f.Press(c.X, c.Y);
        ASSERT_TRUE(f.SF->SkinMenu()->Visible()) << ownSkin;
        // Compares the pointers: two stores could look alike, and only identity tells which of
        // them the menu was given.
        EXPECT_EQ(f.SF->SkinMenu()->SkinData, ownSkin ? own : f.SD) << ownSkin;
        f.SF->SkinMenu()->Hide();
    }
}

// Names match by case and the first match wins. With "Knob", "knob" and "Knob" at indexes 0, 1 and
// 2, the name "Knob" always means 0, and the third button cannot be reached by name.
TEST(FrameObjects, NamedOperationsFindTheFirstExactName)
{
    ObjectForm f;
    const int pic = AddActivePicture(f.SD, ButtonLooks());
    AddPlainButton(f.SD, "Knob", Rect(20, 4, 36, 20), pic);
    AddPlainButton(f.SD, "knob", Rect(40, 4, 56, 20), pic);
    AddPlainButton(f.SD, "Knob", Rect(60, 4, 76, 20), pic);
    f.Build();
    EXPECT_EQ(f.SF->GetIndex(QStringLiteral("Knob")), 0);
    EXPECT_EQ(f.SF->GetIndex(QStringLiteral("knob")), 1);
    EXPECT_EQ(f.SF->GetIndex(QStringLiteral("KNOB")), -1);
    f.SF->ButtonSetDown(QStringLiteral("Knob"), true);
    EXPECT_TRUE(static_cast<TspSkinButtonObject*>(f.SF->ObjectList[0])->FDown);
    EXPECT_FALSE(static_cast<TspSkinButtonObject*>(f.SF->ObjectList[2])->FDown);
    // Another class, or no such name: nothing happens, getters give their defaults.
    f.SF->TrackBarSetValue(QStringLiteral("knob"), 5);
    // "knob" exists but is a button, so the value 5 set above went nowhere and the getter answers
    // 0.
    EXPECT_EQ(f.SF->TrackBarGetValue(QStringLiteral("knob")), 0);
    EXPECT_EQ(f.SF->SwitchGetState(QStringLiteral("none")), swsOff);
    EXPECT_FALSE(f.SF->ButtonGetDown(QStringLiteral("none")));
}

TEST(FrameMainMenu, ItemsLineUpAndThoseThatDoNotFitComeBackWhenTheFrameGrows)
{
    MenuFrame f;
    // At 600 all seven items fit, which the first half of the test needs.
    f.Paint(600);
    const char* names[] = {"File", "Edit", "View", "Help", "Window", "Tools", "Bookmarks"};
    QList<TspSkinMainMenuItem*> items;
    for (const char* n : names) {
        items << f.Item(n);
        ASSERT_NE(items.last(), nullptr) << n;
    }
    EXPECT_EQ(items[0]->ObjectRect.Left, 10);
    for (int i = 1; i < items.size(); ++i) {
        EXPECT_EQ(items[i]->ObjectRect.Left, items[i - 1]->ObjectRect.Right) << names[i];
        EXPECT_EQ(items[i]->ObjectRect.Top, 22);
        EXPECT_TRUE(items[i]->ItemVisible);
    }
    EXPECT_FALSE(items[1]->Enabled) << "Edit is disabled in the menu";
    // Narrow enough that Tools passes the menu's right edge (the frame's width less 10).
    const TRect tools = items[5]->ObjectRect;
    // One pixel too narrow: if Tools ended at 300, the width would be 309 and the menu's right
    // edge 299. Window, which ends where Tools begins, still fits.
    f.Paint(tools.Right + 10 - 1);
    EXPECT_TRUE(items[4]->ItemVisible && items[4]->Enabled);
    // Bookmarks comes after Tools, so it goes as well. A hidden item is also disabled, which keeps
    // the mouse and the keyboard walk away from it.
    for (int i : {5, 6}) {
        EXPECT_FALSE(items[i]->ItemVisible) << names[i];
        EXPECT_FALSE(items[i]->Enabled) << names[i];
    }
    const QImage narrow = frameImage(f);
    EXPECT_EQ(Px(narrow, tools.Left + 1, 32), kMenuRow) << "a hidden item is not drawn";
    f.Hover(tools.Left + 1, 32);
    EXPECT_EQ(f.SF->ActiveObject, -1) << "nor hit";
    f.Paint(600);
    for (int i : {5, 6})
        EXPECT_TRUE(items[i]->ItemVisible && items[i]->Enabled) << names[i];
    // Growing the frame must give back the state the menu item has, not simply enable every object
    // that becomes visible.
    EXPECT_FALSE(items[1]->Enabled) << "a disabled item stays disabled";
    // The same pixel that showed the bare row when the item was hidden now shows the item's end
    // piece.
    EXPECT_EQ(Px(frameImage(f), tools.Left + 1, 32), kItemEnd);
}

TEST(FrameMainMenu, OpenSubmenuFollowsThePointerAndLeafItemsRunTheirCommand)
{
    MenuFrame f;
    f.Paint(600);
    TspSkinMainMenuItem* file = f.Item("File");
    TspSkinMainMenuItem* view = f.Item("View");
    const TPoint pf = f.Centre(file), pv = f.Centre(view);
    f.Press(pf.X, pf.Y);
    f.Release(pf.X, pf.Y);
    TspSkinMenu* menu = f.SF->SkinMenu();
    ASSERT_TRUE(menu->Visible());
    EXPECT_TRUE(file->FDown);
    EXPECT_TRUE(f.SF->InMainMenu());
    ASSERT_GE(menu->WindowCount(), 1);
    EXPECT_EQ(menu->Windows(0)->ItemList.size(), 2);
    // While a submenu is open, moving onto another item is enough to switch to it; no second press
    // is sent.
    f.Hover(pv.X, pv.Y);
    EXPECT_FALSE(file->FDown);
    EXPECT_TRUE(view->FDown);
    ASSERT_TRUE(menu->Visible());
    // Still one window: File's submenu was replaced by View's, not kept beside it.
    ASSERT_EQ(menu->WindowCount(), 1);
    ASSERT_EQ(menu->Windows(0)->ItemList.size(), 1);
    EXPECT_EQ(menu->Windows(0)->ItemList[0]->MenuItem->Caption(), QStringLiteral("Zoom"));
    menu->Hide();
    EXPECT_FALSE(view->FDown) << "the opener is set up when its menu closes";
    EXPECT_FALSE(f.SF->InMainMenu());

    TspSkinMainMenuItem* help = f.Item("Help");
    const TPoint ph = f.Centre(help);
    f.Press(ph.X, ph.Y);
    f.Release(ph.X, ph.Y);
    // An item without a submenu runs its own OnClick on the click and opens nothing.
    EXPECT_EQ(f.HelpClicks, 1);
    EXPECT_FALSE(menu->Visible());
}

TEST(FrameMainMenu, KeyboardWalkWrapsAndSkipsWhatIsNotShown)
{
    MenuFrame f;
    f.Paint(600);
    // Joins the names of all items that are hot or down, so two highlighted at once would give
    // "File,View" and fail the comparison.
    auto highlighted = [&] {
        QStringList names;
        for (TspActiveSkinObject* o : f.SF->ObjectList)
            if (auto* m = dynamic_cast<TspSkinMainMenuItem*>(o); m && (m->Active || m->FDown))
                names << m->IDName;
        return names.join(QLatin1Char(','));
    };
    // Edit is disabled: the walk goes File, View, Help, Window, Tools, Bookmarks.
    f.SF->SelectNextMenuItemObject();
    EXPECT_EQ(highlighted(), QStringLiteral("File"));
    f.SF->SelectNextMenuItemObject();
    EXPECT_EQ(highlighted(), QStringLiteral("View"));
    // Two steps back from View: the first reaches File, the second wraps round to the last item.
    f.SF->SelectPrevMenuItemObject();
    f.SF->SelectPrevMenuItemObject();
    EXPECT_EQ(highlighted(), QStringLiteral("Bookmarks")) << "before the first to the last";
    f.SF->SelectNextMenuItemObject();
    EXPECT_EQ(highlighted(), QStringLiteral("File")) << "past the last to the first";
    // Two steps on from File pass over the disabled Edit: View, then Help.
    f.SF->SelectNextMenuItemObject();
    f.SF->SelectNextMenuItemObject();
    EXPECT_EQ(highlighted(), QStringLiteral("Help"));
    // Help has no items: opening it runs it.
    EXPECT_TRUE(f.SF->OpenSelectedMenuItemObject());
    EXPECT_EQ(f.HelpClicks, 1);
    // The letter comes from the ampersand in "&View".
    EXPECT_TRUE(f.SF->ActivateMenuItemByAccel('V'));
    EXPECT_TRUE(f.Item("View")->FDown) << "Alt+V opens View";
    EXPECT_FALSE(f.SF->ActivateMenuItemByAccel('E')) << "a disabled item takes no accelerator";
}

TEST(FrameMainMenu, PictureNoWiderThanItsEndsHasNoMiddle)
{
    MenuFrame f;
    auto* rec = static_cast<TspDataSkinMainMenuItem*>(f.SD->ObjectList[f.SD->GetIndex(QStringLiteral("MAINMENUITEM"))]);
    // The two ends of 15 take up the whole 30 pixels of the source rectangle used below, leaving a
    // middle of 30 - 15 - 15 = 0 to stretch.
    rec->ItemLO = 15;
    rec->ItemRO = 15;
    // The fixture has already built the frame once, so it is built again for the changed ends to
    // reach the objects.
    f.Build();
    f.Paint(600);
    TspSkinMainMenuItem* file = f.Item("File");
    ASSERT_NE(file, nullptr);
    // Twice as wide as the picture, so a gap of 30 pixels, from 15 to 44, is left between the
    // ends.
    TBitmap b(60, 20);
    b.Image().fill(0xffff00ff);
    file->ComposeLook(&b, Rect(0, 0, 30, 20), clWhite);
    const QImage img = b.Image().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(Px(img, 0, 10), kItemEnd);
    EXPECT_EQ(Px(img, 59, 10), kItemEnd);
    // The magenta fill must survive at column 30, in the middle of that gap.
    EXPECT_EQ(Px(img, 30, 0), 0xffff00ffu) << "nothing between the ends";
}

// The window's activation changing leaves no frame object in a hot or half-faded look, whether
// or not it is the one under the pointer.
TEST(FrameObjects, ActivationResetsTheObjectsLooks)
{
    // Both directions are tried, since gaining activation has to clear old looks just as losing it
    // does.
    for (WPARAM state : {WPARAM(WA_INACTIVE), WPARAM(WA_ACTIVE)}) {
        OneButton f;
        f.Build();
        TspSkinButtonObject* b = f.B();
        ASSERT_NE(b, nullptr);
        // A look left over from before: hot and half faded in, though not the active object.
        b->Active = true;
        // Set by hand without a hover, so the form does not count this button as its active
        // object. A reset that touched only the active one would miss it.
        b->FMouseIn = true;
        b->SetMorphKf(0.6);
        f.Form.Perform(WM_ACTIVATE, state, 0);
        EXPECT_FALSE(b->Active) << state;
        EXPECT_FALSE(b->FMouseIn) << state;
        EXPECT_EQ(b->MorphKf(), 0.0) << state;
    }
}

// A move or size the window manager starts leaves no frame object lit and stops the cursor poll;
// once it ends, no object is remembered as the one the cursor was over.
TEST(FrameObjects, AMoveOrSizeStartsWithNoObjectLitAndEndsWithNoneRemembered)
{
    OneButton f;
    f.Build();
    TspSkinButtonObject* b = f.B();
    ASSERT_NE(b, nullptr);
    b->Active = true;
    b->FMouseIn = true;
    b->SetMorphKf(0.6);
    // Set directly, as if the cursor had been found over the window, so the message has something
    // to clear.
    f.SF->MouseIn = true;
    f.Form.Perform(WM_ENTERSIZEMOVE, 0, 0);
    EXPECT_FALSE(b->Active);
    EXPECT_FALSE(b->FMouseIn);
    EXPECT_EQ(b->MorphKf(), 0.0);
    EXPECT_FALSE(f.SF->MouseIn) << "the cursor poll runs on through the drag";
    EXPECT_TRUE(f.SF->FSizeMove);
    // A leftover index naming the button. If it survived the end of the drag, the button would
    // still count as the object the cursor was last over.
    f.SF->OldActiveObject = 0;
    f.Form.Perform(WM_EXITSIZEMOVE, 0, 0);
    EXPECT_EQ(f.SF->OldActiveObject, -1);
    EXPECT_FALSE(f.SF->FSizeMove);
}
