/*
 * Keeps a list of pictures brought to one common size and paints them by index on a canvas. The
 * ways of adding narrow down to AddImage: a file is loaded into a picture, its graphic is turned
 * into an image, and that is stored and its index returned. Drawing splits in two: Draw checks its
 * arguments and hands over to the virtual DoDraw, while StretchDraw paints by itself, so an
 * override of DoDraw does not affect it.
 */
#include "platform/gui/ImgList.h"
#include <QPainter>

void TCustomImageList::SetWidth(int v)
{
    if (v == FWidth)
        return;
    FWidth = v;
    Clear();
}

void TCustomImageList::SetHeight(int v)
{
    // Setting the present size again keeps the entries. When both sizes change, OnChange is called
    // at most once, since the second Clear finds the list already empty.
    if (v == FHeight)
        return;
    FHeight = v;
    Clear();
}

int TCustomImageList::Add(TGraphic* Image)
{
    if (!Image || Image->Empty())
        return -1;
    return AddImage(Image->ToImage());
}

int TCustomImageList::AddImage(const QImage& Image)
{
    if (Image.isNull())
        return -1;
    QImage img = Image.convertToFormat(QImage::Format_ARGB32);
    if (img.width() != FWidth || img.height() != FHeight)
        img = img.scaled(FWidth, FHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    FImages.append(img);
    Changed();
    return FImages.size() - 1;
}

int TCustomImageList::AddFromFile(const String& FileName)
{
    TPicture pic;
    try {
        pic.LoadFromFile(FileName);
    } catch (const Exception&) {
        return -1;
    }
    return Add(pic.Graphic());
}

void TCustomImageList::Delete(int Index)
{
    if (Index < 0 || Index >= FImages.size())
        return;
    // Later entries move down by one: after deleting 1 of 0..2, the former entry 2 answers to
    // index 1.
    FImages.removeAt(Index);
    Changed();
}

void TCustomImageList::Clear()
{
    if (FImages.isEmpty())
        return;
    FImages.clear();
    Changed();
}

QImage TCustomImageList::GetImage(int Index) const
{
    if (Index < 0 || Index >= FImages.size())
        return QImage();
    return FImages.at(Index);
}

void TCustomImageList::Draw(TCanvas* Canvas, int X, int Y, int Index, bool Enabled)
{
    if (!Canvas || Index < 0 || Index >= FImages.size())
        return;
    DoDraw(Index, Canvas, X, Y, Enabled);
}

void TCustomImageList::StretchDraw(TCanvas* Canvas, const TRect& R, int Index, bool Enabled)
{
    if (!Canvas || Index < 0 || Index >= FImages.size())
        return;
    QPainter* p = Canvas->Painter();
    if (!p)
        return;
    const int w = R.Right - R.Left, h = R.Bottom - R.Top;
    if (w <= 0 || h <= 0)
        return;
    // A 16x16 entry in a 40x20 rectangle is fitted to 20x20 and starts 10 pixels from the left
    // edge.
    const QImage& img = FImages.at(Index);
    const QSize fitted = img.size().scaled(w, h, Qt::KeepAspectRatio);
    const QRect target(R.Left + (w - fitted.width()) / 2, R.Top + (h - fitted.height()) / 2, fitted.width(),
                       fitted.height());
    p->save();
    if (!Enabled)
        p->setOpacity(0.5);
    p->setRenderHint(QPainter::SmoothPixmapTransform, true);
    p->drawImage(target, img);
    p->restore();
}

void TCustomImageList::DoDraw(int Index, TCanvas* Canvas, int X, int Y, bool Enabled)
{
    QPainter* p = Canvas->Painter();
    if (!p)
        return;
    p->save();
    if (!Enabled)
        p->setOpacity(0.5);
    p->drawImage(QPoint(X, Y), FImages.at(Index));
    p->restore();
}

void TCustomImageList::Changed()
{
    if (OnChange)
        OnChange(this);
}
