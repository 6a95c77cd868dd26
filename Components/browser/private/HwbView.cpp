#include "Components/browser/private/HwbView.h"
#include "Components/browser/HostedWB.h"
#include "Components/browser/private/HwbShared.h"
#include "Components/browser/HwbLibs.h"
#include "platform/gui/Forms.h"
#include <QColorDialog>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDragEnterEvent>
#include <QWebEngineContextMenuRequest>

using namespace hwb;

namespace {

// ShowUI's kind of user interface for a document being browsed, and ShowHelp's command to show a
// help topic.
constexpr Cardinal DOCHOSTUITYPE_BROWSE = 0;
constexpr Cardinal HH_DISPLAY_TOPIC = 0;

TShiftState shiftFromModifiers(Qt::KeyboardModifiers m)
{
    TShiftState s = 0;
    if (m & Qt::ShiftModifier)
        s |= ssShift;
    if (m & Qt::AltModifier)
        s |= ssAlt;
    if (m & Qt::ControlModifier)
        s |= ssCtrl;
    return s;
}

}  // namespace

THwbView::THwbView(TCustomHostedWB* owner) : FOwner(owner)
{
    SetWindowClassStr(this, HwbWindowClass::DocObjectView);
}

void THwbView::contextMenuEvent(QContextMenuEvent* e)
{
    const QWebEngineContextMenuRequest* req = lastContextMenuRequest();
    Cardinal kind = 0;
    if (req) {
        if (!req->linkUrl().isEmpty())
            kind = 5;
        else if (req->mediaType() == QWebEngineContextMenuRequest::MediaTypeImage)
            kind = 1;
        else if (req->isContentEditable())
            kind = 2;
        else if (!req->selectedText().isEmpty())
            kind = 4;
    }
    TContextMenuAnswer answer{};
    FOwner->ShowContextMenu(kind, e->globalPos(), page(), nullptr, &answer);
    if (answer == TContextMenuAnswer::EngineDefault)
        QWebEngineView::contextMenuEvent(e);
}

void THwbView::resizeEvent(QResizeEvent* e)
{
    QWebEngineView::resizeEvent(e);
    FOwner->ResizeBorder(rect(), nullptr, false);
}

bool THwbView::event(QEvent* e)
{
    // The window holding the view became active or inactive.
    if (e->type() == QEvent::WindowActivate || e->type() == QEvent::WindowDeactivate)
        FOwner->OnFrameWindowActivate(e->type() == QEvent::WindowActivate);
    if (e->type() == QEvent::ChildPolished) {
        // The engine makes a new document window whenever a page needs another renderer (a
        // page from the web after a local one): it adds and polishes the new window while the
        // old one is still the focus proxy, and hands the focus over only later. So the child
        // polished is the document window, not the focus proxy of the moment.
        auto* doc = qobject_cast<QWidget*>(static_cast<QChildEvent*>(e)->child());
        if (doc && !doc->isWindow() && GetWindowClassStr(doc) != QLatin1String(HwbWindowClass::Server)) {
            SetWindowClassStr(doc, HwbWindowClass::Server);
            doc->installEventFilter(this);
        }
        // The one dialog window the engine opens over the view by itself, with no hook of the
        // page to ask the host first: the colour chooser of a colour field. The host's dialog
        // handling sees it as it is shown.
        if (auto* chooser = qobject_cast<QColorDialog*>(doc))
            chooser->installEventFilter(this);
    }
    return QWebEngineView::event(e);
}

void THwbView::dragEnterEvent(QDragEnterEvent* e)
{
    if (!FOwner->HostDrag(e))
        QWebEngineView::dragEnterEvent(e);
}

void THwbView::dragMoveEvent(QDragMoveEvent* e)
{
    if (!FOwner->HostDrag(e))
        QWebEngineView::dragMoveEvent(e);
}

void THwbView::dragLeaveEvent(QDragLeaveEvent* e)
{
    if (!FOwner->HostDrag(e))
        QWebEngineView::dragLeaveEvent(e);
}

void THwbView::dropEvent(QDropEvent* e)
{
    if (!FOwner->HostDrag(e))
        QWebEngineView::dropEvent(e);
}

bool THwbView::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::Show && qobject_cast<QColorDialog*>(watched)) {
        if (auto* wb = dynamic_cast<THostedWB*>(FOwner); wb && !FOwner->Destroying())
            wb->EngineDialogShown(static_cast<QWidget*>(watched));
        return false;
    }
    // A drag the document window itself receives goes to the host's drop target first.
    if ((e->type() == QEvent::DragEnter || e->type() == QEvent::DragMove || e->type() == QEvent::DragLeave
         || e->type() == QEvent::Drop)
        && FOwner->HostDrag(e))
        return true;
    // The document window takes the focus: the engine's user interface is active (ShowUI, the
    // document window activated); it loses it: inactive again.
    if (e->type() == QEvent::FocusIn && watched == DocumentWindow()) {
        FOwner->ShowUI(DOCHOSTUITYPE_BROWSE);
        FOwner->OnDocWindowActivate(true);
    }
    if (e->type() == QEvent::FocusOut && watched == DocumentWindow()) {
        FOwner->HideUI();
        FOwner->OnDocWindowActivate(false);
    }
    if (e->type() == QEvent::KeyPress) {
        auto* ke = static_cast<QKeyEvent*>(e);
        // The document window is no control of ours, so its keys pass the application's
        // message hooks here, before the engine acts on them, as every key of the program's
        // own windows does: while a skinned menu is open the keys are the menu's, and Tab or
        // Enter must not move or press anything in the page behind it.
        const bool alt = (ke->modifiers() & Qt::AltModifier) && !(ke->modifiers() & Qt::ControlModifier);
        TMessage hookMsg{UINT(alt ? WM_SYSKEYDOWN : WM_KEYDOWN), WPARAM(VirtualKeyFromQt(ke->key(), ke->modifiers())),
                         alt ? KF_ALTDOWN_LPARAM : 0, 0};
        if (Application && FOwner->HandleAllocated() && Application->FilterMessage(FOwner->Handle(), hookMsg))
            return true;
        THwbKeyMsg msg{WM_KEYDOWN, VirtualKeyFromQt(ke->key(), ke->modifiers()), shiftFromModifiers(ke->modifiers())};
        if (FOwner->TranslateAccelerator(msg) == S_OK)
            return true;
        // Then the key is reflected to the component, whose window procedure may keep it from
        // the page.
        if (ReflectKey(ke, true))
            return true;
        // F1 asks the host for help; a host that gave it (S_OK) keeps the key from the page.
        if (ke->key() == Qt::Key_F1 && ke->modifiers() == Qt::NoModifier
            && FOwner->ShowHelp(String(), HH_DISPLAY_TOPIC, 0, QCursor::pos()) == S_OK)
            return true;
        // The engine binds no refresh key of its own; F5 refreshes through the veto.
        if (ke->key() == Qt::Key_F5 && ke->modifiers() == Qt::NoModifier) {
            FOwner->Refresh();
            return true;
        }
    }
    if (e->type() == QEvent::KeyRelease && ReflectKey(static_cast<QKeyEvent*>(e), false))
        return true;
    if (e->type() == QEvent::MouseButtonPress && FOwner->HandleAllocated()) {
        // The document window tells its parent of a left or right button pressed in it, at the
        // parent's client point.
        auto* me = static_cast<QMouseEvent*>(e);
        auto* w = static_cast<QWidget*>(watched);
        const UINT button = me->button() == Qt::LeftButton    ? UINT(WM_LBUTTONDOWN)
                            : me->button() == Qt::RightButton ? UINT(WM_RBUTTONDOWN)
                                                              : 0u;
        if (button && FOwner->Handle()->isAncestorOf(w)) {
            SetKeyStateFromModifiers(me->modifiers());
            const QPoint p = w->mapTo(FOwner->Handle(), me->position().toPoint());
            FOwner->Perform(WM_PARENTNOTIFY, WPARAM(button), MakeLParam(p.x(), p.y()));
        }
    }
    return QWebEngineView::eventFilter(watched, e);
}

bool THwbView::ReflectKey(QKeyEvent* ke, bool down)
{
    const int vk = VirtualKeyFromQt(ke->key(), ke->modifiers());
    if (vk == 0)
        return false;
    SetKeyStateFromModifiers(ke->modifiers());
    const bool alt = (ke->modifiers() & Qt::AltModifier) && !(ke->modifiers() & Qt::ControlModifier);
    LPARAM keyData = 1 | (LPARAM(KeyScanCode(ke)) << 16);
    if (alt)
        keyData |= KF_ALTDOWN_LPARAM;
    if (!down || ke->isAutoRepeat())
        keyData |= LPARAM(1) << 30;
    if (!down)
        keyData |= LPARAM(1u << 31);
    const UINT msg = down ? (alt ? CN_SYSKEYDOWN : UINT(CN_KEYDOWN)) : (alt ? CN_SYSKEYUP : UINT(CN_KEYUP));
    return FOwner->Perform(msg, WPARAM(vk), keyData) != 0;
}

int THwbView::KeyScanCode(const QKeyEvent* ke)
{
    const quint32 code = ke->nativeScanCode();
    return code >= 8 ? int((code - 8) & 0xFF) : 0;
}

