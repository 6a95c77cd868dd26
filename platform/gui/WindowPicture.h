#pragma once
// A window's surface kept across the window's recreation. Kept inside the GUI library.
#include <QImage>
#include <QSize>

class QWidget;

// A window recreated (a style that needs a new window) keeps its surface's pixels: TakeWindowPicture
// takes them from the old window before it goes, GiveWindowPicture hands them to the new one, whose
// picture of the same size then needs neither a new store nor filling. The new window is painted
// whole all the same.
struct TWindowPicture {
    QImage Store;
    QSize Size;
};
TWindowPicture TakeWindowPicture(QWidget* wnd);
void GiveWindowPicture(QWidget* wnd, TWindowPicture Picture);
