// A skin change on a form: which controls hear of it, the window's size and roll-up across it,
// controls in named areas of a skin in the client, and the references the controller drops when a
// component is freed.
#include "skin/fixture/FrameSkin.h"
#include "Components/skin/SkinCtrls.h"
#include "Components/skin/SkinForm.h"
#include "Components/skin/SkinMenus.h"
#include "Components/skin/spTrayIcon.h"
#include "support/QtPrint.h"
#include "skin/SkinKit.h"
#include "Components/skin/spFrameObjects.h"
#include "platform/gui/ExtCtrls.h"
#include <gtest/gtest.h>
#include <memory>

using namespace frameskin;

namespace {
std::string str(TRect r) { return QStringLiteral("(%1,%2,%3,%4)").arg(r.Left).arg(r.Top).arg(r.Right).arg(r.Bottom).toStdString(); }

// A skinned control that counts what the skin change asks of it.
class Probe : public TspSkinControl {
public:
    using TspSkinControl::TspSkinControl;
    int before = 0, changed = 0;
    void BeforeChangeSkinData() override
    {
        ++before;
        TspSkinControl::BeforeChangeSkinData();
    }
    void ChangeSkinData() override
    {
        ++changed;
        TspSkinControl::ChangeSkinData();
    }
};

class GraphicProbe : public TspGraphicSkinControl {
public:
    using TspGraphicSkinControl::TspGraphicSkinControl;
    int changed = 0;
    void ChangeSkinData() override
    {
        ++changed;
        TspGraphicSkinControl::ChangeSkinData();
    }
};

// The store's change as it sends it: about to change, the change, changed, finished.
void changeSkin(TspSkinData* SD, const std::function<void()>& Change = {})
{
    SD->SendSkinDataMessage(WM_SKINCHANGING);
    if (Change)
        Change();
    SD->SendSkinDataMessage(WM_SKINCHANGED);
    SD->SendSkinDataMessage(WM_SKINCHANGEEND);
}

// Makes the frame picture W x H with the frame's parts where the test frame has them.
void resizePicture(TspSkinData* SD, int W, int H)
{
    QImage pic(W, H, QImage::Format_RGB32);
    pic.fill(kClient);
    SD->FPicture->SetImage(pic);
    SD->RTPoint = Point(W - 10, 20);
    SD->LBPoint = Point(10, H - 10);
    SD->RBPoint = Point(W - 10, H - 10);
    SD->ClRect = Rect(10, 20, W - 10, H - 10);
    SD->MaskRectArea = SD->ClRect;
}
}  // namespace

TEST(SkinFormSkinChange, OnlyTheControlsOfTheChangingStore)
{
    TForm form;
    form.SetBounds(40, 30, 300, 200);
    TspSkinData* frame = FrameStore(&form);
    AddButton(frame, "close", cmClose, Rect(80, 4, 88, 12));
    TspSkinData* other = FrameStore(&form);
    auto* sf = new TspSkinForm(&form);
    sf->SetSkinData(frame);
    // A panel of the other store holds a control of the frame's store and one of the other's.
    auto* outer = new Probe(&form);
    outer->SetParent(&form);
    outer->SetSkinData(other);
    auto* innerFrame = new Probe(&form);
    innerFrame->SetParent(outer);
    innerFrame->SetSkinData(frame);
    auto* innerOther = new Probe(&form);
    innerOther->SetParent(outer);
    innerOther->SetSkinData(other);
    auto* none = new Probe(&form);
    none->SetParent(&form);
    auto* graphic = new GraphicProbe(&form);
    graphic->SetParent(outer);
    graphic->SetSkinData(other);
    form.Show();
    ASSERT_EQ(sf->ObjectList.size(), 1);
    const TspActiveSkinObject* button = sf->ObjectList[0];
    // Linking a store read it once already: count from here.
    for (Probe* p : {outer, innerFrame, innerOther, none})
        p->before = p->changed = 0;
    graphic->changed = 0;

    changeSkin(other);
    // The other store's controls re-read their entries, depth first into the panel; the frame
    // and its objects stay as they are; a control without a store is left alone.
    EXPECT_EQ(outer->changed, 1);
    EXPECT_EQ(innerOther->changed, 1);
    EXPECT_EQ(graphic->changed, 1);
    EXPECT_EQ(innerFrame->changed, 0);
    EXPECT_EQ(none->changed, 0);
    EXPECT_EQ(outer->before, 0);  // only the form's own store has them forget first
    ASSERT_EQ(sf->ObjectList.size(), 1);
    EXPECT_EQ(sf->ObjectList[0], button);

    changeSkin(frame);
    EXPECT_EQ(innerFrame->before, 1);
    EXPECT_EQ(innerFrame->changed, 1);
    EXPECT_EQ(outer->changed, 1);
    EXPECT_EQ(none->changed, 0);
    EXPECT_EQ(sf->ObjectList.size(), 1);  // made anew from the skin

    // A change of the border style reaches every skinned control, those without a store too.
    sf->SetFormBorderStyle(bsSizeable);
    EXPECT_EQ(none->before, 1);
    EXPECT_EQ(none->changed, 1);
    EXPECT_EQ(outer->changed, 2);
    // Only the normal and stay-on-top styles are taken.
    sf->SetFormStyle(fsMDIForm);
    EXPECT_EQ(form.FormStyle(), fsNormal);
}

TEST(SkinFormSkinChange, SizeWithinTheNewSkin)
{
    TForm form;
    form.SetBounds(40, 30, 300, 200);
    TspSkinData* sd = FrameStore(&form);
    auto* sf = new TspSkinForm(&form);
    sf->SetSkinData(sd);
    form.Show();
    QList<int> widths;
    form.SetWindowProc([&, old = form.WindowProc()](TMessage& m) {
        if (m.Msg == WM_SIZE)
            widths.append(form.Width());
        old(m);
    });
    // A skin smaller than the window keeps its size, laid out anew all the same.
    changeSkin(sd, [&] { resizePicture(sd, 120, 80); });
    EXPECT_EQ(str(form.BoundsRect()), str(Rect(40, 30, 340, 230)));
    EXPECT_EQ(widths, (QList<int>{299, 300}));
    EXPECT_EQ(sf->FFormWidth, 300);
    EXPECT_EQ(str(sf->NewClRect), str(Rect(10, 20, 290, 190)));
    // One whose minimum is larger grows it.
    changeSkin(sd, [&] {
        resizePicture(sd, 400, 260);
        sd->FormMinWidth = 420;
    });
    EXPECT_EQ(form.Width(), 420);
    EXPECT_EQ(form.Height(), 200);  // the frame alone (30) fits: the height stays
    changeSkin(sd, [&] {
        sd->ClRect = Rect(10, 20, 390, 40);  // a frame of 240
    });
    EXPECT_EQ(form.Height(), 240);
}

// The form's events over a skin change, in their order: the new client rectangle once the frame
// is laid out, the active state the captions took, then OnChangeSkinData while the controller
// says it is changing, with the window already at its new size.
TEST(SkinFormSkinChange, TheFormsEventsTellTheChangeInOrder)
{
    TForm form;
    form.SetBounds(40, 30, 300, 200);
    TspSkinData* sd = FrameStore(&form);
    auto* sf = new TspSkinForm(&form);
    sf->SetSkinData(sd);
    form.Show();
    QStringList events;
    sf->OnChangeClientRect = [&](TRect R) { events << QStringLiteral("client ") + QString::fromStdString(str(R)); };
    sf->OnActivate = [&](TObject* S) { events << QStringLiteral("activate %1").arg(S == sf); };
    sf->OnDeActivate = [&](TObject* S) { events << QStringLiteral("deactivate %1").arg(S == sf); };
    sf->OnChangeSkinData = [&](TObject* S) {
        events << QStringLiteral("skin %1 changing %2 height %3").arg(S == sf).arg(sf->FInChangeSkinData).arg(form.Height());
    };
    changeSkin(sd, [&] { resizePicture(sd, 200, 120); });
    // The client rectangle is told as the frame is laid out (the nudge to a new layout tells it
    // more than once), the last time as it stands.
    ASSERT_GE(events.size(), 3) << qPrintable(events.join(u','));
    const QString client = QStringLiteral("client ") + QString::fromStdString(str(sf->NewClRect));
    EXPECT_EQ(events[events.size() - 3], client);
    for (int i = 0; i < events.size() - 2; ++i)
        EXPECT_TRUE(events[i].startsWith(QLatin1String("client "))) << qPrintable(events[i]);
    const QString state = sf->GetFormActive() ? QStringLiteral("activate 1") : QStringLiteral("deactivate 1");
    EXPECT_EQ(events[events.size() - 2], state);
    EXPECT_EQ(events.last(), QStringLiteral("skin 1 changing 1 height %1").arg(form.Height()));
    EXPECT_FALSE(sf->FInChangeSkinData);
    // A change of the window's size tells the new client rectangle, and nothing else.
    events.clear();
    const TRect before = sf->NewClRect;
    form.SetWidth(form.Width() + 20);
    EXPECT_EQ(sf->NewClRect.Right, before.Right + 20);
    EXPECT_EQ(events, (QStringList{QStringLiteral("client ") + QString::fromStdString(str(sf->NewClRect))}));
}

// A stretched skin behind the client: when the window's size changes, each windowed control
// directly on the form hears that its background changed; with a tiled skin they hear nothing.
TEST(SkinFormSkinChange, ControlsOnAStretchedSkinHearOfTheNewBackground)
{
    for (bool stretch : {false, true}) {
        TForm form;
        form.SetBounds(40, 30, 300, 200);
        TspSkinData* sd = FrameStore(&form);
        sd->StretchEffect = stretch;
        auto* sf = new TspSkinForm(&form);
        sf->SetSkinData(sd);
        auto* direct = new TPanel(&form);
        direct->SetParent(&form);
        auto* inner = new TPanel(&form);
        inner->SetParent(direct);
        form.Show();
        QStringList heard;
        for (TWinControl* c : {static_cast<TWinControl*>(direct), static_cast<TWinControl*>(inner)})
            c->SetWindowProc([&heard, c, direct, old = c->WindowProc()](TMessage& m) {
                if (m.Msg == WM_PARENTBACKGROUNDCHANGED)
                    heard << (c == direct ? QStringLiteral("direct") : QStringLiteral("inner"));
                old(m);
            });
        form.SetWidth(340);
        if (stretch) {
            ASSERT_FALSE(heard.isEmpty());
            EXPECT_EQ(heard.count(QStringLiteral("direct")), heard.size()) << qPrintable(heard.join(u','));
        } else {
            EXPECT_TRUE(heard.isEmpty()) << qPrintable(heard.join(u','));
        }
    }
}

TEST(SkinFormSkinChange, RollUpSurvives)
{
    TForm form;
    form.SetBounds(40, 30, 300, 200);
    TspSkinData* sd = FrameStore(&form);
    auto* sf = new TspSkinForm(&form);
    sf->SetSkinData(sd);
    form.Show();
    sf->SetRollUpState(true);
    ASSERT_EQ(form.Height(), PH - 30);
    changeSkin(sd, [&] { sd->ClRect = Rect(10, 25, 90, 45); });
    EXPECT_TRUE(sf->RollUpState());
    EXPECT_EQ(form.Height(), PH - 20);
    sf->SetRollUpState(false);
    EXPECT_EQ(form.Height(), 200);
}

TEST(SkinFormSkinChange, AreaControlFollowsTheWindow)
{
    TForm form;
    form.SetBounds(40, 30, 300, 200);
    auto* sf = new TspSkinForm(&form);
    sf->SetSupportNCArea(false);
    TspSkinData* sd = FrameStore(&form);
    sd->AddSkinArea(QStringLiteral("list"), Rect(5, 15, 95, 55));  // from corner to corner
    auto* placed = new Probe(&form);
    placed->SetParent(&form);
    placed->SetAlign(alClient);
    placed->SetAreaName(QStringLiteral("list"));
    auto* unknown = new Probe(&form);
    unknown->SetParent(&form);
    unknown->SetBounds(1, 2, 3, 4);
    unknown->SetAreaName(QStringLiteral("nowhere"));
    sf->SetSkinData(sd);
    form.Show();
    ASSERT_EQ(sf->AreaList.size(), 1);
    EXPECT_EQ(placed->Align(), alNone);
    const int w = form.Width(), h = form.Height();
    auto mapped = [&](int W, int H) {
        // The area reaches across the stretching middle: it grows with the window.
        return Rect(5, 15, 95 + W - PW, 55 + H - PH);
    };
    EXPECT_EQ(str(placed->BoundsRect()), str(mapped(w, h)));
    form.SetBounds(form.Left(), form.Top(), w + 50, h + 30);
    EXPECT_EQ(str(placed->BoundsRect()), str(mapped(w + 50, h + 30)));
    EXPECT_EQ(str(unknown->BoundsRect()), str(Rect(1, 2, 4, 6)));
    // A control freed before the next layout is not touched.
    delete placed;
    form.SetBounds(form.Left(), form.Top(), w, h);
    sf->UnLinkControlFromArea(unknown);
    EXPECT_EQ(sf->AreaList.size(), 1);
    // The next rebuild drops the link of the freed control.
    changeSkin(sd);
    EXPECT_TRUE(sf->AreaList.isEmpty());
}

namespace {
// A windowless skinned control that fills itself with one colour, to find it on the window.
class Swatch : public TspGraphicSkinControl {
public:
    using TspGraphicSkinControl::TspGraphicSkinControl;
    static constexpr QRgb kColour = 0xffc02080;

protected:
    void Paint() override
    {
        Canvas()->Brush()->SetColor(TColor(0x8020c0));  // BGR of kColour
        Canvas()->FillRect(ClientRect());
    }
};

QRect qrect(TRect r) { return QRect(r.Left, r.Top, r.Width(), r.Height()); }
}  // namespace

// A windowless skinned control named for a skin area is placed in it as a windowed one is: on
// the window's surface, through a resize, and across changes of the skin that move the area.
TEST(SkinFormSkinChange, AWindowlessControlTakesItsAreaAndFollowsTheSkin)
{
    TForm form;
    form.SetBounds(40, 30, 300, 200);
    auto* sf = new TspSkinForm(&form);
    sf->SetSupportNCArea(false);
    TspSkinData* sd = FrameStore(&form);
    sd->AddSkinArea(QStringLiteral("meter"), Rect(5, 15, 95, 55));  // from corner to corner
    auto* swatch = new Swatch(&form);
    swatch->SetParent(&form);
    swatch->SetAlign(alClient);
    swatch->SetAreaName(QStringLiteral("meter"));
    sf->SetSkinData(sd);
    form.Show();
    ASSERT_EQ(sf->AreaList.size(), 1);
    EXPECT_EQ(swatch->Align(), alNone);
    const int w = form.Width(), h = form.Height();
    // The picture's bottom-right corner part: a rectangle in it keeps its distance to the
    // window's bottom-right corner.
    const auto corner = [&](TRect r) { return FrameOffset(r, form.Width() - PW, form.Height() - PH); };
    const struct {
        const char* what;
        std::function<void()> step;
        std::function<TRect()> expected;
    } steps[] = {
        {"shown", [] {}, [&] { return Rect(5, 15, 95 + w - PW, 55 + h - PH); }},
        {"resized", [&] { form.SetBounds(form.Left(), form.Top(), w + 40, h + 20); },
         [&] { return Rect(5, 15, 95 + w + 40 - PW, 55 + h + 20 - PH); }},
        {"area moved by a skin change",
         [&] { changeSkin(sd, [&] { sd->AreaList[0]->AreaRect = Rect(91, 51, 99, 59); }); },
         [&] { return corner(Rect(91, 51, 99, 59)); }},
        {"resized in the new skin", [&] { form.SetBounds(form.Left(), form.Top(), w + 10, h + 5); },
         [&] { return corner(Rect(91, 51, 99, 59)); }},
    };
    for (const auto& st : steps) {
        st.step();
        const TRect want = st.expected();
        EXPECT_EQ(str(swatch->BoundsRect()), str(want)) << st.what;
        ASSERT_EQ(sf->AreaList.size(), 1) << st.what;
        // The control paints itself there and nowhere else on the window.
        const QImage img = WindowImage(form);
        const QRect in = qrect(want);
        EXPECT_TRUE(SkinKit::RectIs(img, in, Swatch::kColour)) << st.what;
        EXPECT_FALSE(SkinKit::PixelIs(img, in.left() - 1, in.top(), Swatch::kColour)) << st.what;
        EXPECT_FALSE(SkinKit::PixelIs(img, in.right() + 1, in.bottom(), Swatch::kColour)) << st.what;
    }
    // A skin without the area leaves the control where it is, linked to nothing.
    const TRect last = swatch->BoundsRect();
    changeSkin(sd, [&] { sd->AreaList[0]->IDName = QStringLiteral("other"); });
    EXPECT_TRUE(sf->AreaList.isEmpty());
    EXPECT_EQ(str(swatch->BoundsRect()), str(last));
}

TEST(SkinFormNotification, FreedComponentsLeaveNoReference)
{
    TForm form;
    auto* sf = new TspSkinForm(&form);
    // Stores of another owner: the form's own components hear of each other anyway.
    auto shared = std::make_unique<TComponent>();
    auto* store = FrameStore(shared.get());
    auto* next = FrameStore(shared.get());
    sf->SetSkinData(store);
    sf->SetMenusSkinData(store);
    // The frame moves to another store; the menus keep the first.
    sf->SetSkinData(next);
    delete store;
    EXPECT_EQ(sf->MenusSkinData(), nullptr);
    EXPECT_EQ(sf->SkinData(), next);
    // One store as both: freeing it clears both.
    sf->SetMenusSkinData(next);
    delete next;
    EXPECT_EQ(sf->SkinData(), nullptr);
    EXPECT_EQ(sf->MenusSkinData(), nullptr);
    EXPECT_TRUE(sf->ObjectList.isEmpty());
    // The menus, the main menu and the tray icon.
    auto* sys = new TPopupMenu(shared.get());
    auto* main = new TMainMenu(shared.get());
    auto* tray = new TspTrayIcon(shared.get());
    sf->SetSystemMenu(sys);
    sf->SetMainMenu(main);
    sf->SetTrayIcon(tray);
    delete sys;
    delete main;
    delete tray;
    EXPECT_EQ(sf->SystemMenu(), nullptr);
    EXPECT_EQ(sf->MainMenu(), nullptr);
    EXPECT_EQ(sf->TrayIcon(), nullptr);
    // The built-in system menu stands in; the tray commands do nothing.
    EXPECT_GT(sf->GetSystemMenuItems()->Count(), 0);
    sf->MinimizeToTray();
    sf->RestoreFromTray();
}

// After a change the new caption objects take the window's active state, and the caption
// buttons that the window allows are what the frame shows.
TEST(SkinFormSkinChange, CaptionsAndButtonsFollowTheWindowsState)
{
    for (const bool active : {true, false}) {
        TForm form;
        form.SetBounds(40, 30, 300, 200);
        TspSkinData* sd = FrameStore(&form);
        AddCaption(sd, Rect(10, 2, 60, 18));
        AddButton(sd, "max", cmMaximize, Rect(70, 4, 78, 12));
        AddButton(sd, "close", cmClose, Rect(80, 4, 88, 12));
        auto* sf = new TspSkinForm(&form);
        sf->SetBorderIcons(biSystemMenu | biMinimize);
        sf->SetSkinData(sd);
        form.Show();
        form.Perform(WM_NCACTIVATE, active ? 1 : 0, 0);
        changeSkin(sd);
        const int cap = sf->GetIndex(QStringLiteral("caption"));
        ASSERT_GE(cap, 0);
        EXPECT_EQ(sf->ObjectList[cap]->Active, active) << "active " << active;
        auto* max = dynamic_cast<TspSkinStdButtonObject*>(sf->ObjectList[sf->GetIndex(QStringLiteral("max"))]);
        ASSERT_NE(max, nullptr);
        EXPECT_FALSE(max->Enabled);
        EXPECT_FALSE(max->Visible) << "a button inside the frame picture goes where it is not allowed";
    }
}

// The form's own border icons are what a window manager's frame shows: none while the frame is
// ours, the controller's (system menu, minimise, maximise) while the skin leaves the frame to the
// window manager; the frame objects exist only while the frame is ours.
TEST(SkinFormSkinChange, FormBorderIconsFollowWhoDrawsTheFrame)
{
    const struct {
        TBorderIcons controller;
        bool hideButtons;
        TBorderIcons managerFrame;
    } cases[] = {
        {biSystemMenu | biMinimize, false, biSystemMenu | biMinimize},
        {biSystemMenu | biMaximize | biRollUp, false, biSystemMenu | biMaximize},
        {0, false, biSystemMenu},  // a message box: the window manager's close stays
        {biSystemMenu | biMinimize, true, biMinimize},
    };
    for (const auto& c : cases) {
        TForm form;
        form.SetBounds(40, 30, 300, 200);
        TspSkinData* sd = FrameStore(&form);
        AddButton(sd, "close", cmClose, Rect(80, 4, 88, 12));
        auto* sf = new TspSkinForm(&form);
        sf->SetBorderIcons(c.controller);
        sf->SetHideCaptionButtons(c.hideButtons);
        sf->SetSkinData(sd);
        form.Show();
        EXPECT_EQ(form.BorderIcons(), 0u) << c.controller;
        ASSERT_FALSE(sf->ObjectList.isEmpty());
        // The store's frame switch alone, as after loading a skin file that leaves the frame to
        // the window manager: the frame objects go with our frame and come back with it.
        sd->SetSkinnableForm(false);
        EXPECT_FALSE(sf->GetSkinnableForm());
        EXPECT_EQ(form.BorderIcons(), c.managerFrame) << c.controller;
        EXPECT_TRUE(sf->ObjectList.isEmpty());
        sd->SetSkinnableForm(true);
        EXPECT_EQ(form.BorderIcons(), 0u) << c.controller;
        EXPECT_FALSE(sf->ObjectList.isEmpty());
        // The same inside a change of skin.
        changeSkin(sd, [&] { sd->SetSkinnableForm(false); });
        EXPECT_EQ(form.BorderIcons(), c.managerFrame) << c.controller;
        changeSkin(sd, [&] { sd->SetSkinnableForm(true); });
        EXPECT_EQ(form.BorderIcons(), 0u) << c.controller;
    }
}
