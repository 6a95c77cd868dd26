#pragma once
// The handful of windowing and GDI calls the controls are written against, over Qt: a window
// handle is the control's QWidget, a device context wraps a QPainter, a region is a QRegion.
#include "platform/gui/Messages.h"
#include "platform/rtl/DateUtils.h"  // GetTickCount
#include <QList>

class QWidget;
class QPainter;
class QPaintDevice;
class QImage;

using HWND = QWidget*;

// Device context: a painter on a widget, an image or a printer, plus the saved states that
// SaveDC/RestoreDC stack. Not owned by whoever receives it in a WM_PAINT/WM_ERASEBKGND WParam.
struct TDeviceContext {
    QPainter* Painter = nullptr;
    QPaintDevice* Device = nullptr;
    int SaveLevel = 0;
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
// Replaces the window procedure of a window and returns the previous one (GWL_WNDPROC); call the
// returned procedure for messages you do not swallow (CallWindowProc).
TWndMethod SetWindowProcedure(HWND wnd, TWndMethod Method);

bool IsWindow(HWND wnd);
bool IsWindowVisible(HWND wnd);
enum : int { SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOWMINIMIZED = 2, SW_SHOWMAXIMIZED = 3, SW_SHOWNOACTIVATE = 4,
             SW_SHOW = 5, SW_MINIMIZE = 6, SW_SHOWNA = 8, SW_RESTORE = 9 };
bool ShowWindow(HWND wnd, int cmd);
bool IsIconic(HWND wnd);
bool SetForegroundWindow(HWND wnd);
HWND GetForegroundWindow();
bool GetCursorPos(TPoint& pt);
HWND WindowFromPoint(TPoint pt);
unsigned GetDoubleClickTime();
// High bit set (negative) while the key or mouse button is held: Shift, Ctrl, Alt and the three buttons.
short GetAsyncKeyState(int vk);
HWND SetCapture(HWND wnd);
bool ReleaseCapture();
HWND GetCapture();

// Layered windows: whole-window alpha / colour key, and per-pixel alpha from a 32-bit image
// (Format_ARGB32, straight alpha) shown at a screen position. X11 needs a compositor for the
// alpha to show; the widget's grabbed image carries it either way.
enum : Cardinal { LWA_COLORKEY = 1, LWA_ALPHA = 2 };
bool SetLayeredWindowAttributes(HWND wnd, TColor key, std::uint8_t alpha, Cardinal flags);
bool UpdateLayeredWindow(HWND wnd, const QImage& argb, TPoint screenPos, std::uint8_t alpha);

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
