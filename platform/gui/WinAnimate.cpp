// The caption animation of DrawAnimatedRects: a frameless band window that the clock service
// moves from one rectangle to the other.
#include "platform/gui/core/Graphics.h"
#include "platform/gui/core/WinApi.h"
#include "platform/rtl/Clock.h"

#include <QLinearGradient>
#include <QPainter>
#include <QWidget>

#include <algorithm>

namespace {

// Owns itself: the constructor shows the band and starts the timer, step() moves it, and the last
// step closes it, which deletes it through WA_DeleteOnClose. Create it with new only.
class TCaptionAnimation : public QWidget {
public:
    TCaptionAnimation(const QRect& from, const QRect& to)
        : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                               | Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus
                               | Qt::X11BypassWindowManagerHint),
          FFrom(from), FTo(to)
    {
        setObjectName(QStringLiteral("CaptionAnimation"));
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_DeleteOnClose);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(from);
        show();
        FTimer.Start(TAnimatedRects::StepMs, [this] { step(); });
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        QLinearGradient g(0, 0, width(), 0);
        const QColor caption = ToQColor(ColorToRGB(clActiveCaption));
        g.setColorAt(0, caption);
        g.setColorAt(1, caption.lighter(160));
        p.fillRect(rect(), g);
        p.setPen(ToQColor(ColorToRGB(clWindowFrame)));
        // An outline one pixel wide reaches one pixel past the rectangle's width and height, so
        // both shrink by one to keep the right and bottom edges visible.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }

private:
    void step()
    {
        ++FStep;
        if (FStep >= TAnimatedRects::Steps) {
            FTimer.Stop();
            setGeometry(FTo);
            close();  // deletes the band
            return;
        }
        // Multiplies before dividing: FStep / Steps alone is 0 in integers until the end. From 100
        // to 200 with 10 steps, step 3 gives 130.
        const auto at = [this](int a, int b) { return a + (b - a) * FStep / TAnimatedRects::Steps; };
        const int left = at(FFrom.left(), FTo.left()), top = at(FFrom.top(), FTo.top());
        // Uses the exclusive edge, since QRect::right() is one less: x 10 and width 20 give 30,
        // not 29.
        const int right = at(FFrom.x() + FFrom.width(), FTo.x() + FTo.width());
        const int bottom = at(FFrom.y() + FFrom.height(), FTo.y() + FTo.height());
        setGeometry(left, top, std::max(1, right - left), std::max(1, bottom - top));
    }

    QRect FFrom, FTo;
    int FStep = 0;
    TClockTimer FTimer;
};

// An empty or inverted rectangle becomes one pixel wide or high.
QRect toQRect(const TRect& r) { return QRect(r.Left, r.Top, std::max(1, r.Width()), std::max(1, r.Height())); }

}  // namespace

// Returns at once; the band moves later, from its timer. The window handle is ignored.
bool DrawAnimatedRects(HWND, int idAni, const TRect* from, const TRect* to)
{
    if (idAni != IDANI_CAPTION || !from || !to)
        return false;
    new TCaptionAnimation(toQRect(*from), toQRect(*to));
    return true;
}
