// Records of a shipped skin given hostile values, painted: rectangles that reach far past their
// picture cost no more than the picture (time and memory of one paint), picture indexes below -1,
// a popup window whose items area is larger than its picture, and a page control whose store
// goes first. And a small skin file whose frame picture is larger than the screen: the window it
// dresses stays within the screen's work area, as the X server has it (under Xvfb).
#include "Components/skin/SkinBoxCtrls.h"
#include "Components/skin/SkinCtrls.h"
#include "Components/skin/SkinGauge.h"
#include "Components/skin/SkinData.h"
#include "Components/skin/SkinForm.h"
#include "Components/skin/SkinMenus.h"
#include "Components/skin/SkinPanels.h"
#include "Components/skin/SkinScrollBar.h"
#include "Components/skin/SkinSplitter.h"
#include "Components/skin/SkinTabs.h"
#include "Components/skin/core/spSkinZip.h"
#include "platform/gui/Forms.h"
#include "platform/gui/Menus.h"
#include "skin-files/XWindowProbe.h"
#include "support/OneBitBmp.h"
#include "support/Wait.h"
#include "support/XInput.h"
#include "tools/skins/SkinGen.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <QWidget>
#include <gtest/gtest.h>
#include <functional>
#include <memory>
#include <stdexcept>

namespace {

std::unique_ptr<TspSkinData> shippedStore()
{
    skingen::Theme t;
    EXPECT_TRUE(skingen::ThemeByName(QStringLiteral("Default"), &t));
    const QString file = QStringLiteral(QUILLORY_TEST_PROGRAM_DIR "/skins/") + skingen::SkinFileName(t);
    auto sd = std::make_unique<TspSkinData>();
    sd->LoadFromCompressedFile(file);
    EXPECT_FALSE(sd->Empty);
    return sd;
}

// The record of that name and class; the test stops when the skin has none.
template <class R>
R* record(TspSkinData* SD, const char* Name)
{
    const int i = SD->GetControlIndex(QLatin1String(Name));
    R* r = i < 0 ? nullptr : dynamic_cast<R*>(SD->CtrlList[i]);
    if (!r)
        throw std::runtime_error(std::string("the skin has no such record: ") + Name);
    return r;
}

// The peak resident size of this process in KiB since the last reset (Linux: clear_refs 5).
qint64 peakKiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

TRect grown(const TRect& R, int By) { return Rect(R.Left, R.Top, R.Left + By, R.Top + By); }

// One paint of a control (a windowless one through its parent): milliseconds and the growth of the
// peak resident size in MiB.
struct Cost {
    qint64 Ms = 0, PeakMiB = 0;
};

Cost paintCost(TControl* C)
{
    QApplication::processEvents();
    resetPeak();
    const qint64 before = peakKiB();
    QElapsedTimer t;
    t.start();
    C->Repaint();  // painted now, whatever the window system kept of earlier paints
    if (auto* w = dynamic_cast<TWinControl*>(C))
        (void)w->Handle()->grab();
    else
        (void)C->Parent()->Handle()->grab(QRect(C->Left(), C->Top(), C->Width(), C->Height()));
    Cost c;
    c.Ms = t.elapsed();
    c.PeakMiB = (peakKiB() - before) / 1024;
    return c;
}

TEST(SkinHostileRecords, RectanglesFarPastTheirPictureCostNoMoreThanThePicture)
{
    // Each case grows one rectangle of a record to 9000 x 9000 from its own corner (the picture is
    // a few hundred pixels), makes the control that paints it and paints it once. A copy of the
    // rectangle would be 309 MiB and seconds of work; what is painted is the part on the picture.
    struct Case {
        const char* name;
        std::function<void(TspSkinData*)> damage;
        std::function<TControl*(TForm*, TspSkinData*)> make;
    };
    auto bind = [](auto* c, TForm* f, TspSkinData* sd, const char* name, int w, int h) {
        c->SetParent(f);
        c->SetBounds(10, 10, w, h);
        c->SetSkinDataName(QLatin1String(name));
        c->SetSkinData(sd);
        return c;
    };
    const Case cases[] = {
        {"check mark",
         [](TspSkinData* sd) {
             auto* r = record<TspDataSkinCheckRadioControl>(sd, "checkbox");
             r->CheckImageRect = grown(r->CheckImageRect, 9000);
         },
         [&](TForm* f, TspSkinData* sd) -> TControl* {
             auto* c = bind(new TspSkinCheckRadioBox(f), f, sd, "checkbox", 120, 22);
             c->SetChecked(true);
             return c;
         }},
        {"panel client part",
         [](TspSkinData* sd) {
             auto* r = record<TspDataSkinPanelControl>(sd, "panel");
             r->ClRect = grown(r->ClRect, 9000);
             r->RBPoint = Point(r->ClRect.Right, r->ClRect.Bottom);
         },
         [&](TForm* f, TspSkinData* sd) -> TControl* {
             auto* c = bind(new TspSkinPanel(f), f, sd, "panel", 200, 150);
             c->SetBorderStyle(bvNone);
             return c;
         }},
        {"scroll bar thumb",
         [](TspSkinData* sd) {
             auto* r = record<TspDataSkinScrollBarControl>(sd, "hscrollbar");
             r->ThumbRect = grown(r->ThumbRect, 6000);
             r->ActiveThumbRect = grown(r->ActiveThumbRect, 6000);
             r->DownThumbRect = grown(r->DownThumbRect, 6000);
         },
         [&](TForm* f, TspSkinData* sd) -> TControl* {
             auto* c = bind(new TspSkinScrollBar(f), f, sd, "hscrollbar", 200, 19);
             c->SetKind(sbHorizontal);
             c->SetRange(0, 100, 10, 0);
             return c;
         }},
        {"scroll bar thumb with a page",
         [](TspSkinData* sd) {
             auto* r = record<TspDataSkinScrollBarControl>(sd, "hscrollbar");
             r->ThumbRect = grown(r->ThumbRect, 6000);
         },
         [&](TForm* f, TspSkinData* sd) -> TControl* {
             auto* c = bind(new TspSkinScrollBar(f), f, sd, "hscrollbar", 200, 19);
             c->SetKind(sbHorizontal);
             c->SetRange(0, 100, 10, 30);
             return c;
         }},
        {"status bar grip",
         [](TspSkinData* sd) {
             auto* r = record<TspDataSkinPanelControl>(sd, "statusbar");
             r->GripperRect = grown(r->GripperRect.Right > 0 ? r->GripperRect : Rect(1, 1, 2, 2), 9000);
         },
         [&](TForm* f, TspSkinData* sd) -> TControl* {
             auto* c = bind(new TspSkinStatusBar(f), f, sd, "statusbar", 300, 22);
             c->SetSizeGrip(true);
             return c;
         }},
        {"splitter grip",
         [](TspSkinData* sd) {
             auto* r = record<TspDataSkinSplitterControl>(sd, "hsplitter");
             r->GripperRect = grown(r->GripperRect.Right > 0 ? r->GripperRect : Rect(1, 1, 2, 2), 9000);
         },
         [&](TForm* f, TspSkinData* sd) -> TControl* {
             auto* c = bind(new TspSkinSplitter(f), f, sd, "hsplitter", 200, 6);
             c->SetAlign(alTop);
             return c;
         }},
        {"tab row background",
         [](TspSkinData* sd) {
             auto* r = record<TspDataSkinTabControl>(sd, "tab");
             r->TabsBGRect = grown(r->TabsBGRect.Right > 0 ? r->TabsBGRect : r->ClRect, 9000);
         },
         [&](TForm* f, TspSkinData* sd) -> TControl* {
             auto* c = bind(new TspSkinPageControl(f), f, sd, "tab", 260, 150);
             for (int i = 0; i < 3; ++i) {
                 auto* sheet = new TspSkinTabSheet(c);
                 sheet->SetPageControl(c);
                 sheet->SetCaption(QStringLiteral("Sheet %1").arg(i));
             }
             return c;
         }},
        {"list box client part",
         [](TspSkinData* sd) {
             auto* r = record<TspDataSkinListBox>(sd, "listbox");
             r->ClRect = Rect(999999, 999999, 999999, 999999);
         },
         [&](TForm* f, TspSkinData* sd) -> TControl* {
             auto* c = bind(new TspSkinListBox(f), f, sd, "listbox", 150, 100);
             for (int i = 0; i < 30; ++i)
                 c->Items()->Add(QStringLiteral("Entry %1").arg(i));
             c->SetEnabled(false);
             return c;
         }},
        {"gauge caps",
         [](TspSkinData* sd) {
             auto* r = record<TspDataSkinGaugeControl>(sd, "gauge");
             r->BeginOffset = r->EndOffset = 999999;
         },
         [&](TForm* f, TspSkinData* sd) -> TControl* {
             auto* c = bind(new TspSkinGauge(f), f, sd, "gauge", 180, 20);
             c->SetValue(0);
             return c;
         }},
        {"menu button marker",
         [](TspSkinData* sd) {
             auto* r = record<TspDataSkinButtonControl>(sd, "toolmenubutton");
             r->MenuMarkerRect = grown(r->MenuMarkerRect.Right > 0 ? r->MenuMarkerRect : Rect(1, 1, 2, 2), 9000);
             r->MenuMarkerActiveRect = r->MenuMarkerDownRect = r->MenuMarkerRect;
         },
         [&](TForm* f, TspSkinData* sd) -> TControl* {
             auto* c = bind(new TspSkinMenuSpeedButton(f), f, sd, "toolmenubutton", 90, 24);
             c->SetCaption(QStringLiteral("Menu"));
             return c;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto sd = shippedStore();
        TForm form;
        form.SetBounds(20, 20, 400, 300);
        c.damage(sd.get());
        TControl* control = c.make(&form, sd.get());
        form.Show();
        const Cost cost = paintCost(control);
        EXPECT_LT(cost.Ms, 1000);
        EXPECT_LT(cost.PeakMiB, 64) << "one paint raised the peak resident size by " << cost.PeakMiB << " MiB";
    }
}

TEST(SkinHostileRecords, PictureIndexesBelowMinusOnePaintThePlainLook)
{
    // "bgpictureindex=-2" in the panel record: the panel paints its own picture as it does with -1
    // (it once took the picture at -2 and crashed).
    auto sd = shippedStore();
    auto* r = record<TspDataSkinPanelControl>(sd.get(), "panel");
    ASSERT_NE(r, nullptr);
    TForm form;
    form.SetBounds(20, 20, 300, 200);
    auto* panel = new TspSkinPanel(&form);
    panel->SetParent(&form);
    panel->SetBounds(10, 10, 150, 100);
    panel->SetSkinData(sd.get());
    form.Show();
    r->BGPictureIndex = -1;
    panel->ChangeSkinData();
    const QImage plain = panel->Handle()->grab().toImage();
    for (int index : {-2, -3, -1000000, int(sd->FActivePictures.size()), 1000000}) {
        SCOPED_TRACE(index);
        r->BGPictureIndex = index;
        panel->ChangeSkinData();
        EXPECT_EQ(panel->Handle()->grab().toImage(), plain);
    }
}

TEST(SkinHostileRecords, PopupWindowWhoseItemsAreaPassesItsPicture)
{
    // The window is sized by the picture's frame around the items area: an area larger than the
    // picture gave a window of no size that was still open and kept the menu mode (the next click
    // went to it). Such a record is not used: the menu opens in the plain look, at a usable size.
    auto sd = shippedStore();
    TForm form;
    form.SetBounds(20, 20, 300, 200);
    auto* sf = new TspSkinForm(&form);
    sf->SetSkinData(sd.get());
    sf->SetMenusSkinData(sd.get());
    auto* root = new TMenuItem(&form);
    for (int i = 0; i < 3; ++i) {
        auto* it = new TMenuItem(root);
        it->SetCaption(QStringLiteral("Entry %1").arg(i));
        root->Add(it);
    }
    form.Show();
    TspSkinMenu* engine = sf->SkinMenu();
    ASSERT_TRUE(engine->Popup(nullptr, sd.get(), 0, Rect(50, 50, 50, 50), root, false));
    ASSERT_EQ(engine->WindowCount(), 1);
    const QSize skinned(engine->Windows(0)->Width(), engine->Windows(0)->Height());
    engine->Hide();
    ASSERT_GT(skinned.width(), 0);
    const TRect was = sd->PopupWindow->ItemsRect;
    TBitmap* pic = sd->FActivePictures.value(sd->PopupWindow->WindowPictureIndex);
    ASSERT_NE(pic, nullptr);
    for (TRect items : {Rect(was.Left, was.Top, pic->Width() + 1, was.Bottom), Rect(was.Left, was.Top, was.Right, pic->Height() + 50),
                        Rect(0, 0, 9000, 9000)}) {
        SCOPED_TRACE(testing::Message() << items.Right << "," << items.Bottom);
        sd->PopupWindow->ItemsRect = items;
        ASSERT_TRUE(engine->Popup(nullptr, sd.get(), 0, Rect(50, 50, 50, 50), root, false));
        TspSkinPopupWindow* w = engine->Windows(0);
        EXPECT_GE(w->Width(), 40);
        EXPECT_GE(w->Height(), 3 * 10);
        engine->Hide();
    }
}

TEST(SkinHostileRecords, PageControlLetsGoOfAStoreThatGoesFirst)
{
    auto sd = shippedStore();
    TForm form;
    form.SetBounds(20, 20, 300, 200);
    auto* pages = new TspSkinPageControl(&form);
    pages->SetParent(&form);
    pages->SetBounds(10, 10, 200, 120);
    pages->SetSkinData(sd.get());
    auto* sheet = new TspSkinTabSheet(pages);
    sheet->SetPageControl(pages);
    sheet->SetCaption(QStringLiteral("Sheet"));
    form.Show();
    ASSERT_EQ(pages->SkinData(), sd.get());
    sd.reset();
    EXPECT_EQ(pages->SkinData(), nullptr);
    (void)pages->Handle()->grab();  // paints in the plain look
}

// A ".skn" whose frame picture is a black 1-bit picture of W x H (a few bytes a row in the file),
// with a frame of a few pixels around a client rectangle that stretches with the window.
QByteArray wideFrameSkn(int W, int H)
{
    QByteArray image(4, '\0');  // kind 0: frame picture and mask
    image += '\0';
    image += testsupport::OneBitBmp(W, H);
    image += '\1';                  // no mask
    image += QByteArray(4, '\0');  // no other pictures
    image += QStringLiteral("[VERSION]\r\nver=2\r\nskinname=Wide\r\n[PICTURES]\r\npicture=frame.bmp\r\n"
                            "[FORMINFO]\r\nclientrect=4,30,%1,%2\r\nlefttoppoint=40,30\r\nrighttoppoint=%3,30\r\n"
                            "leftbottompoint=40,%2\r\nrightbottompoint=%3,%2\r\n"
                            "[SKINOBJECTS]\r\ncount=0\r\n[SKINCONTROLS]\r\ncount=0\r\n")
                 .arg(W - 4)
                 .arg(H - 4)
                 .arg(W - 40)
                 .toLatin1();
    TMemoryStream src, dst;
    src.WriteBuffer(image.constData(), image.size());
    CompressStream(&src, &dst);
    QByteArray skn(8, '\0');
    qToLittleEndian<qint32>(2, skn.data());
    qToLittleEndian<qint32>(qint32(dst.Bytes().size()), skn.data() + 4);
    return skn + dst.Bytes();
}

TEST(SkinHostileFrame, AFramePictureLargerThanTheScreenSizesNoWindowPastTheWorkArea)
{
    // The window once took the frame picture's size as its smallest: a 4096 pixels wide picture
    // gave a window of 4096 pixels on a screen of 1280, and the user could make it no smaller.
    // With the frame in the window's own frame and with the whole picture in its client area.
    if (!testsupport::XTestWanted())
        GTEST_SKIP() << "needs an X server (runs under Xvfb as skinfiles_SkinHostileFrame_under_xvfb)";
    const QRect area = xprobe::WorkArea();
    ASSERT_GT(area.width(), 0);
    QTemporaryDir dir;
    const QString file = dir.path() + "/Wide.skn";
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(wideFrameSkn(4096, 1500));
    }
    for (const bool frameInClient : {false, true}) {
        SCOPED_TRACE(frameInClient ? "frame in the client area" : "frame in the window's frame");
        // As the program does it: the window is up with its store when the skin is loaded.
        TspSkinData sd;
        TForm form;
        form.SetBounds(area.left() + 20, area.top() + 20, 400, 300);
        auto* sf = new TspSkinForm(&form);
        sf->SetSupportNCArea(!frameInClient);
        sf->SetSkinData(&sd);
        form.Show();
        sd.LoadFromCompressedFile(file);
        ASSERT_FALSE(sd.Empty);
        const unsigned long id = form.Handle()->winId();
        xprobe::WindowSize x;
        // The X server has the window at the size the program gave it.
        ASSERT_TRUE(testsupport::WaitUntil(
            [&] {
                x = xprobe::SizeOf(id);
                return x.Viewable && x.W == form.Width() && x.H == form.Height();
            },
            20000))
            << "X server: " << x.W << " x " << x.H << ", program: " << form.Width() << " x " << form.Height();
        EXPECT_LE(x.W, area.width());
        EXPECT_LE(x.H, area.height());
        EXPECT_GT(x.W, 400) << "the window still grows toward the skin's width";
        // The user cannot make it smaller than the skin asks, within the screen.
        EXPECT_LE(sf->GetMinWidth(), area.width());
        EXPECT_LE(sf->GetMinHeight(), area.height());
        (void)form.Handle()->grab();  // the frame paints cut at the window's size
    }
}

}  // namespace
