#pragma once
// The engine's view of a browser view: its context menu, keys, drags and focus go through the
// container site.
#include <QWebEngineView>

class TCustomHostedWB;
class QKeyEvent;

// The engine's view: its context menu and key handling go through the container site.
class THwbView : public QWebEngineView {
public:
    explicit THwbView(TCustomHostedWB* owner);
    TCustomHostedWB* FOwner;

    // The document window (the widget that renders the page and takes keys and wheel turns).
    QWidget* DocumentWindow() const { return focusProxy(); }
    // The object whose signal the view is handling now: while the view reports the end of a print,
    // the engine's print worker, which lives on the thread that painted.
    QObject* SignalSender() const { return sender(); }

protected:
    void contextMenuEvent(QContextMenuEvent* e) override;

    void resizeEvent(QResizeEvent* e) override;

    bool event(QEvent* e) override;

    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dragLeaveEvent(QDragLeaveEvent* e) override;
    void dropEvent(QDropEvent* e) override;

    bool eventFilter(QObject* watched, QEvent* e) override;

    // A key of the document as the reflected key message (CN_KEYDOWN, CN_KEYUP; the system forms
    // with Alt): the key data holds the scan code (bits 16 to 23), Alt (bit 29), the previous
    // state (bit 30) and the transition (bit 31). True when the component kept the key from the
    // page (a non-zero result).
    bool ReflectKey(QKeyEvent* ke, bool down);

    // The X server's key codes are the kernel's input codes plus 8, and those are the PC
    // keyboard's scan codes for its keys. 0 where the window system gives none.
    static int KeyScanCode(const QKeyEvent* ke);
};
