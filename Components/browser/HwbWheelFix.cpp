// The mouse-wheel and activation fixes of the browser views, one per process.
#include "Components/browser/HwbWheelFix.h"
#include "Components/browser/HostedWB.h"
#include "Components/browser/HwbLibs.h"
#include "platform/gui/Forms.h"
#include <QApplication>
#include <QTimer>
#include <QWebEngineView>
#include <QWindow>
#include <QWheelEvent>

namespace {
THwbMouseHook* gMouseHook = nullptr;
}

THwbMouseHook::THwbMouseHook() { qApp->installEventFilter(this); }

THwbMouseHook::~THwbMouseHook()
{
    // qApp is null once the application object is gone, and then there is nothing left to detach
    // from.
    if (qApp)
        qApp->removeEventFilter(this);
}

// The first call creates the hook and every call adds a reference, so each Acquire needs its own
// Release: after two Acquires and one Release the count is 1 and the filter stays installed.
THwbMouseHook* THwbMouseHook::Acquire()
{
    if (!gMouseHook) {
        gMouseHook = new THwbMouseHook();
        gMouseHook->FActiveFormOnly = false;
    }
    ++gMouseHook->FRefCount;
    return gMouseHook;
}

void THwbMouseHook::Release()
{
    // A call without a live hook does nothing; the last reference deletes the hook, whose
    // destructor removes the filter.
    if (gMouseHook && --gMouseHook->FRefCount <= 0) {
        delete gMouseHook;
        gMouseHook = nullptr;
    }
}

bool THwbMouseHook::eventFilter(QObject* watched, QEvent* event)
{
    // The filter sits on the application and so sees the events of every object, windows that are
    // not widgets included; the type test must come before the cast to QWidget below.
    if (event->type() != QEvent::Wheel || !watched->isWidgetType())
        return false;
    auto* under = static_cast<QWidget*>(watched);
    const QPoint pt = static_cast<QWheelEvent*>(event)->globalPosition().toPoint();
    bool handled = false;
    if (OnMouseWheel)
        OnMouseWheel(pt, under, handled);
    // With this flag set, a turn over a window other than the active one is passed on without
    // moving the focus.
    if (FActiveFormOnly && under->window())
        handled = under->window() != QApplication::activeWindow();
    QWidget* focused = QApplication::focusWidget();
    if (handled || !focused)
        return false;
    const String embedding = QString::fromLatin1(HwbWindowClass::Embedding);
    QWidget* underBrowser = FindParentWindowByClass(under, embedding);
    if (!underBrowser)
        return false;
    QWidget* focusedBrowser = FindParentWindowByClass(focused, embedding);
    const bool outerViewFocused = GetWindowClassStr(focused) == QLatin1String(HwbWindowClass::DocObjectView);
    // focusedBrowser is null when the focus lies outside any browser, which also counts as a
    // different one. Returning true consumes this turn, so it only moves the focus; once the focus
    // is inside that browser, later turns pass through and scroll.
    if (underBrowser != focusedBrowser || outerViewFocused) {
        under->setFocus(Qt::MouseFocusReason);
        return true;
    }
    return false;
}

void TMouseWheelFix::SetActive(bool value)
{
    // Leaving on an unchanged value keeps Acquire and Release paired: switching on twice takes a
    // single reference.
    if (value == FActive)
        return;
    FActive = value;
    if (value) {
        THwbMouseHook* hook = THwbMouseHook::Acquire();
        // The hook gets a copy, so a handler assigned to this object afterwards does not reach it
        // until Loaded or the next activation.
        hook->OnMouseWheel = OnMouseWheel;
        hook->FActiveFormOnly = FActiveFormOnly;
    } else {
        THwbMouseHook::Release();
    }
}

void TMouseWheelFix::SetActiveFormOnly(bool value)
{
    FActiveFormOnly = value;
    if (FActive && gMouseHook)
        gMouseHook->FActiveFormOnly = value;
}

namespace {
// Kept so that switching off can cut exactly the two connections that switching on made.
QMetaObject::Connection gAppStateConnection, gFocusWindowConnection;
}  // namespace

void TFocusControl::SetActive(bool value)
{
    if (value == FActive)
        return;
    FActive = value;
    if (value) {
        gAppStateConnection = QObject::connect(qApp, &QGuiApplication::applicationStateChanged, qApp,
                                               [](Qt::ApplicationState state) {
                                                   if (state == Qt::ApplicationActive)
                                                       CheckActiveBrowser();
                                               });
        gFocusWindowConnection = QObject::connect(qApp, &QGuiApplication::focusWindowChanged, qApp, [](QWindow* w) {
            // The signal also comes with a null window when the focus leaves the application.
            if (w)
                CheckActiveBrowser();
        });
    } else {
        QObject::disconnect(gAppStateConnection);
        QObject::disconnect(gFocusWindowConnection);
    }
}

void TFocusControl::CheckActiveBrowser()
{
    if (!Screen || QCoreApplication::closingDown())
        return;
    TCustomForm* form = Screen->ActiveForm();
    if (!form || !form->CanFocus())
        return;
    TWinControl* control = form->ActiveControl();
    // Exactly these classes: a derived browser brings its own focus handling.
    if (!control || (typeid(*control) != typeid(THostedWB) && typeid(*control) != typeid(THwb)))
        return;
    auto* wb = dynamic_cast<TCustomHostedWB*>(control);
    QWidget* doc = wb && wb->View() ? wb->View()->focusProxy() : nullptr;
    if (!wb || !doc || QApplication::focusWidget() == doc)
        return;
    // The browser may be destroyed before the queued call runs; the guarded pointer then reads
    // null.
    QPointer<THwb> guard(wb);
    QTimer::singleShot(0, qApp, [guard] {
        auto* browser = dynamic_cast<THostedWB*>(guard.data());
        if (!browser)
            return;
        TCustomForm* f = GetParentForm(browser);
        // The active control may have changed while the call was queued, and the focus must not be
        // pulled away from the new one.
        if (f && f->ActiveControl() == browser)
            browser->FocusBrowser();
    });
}

// Instance switches the wheel fix on before an owner can set OnMouseWheel here, so the handler
// goes both to the fix, for later activations, and to the hook already running.
void THwbControl::Loaded()
{
    MouseWheelFix.OnMouseWheel = OnMouseWheel;
    if (MouseWheelFix.Active() && gMouseHook)
        gMouseHook->OnMouseWheel = OnMouseWheel;
}

THwbControl* THwbControl::Instance()
{
    static THwbControl* control = [] {
        auto* c = new THwbControl();
        c->FocusControl.SetActive(true);
        c->MouseWheelFix.SetActive(true);
        return c;
    }();
    return control;
}

