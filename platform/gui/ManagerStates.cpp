#include "platform/gui/ManagerStates.h"
#include "platform/gui/XConnection.h"
#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHash>
#include <QPointer>
#include <QRect>
#include <QSet>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <cstdlib>

// A window manager may maximise or show full screen any window whatever the window says of its
// functions (openbox keeps both for a window it lets the user move and size). Answered after the
// fact, the window would be laid out and painted at the screen's size and then again at its own:
// a flash, the page reflowed twice. Instead the state is asked back the moment the window manager
// writes it, before the toolkit reads it, and the place and size the window manager gives in the
// meantime are kept from the toolkit: the window stays laid out and painted as it was, and the
// window manager's next answer puts its frame back where the window is.
namespace {
// How long the window manager may take to give the window its place back.
constexpr int KGiveBackMs = 500;

struct TRefused {
    QPointer<QWidget> Window;
    bool Asking = false;      // a state asked back and the window not yet given back
    bool StateClear = false;  // the window manager has written the state without it again
    QRect Kept;               // the place and size the toolkit knows meanwhile
    int Round = 0;
    bool MaximizeAsked = false;           // this round refused a maximise
    std::function<void()> OnMaximize;     // told of it once the round is over
};

class TManagerStateFilter : public QAbstractNativeEventFilter {
public:
    static TManagerStateFilter* Get(bool Create)
    {
        static TManagerStateFilter* filter = nullptr;
        static QPointer<QCoreApplication> owner;
        // The filter and its connection go with the application they were made for.
        if (filter && owner != QCoreApplication::instance()) {
            delete filter;
            filter = nullptr;
        }
        xcb_connection_t* c = XConnection();
        if (!filter && Create && c && QCoreApplication::instance()) {
            filter = new TManagerStateFilter(c);
            owner = QCoreApplication::instance();
            owner->installNativeEventFilter(filter);
        }
        return filter;
    }

    QHash<xcb_window_t, TRefused> Windows;

    bool nativeEventFilter(const QByteArray& Type, void* Message, qintptr*) override
    {
        if (Type != "xcb_generic_event_t" || Windows.isEmpty())
            return false;
        auto* ev = static_cast<xcb_generic_event_t*>(Message);
        switch (ev->response_type & 0x7f) {
        case XCB_PROPERTY_NOTIFY: {
            auto* p = reinterpret_cast<xcb_property_notify_event_t*>(ev);
            return p->atom == FState && stateWritten(p->window);
        }
        case XCB_CONFIGURE_NOTIFY: {
            auto* e = reinterpret_cast<xcb_configure_notify_event_t*>(ev);
            return placeGiven(e, (ev->response_type & 0x80) != 0);
        }
        default:
            return false;
        }
    }

private:
    explicit TManagerStateFilter(xcb_connection_t* c)
        : FConnection(c), FState(XAtom(c, "_NET_WM_STATE")), FMaxVert(XAtom(c, "_NET_WM_STATE_MAXIMIZED_VERT")),
          FMaxHorz(XAtom(c, "_NET_WM_STATE_MAXIMIZED_HORZ")), FFullScreen(XAtom(c, "_NET_WM_STATE_FULLSCREEN"))
    {
    }

    TRefused* find(xcb_window_t Win)
    {
        auto it = Windows.find(Win);
        if (it == Windows.end())
            return nullptr;
        // A window made anew has another X window: the old entry goes.
        if (!it->Window || xcb_window_t(it->Window->internalWinId()) != Win) {
            Windows.erase(it);
            return nullptr;
        }
        return &*it;
    }

    // The window manager wrote the window's state: a refused one is asked back and kept from the
    // toolkit (true: the event stops here).
    bool stateWritten(xcb_window_t Win)
    {
        TRefused* r = find(Win);
        if (!r)
            return false;
        const QList<std::uint32_t> states = XValues32(FConnection, Win, FState, XCB_ATOM_ATOM);
        const bool maximised = states.contains(FMaxVert) || states.contains(FMaxHorz);
        const bool fullScreen = states.contains(FFullScreen);
        if (!maximised && !fullScreen) {
            if (r->Asking)
                r->StateClear = true;
            return false;
        }
        if (!r->Asking) {
            r->Asking = true;
            r->Kept = r->Window->windowHandle() ? r->Window->windowHandle()->geometry() : r->Window->geometry();
            const int round = ++r->Round;
            QTimer::singleShot(KGiveBackMs, r->Window.data(), [this, Win, round] { giveBack(Win, round); });
        }
        r->StateClear = false;
        if (maximised) {
            r->MaximizeAsked = true;
            askOff(Win, FMaxVert, FMaxHorz);
        }
        if (fullScreen)
            askOff(Win, FFullScreen, XCB_ATOM_NONE);
        return true;
    }

    // A place or size the window manager gave while a state is asked back: kept from the toolkit
    // unless it is the window's own (true: the event stops here).
    bool placeGiven(const xcb_configure_notify_event_t* e, bool Synthetic)
    {
        TRefused* r = find(e->window);
        if (!r || !r->Asking)
            return false;
        // The X server's own report gives the place within the window manager's frame; the window
        // manager's report gives it on the screen.
        const bool own = e->width == r->Kept.width() && e->height == r->Kept.height()
                         && (!Synthetic || (e->x == r->Kept.x() && e->y == r->Kept.y()));
        if (!own)
            return true;
        if (r->StateClear)
            endRound(*r);
        return false;
    }

    // The window is back at its place and size: a refused maximise is told now, after the event
    // in hand (a size the program gives then is not taken for one of the window manager's).
    static void endRound(TRefused& r)
    {
        r.Asking = false;
        if (!r.MaximizeAsked)
            return;
        r.MaximizeAsked = false;
        if (r.OnMaximize && r.Window)
            QTimer::singleShot(0, r.Window.data(), r.OnMaximize);
    }

    void askOff(xcb_window_t Win, xcb_atom_t First, xcb_atom_t Second)
    {
        xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(FConnection, xcb_get_geometry(FConnection, Win), nullptr);
        if (!g)
            return;
        // Remove First and Second, asked by the application.
        XAskManager(FConnection, g->root, Win, FState, {0, First, Second, 1, 0});
        free(g);
    }

    // The window manager did not give the window back in time: the window asks for its own place
    // and size, which the toolkit still holds.
    void giveBack(xcb_window_t Win, int Round)
    {
        TRefused* r = find(Win);
        if (!r || !r->Asking || r->Round != Round)
            return;
        endRound(*r);
        const QRect k = r->Kept;
        xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(FConnection, xcb_get_geometry(FConnection, Win), nullptr);
        if (!g)
            return;
        xcb_translate_coordinates_reply_t* t = xcb_translate_coordinates_reply(
            FConnection, xcb_translate_coordinates(FConnection, Win, g->root, 0, 0), nullptr);
        const bool away = !t || t->dst_x != k.x() || t->dst_y != k.y() || g->width != k.width() || g->height != k.height();
        free(t);
        free(g);
        if (!away)
            return;
        const std::uint32_t values[4] = {std::uint32_t(k.x()), std::uint32_t(k.y()), std::uint32_t(k.width()),
                                         std::uint32_t(k.height())};
        xcb_configure_window(FConnection, Win,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH
                                 | XCB_CONFIG_WINDOW_HEIGHT,
                             values);
        xcb_flush(FConnection);
    }

    xcb_connection_t* FConnection;
    xcb_atom_t FState, FMaxVert, FMaxHorz, FFullScreen;
};
}  // namespace

void RefuseManagerStates(QWidget* Window, bool Refuse, std::function<void()> OnMaximize)
{
    if (!Window || !Window->isWindow() || !Window->internalWinId())
        return;
    TManagerStateFilter* filter = TManagerStateFilter::Get(Refuse);
    if (!filter)
        return;
    const auto win = xcb_window_t(Window->internalWinId());
    if (!Refuse) {
        filter->Windows.remove(win);
        return;
    }
    if (!filter->Windows.contains(win)) {
        TRefused r;
        r.Window = Window;
        filter->Windows.insert(win, r);
    }
    filter->Windows[win].OnMaximize = std::move(OnMaximize);
}

namespace {
class TPlaceFilter : public QAbstractNativeEventFilter {
public:
    static void Install()
    {
        static TPlaceFilter* filter = nullptr;
        static QPointer<QCoreApplication> owner;
        if (filter && owner == QCoreApplication::instance())
            return;
        delete filter;
        filter = nullptr;
        xcb_connection_t* c = XConnection();
        if (!c || !QCoreApplication::instance())
            return;
        filter = new TPlaceFilter(c);
        owner = QCoreApplication::instance();
        owner->installNativeEventFilter(filter);
    }

    bool nativeEventFilter(const QByteArray& Type, void* Message, qintptr*) override
    {
        if (Type != "xcb_generic_event_t")
            return false;
        auto* ev = static_cast<xcb_generic_event_t*>(Message);
        switch (ev->response_type & 0x7f) {
        case XCB_MAP_NOTIFY: {
            auto* e = reinterpret_cast<xcb_map_notify_event_t*>(ev);
            if (e->event == e->window && !e->override_redirect)
                FMapped.insert(e->window);
            break;
        }
        case XCB_UNMAP_NOTIFY:
            FMapped.remove(reinterpret_cast<xcb_unmap_notify_event_t*>(ev)->window);
            break;
        case XCB_EXPOSE: {
            // The window manager maps its frame once the frame stands where it belongs: the first
            // expose after the map comes when the place is final.
            const xcb_window_t win = reinterpret_cast<xcb_expose_event_t*>(ev)->window;
            if (FMapped.remove(win))
                check(win);
            break;
        }
        default:
            break;
        }
        return false;
    }

private:
    explicit TPlaceFilter(xcb_connection_t* c) : FConnection(c) {}

    void check(xcb_window_t Win)
    {
        QWindow* window = nullptr;
        for (QWindow* w : QGuiApplication::topLevelWindows())
            if (w->handle() && xcb_window_t(w->winId()) == Win) {
                window = w;
                break;
            }
        if (!window || window->type() == Qt::Popup || window->type() == Qt::ToolTip)
            return;
        xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(FConnection, xcb_get_geometry(FConnection, Win), nullptr);
        if (!g)
            return;
        xcb_translate_coordinates_reply_t* t = xcb_translate_coordinates_reply(
            FConnection, xcb_translate_coordinates(FConnection, Win, g->root, 0, 0), nullptr);
        if (!t) {
            free(g);
            return;
        }
        const qreal ratio = window->devicePixelRatio();
        const QPoint known = (QPointF(window->geometry().topLeft()) * ratio).toPoint();
        if (known != QPoint(t->dst_x, t->dst_y)) {
            // The place as a window manager tells it (ICCCM: a synthetic configure notify, in the
            // root window's coordinates), which the toolkit takes as it stands.
            xcb_configure_notify_event_t e{};
            e.response_type = XCB_CONFIGURE_NOTIFY;
            e.event = Win;
            e.window = Win;
            e.above_sibling = XCB_NONE;
            e.x = t->dst_x;
            e.y = t->dst_y;
            e.width = g->width;
            e.height = g->height;
            e.border_width = g->border_width;
            xcb_send_event(FConnection, 0, Win, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char*>(&e));
            xcb_flush(FConnection);
        }
        free(t);
        free(g);
    }

    xcb_connection_t* FConnection;
    QSet<xcb_window_t> FMapped;
};
}  // namespace

void KeepToolkitPlacesTrue()
{
    TPlaceFilter::Install();
}
