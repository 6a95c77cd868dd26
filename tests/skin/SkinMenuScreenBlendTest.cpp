// A translucent menu on an X server without a compositor (Xvfb has none): its window waits for
// the screen under it to be captured, then shows the menu's picture blended with that capture.
// Read back from the X server's own screen, under QUILLORY_XTEST with the xcb platform.
#include "ControlFixture.h"
#include "Components/skin/SkinForm.h"
#include "Components/skin/SkinMenus.h"
#include "platform/gui/core/WinApi.h"
#include "support/Wait.h"
#include "support/XInput.h"
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QWidget>
#include <cmath>
#include <gtest/gtest.h>

using namespace ControlFixture;
using namespace testsupport;

namespace {
// Stripes of three colours, so that a capture taken at another place would not match.
class Stripes : public TCustomControl {
public:
    using TCustomControl::TCustomControl;
protected:
    void Paint() override
    {
        QPainter* p = Canvas()->Painter();
        if (!p)
            return;
        const QColor colours[] = {QColor(250, 30, 30), QColor(30, 200, 60), QColor(20, 40, 220)};
        for (int x = 0; x < Width(); x += 7)
            p->fillRect(x, 0, 7, Height(), colours[(x / 7) % 3]);
    }
};

QImage screenAt(const QRect& R)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, R.x(), R.y(), R.width(), R.height()).toImage().convertToFormat(
        QImage::Format_RGB32);
}

// The largest difference of one channel between two images of one size.
int maxDiff(const QImage& A, const QImage& B)
{
    if (A.size() != B.size())
        return 256;
    int d = 0;
    for (int y = 0; y < A.height(); ++y)
        for (int x = 0; x < A.width(); ++x) {
            const QRgb a = A.pixel(x, y), b = B.pixel(x, y);
            d = std::max({d, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
        }
    return d;
}
}  // namespace

TEST(SkinMenuScreenBlend, WithoutACompositorTheMenuIsItsPictureBlendedOverTheScreen)
{
    if (!XTestWanted())
        GTEST_SKIP() << "QUILLORY_XTEST not set";
    ASSERT_FALSE(LayeredWindowsShown()) << "the case needs an X server without a compositor";
    const TPoint parked = Point(-50, -50);  // the menu's pointer poll sees the pointer elsewhere
    SetCursorPosOverride(&parked);
    TForm form;
    form.SetBounds(100, 100, 360, 260);
    auto* stripes = new Stripes(&form);
    stripes->SetParent(&form);
    stripes->SetAlign(alClient);
    auto* sf = new TspSkinForm(&form);
    auto* menu = new TspSkinPopupMenu(&form);
    for (const char* caption : {"Open", "Save as", "Close"}) {
        auto* i = new TMenuItem(menu->Items());
        i->SetCaption(QString::fromLatin1(caption));
        menu->Items()->Add(i);
    }
    ShowForm(form);
    ASSERT_TRUE(WaitUntil([&] { return IsWindowVisible(form.Handle()); }, 10000));
    RunEventsFor(200);
    TspSkinMenu* engine = sf->SkinMenu();
    const TPoint at = form.ClientToScreen(Point(40, 30));

    // The opaque menu first: its picture.
    menu->Popup(at.X, at.Y);
    ASSERT_EQ(engine->WindowCount(), 1);
    TspSkinPopupWindow* w = engine->LastWindow();
    ASSERT_TRUE(w->Visible());
    const QRect r(w->Left(), w->Top(), w->Width(), w->Height());
    ASSERT_TRUE(r.width() > 20 && r.height() > 20);
    QImage picture;
    ASSERT_TRUE(WaitUntil([&] {
        const QImage a = screenAt(r);
        RunEventsFor(50);
        picture = screenAt(r);
        return maxDiff(a, picture) == 0;  // painted and settled
    }, 10000));
    engine->Hide();
    QImage under;
    ASSERT_TRUE(WaitUntil([&] {
        under = screenAt(r);
        return maxDiff(under, picture) > 100;
    }, 10000)) << "the menu did not leave the screen";

    // Translucent: shown a moment later, blended with what the screen had there.
    sf->SetMenusAlphaBlend(true);
    sf->SetMenusAlphaBlendValue(128);
    menu->Popup(at.X, at.Y);
    ASSERT_EQ(engine->WindowCount(), 1);
    w = engine->LastWindow();
    EXPECT_FALSE(w->LayeredAlpha());
    EXPECT_FALSE(w->Visible()) << "shown before the screen under it was captured";
    ASSERT_TRUE(WaitUntil([&] { return w->Visible(); }, 10000));
    EXPECT_EQ(QRect(w->Left(), w->Top(), w->Width(), w->Height()), r);
    const double k = 1 - 128 / 255.0;
    QImage expected(r.size(), QImage::Format_RGB32);
    for (int y = 0; y < r.height(); ++y)
        for (int x = 0; x < r.width(); ++x) {
            const QRgb a = picture.pixel(x, y), b = under.pixel(x, y);
            auto mix = [k](int i, int s) { return int(std::lround((1 - k) * i + k * s)); };
            expected.setPixel(x, y, qRgb(mix(qRed(a), qRed(b)), mix(qGreen(a), qGreen(b)), mix(qBlue(a), qBlue(b))));
        }
    QImage shown;
    const bool blended = WaitUntil([&] {
        shown = screenAt(r);
        return maxDiff(shown, expected) <= 2;
    }, 10000);
    EXPECT_TRUE(blended) << "largest difference " << maxDiff(shown, expected) << " (against the opaque picture "
                         << maxDiff(shown, picture) << ")";
    engine->Hide();
    SetCursorPosOverride(nullptr);
}
