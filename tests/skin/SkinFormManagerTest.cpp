// The program's own frame under a real window manager: openbox with its stock bindings, started by
// each test on the Xvfb of QUILLORY_XTEST, driven by real input (xdotool) and by the requests a
// task bar sends (wmctrl). What the window is, is read off the X server (xprop, xdotool).
#include "ControlFixture.h"
#include "fixture/FrameSkin.h"
#include "Components/skin/SkinForm.h"
#include "Components/skin/SkinMenus.h"
#include "Components/skin/spMessages.h"
#include "Components/skin/spTrayIcon.h"
#include "Components/skin/core/spCoreUtils.h"
#include "platform/gui/Forms.h"
#include "support/Wait.h"
#include "support/XInput.h"
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QRegularExpression>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

using namespace ControlFixture;
using namespace testsupport;
using namespace frameskin;

namespace {
QString n(int v) { return QString::number(v); }

QString tool(const QString& Program, const QStringList& Args)
{
    QProcess p;
    p.start(Program, Args);
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// openbox on the test's display for the test's length, with the key and mouse bindings of its
// stock settings.
class Openbox {
public:
    Openbox()
    {
        FProcess.start(QStringLiteral("openbox"),
                       {QStringLiteral("--sm-disable"), QStringLiteral("--config-file"),
                        QStringLiteral("/etc/xdg/openbox/rc.xml")});
        FUp = FProcess.waitForStarted(10000) && WaitUntil([] {
                  return tool(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                      .contains(QStringLiteral("window id"));
              });
        // openbox names its check window before it takes the windows mapped: a window shown in
        // that moment stays unmapped. Up is when it has taken one (shown again until it has).
        QWidget probe;
        probe.setGeometry(0, 0, 20, 20);
        bool managed = false;
        for (int i = 0; FUp && !managed && i < 10; ++i) {
            probe.show();
            managed = WaitUntil(
                [&] {
                    return tool(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(probe.winId()),
                                                          QStringLiteral("WM_STATE")})
                        .contains(QStringLiteral("Normal"));
                },
                2000);
            probe.hide();
        }
        FUp = FUp && managed;
    }
    ~Openbox()
    {
        FProcess.terminate();
        FProcess.waitForFinished(10000);
    }
    bool Up() const { return FUp; }

private:
    QProcess FProcess;
    bool FUp = false;
};

QString idOf(TForm& Form) { return QString::number(Form.Handle()->winId()); }

QString property(TForm& Form, const char* Name)
{
    return tool(QStringLiteral("xprop"), {QStringLiteral("-id"), idOf(Form), QString::fromLatin1(Name)});
}

// The window where the X server has it, on the screen.
QRect xGeometry(TForm& Form)
{
    const QString text = tool(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), idOf(Form)});
    auto value = [&](const char* key) {
        return QRegularExpression(QStringLiteral("%1=(-?\\d+)").arg(QLatin1String(key))).match(text).captured(1).toInt();
    };
    return QRect(value("X"), value("Y"), value("WIDTH"), value("HEIGHT"));
}

QRect bounds(TForm& Form) { return QRect(Form.Left(), Form.Top(), Form.Width(), Form.Height()); }

// Shown and managed: the window manager has taken the window (WM_STATE Normal).
void showManaged(TForm& Form)
{
    ShowForm(Form);
    ASSERT_TRUE(WaitUntil([&] { return property(Form, "WM_STATE").contains(QStringLiteral("Normal")); }));
}

// The window manager handles its requests in order: once a later one shows (the window kept off
// pagers, which the program does not heed), the ones before it are handled too.
void managerCaughtUp(TForm& Form)
{
    tool(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-r"), idOf(Form), QStringLiteral("-b"),
                                    QStringLiteral("add,skip_pager")});
    EXPECT_TRUE(WaitUntil([&] { return property(Form, "_NET_WM_STATE").contains(QStringLiteral("SKIP_PAGER")); }));
    tool(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-r"), idOf(Form), QStringLiteral("-b"),
                                    QStringLiteral("remove,skip_pager")});
    EXPECT_TRUE(WaitUntil([&] { return !property(Form, "_NET_WM_STATE").contains(QStringLiteral("SKIP_PAGER")); }));
    RunEventsFor(300);
}

// The functions the window names in its Motif hints.
unsigned motifFunctions(TForm& Form)
{
    const QStringList v = property(Form, "_MOTIF_WM_HINTS").section(QLatin1Char('='), 1).split(QLatin1Char(','));
    return v.size() >= 2 ? v[1].trimmed().toUInt(nullptr, 0) : 0;
}
constexpr unsigned kResize = 2, kMove = 4, kMaximize = 16;

QSize hintSize(TForm& Form, const char* Which)
{
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("program specified %1 size: (\\d+) by (\\d+)")
                                                             .arg(QLatin1String(Which)))
                                          .match(property(Form, "WM_NORMAL_HINTS"));
    return m.hasMatch() ? QSize(m.captured(1).toInt(), m.captured(2).toInt()) : QSize();
}

// A drag with Alt held from (X, Y) by (DX, DY) in eight steps with the button (1 moves, 3 sizes in
// openbox's stock bindings); Seen runs after each step.
void altDrag(int Button, int X, int Y, int DX, int DY, const std::function<void()>& Seen)
{
    XdoTool({"mousemove", "--sync", n(X), n(Y)});
    XdoTool({"keydown", "alt"});
    XdoTool({"mousedown", n(Button)});
    for (int i = 1; i <= 8; ++i) {
        XdoTool({"mousemove", "--sync", n(X + DX * i / 8), n(Y + DY * i / 8)});
        RunEventsFor(30);
        Seen();
    }
    XdoTool({"mouseup", n(Button)});
    XdoTool({"keyup", "alt"});
}

#define NEEDS_OPENBOX(box)                                                           \
    if (!XTestWanted())                                                              \
        GTEST_SKIP() << "QUILLORY_XTEST not set";                                    \
    Openbox box;                                                                     \
    if (!box.Up())                                                                   \
        GTEST_SKIP() << "no openbox on this machine";
}  // namespace

// The window manager learns the frame's limits and sizes the window only within them: openbox's
// Alt+right-drag, larger and then smaller than the limits allow, leaves a window whose width is
// fixed at its width and above its least height, and a dialog or a window that is not sizeable at
// its one size. The form's bounds never take a size outside them (it saves what it has).
TEST(SkinFormManager, TheWindowManagerSizesTheWindowOnlyWithinTheFramesLimits)
{
    NEEDS_OPENBOX(box);
    struct Case {
        const char* what;
        TFormBorderStyle style;
        bool sizeable;
        int minW, maxW, minH;
        bool resizes;  // openbox may size it at all
    };
    const Case cases[] = {
        {"a sizeable window fixed at its width", bsSizeable, true, 400, 400, 250, true},
        {"a dialog", bsDialog, true, 0, 0, 0, false},
        {"a window that is not sizeable", bsSingle, false, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TForm form;
        form.SetBorderStyle(c.style);
        form.SetBounds(300, 200, 400, 300);
        auto* sf = new TspSkinForm(&form);
        sf->SetSizeable(c.sizeable);
        sf->SetMinWidth(c.minW);
        sf->SetMaxWidth(c.maxW);
        sf->SetMinHeight(c.minH);
        showManaged(form);
        // A window of one size keeps the one it was shown with (a dialog's client size holds).
        const QSize size(form.Width(), form.Height());
        const int workHeight = RectHeight(Screen->MonitorFromWindow(form.Handle()).WorkareaRect);
        EXPECT_EQ(hintSize(form, "minimum"), c.resizes ? QSize(400, 250) : size);
        EXPECT_EQ(hintSize(form, "maximum"), c.resizes ? QSize(400, workHeight) : size);
        EXPECT_EQ((motifFunctions(form) & kResize) != 0, c.resizes);

        const QRect start = bounds(form);
        QList<QRect> seen;
        const auto look = [&] { seen.append(bounds(form)); };
        // From near the bottom-right corner: openbox sizes by that corner.
        altDrag(3, form.Left() + form.Width() - 30, form.Top() + form.Height() - 30, 200, 120, look);
        managerCaughtUp(form);
        const QRect grown = bounds(form);
        altDrag(3, form.Left() + form.Width() - 30, form.Top() + form.Height() - 30, -300, -400, look);
        managerCaughtUp(form);
        seen.append(bounds(form));
        EXPECT_TRUE(WaitUntil([&] { return xGeometry(form).size() == bounds(form).size(); }))
            << "X server " << xGeometry(form).width() << "x" << xGeometry(form).height() << ", form " << form.Width()
            << "x" << form.Height();
        for (const QRect& r : seen) {
            if (c.resizes) {
                EXPECT_EQ(r.width(), 400);
                EXPECT_GE(r.height(), 250);
            } else {
                EXPECT_EQ(r.size(), size);
            }
        }
        if (c.resizes) {
            EXPECT_GT(grown.height(), start.height()) << "openbox did not size the window at all";
            EXPECT_EQ(form.Height(), 250);
        }
    }
}

// The main window writes its caption buttons after the skin (here none: the built-in frame): the
// window manager learns them at once. Asked for a maximise (a task bar's request), a frame without
// a maximise button leaves the window as it is; one with it maximises through the frame's own
// state, which remembers the bounds before and returns to them on restore.
TEST(SkinFormManager, TheWindowManagersMaximiseGoesThroughTheFramesState)
{
    NEEDS_OPENBOX(box);
    for (const bool maximize : {false, true}) {
        SCOPED_TRACE(maximize ? "with a maximise button" : "without a maximise button");
        TForm form;
        form.SetBounds(300, 200, 400, 300);
        auto* sf = new TspSkinForm(&form);
        showManaged(form);
        sf->SetBorderIcons(biSystemMenu | biMinimize | (maximize ? biMaximize : 0));
        RunEventsFor(100);
        EXPECT_EQ(form.OwnFrameMaximizable(), maximize);
        EXPECT_EQ((motifFunctions(form) & kMaximize) != 0, maximize);
        const QRect before = bounds(form);
        tool(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-r"), idOf(form), QStringLiteral("-b"),
                                        QStringLiteral("add,maximized_vert,maximized_horz")});
        managerCaughtUp(form);
        if (!maximize) {
            EXPECT_TRUE(WaitUntil([&] { return xGeometry(form) == before; }));
            EXPECT_EQ(bounds(form), before);
            EXPECT_EQ(sf->WindowState(), wsNormal);
            continue;
        }
        ASSERT_TRUE(WaitUntil([&] { return sf->WindowState() == wsMaximized; }));
        const TRect area = Screen->MonitorFromWindow(form.Handle()).WorkareaRect;
        // A work area that is the whole screen keeps a pixel free on every side.
        const QRect maximized(area.Left + 1, area.Top + 1, RectWidth(area) - 2, RectHeight(area) - 2);
        EXPECT_TRUE(WaitUntil([&] { return bounds(form) == maximized && xGeometry(form) == maximized; }))
            << bounds(form).width() << "x" << bounds(form).height();
        EXPECT_EQ(sf->OldBoundsRect, Rect(before.left(), before.top(), before.right() + 1, before.bottom() + 1));
        EXPECT_FALSE(property(form, "_NET_WM_STATE").contains(QStringLiteral("MAXIMIZED")));
        sf->SetWindowState(wsNormal);
        EXPECT_TRUE(WaitUntil([&] { return bounds(form) == before && xGeometry(form) == before; }))
            << bounds(form).width() << "x" << bounds(form).height();
    }
}

// A window maximised by its frame stays in place: openbox's Alt+drag neither moves it on the
// screen nor in the form's bounds.
TEST(SkinFormManager, AMaximisedWindowStaysInPlaceUnderTheWindowManagersDrag)
{
    NEEDS_OPENBOX(box);
    TForm form;
    form.SetBounds(300, 200, 400, 300);
    auto* sf = new TspSkinForm(&form);
    showManaged(form);
    sf->SetWindowState(wsMaximized);
    ASSERT_TRUE(WaitUntil([&] { return xGeometry(form) == bounds(form) && form.Width() > 400; }));
    const QRect placed = bounds(form);
    EXPECT_EQ(motifFunctions(form) & (kMove | kResize), 0u);
    QList<QRect> seen;
    // Twice: openbox may take the first press for the window's activation.
    for (int i = 0; i < 2; ++i) {
        altDrag(1, placed.center().x(), placed.center().y(), 160, 120, [&] { seen.append(bounds(form)); });
        managerCaughtUp(form);
    }
    seen.append(bounds(form));
    for (const QRect& r : seen)
        EXPECT_EQ(r, placed) << r.left() << "," << r.top();
    EXPECT_EQ(xGeometry(form), placed);
    EXPECT_EQ(sf->WindowState(), wsMaximized);
    // Restored, it moves again.
    sf->SetWindowState(wsNormal);
    ASSERT_TRUE(WaitUntil([&] { return xGeometry(form) == bounds(form) && form.Width() == 400; }));
    EXPECT_EQ(motifFunctions(form) & kMove, kMove);
    const QRect normal = bounds(form);
    altDrag(1, normal.center().x(), normal.center().y(), 60, 40, [] {});
    EXPECT_TRUE(WaitUntil([&] { return form.Left() == normal.left() + 60 && form.Top() == normal.top() + 40; }))
        << form.Left() << "," << form.Top();
}

// A form whose frame is the window manager's (not skinnable) starts as a skinned one does, only
// without the layered border: placed in the middle of the screen at its first show, and faded in.
TEST(SkinFormManager, AFormInTheWindowManagersFrameIsPlacedAndFadedAtItsFirstShow)
{
    NEEDS_OPENBOX(box);
    TForm form;
    form.SetBounds(10, 10, 300, 200);
    auto* sf = new TspSkinForm(&form);
    sf->SetSkinnableForm(false);
    sf->SetPositionInMonitor(sppScreenCenter);
    sf->SetAlphaBlendAnimation(true);
    ASSERT_FALSE(form.OwnFrame());
    form.Show();
    EXPECT_TRUE(sf->FFading);
    ASSERT_TRUE(WaitUntil([&] { return property(form, "WM_STATE").contains(QStringLiteral("Normal")); }));
    EXPECT_TRUE(WaitUntil([&] { return !sf->FFading; }));
    EXPECT_EQ(qRound(form.Handle()->windowOpacity() * 255), 255);
    const TRect screen = Screen->MonitorFromWindow(form.Handle()).BoundsRect;
    const QPoint middle(screen.Left + RectWidth(screen) / 2 - 150, screen.Top + RectHeight(screen) / 2 - 100);
    RunEventsFor(300);
    // The window manager puts its frame at the place asked for and the window inside it: the
    // window lies off the middle by the frame's edge at most.
    const QRect x = xGeometry(form);
    EXPECT_LE(std::abs(x.left() - middle.x()), 30) << x.left() << "," << x.top();
    EXPECT_LE(std::abs(x.top() - middle.y()), 30) << x.left() << "," << x.top();
    EXPECT_LE(std::abs(form.Left() - middle.x()), 30) << form.Left() << "," << form.Top();
    EXPECT_LE(std::abs(form.Top() - middle.y()), 30) << form.Left() << "," << form.Top();
    // Only the first show places it.
    form.Hide();
    form.SetBounds(40, 40, 300, 200);
    form.Show();
    RunEventsFor(300);
    EXPECT_LE(std::abs(form.Left() - 40), 30);
}

// A rolled-up window and a minimised bar have no sizing edges in their frames: openbox's
// Alt+right-drag leaves them at their size, in their state. Their limits hold also while their
// state changes with the window shown.
TEST(SkinFormManager, TheWindowManagerSizesNeitherARolledUpWindowNorAMinimisedBar)
{
    NEEDS_OPENBOX(box);
    enum Kind { RolledUp, Minimised };
    for (const Kind kind : {RolledUp, Minimised}) {
        SCOPED_TRACE(kind == RolledUp ? "rolled up" : "a minimised bar");
        TForm form;
        form.SetBounds(300, 200, 400, 300);
        auto* sf = new TspSkinForm(&form);
        showManaged(form);
        if (kind == RolledUp)
            sf->SetRollUpState(true);
        else
            sf->SetWindowState(wsMinimized);
        managerCaughtUp(form);
        const QSize size(form.Width(), form.Height());
        ASSERT_LT(size.height(), 300);
        EXPECT_TRUE(WaitUntil([&] { return xGeometry(form).size() == size; }));
        EXPECT_EQ(hintSize(form, "minimum"), size);
        EXPECT_EQ(hintSize(form, "maximum"), size);
        EXPECT_EQ(motifFunctions(form) & kResize, 0u);
        QList<QSize> seen;
        altDrag(3, form.Left() + form.Width() - 10, form.Top() + form.Height() - 5, 150, 120,
                [&] { seen.append(QSize(form.Width(), form.Height())); });
        managerCaughtUp(form);
        seen.append(QSize(form.Width(), form.Height()));
        for (const QSize& s : seen)
            EXPECT_EQ(s, size) << s.width() << "x" << s.height();
        EXPECT_EQ(xGeometry(form).size(), size);
        EXPECT_EQ(sf->RollUpState(), kind == RolledUp);
        EXPECT_EQ(sf->WindowState(), kind == Minimised ? wsMinimized : wsNormal);
        // Back in the normal state, the window is sizeable again.
        if (kind == RolledUp)
            sf->SetRollUpState(false);
        else
            sf->SetWindowState(wsNormal);
        EXPECT_TRUE(WaitUntil([&] { return (motifFunctions(form) & kResize) != 0; }));
        EXPECT_EQ(form.Height(), 300);
    }
}

// Limits written while the window is shown reach the window manager at once: its size hints
// carry them before any size change, and the next Alt+right-drag never takes the window outside
// them, not even for one step.
TEST(SkinFormManager, LimitsWrittenWhileShownBindTheNextDrag)
{
    NEEDS_OPENBOX(box);
    TForm form;
    form.SetBounds(300, 200, 400, 300);
    auto* sf = new TspSkinForm(&form);
    showManaged(form);
    sf->SetMaxWidth(420);
    sf->SetMinHeight(280);
    EXPECT_TRUE(WaitUntil([&] { return hintSize(form, "maximum").width() == 420; }))
        << hintSize(form, "maximum").width();
    EXPECT_TRUE(WaitUntil([&] { return hintSize(form, "minimum").height() == 280; }))
        << hintSize(form, "minimum").height();
    QList<QRect> seen;
    const auto look = [&] { seen.append(bounds(form)); };
    altDrag(3, form.Left() + form.Width() - 30, form.Top() + form.Height() - 30, 150, -150, look);
    managerCaughtUp(form);
    seen.append(bounds(form));
    for (const QRect& r : seen) {
        EXPECT_LE(r.width(), 420) << r.width() << "x" << r.height();
        EXPECT_GE(r.height(), 280) << r.width() << "x" << r.height();
    }
    EXPECT_EQ(form.Width(), 420) << "openbox did not size the window";
    EXPECT_EQ(form.Height(), 280);
    EXPECT_TRUE(WaitUntil([&] { return xGeometry(form).size() == QSize(420, 280); }));
}

// A magnetic window moved by the window manager (Alt+drag) snaps to the work area's edge it comes
// within MagneticSize of, as under its own caption drag; one left farther off stays where it was
// put, and a window that is not magnetic never snaps.
TEST(SkinFormManager, AMagneticWindowSnapsUnderTheWindowManagersMove)
{
    NEEDS_OPENBOX(box);
    const struct Case {
        const char* what;
        bool magnetic;
        int gap;  // where the drag leaves the left edge, from the work area's
        int left;  // where the window ends, from the work area's
    } cases[] = {
        {"magnetic, within reach", true, 6, 0},
        {"magnetic, out of reach", true, 30, 30},
        {"not magnetic", false, 6, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TForm form;
        form.SetBounds(200, 200, 300, 200);
        auto* sf = new TspSkinForm(&form);
        sf->SetMagnetic(c.magnetic);
        showManaged(form);
        const TRect area = Screen->MonitorFromWindow(form.Handle()).WorkareaRect;
        const int x = form.Left() + 150, y = form.Top() + 100;
        altDrag(1, x, y, area.Left + c.gap - form.Left(), 20, [] {});
        managerCaughtUp(form);
        EXPECT_TRUE(WaitUntil([&] { return form.Left() == area.Left + c.left; })) << form.Left();
        EXPECT_TRUE(WaitUntil([&] { return xGeometry(form).left() == area.Left + c.left; })) << xGeometry(form).left();
        EXPECT_FALSE(sf->FSizeMove) << "the move ended with the buttons' release";
    }
}

// The window manager's restore of an iconic window (a task bar's activation request, wmctrl -a)
// reaches the controller as the system's restore command: OnRestore fires once. The program's own
// restore of the window is no such command.
TEST(SkinFormManager, TheWindowManagersRestoreFiresOnRestore)
{
    NEEDS_OPENBOX(box);
    TForm form;
    form.SetBounds(300, 200, 400, 300);
    auto* sf = new TspSkinForm(&form);
    int restores = 0;
    sf->OnRestore = [&](TObject*) { ++restores; };
    showManaged(form);
    const auto iconic = [&] { return property(form, "WM_STATE").contains(QStringLiteral("Iconic")); };
    form.SetWindowState(wsMinimized);
    ASSERT_TRUE(WaitUntil(iconic));
    tool(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-a"), idOf(form)});
    EXPECT_TRUE(WaitUntil([&] { return !iconic() && restores == 1; })) << restores;
    managerCaughtUp(form);
    EXPECT_EQ(restores, 1);
    // The program minimises and restores the window itself: no command.
    form.SetWindowState(wsMinimized);
    ASSERT_TRUE(WaitUntil(iconic));
    form.SetWindowState(wsNormal);
    ASSERT_TRUE(WaitUntil([&] { return !iconic(); }));
    managerCaughtUp(form);
    EXPECT_EQ(restores, 1);
}

// The main window sent to the notification area and then shown by a call of the program: the
// application is restored with it (the window is not iconic, the application no longer counts
// itself minimised, its OnRestore fires), and the frame's minimise button, clicked, minimises the
// application again.
TEST(SkinFormManager, TheTrayOwnerShownByTheProgramRestoresTheApplication)
{
    NEEDS_OPENBOX(box);
    TspTrayIcon::SystemTrayAvailableHook = [] { return true; };
    TForm main;
    main.SetBounds(300, 200, 400, 300);
    Application->SetMainForm(&main);
    auto* sf = new TspSkinForm(&main);
    auto* tray = new TspTrayIcon(&main);
    sf->SetTrayIcon(tray);
    int restores = 0;
    Application->OnRestore = [&](TObject*) { ++restores; };
    showManaged(main);
    sf->MinimizeToTray();
    ASSERT_FALSE(main.Visible());
    ASSERT_TRUE(Application->Minimized());
    main.Show();
    EXPECT_TRUE(WaitUntil([&] { return property(main, "WM_STATE").contains(QStringLiteral("Normal")); }))
        << property(main, "WM_STATE").toStdString();
    EXPECT_FALSE(Application->Minimized());
    EXPECT_FALSE(main.Handle()->isMinimized());
    EXPECT_EQ(restores, 1);
    managerCaughtUp(main);
    // The frame's minimise button (the built-in frame's third button), clicked.
    main.Perform(WM_NCPAINT, 1, 0);
    ASSERT_GE(sf->ObjectList.size(), 3);
    const TRect r = sf->ObjectList[2]->ObjectRect;
    XdoTool({"mousemove", "--sync", n(main.Left() + (r.Left + r.Right) / 2), n(main.Top() + (r.Top + r.Bottom) / 2)});
    RunEventsFor(100);
    XdoTool({"click", "1"});
    EXPECT_TRUE(WaitUntil([&] { return Application->Minimized(); }));
    Application->OnRestore = nullptr;
    Application->SetMainForm(nullptr);
    TspTrayIcon::SystemTrayAvailableHook = nullptr;
}

// A skinned menu open on the window ends when the window manager moves the window, sizes it or
// gives the activation to another window (a task bar's requests, wmctrl): the menu's windows are
// no longer shown and the form no longer counts itself in a menu, so the next key reaches the
// window's controls again.
TEST(SkinFormManager, TheWindowManagersMoveSizeOrActivationEndsAnOpenMenu)
{
    NEEDS_OPENBOX(box);
    enum Request { Move, Size, OtherActive };
    const struct Case {
        const char* what;
        Request request;
    } cases[] = {{"moved", Move}, {"sized", Size}, {"another window activated", OtherActive}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TForm other;
        other.SetBounds(40, 40, 200, 150);
        if (c.request == OtherActive)
            showManaged(other);
        TForm form;
        form.SetBounds(300, 200, 400, 300);
        auto* sf = new TspSkinForm(&form);
        showManaged(form);
        tool(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-a"), idOf(form)});
        ASSERT_TRUE(WaitUntil([&] { return form.Handle()->isActiveWindow(); }));
        managerCaughtUp(form);
        sf->PopupSystemMenuAt(form.Left() + 40, form.Top() + 40);
        RunEventsFor(100);
        ASSERT_TRUE(sf->SkinMenu()->Visible());
        ASSERT_TRUE(sf->InMenu());
        if (c.request == Move)
            tool(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-r"), idOf(form), QStringLiteral("-e"),
                                            QStringLiteral("0,360,240,-1,-1")});
        else if (c.request == Size)
            tool(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-r"), idOf(form), QStringLiteral("-e"),
                                            QStringLiteral("0,-1,-1,460,330")});
        else
            tool(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-a"), idOf(other)});
        managerCaughtUp(form);
        if (c.request == Move)
            EXPECT_TRUE(WaitUntil([&] { return form.Left() != 300 || form.Top() != 200; })) << "openbox did not move it";
        else if (c.request == Size)
            EXPECT_TRUE(WaitUntil([&] { return form.Width() != 400; })) << "openbox did not size it";
        else
            EXPECT_TRUE(WaitUntil([&] { return !form.Handle()->isActiveWindow(); })) << "openbox kept it active";
        EXPECT_TRUE(WaitUntil([&] { return !sf->SkinMenu()->Visible(); })) << "the menu is still shown";
        EXPECT_FALSE(sf->InMenu());
    }
}

// The window manager gives the activation to another window and back (a task bar's requests):
// the frame on the screen turns to the skin's inactive picture and back to the active one, as the
// window hears of each change from the X server.
TEST(SkinFormManager, TheFrameOnTheScreenFollowsTheActivationTheWindowManagerGives)
{
    NEEDS_OPENBOX(box);
    TForm other;
    other.SetBounds(40, 40, 200, 150);
    showManaged(other);
    TForm form;
    form.SetBounds(300, 200, 300, 200);
    auto* sd = FrameStore(&form);
    QImage inactive = sd->FPicture->Image().copy();
    inactive.fill(0xff102030);
    sd->FInActivePicture->SetImage(inactive);
    auto* sf = new TspSkinForm(&form);
    sf->SetSkinData(sd);
    showManaged(form);
    const auto onScreen = [&] {
        return QGuiApplication::primaryScreen()->grabWindow(0, form.Left() + 150, form.Top() + 5, 1, 1).toImage().pixel(0, 0)
             | 0xff000000;
    };
    for (const bool active : {true, false, true}) {
        SCOPED_TRACE(active ? "active" : "another window active");
        tool(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-a"), idOf(active ? form : other)});
        EXPECT_TRUE(WaitUntil([&] { return form.Handle()->isActiveWindow() == active; }));
        const QRgb want = active ? kTop : 0xff102030;
        EXPECT_TRUE(WaitUntil([&] { return onScreen() == want; }, 5000)) << std::hex << onScreen();
        EXPECT_EQ(sf->GetFormActive(), active);
    }
}

// The skinned message box under the window manager: its show-again box ticked by a real click,
// then the box closed by the window manager (openbox's Alt+F4, or a task bar's close request): the
// call returns as for a close of the window, the ticked box is reported, and the box is gone.
TEST(SkinFormManager, AMessageBoxClosedByTheWindowManagerReportsItsShowAgainBox)
{
    NEEDS_OPENBOX(box);
    for (const bool byKey : {true, false}) {
        SCOPED_TRACE(byKey ? "Alt+F4" : "a close request");
        TComponent owner;
        auto* msg = new TspSkinMessage(&owner);
        msg->SetShowAgainFlag(true);
        msg->SetShowAgainFlagValue(true);
        bool ticked = false, up = false;
        TCustomForm::OnModalShownHook = [&](TCustomForm* f) {
            auto* mf = dynamic_cast<TspMessageForm*>(f);
            if (!mf || !mf->DisplayCheckBox)
                return;
            up = WaitUntil([&] { return property(*mf, "WM_STATE").contains(QStringLiteral("Normal")); });
            tool(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-a"), idOf(*mf)});
            WaitUntil([&] { return mf->Handle()->isActiveWindow(); });
            const TPoint p = mf->DisplayCheckBox->ClientToScreen(Point(8, mf->DisplayCheckBox->Height() / 2));
            XdoTool({"mousemove", "--sync", n(p.X), n(p.Y)});
            XdoTool({"click", "1"});
            ticked = WaitUntil([&] { return mf->DisplayCheckBox->Checked(); }, 5000);
            if (byKey)
                XdoTool({"key", "alt+F4"});
            else
                tool(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"), idOf(*mf)});
        };
        const int r = msg->MessageDlg2("Stop the running tasks?", "quillory", mtConfirmation,
                                       MsgDlgBtn(mbYes) | MsgDlgBtn(mbNo), 0);
        TCustomForm::OnModalShownHook = nullptr;
        ASSERT_TRUE(up) << "openbox did not map the box";
        EXPECT_TRUE(ticked) << "the click did not tick the box";
        EXPECT_EQ(r, mrCancel);
        EXPECT_FALSE(msg->ShowAgainFlagValue());
        for (int i = 0; i < Screen->FormCount(); ++i)
            EXPECT_EQ(dynamic_cast<TspMessageForm*>(Screen->Forms(i)), nullptr) << "the box outlived its call";
    }
}
