// A canvas on a bitmap draws on whatever thread owns the bitmap: two threads draw text at once,
// each with faces the other may be meeting for the first time at the same moment (the font's
// cell-height ratios are measured once per face and shared by every thread). Run under the tsan
// preset, an unguarded share is reported as a race; here both threads must also draw what one
// thread alone draws.
#include "InkKit.h"
#include "platform/gui/core/Graphics.h"
#include <QImage>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {
constexpr int kFaces = 40;

QString face(int i) { return QStringLiteral("Canvas Thread Face %1").arg(i); }

// Draws one line in each face on a fresh white bitmap, a positive (cell) height so the shared
// ratio of that face is looked up or measured; the pictures, in face order.
std::vector<QImage> drawFaces(int first, int step)
{
    std::vector<QImage> out;
    for (int n = 0; n < kFaces; ++n) {
        const int i = (first + n * step + kFaces) % kFaces;
        TBitmap b(80, 24);
        TCanvas* c = b.Canvas();
        c->Brush()->SetColor(clWhite);
        c->FillRect(Rect(0, 0, 80, 24));
        c->Font()->SetName(face(i));
        c->Font()->SetHeight(14 + i % 5);
        c->Font()->SetColor(clBlack);
        c->TextOut(2, 2, QStringLiteral("Wg %1").arg(i));
        out.push_back(b.Image().copy());
    }
    return out;
}

}  // namespace

TEST(CanvasThreads, TwoThreadsDrawTextOnBitmapsAsOneThreadDoes)
{
    // The two threads go through the faces in opposite orders, so that both meet faces new to
    // the shared ratios at the same time.
    std::vector<QImage> up, down;
    std::thread a([&] { up = drawFaces(0, 1); });
    std::thread b([&] { down = drawFaces(kFaces - 1, -1); });
    a.join();
    b.join();
    // Drawn again on this thread, with every ratio known by now: the same pictures.
    const std::vector<QImage> alone = drawFaces(0, 1);
    ASSERT_EQ(up.size(), size_t(kFaces));
    ASSERT_EQ(down.size(), size_t(kFaces));
    for (int i = 0; i < kFaces; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(HasInk(alone[size_t(i)]));
        EXPECT_EQ(up[size_t(i)], alone[size_t(i)]);
        EXPECT_EQ(down[size_t(kFaces - 1 - i)], alone[size_t(i)]);
    }
}
