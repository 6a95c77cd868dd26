#pragma once
// The handful of windowing and GDI calls the controls are written against, over Qt: a window
// handle is the control's QWidget, a device context wraps a QPainter, a region is a QRegion.
// The header sits in the headless core because the canvas (Graphics.h) hands out device contexts
// and draws text through them (those calls are in Graphics.cpp); the window calls are the windowed
// library's (platform/gui: WinApi.cpp, WinPaint.cpp, WinInput.cpp), so a core library names
// windows but does not call them.
#include "platform/gui/core/Messages.h"
#include "platform/rtl/DateUtils.h"  // GetTickCount
#include <QList>
#include <Qt>

class QWidget;
class QPainter;
class QPaintDevice;
class QImage;
class QRegion;

using HWND = QWidget*;

// Device context: a painter on a widget, an image or a printer, plus the saved states that
// SaveDC/RestoreDC stack. Not owned by whoever receives it in a WM_PAINT/WM_ERASEBKGND WParam.
struct TDeviceContext {
    QPainter* Painter = nullptr;
    QPaintDevice* Device = nullptr;
    int SaveLevel = 0;
    // Angle of the text baseline in tenths of a degree, counter-clockwise (the font's
    // escapement; 900 runs the text upward). A canvas sets it with its font.
    int Escapement = 0;
};
using HDC = TDeviceContext*;

struct TRegionObject;
using HRGN = TRegionObject*;

// Something that answers messages sent to a window handle (a windowed control, or a hidden
// window made by AllocateHWnd).
class TWindowTarget {
public:
    virtual ~TWindowTarget() = default;
    virtual void DeliverMessage(TMessage& Message) = 0;
    // Installs another window procedure and returns the one in use (none when not replaceable).
    virtual TWndMethod ReplaceWindowProc(TWndMethod) { return {}; }
};
void RegisterWindowTarget(HWND wnd, TWindowTarget* target);
void UnregisterWindowTarget(HWND wnd);
TWindowTarget* FindWindowTarget(HWND wnd);

// Synchronous: the target's window procedure runs before this returns; 0 for an unknown window.
LRESULT SendMessage(HWND wnd, UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);
// Queued: runs after the current handler has returned (from the event loop), after
// Application->OnMessage had its look. False for an unknown window.
bool PostMessage(HWND wnd, UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);
// Message hook of the application object: sees every posted message first; Handled drops it.
using TPostedMessageFilter = std::function<void(HWND wnd, TMessage& msg, bool& Handled)>;
void SetPostedMessageFilter(TPostedMessageFilter filter);

// A hidden window whose messages go to Method (the class library's AllocateHWnd).
HWND AllocateHWnd(TWndMethod Method);
void DeallocateHWnd(HWND wnd);
// Replaces the window procedure of a window (a hidden window or a control's) and returns the
// previous one (GWL_WNDPROC); call the returned procedure for messages you do not swallow
// (CallWindowProc). Giving the returned procedure back restores the window.
TWndMethod SetWindowProcedure(HWND wnd, TWndMethod Method);

bool IsWindow(HWND wnd);
bool IsWindowVisible(HWND wnd);
enum : int { SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOWMINIMIZED = 2, SW_SHOWMAXIMIZED = 3, SW_SHOWNOACTIVATE = 4,
             SW_SHOW = 5, SW_MINIMIZE = 6, SW_SHOWNA = 8, SW_RESTORE = 9 };
bool ShowWindow(HWND wnd, int cmd);
bool IsIconic(HWND wnd);
bool SetForegroundWindow(HWND wnd);
HWND GetForegroundWindow();
// A window that a modal window leaves reachable by the mouse, as the platform's modal loop
// leaves windows it does not own: a menu level (opened from a dialog, or from the notification
// area's icon while a dialog is up) and the notification area's icon. It counts as the newest
// modal window's own whenever one is up.
void KeepReachableUnderModal(QWidget* w);
// The cursor position; a test may put the cursor where it wants it (SetCursorPosOverride; nullptr
// gives the real cursor back). SetCursorPos moves the overridden cursor, or the real one.
bool GetCursorPos(TPoint& pt);
void SetCursorPosOverride(const TPoint* pt);
bool SetCursorPos(int x, int y);
// Our own window under a screen point, child windows included (the deepest), topmost first.
HWND WindowFromPoint(TPoint pt);
// Whether a window of ours runs its own move or size loop now (started by the default handling of
// WM_NCLBUTTONDOWN on HTCAPTION or a sizing code).
bool InSizeMoveLoop();
unsigned GetDoubleClickTime();
// High bit set (negative) while the key or mouse button is held: Shift, Ctrl, Alt and the three buttons.
short GetAsyncKeyState(int vk);
// Window timers on the clock service: WM_TIMER with WParam the id reaches the window every
// Elapse ms (at least 10, as on the platform) until KillTimer; setting an id again restarts it.
// A window's timers end with the window. KillTimer from inside the WM_TIMER handler is safe.
using UINT_PTR = std::uintptr_t;
UINT_PTR SetTimer(HWND wnd, UINT_PTR id, UINT Elapse, void* TimerProc = nullptr);
bool KillTimer(HWND wnd, UINT_PTR id);
void KillWindowTimers(HWND wnd);
// The state of Shift, Ctrl and Alt as it was when the key message being handled was dispatched
// (negative while held); GetAsyncKeyState asks the keyboard now.
short GetKeyState(int vk);
void SetKeyStateFromModifiers(Qt::KeyboardModifiers mods);
HWND SetCapture(HWND wnd);
bool ReleaseCapture();
HWND GetCapture();

// ---- painting: every self-painted window keeps a retained surface ----
// Drawing through any of these DCs lands in the window's surface, which is what the screen shows
// (the surface is copied to the window when Qt paints it). Several DCs of one window may be open
// at once; release them in the reverse order of getting them.
struct PAINTSTRUCT {
    HDC hdc = nullptr;
    bool fErase = false;
    TRect rcPaint;  // client coordinates
};
// The DC for WM_PAINT: clipped to the invalid part of the client, which it validates; sends
// WM_ERASEBKGND first when the invalidation asked for erasing.
HDC BeginPaint(HWND wnd, PAINTSTRUCT& ps);
bool EndPaint(HWND wnd, const PAINTSTRUCT& ps);
// The client area (origin at the client's top-left, clipped to it) / the whole window including
// its non-client area (origin at the window's top-left).
HDC GetDC(HWND wnd);
HDC GetWindowDC(HWND wnd);
int ReleaseDC(HWND wnd, HDC dc);
// Client coordinates; nullptr = the whole client.
bool InvalidateRect(HWND wnd, const TRect* r, bool erase);
bool ValidateRect(HWND wnd, const TRect* r);
bool GetUpdateRect(HWND wnd, TRect* r, bool erase);
// Sends WM_PAINT now when part of the client is invalid.
bool UpdateWindow(HWND wnd);
enum : UINT { RDW_INVALIDATE = 0x1, RDW_INTERNALPAINT = 0x2, RDW_ERASE = 0x4, RDW_VALIDATE = 0x8,
              RDW_NOINTERNALPAINT = 0x10, RDW_NOERASE = 0x20, RDW_NOCHILDREN = 0x40, RDW_ALLCHILDREN = 0x80,
              RDW_UPDATENOW = 0x100, RDW_ERASENOW = 0x200, RDW_FRAME = 0x400, RDW_NOFRAME = 0x800 };
bool RedrawWindow(HWND wnd, const TRect* r, HRGN rgn, UINT flags);
// The window as it shows: its surface after pending painting ran (WM_NCPAINT, WM_PAINT), with its
// visible child windows drawn over it; works without a display.
QImage GrabWindowSurface(HWND wnd);
// Whether a window keeps a surface (self-painted windows do; Qt's own controls paint themselves).
bool HasWindowSurface(HWND wnd);
void EnableWindowSurface(HWND wnd);
// Called for Qt's paint event of a window with a surface: runs pending painting and copies the
// surface to the window.
void PaintWindowFromSurface(HWND wnd, const QRegion& exposed);

// ---- window geometry and the non-client area ----
// WM_NCCALCSIZE's LParam: rgrc[0] is the proposed window rectangle (parent client coordinates)
// and comes back as the client rectangle.
struct NCCALCSIZE_PARAMS {
    TRect rgrc[3];
    void* lppos = nullptr;
};
// Sends WM_NCCALCSIZE (WParam 1) and keeps the client rectangle it answers; done at creation, on a
// resize and on SWP_FRAMECHANGED.
void RecalcNonClient(HWND wnd);
// Client rectangle in window coordinates (what WM_NCCALCSIZE left).
TRect WindowClientArea(HWND wnd);
bool GetWindowRect(HWND wnd, TRect& r);  // screen coordinates
bool GetClientRect(HWND wnd, TRect& r);  // (0, 0, client width, client height)
bool ClientToScreen(HWND wnd, TPoint& p);
bool ScreenToClient(HWND wnd, TPoint& p);
enum : UINT { SWP_NOSIZE = 0x1, SWP_NOMOVE = 0x2, SWP_NOZORDER = 0x4, SWP_NOREDRAW = 0x8, SWP_NOACTIVATE = 0x10,
              SWP_FRAMECHANGED = 0x20, SWP_SHOWWINDOW = 0x40, SWP_HIDEWINDOW = 0x80 };
inline const HWND HWND_TOP = nullptr;
inline const HWND HWND_BOTTOM = reinterpret_cast<HWND>(std::intptr_t(1));
inline const HWND HWND_TOPMOST = reinterpret_cast<HWND>(std::intptr_t(-1));
inline const HWND HWND_NOTOPMOST = reinterpret_cast<HWND>(std::intptr_t(-2));
bool SetWindowPos(HWND wnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
// Puts a top-level window into the layer above all others or takes it out; a shown window stays
// mapped and keeps the focus.
void SetStaysOnTop(HWND wnd, bool top);
// The caption animation (IDANI_CAPTION) of a window that goes away to a small place such as the
// notification area: a band in the active caption's colours moves and shrinks from *from to *to
// (screen coordinates) in TAnimatedRects::Steps steps of TAnimatedRects::StepMs on the clock
// service, topmost, without taking the focus or any input, and then goes. It returns at once
// (the platform's own call waits for the animation; nothing here needs to). False for another
// kind of animation or a missing rectangle.
enum : int { IDANI_OPEN = 1, IDANI_CAPTION = 3 };
struct TAnimatedRects {
    static constexpr int Steps = 12;
    static constexpr Cardinal StepMs = 20;
};
bool DrawAnimatedRects(HWND wnd, int idAni, const TRect* from, const TRect* to);
// What moves and sizes a window's control when SetWindowPos is called on it (the control layer
// registers it, so that the control's bounds follow).
using TWindowPosHandler = std::function<void(HWND wnd, int x, int y, int cx, int cy, UINT flags)>;
void SetWindowPosHandler(TWindowPosHandler handler);

// ---- window styles ----
enum : Cardinal {
    WS_OVERLAPPED = 0, WS_POPUP = 0x80000000u, WS_CHILD = 0x40000000u, WS_MINIMIZE = 0x20000000u,
    WS_VISIBLE = 0x10000000u, WS_DISABLED = 0x08000000u, WS_CLIPSIBLINGS = 0x04000000u,
    WS_CLIPCHILDREN = 0x02000000u, WS_MAXIMIZE = 0x01000000u, WS_CAPTION = 0x00C00000u, WS_BORDER = 0x00800000u,
    WS_DLGFRAME = 0x00400000u, WS_VSCROLL = 0x00200000u, WS_HSCROLL = 0x00100000u, WS_SYSMENU = 0x00080000u,
    WS_THICKFRAME = 0x00040000u, WS_MINIMIZEBOX = 0x00020000u, WS_MAXIMIZEBOX = 0x00010000u,
    WS_EX_TOPMOST = 0x8, WS_EX_TRANSPARENT = 0x20, WS_EX_MDICHILD = 0x40, WS_EX_TOOLWINDOW = 0x80,
    WS_EX_CLIENTEDGE = 0x200, WS_EX_APPWINDOW = 0x40000, WS_EX_LAYERED = 0x80000, WS_EX_NOACTIVATE = 0x08000000u,
    CS_DBLCLKS = 0x8, CS_DROPSHADOW = 0x20000,
};
enum : int { GWL_EXSTYLE = -20, GWL_STYLE = -16, GCL_STYLE = -26 };
// The style words of a window. Setting the style of a top-level window applies it: without
// WS_CAPTION and WS_THICKFRAME it is frameless (the program draws and runs its frame itself),
// WS_EX_TOPMOST keeps it above others, WS_EX_TOOLWINDOW makes it a tool window.
Cardinal GetWindowLong(HWND wnd, int index);
Cardinal SetWindowLong(HWND wnd, int index, Cardinal value);
inline Cardinal GetWindowLongW(HWND wnd, int index) { return GetWindowLong(wnd, index); }
inline Cardinal SetWindowLongW(HWND wnd, int index, Cardinal value) { return SetWindowLong(wnd, index, value); }
// The class style (CS_DBLCLKS: the window gets double clicks; CS_DROPSHADOW: a shadow where the
// window system draws one).
// Records the style words a window was made with, without applying them (window creation).
void InitWindowStyles(HWND wnd, Cardinal style, Cardinal exStyle, Cardinal classStyle);
Cardinal GetClassLong(HWND wnd, int index);
// The window class name a window was made with (the class name of its CreateParams).
void InitWindowClassName(HWND wnd, const String& name);
String GetClassName(HWND wnd);
inline String GetClassNameW(HWND wnd) { return GetClassName(wnd); }
Cardinal SetClassLong(HWND wnd, int index, Cardinal value);
inline Cardinal SetClassLongW(HWND wnd, int index, Cardinal value) { return SetClassLong(wnd, index, value); }

// ---- the window's own scroll state ----
// What a window keeps in its scroll bars, whether or not any bar shows: the self-drawn list
// controls keep range, page and position here, and skinned bars mirror what these calls read.
// Without SetScrollInfo a bar reads (0, 0) at 0.
enum : UINT { SIF_RANGE = 0x1, SIF_PAGE = 0x2, SIF_POS = 0x4, SIF_ALL = 0x7 };
struct SCROLLINFO {
    UINT fMask = SIF_ALL;
    int nMin = 0, nMax = 0;
    UINT nPage = 0;
    int nPos = 0;
};
int SetScrollInfo(HWND wnd, int bar, const SCROLLINFO& info, bool redraw = true);
bool GetScrollInfo(HWND wnd, int bar, SCROLLINFO& info);
bool GetScrollRange(HWND wnd, int bar, int* min, int* max);
int GetScrollPos(HWND wnd, int bar);
int SetScrollPos(HWND wnd, int bar, int pos, bool redraw = true);
bool SetScrollRange(HWND wnd, int bar, int min, int max, bool redraw = true);

// Layered windows: whole-window alpha / colour key, and per-pixel alpha from a 32-bit image
// (Format_ARGB32, straight alpha) shown at a screen position. X11 needs a compositor for the
// alpha to show; the widget's grabbed image carries it either way.
enum : Cardinal { LWA_COLORKEY = 1, LWA_ALPHA = 2 };
bool SetLayeredWindowAttributes(HWND wnd, TColor key, std::uint8_t alpha, Cardinal flags);
bool UpdateLayeredWindow(HWND wnd, const QImage& argb, TPoint screenPos, std::uint8_t alpha);
// Whether a window's alpha shows on the screen: on X11 only while a compositor runs (it owns the
// selection _NET_WM_CM_S<screen>); true on the platforms without an X connection.
bool LayeredWindowsShown();

// Device-context state: SaveDC returns the new level, RestoreDC(-1) pops one.
int SaveDC(HDC dc);
bool RestoreDC(HDC dc, int level);
// Moves the origin of what is drawn next by (dx, dy) (the class library's MoveWindowOrg).
void MoveWindowOrg(HDC dc, int dx, int dy);
bool SetViewportOrgEx(HDC dc, int x, int y, TPoint* old = nullptr);
bool GetViewportOrgEx(HDC dc, TPoint& pt);
enum : int { RGN_ERROR = 0, NULLREGION = 1, SIMPLEREGION = 2, COMPLEXREGION = 3 };
int IntersectClipRect(HDC dc, int l, int t, int r, int b);
int ExcludeClipRect(HDC dc, int l, int t, int r, int b);
int SelectClipRgn(HDC dc, HRGN rgn);
int GetClipBox(HDC dc, TRect& r);
enum : Cardinal { SRCCOPY = 0x00CC0020 };
// Copies pixels when the source is an image device context.
bool BitBlt(HDC dest, int x, int y, int w, int h, HDC src, int sx, int sy, Cardinal rop = SRCCOPY);

// Text drawing with the platform's format flags.
enum : Cardinal {
    DT_TOP = 0, DT_LEFT = 0, DT_CENTER = 1, DT_RIGHT = 2, DT_VCENTER = 4, DT_BOTTOM = 8, DT_WORDBREAK = 0x10,
    DT_SINGLELINE = 0x20, DT_EXPANDTABS = 0x40, DT_NOCLIP = 0x100, DT_CALCRECT = 0x400, DT_NOPREFIX = 0x800,
    DT_PATH_ELLIPSIS = 0x4000, DT_END_ELLIPSIS = 0x8000, DT_RTLREADING = 0x20000, DT_WORD_ELLIPSIS = 0x40000,
};
// Draws Text in R with the DC's current font, colour and background mode; with DT_CALCRECT only
// measures and sets R's right and bottom. Returns the text height.
int DrawText(HDC dc, const String& Text, TRect& R, Cardinal Format);
inline int DrawTextW(HDC dc, const String& Text, TRect& R, Cardinal Format) { return DrawText(dc, Text, R, Format); }
// DrawText keeps, per thread, what shaping gave for each font, text, flags and box it drew (the
// elided text, the rectangle it needs, the laid-out lines), so repainting the same texts shapes
// nothing. The switch and the counts are for the tests and benches that compare with drawing
// from scratch; switching it off empties the calling thread's store.
void SetDrawTextCache(bool On);
struct TDrawTextCacheStats {
    quint64 Hits = 0;    // calls served from the store
    quint64 Misses = 0;  // calls that shaped their text
};
// The calling thread's counts since its store was last switched on.
TDrawTextCacheStats DrawTextCacheStats();
// Draws Text with the DC's font and colour so that the top-left corner of its cell lies at (X, Y),
// the baseline turned by the DC's escapement around that point; with an opaque background mode
// the (turned) cell is filled first. The current position does not move.
bool TextOut(HDC dc, int X, int Y, const String& Text);
inline bool TextOutW(HDC dc, int X, int Y, const String& Text) { return TextOut(dc, X, Y, Text); }
// TextOut that expands tab characters to tab stops (x coordinates counted from TabOrigin, in
// increasing order): no stops, every 8 average character widths; one stop, every that many
// pixels; several, at each given stop, and past the last one at the next multiple of 8 average
// character widths. Each run of text starts at the first stop right of where the text before it
// ended. An opaque background fills the whole line, tab gaps included. Returns the extent: the
// width in the low 16 bits, the height in the high 16 bits.
Cardinal TabbedTextOut(HDC dc, int X, int Y, const String& Text, int TabCount, const int* TabStops, int TabOrigin);
inline Cardinal TabbedTextOutW(HDC dc, int X, int Y, const String& Text, int TabCount, const int* TabStops,
                               int TabOrigin)
{
    return TabbedTextOut(dc, X, Y, Text, TabCount, TabStops, TabOrigin);
}

// Regions. Whoever creates one deletes it (DeleteObject), except after SetWindowRgn, which takes it.
HRGN CreateRectRgn(int l, int t, int r, int b);
HRGN CreateEllipticRgn(int l, int t, int r, int b);
HRGN CreateRoundRectRgn(int l, int t, int r, int b, int w, int h);
HRGN ExtCreateRegion(const QList<TRect>& rects);
enum : int { RGN_AND = 1, RGN_OR = 2, RGN_XOR = 3, RGN_DIFF = 4, RGN_COPY = 5 };
int CombineRgn(HRGN dest, HRGN src1, HRGN src2, int mode);
int OffsetRgn(HRGN rgn, int dx, int dy);
bool PtInRegion(HRGN rgn, int x, int y);
int GetRgnBox(HRGN rgn, TRect& r);
bool EqualRgn(HRGN a, HRGN b);
bool DeleteObject(HRGN rgn);
// Sets the window's shape (0 = none). The window owns the region afterwards.
int SetWindowRgn(HWND wnd, HRGN rgn, bool redraw);
// The QRegion behind a handle (for code that hands it to Qt).
class QRegion;
const QRegion* RegionOf(HRGN rgn);
