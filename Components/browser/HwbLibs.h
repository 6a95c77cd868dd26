#pragma once
// On-demand system libraries of the browser view and the small window and text helpers its host
// callbacks share. The help, URL-moniker and document-view resource libraries have no counterpart
// on this platform: every loader answers as when the library is missing (0, false, E_NOTIMPL).
#include "Components/browser/HwbTypes.h"
#include <QStringList>

class QWidget;

// Window-class names the view's widgets answer to (property "HwbWindowClass"), so code that looks
// a browser window up by class finds the outer view, the document view and the document window.
namespace HwbWindowClass {
inline const char* const Embedding = "Shell Embedding";
inline const char* const DocObjectView = "Shell DocObject View";
inline const char* const Server = "Internet Explorer_Server";
inline const char* const FolderView = "SysListView32";
}  // namespace HwbWindowClass

void* LoadHtmlHelpLibrary();
quintptr HtmlHelpCall(QWidget* hwnd, const String& file, Cardinal command, quintptr data);
bool LoadUrlMonLibrary();
bool GetUrlMonProc(const char* name, void*& proc);
HRESULT SetInternetFeature(int feature, Cardinal flags, bool enable);
HRESULT IsInternetFeatureEnabled(int feature, Cardinal flags);
void* GetShellDocResourceLibrary();

QWidget* FindParentWindowByClass(QWidget* wnd, const String& ClassName);
int PosOfChar(QChar ch, const String& text);
int IndexOfText(const String& s, const QStringList& list, int high);
String CoTaskMemStrCopy(const String& text);
String GetWindowTextStr(QWidget* wnd);
String GetWindowClassStr(QWidget* wnd);
// Gives a widget the window-class name the helpers above report for it.
void SetWindowClassStr(QWidget* wnd, const char* className);
