/*
 * Passes images between the class library and the system clipboard through QClipboard. Assign
 * reduces its source to a bitmap and hands that bitmap's pixels to SetImage. Where Qt has no
 * clipboard to give, a write is dropped and a read gives a null image.
 */
#include "platform/gui/core/Clipbrd.h"
#include "platform/gui/core/Graphics.h"
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

void TClipboard::Assign(TPersistent* Source)
{
    TBitmap* b = qobject_cast<TBitmap*>(Source);
    if (auto* pic = qobject_cast<TPicture*>(Source))
        b = pic->Bitmap();
    if (!b) {
        TPersistent::Assign(Source);
        return;
    }
    SetImage(b->Image());
}

void TClipboard::SetImage(const QImage& Image)
{
    if (QClipboard* c = QGuiApplication::clipboard())
        c->setImage(Image);
}

QImage TClipboard::Image() const
{
    QClipboard* c = QGuiApplication::clipboard();
    return c ? c->image() : QImage();
}

bool TClipboard::HasImage() const
{
    QClipboard* c = QGuiApplication::clipboard();
    return c && c->mimeData() && c->mimeData()->hasImage();
}

TClipboard* Clipboard()
{
    static TClipboard* clipboard = new TClipboard;
    return clipboard;
}
