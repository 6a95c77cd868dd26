// Application message hooks, windows that float above forms without taking the focus, window
// styles and re-creation, and the hint window.
#include "platform/gui/ExtCtrls.h"
#include "platform/gui/Forms.h"
#include "platform/gui/StdCtrls.h"
#include "support/QtPrint.h"
#include <QApplication>
#include <QPointer>
#include <QProcess>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <thread>
#include <xcb/xcb.h>

namespace {
// A floating list-like window: top-level tool window, never activated.
class FloatingWindow : public TCustomControl {
public:
    using TCustomControl::TCustomControl;
protected:
    void CreateParams(TCreateParams& p) override
    {
        TCustomControl::CreateParams(p);
        p.Style = WS_POPUP;
        p.ExStyle = WS_EX_TOOLWINDOW | WS_EX_TOPMOST;
    }
    void Paint() override
    {
        Canvas()->Brush()->SetColor(clNavy);
        Canvas()->FillRect(ClientRect());
    }
};

bool isXcb() { return QGuiApplication::platformName() == QLatin1String("xcb"); }
}  // namespace

TEST(Windows, MessageHooksSeeQueuedInputAndEachRemovesOnlyItself)
{
    TForm form;
    form.SetBounds(0, 0, 200, 100);
    auto* edit = new TEdit(&form);
    edit->SetParent(&form);
    form.Show();
    edit->SetFocus();

    QStringList seen;
    const int first = Application->AddMessageHook([&](HWND wnd, TMessage& m, bool& handled) {
        if (m.Msg == WM_CHAR) {
            seen << QStringLiteral("first %1 %2").arg(QChar(char16_t(m.WParam))).arg(wnd == edit->Handle());
            handled = m.WParam == 'x';  // swallows x
        }
    });
    const int second = Application->AddMessageHook([&](HWND, TMessage& m, bool&) {
        if (m.Msg == WM_CHAR)
            seen << QStringLiteral("second %1").arg(QChar(char16_t(m.WParam)));
    });
    EXPECT_EQ(Application->MessageHookCount(), 2);
    QTest::keyClicks(edit->Handle(), "axb");
    EXPECT_EQ(seen, QStringList({"first a 1", "second a", "first x 1", "first b 1", "second b"}));
    EXPECT_EQ(edit->Text(), "ab");

    // Posted messages pass the hooks too.
    seen.clear();
    const UINT probe = WM_USER + 9;
    const int third = Application->AddMessageHook([&](HWND, TMessage& m, bool& handled) {
        if (m.Msg == probe) {
            seen << "posted";
            handled = true;
        }
    });
    PostMessage(form.Handle(), probe, 0, 0);
    QApplication::processEvents();
    EXPECT_EQ(seen, QStringList({"posted"}));

    // Removed in the order they were installed, none is left behind.
    Application->RemoveMessageHook(first);
    EXPECT_EQ(Application->MessageHookCount(), 2);
    Application->RemoveMessageHook(second);
    Application->RemoveMessageHook(third);
    EXPECT_EQ(Application->MessageHookCount(), 0);
    seen.clear();
    QTest::keyClicks(edit->Handle(), "x");
    EXPECT_TRUE(seen.isEmpty());
    EXPECT_EQ(edit->Text(), "abx");
}

TEST(Windows, FloatingToolWindowLeavesTheFocusInTheEdit)
{
    TForm form;
    form.SetBounds(50, 50, 300, 200);
    auto* edit = new TEdit(&form);
    edit->SetParent(&form);
    edit->SetBounds(10, 10, 150, 24);
    form.Show();
    form.Handle()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.Handle()));
    edit->SetFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return edit->Focused(); }));

    FloatingWindow floating(&form);
    // Shown as the floating windows show themselves: topmost, without activation.
    QWidget* w = floating.Handle();
    SetWindowPos(w, HWND_TOPMOST, 60, 90, 120, 80, SWP_SHOWWINDOW | SWP_NOACTIVATE);
    EXPECT_EQ(floating.BoundsRect(), Rect(60, 90, 180, 170));  // screen coordinates
    EXPECT_TRUE(w->isWindow());
    EXPECT_TRUE(w->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(w->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(GetWindowLong(w, GWL_EXSTYLE) & WS_EX_TOOLWINDOW, Cardinal(WS_EX_TOOLWINDOW));
    if (isXcb()) {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    }
    QApplication::processEvents();
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->geometry(), QRect(60, 90, 120, 80));
    // A click on it does not take the focus either: the edit stays the form's field. The offscreen
    // plugin activates any window that is clicked, and the program then has no field with the
    // keyboard; an X server leaves the activation to us, and the edit keeps the keyboard.
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QApplication::processEvents();
    EXPECT_EQ(w->focusWidget(), nullptr);
    QWidget* field = form.Handle()->focusWidget();
    EXPECT_TRUE(field && (field == edit->Handle() || field == edit->Handle()->focusProxy()));
    if (isXcb()) {
        EXPECT_EQ(QApplication::activeWindow(), form.Handle());
        EXPECT_TRUE(edit->Focused());
    }
    // Its picture is in its surface.
    EXPECT_EQ(GrabWindowSurface(w).pixel(5, 5) & 0xFFFFFF, 0x000080u);
}

TEST(Windows, StylesMakeAFormFramelessAndRecreateWndAppliesCreateParams)
{
    TForm form;
    form.SetBounds(0, 0, 200, 120);
    form.Show();
    QWidget* w = form.Handle();
    const Cardinal style = GetWindowLong(w, GWL_STYLE);
    EXPECT_TRUE(style & WS_CAPTION);
    EXPECT_FALSE(w->windowFlags() & Qt::FramelessWindowHint);
    // The frame taken over: caption and sizing border off.
    SetWindowLong(w, GWL_STYLE, style & ~(WS_CAPTION | WS_THICKFRAME));
    EXPECT_TRUE(w->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(form.Width(), 200);

    // A control made again keeps its children and comes back shown.
    auto* child = new TCustomControl(&form);
    child->SetParent(&form);
    child->SetBounds(5, 5, 20, 20);
    QPointer<QWidget> before = child->Handle();
    QStringList log;
    child->SetWindowProc([&log, old = child->WindowProc()](TMessage& m) {
        if (m.Msg == CM_RECREATEWND || m.Msg == WM_CREATE)
            log << QString::number(m.Msg, 16);
        old(m);
    });
    child->RecreateWnd();
    EXPECT_TRUE(before.isNull());  // the old window is gone (a new one may reuse its address)
    EXPECT_TRUE(child->HandleAllocated());
    EXPECT_EQ(log, QStringList({QString::number(CM_RECREATEWND, 16), QString::number(WM_CREATE, 16)}));
    EXPECT_TRUE(child->Handle()->isVisible());
    EXPECT_EQ(child->Handle()->geometry(), QRect(5, 5, 20, 20));
    EXPECT_EQ(GetClassLong(child->Handle(), GCL_STYLE) & CS_DBLCLKS, Cardinal(CS_DBLCLKS));

    // The form's window made anew (its frame given to the window manager and taken back): its
    // hidden children stay hidden, its shown ones come back.
    auto* hidden = new TCustomControl(&form);
    hidden->SetParent(&form);
    hidden->SetBounds(30, 5, 20, 20);
    hidden->SetVisible(false);
    ASSERT_FALSE(hidden->Handle()->isVisible());
    form.SetOwnFrame(!form.OwnFrame());
    ASSERT_TRUE(form.Handle()->isVisible());
    EXPECT_FALSE(hidden->Handle()->isVisible());
    EXPECT_TRUE(child->Handle()->isVisible());
    hidden->SetVisible(true);
    EXPECT_TRUE(hidden->Handle()->isVisible());
}

TEST(Windows, HintShowsThroughOnShowHintAndHintWindowClass)
{
    TForm form;
    form.SetBounds(100, 100, 200, 120);
    auto* c = new TCustomControl(&form);
    c->SetParent(&form);
    c->SetBounds(10, 10, 80, 40);
    c->SetHint("Tip text");
    c->SetShowHint(true);
    form.Show();
    QApplication::processEvents();

    int made = 0;
    const THintWindowClass saved = HintWindowClass;
    HintWindowClass = [&made](TComponent* o) {
        ++made;
        return new THintWindow(o);
    };
    String shown;
    Application->OnShowHint = [&shown](String& text, bool& canShow, THintInfo& info) {
        shown = text;
        text = text + " (more)";
        EXPECT_TRUE(canShow);
        EXPECT_EQ(info.CursorPos, Point(20, 20));
    };
    const TPoint cursor = c->ClientToScreen(Point(20, 20));
    ASSERT_EQ(WindowFromPoint(cursor), c->Handle()) << "needs WindowFromPoint on our own windows";
    EXPECT_TRUE(Application->ActivateHint(cursor));
    EXPECT_EQ(shown, "Tip text");
    EXPECT_EQ(made, 1);
    ASSERT_NE(Application->HintWindow(), nullptr);
    EXPECT_EQ(Application->HintWindow()->Caption(), "Tip text (more)");
    EXPECT_TRUE(Application->HintWindow()->Handle()->isWindow());
    // OnShowHint may refuse.
    Application->OnShowHint = [](String&, bool& canShow, THintInfo&) { canShow = false; };
    EXPECT_FALSE(Application->ActivateHint(cursor));
    EXPECT_EQ(Application->HintWindow(), nullptr);
    Application->OnShowHint = nullptr;
    HintWindowClass = saved;
}

// What the window manager shows as a window's title is the form's caption alone, whatever the
// application's title (the toolkit must not add it after a dash). Read back from the X server.
TEST(Windows, TitleOnTheServerIsTheCaptionAlone)
{
    if (!isXcb())
        GTEST_SKIP() << "the title property is read from an X server";
    const String appTitle = Application->Title();
    Application->SetTitle(QStringLiteral("Quillory  1.0.0.0"));
    struct Case {
        const char* caption;
        TFormBorderStyle style;
    };
    const Case cases[] = {
        {"Quillory  1.0.0.0", bsSizeable},  // the main window: caption and title are one
        {"Options", bsDialog},
        {"Quillory", bsDialog},  // a message box
    };
    for (const Case& c : cases) {
        TForm form;
        form.SetBorderStyle(c.style);
        form.SetBounds(20, 20, 240, 120);
        form.SetCaption(QString::fromUtf8(c.caption));
        form.Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.Handle()));
        QProcess xprop;
        xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(form.Handle()->winId()),
                                              QStringLiteral("_NET_WM_NAME"), QStringLiteral("WM_NAME")});
        ASSERT_TRUE(xprop.waitForFinished(10000));
        const QString out = QString::fromUtf8(xprop.readAllStandardOutput());
        const QString quoted = QStringLiteral("\"%1\"").arg(QString::fromUtf8(c.caption));
        EXPECT_EQ(out.count(quoted), 2) << qPrintable(out);
    }
    Application->SetTitle(appTitle);
}

// A dialog's window is of a fixed size for the user, but the program may still size it: a dialog
// that hides a part of itself shrinks (the window must not keep its first size).
TEST(Windows, FixedDialogFollowsTheSizeTheProgramGivesIt)
{
    for (TFormBorderStyle style : {bsDialog, bsSingle}) {
        TForm form;
        form.SetBorderStyle(style);
        form.SetBounds(30, 30, 300, 260);
        form.Show();
        if (isXcb()) {
            ASSERT_TRUE(QTest::qWaitForWindowExposed(form.Handle()));
        }
        QApplication::processEvents();
        for (int h : {140, 200}) {
            form.SetClientHeight(h);
            QApplication::processEvents();
            EXPECT_EQ(form.Handle()->height(), form.Height()) << "style " << int(style) << " to " << h;
            EXPECT_EQ(form.ClientHeight(), h);
            EXPECT_EQ(form.Handle()->minimumSize(), form.Handle()->maximumSize()) << "the user still cannot size it";
        }
    }
}

// A window made again (its frame changed from the program's own to the window manager's) shows
// the controls that were shown and keeps the hidden ones hidden, however deep they sit.
TEST(Windows, RecreatedFormKeepsHiddenControlsHidden)
{
    TForm form;
    form.SetBounds(40, 40, 300, 200);
    auto* panel = new TPanel(&form);
    panel->SetParent(&form);
    panel->SetBounds(0, 0, 300, 100);
    auto* hidden = new TPanel(&form);
    hidden->SetParent(panel);
    hidden->SetBounds(10, 10, 100, 40);
    hidden->SetVisible(false);
    auto* inHidden = new TPanel(&form);  // shown itself, inside the hidden one
    inHidden->SetParent(hidden);
    inHidden->SetBounds(2, 2, 20, 20);
    auto* shown = new TPanel(&form);
    shown->SetParent(panel);
    shown->SetBounds(150, 10, 100, 40);
    form.Show();
    for (int round = 0; round < 2; ++round) {
        if (round == 1) {
            form.RecreateWnd();
            form.Show();
        }
        QApplication::processEvents();
        EXPECT_TRUE(panel->Handle()->isVisible()) << "round " << round;
        EXPECT_TRUE(shown->Handle()->isVisible()) << "round " << round;
        EXPECT_FALSE(hidden->Handle()->isVisible()) << "round " << round;
        EXPECT_FALSE(inHidden->Handle()->isVisible()) << "round " << round;
        EXPECT_FALSE(hidden->Handle()->isVisibleTo(form.Handle())) << "round " << round;
    }
}

namespace {
// A window manager's stand-in on a connection of its own: it names a check window and lists what
// it supports on the root window, and (when it answers) writes Frame into the window of each
// _NET_REQUEST_FRAME_EXTENTS it hears. It only listens to the root window's substructure: windows
// still map without it.
class FrameTeller {
public:
    struct Options {
        bool listsRequest = true;
        bool answers = true;
        bool checkWindowGone = false;
    };
    FrameTeller(Options o, std::array<std::uint32_t, 4> Frame) : FFrame(Frame), FOptions(o)
    {
        c = xcb_connect(nullptr, nullptr);
        root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        check = atom("_NET_SUPPORTING_WM_CHECK");
        request = atom("_NET_REQUEST_FRAME_EXTENTS");
        extents = atom("_NET_FRAME_EXTENTS");
        const xcb_window_t own = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, own, root, -10, -10, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, own, check, XCB_ATOM_WINDOW, 32, 1, &own);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, check, XCB_ATOM_WINDOW, 32, 1, &own);
        if (o.checkWindowGone)
            xcb_destroy_window(c, own);
        const xcb_atom_t supported[] = {atom("_NET_WM_NAME"), o.listsRequest ? request : extents};
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, atom("_NET_SUPPORTED"), XCB_ATOM_ATOM, 32, 2, supported);
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
        sync();
        FThread = std::thread([this] { serve(); });
    }
    ~FrameTeller()
    {
        FStop = true;
        FThread.join();
        xcb_delete_property(c, root, check);
        xcb_delete_property(c, root, atom("_NET_SUPPORTED"));
        xcb_disconnect(c);  // the check window goes with the connection
    }
    int Requests() const { return FRequests; }

private:
    xcb_atom_t atom(const char* name)
    {
        xcb_intern_atom_reply_t* r =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(r);
        return a;
    }
    void sync() { free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }
    void serve()
    {
        while (!FStop) {
            xcb_generic_event_t* e = xcb_poll_for_event(c);
            if (!e) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            if ((e->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                const auto* m = reinterpret_cast<xcb_client_message_event_t*>(e);
                if (m->type == request) {
                    ++FRequests;
                    if (FOptions.answers) {
                        xcb_change_property(c, XCB_PROP_MODE_REPLACE, m->window, extents, XCB_ATOM_CARDINAL, 32, 4,
                                            FFrame.data());
                        xcb_flush(c);
                    }
                }
            }
            free(e);
        }
    }

    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    xcb_atom_t check = 0, request = 0, extents = 0;
    std::array<std::uint32_t, 4> FFrame;
    Options FOptions;
    std::atomic<bool> FStop{false};
    std::atomic<int> FRequests{0};
    std::thread FThread;
};
}  // namespace

// A window placed by its outer rectangle is placed before it is shown: the window manager is asked
// for the frame it will put around it (it tells the frame of a mapped window only). An answer comes
// back as the frame; without one (no manager, one that does not list the request, one whose check
// window is gone, one that does not answer) the form is told so, at once or after the wait at
// most, and a form that draws its own frame or is shown already asks nothing.
TEST(Windows, ManagerFrameAskedBeforeTheWindowIsShown)
{
    if (!isXcb())
        GTEST_SKIP() << "the window manager is asked through the X server";
    using Clock = std::chrono::steady_clock;
    const auto ms = [](Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
    constexpr int kWait = 300;
    struct Case {
        const char* what;
        bool manager;
        FrameTeller::Options options;
        bool ownFrame, shown;
        bool told;        // the form has an answer
        int requests;     // requests the manager heard
        bool waitsWhole;  // the form waited the whole kWait
    };
    const Case cases[] = {
        {"a manager that answers", true, {}, false, false, true, 1, false},
        {"no window manager", false, {}, false, false, false, 0, false},
        {"a manager that does not list the request", true, {false, true, false}, false, false, false, 0, false},
        {"a manager whose check window is gone", true, {true, true, true}, false, false, false, 0, false},
        {"a manager that does not answer", true, {true, false, false}, false, false, false, 1, true},
        {"a window whose frame is its own", true, {}, true, false, false, 0, false},
        {"a window shown already", true, {}, false, true, false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<FrameTeller> manager;
        if (c.manager)
            manager.emplace(c.options, std::array<std::uint32_t, 4>{3, 4, 21, 5});  // left, right, top, bottom
        TForm form;
        form.SetBounds(40, 60, 240, 120);
        form.SetOwnFrame(c.ownFrame);
        form.Handle();
        if (c.shown) {
            form.Show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(form.Handle()));
        }
        QMargins frame(-1, -1, -1, -1);
        const Clock::time_point start = Clock::now();
        const bool told = form.AskManagerFrame(frame, kWait);
        const auto took = ms(Clock::now() - start);
        EXPECT_EQ(told, c.told);
        const std::array<int, 4> sides{frame.left(), frame.top(), frame.right(), frame.bottom()};
        const std::array<int, 4> answer{3, 21, 4, 5}, untouched{-1, -1, -1, -1};  // left, top, right, bottom
        EXPECT_EQ(sides, c.told ? answer : untouched);
        if (c.waitsWhole) {
            EXPECT_GE(took, kWait);
            EXPECT_LT(took, kWait + 2000);
        } else {
            EXPECT_LT(took, kWait) << "waited for nothing";
        }
        // The stand-in has heard what was sent before the form gave up.
        if (manager) {
            const Clock::time_point end = Clock::now() + std::chrono::seconds(5);
            while (manager->Requests() < c.requests && Clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            EXPECT_EQ(manager->Requests(), c.requests);
        }
        // Not shown by asking.
        EXPECT_EQ(form.Handle()->isVisible(), c.shown);
    }
}

namespace {
// A window manager's stand-in that frames each window it is asked to map as openbox does: the
// frame is made at the screen's origin, the window reparented into it (and set in it, which the X
// server reports to the window) and mapped there; only on Place() is the frame moved where the
// window asked to be and mapped, and the window is told nothing more (it ends where it asked).
class OriginFramer {
public:
    OriginFramer()
    {
        c = xcb_connect(nullptr, nullptr);
        root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_void_cookie_t ck = xcb_change_window_attributes_checked(c, root, XCB_CW_EVENT_MASK, &mask);
        xcb_generic_error_t* err = xcb_request_check(c, ck);
        FUp = !err;
        free(err);
        if (FUp)
            FThread = std::thread([this] { serve(); });
    }
    ~OriginFramer()
    {
        FStop = true;
        if (FThread.joinable())
            FThread.join();
        xcb_disconnect(c);
    }
    bool Up() const { return FUp; }
    // The window is in its frame at the origin, mapped there, the frame not yet.
    bool Framed() const { return FFramed; }
    QRect Asked() const { return FAsked; }
    void Place() { FPlace = true; }
    // Where the X server has the window on the screen.
    QPoint OnScreen(xcb_window_t Win)
    {
        xcb_translate_coordinates_reply_t* t =
            xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, Win, root, 0, 0), nullptr);
        const QPoint p = t ? QPoint(t->dst_x, t->dst_y) : QPoint(-1, -1);
        free(t);
        return p;
    }

private:
    void serve()
    {
        xcb_window_t client = 0, frame = 0;
        bool placed = false;
        while (!FStop) {
            if (FFramed && FPlace && !placed) {
                placed = true;
                const std::uint32_t at[2] = {std::uint32_t(FAsked.x()), std::uint32_t(FAsked.y())};
                xcb_configure_window(c, frame, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, at);
                xcb_map_window(c, frame);
                xcb_flush(c);
            }
            xcb_generic_event_t* e = xcb_poll_for_event(c);
            if (!e) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            switch (e->response_type & 0x7f) {
            case XCB_CONFIGURE_REQUEST: {
                // Before it is framed the window goes where it asks; once framed, nowhere.
                const auto* r = reinterpret_cast<xcb_configure_request_event_t*>(e);
                if (r->window != client) {
                    std::uint32_t v[4];
                    int n = 0;
                    std::uint16_t mask = 0;
                    if (r->value_mask & XCB_CONFIG_WINDOW_X) { v[n++] = std::uint32_t(r->x); mask |= XCB_CONFIG_WINDOW_X; }
                    if (r->value_mask & XCB_CONFIG_WINDOW_Y) { v[n++] = std::uint32_t(r->y); mask |= XCB_CONFIG_WINDOW_Y; }
                    if (r->value_mask & XCB_CONFIG_WINDOW_WIDTH) { v[n++] = r->width; mask |= XCB_CONFIG_WINDOW_WIDTH; }
                    if (r->value_mask & XCB_CONFIG_WINDOW_HEIGHT) { v[n++] = r->height; mask |= XCB_CONFIG_WINDOW_HEIGHT; }
                    xcb_configure_window(c, r->window, mask, v);
                    xcb_flush(c);
                }
                break;
            }
            case XCB_MAP_REQUEST: {
                const auto* r = reinterpret_cast<xcb_map_request_event_t*>(e);
                if (client) {
                    xcb_map_window(c, r->window);
                    xcb_flush(c);
                    break;
                }
                client = r->window;
                xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, client), nullptr);
                if (!g)
                    break;
                FAsked = QRect(g->x, g->y, g->width, g->height);
                frame = xcb_generate_id(c);
                xcb_create_window(c, XCB_COPY_FROM_PARENT, frame, root, 0, 0, g->width, g->height, 0,
                                  XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
                free(g);
                xcb_reparent_window(c, client, frame, 0, 0);
                const std::uint32_t down[2] = {0, 1}, back[2] = {0, 0};
                xcb_configure_window(c, client, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, down);
                xcb_configure_window(c, client, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, back);
                xcb_map_window(c, client);
                free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
                FFramed = true;
                break;
            }
            default:
                break;
            }
            free(e);
        }
    }

    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    bool FUp = false;
    QRect FAsked;
    std::atomic<bool> FStop{false}, FFramed{false}, FPlace{false};
    std::thread FThread;
};

std::string at(QPoint p) { return "(" + std::to_string(p.x()) + ", " + std::to_string(p.y()) + ")"; }
}  // namespace

// A window manager that frames a window at the screen's origin and moves the frame where the window
// asked to be only later, without a word to the window: the toolkit, asking the X server for the
// window's place while the frame was at the origin, took the origin; once the window shows on the
// screen the form's window is where the X server has it again.
TEST(Windows, ManagerFrameMovedAfterTheWindowWasSetInIt)
{
    if (!isXcb())
        GTEST_SKIP() << "the window manager's frame is made on the X server";
    OriginFramer manager;
    if (!manager.Up())
        GTEST_SKIP() << "another window manager runs on this display";
    TForm form;
    form.SetBounds(300, 200, 240, 120);
    form.Show();
    const auto until = [](const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < end)
            QTest::qWait(10);
        return done();
    };
    ASSERT_TRUE(until([&] { return manager.Framed(); })) << "the stand-in never framed the window";
    QWindow* window = form.Handle()->windowHandle();
    ASSERT_TRUE(window);
    // The toolkit took the frame's first place for the window's.
    ASSERT_TRUE(until([&] { return window->geometry().topLeft() == QPoint(0, 0); })) << at(window->geometry().topLeft());
    manager.Place();
    const auto win = xcb_window_t(form.Handle()->winId());
    ASSERT_TRUE(until([&] { return manager.OnScreen(win) == QPoint(300, 200); })) << at(manager.OnScreen(win));
    EXPECT_TRUE(until([&] { return window->geometry().topLeft() == QPoint(300, 200); })) << at(window->geometry().topLeft());
    EXPECT_EQ(form.Handle()->mapToGlobal(QPoint(0, 0)), QPoint(300, 200));
    EXPECT_EQ(manager.OnScreen(win), QPoint(300, 200)) << "the window was moved";
}
