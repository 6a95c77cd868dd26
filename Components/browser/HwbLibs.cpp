/*
 * Answers the calls for HTML Help, URL and shell libraries with fixed results that report nothing
 * loaded or not implemented, so callers take their failure path. The rest are small text helpers
 * and a window class name kept as a dynamic property on the widget, which the parent search
 * compares.
 */
#include "Components/browser/HwbLibs.h"
#include <QWidget>

namespace {
const char* const kClassProperty = "HwbWindowClass";
}

void* LoadHtmlHelpLibrary() { return nullptr; }

quintptr HtmlHelpCall(QWidget*, const String&, Cardinal, quintptr) { return 0; }

bool LoadUrlMonLibrary() { return false; }

bool GetUrlMonProc(const char*, void*& proc)
{
    proc = reinterpret_cast<void*>(quintptr(1));
    return false;
}

HRESULT SetInternetFeature(int, Cardinal, bool) { return E_NOTIMPL; }

HRESULT IsInternetFeatureEnabled(int, Cardinal) { return E_NOTIMPL; }

void* GetShellDocResourceLibrary() { return nullptr; }

QWidget* FindParentWindowByClass(QWidget* wnd, const String& ClassName)
{
    // The search starts at the parent, so wnd itself is never the answer.
    for (QWidget* w = wnd ? wnd->parentWidget() : nullptr; w; w = w->parentWidget())
        if (GetWindowClassStr(w) == ClassName)
            return w;
    return nullptr;
}

// Positions count from 1: "b" in "abc" gives 2, and a missing character gives -1 + 1 = 0.
int PosOfChar(QChar ch, const String& text) { return text.indexOf(ch) + 1; }

int IndexOfText(const String& s, const QStringList& list, int high)
{
    // high is the last index to look at, not a count; -1 searches nothing.
    for (int i = 0; i <= high && i < list.size(); ++i)
        if (list.at(i) == s)
            return i;
    return -1;
}

String CoTaskMemStrCopy(const String& text) { return text; }

String GetWindowTextStr(QWidget* wnd) { return wnd ? wnd->windowTitle() : String(); }

String GetWindowClassStr(QWidget* wnd)
{
    if (!wnd)
        return {};
    const QVariant cls = wnd->property(kClassProperty);
    return cls.isValid() ? cls.toString() : QString::fromLatin1(wnd->metaObject()->className());
}

void SetWindowClassStr(QWidget* wnd, const char* className)
{
    if (wnd)
        wnd->setProperty(kClassProperty, QString::fromLatin1(className));
}
