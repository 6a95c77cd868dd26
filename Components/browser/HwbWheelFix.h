#pragma once
// The mouse-wheel and activation fixes of the browser views (one control per process).
#include <functional>
#include <QObject>
#include <QPoint>

class QWidget;

// The mouse-wheel and focus repairs, one per process: the first wheel turn over a browser
// that does not hold the focus gives it the focus instead of scrolling.
class THwbMouseHook : public QObject {
    Q_OBJECT
public:
    static THwbMouseHook* Acquire();
    static void Release();
    bool FActiveFormOnly = false;
    std::function<void(QPoint Point, QWidget* hwndFromPoint, bool& Handled)> OnMouseWheel;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    THwbMouseHook();
    ~THwbMouseHook() override;
    int FRefCount = 0;
};

class TMouseWheelFix {
public:
    bool Active() const { return FActive; }
    void SetActive(bool value);
    bool ActiveFormOnly() const { return FActiveFormOnly; }
    void SetActiveFormOnly(bool value);
    std::function<void(QPoint Point, QWidget* hwndFromPoint, bool& Handled)> OnMouseWheel;

private:
    bool FActive = false;
    bool FActiveFormOnly = false;
};

// The activation fix: while active, whenever the application or one of its windows becomes
// active and the active form's active control is exactly a THostedWB or a THwb whose document
// does not hold the keyboard focus, that browser takes it back (FocusBrowser), queued so the
// window system's own focus restore runs first.
class TFocusControl {
public:
    bool Active() const { return FActive; }
    void SetActive(bool value);
    // The check the activation runs; public so that tests and owners can run it on demand.
    static void CheckActiveBrowser();

private:
    bool FActive = false;
};

// The process's single control of the fixes; InitHostedWBEngine's caller creates it on first use.
class THwbControl {
public:
    static THwbControl* Instance();
    TMouseWheelFix MouseWheelFix;
    TFocusControl FocusControl;
    // Asked about every wheel turn before the fix acts (Handled: leave the turn alone); it reaches
    // the wheel fix at Loaded.
    std::function<void(QPoint Point, QWidget* hwndFromPoint, bool& Handled)> OnMouseWheel;
    void Loaded();
};
