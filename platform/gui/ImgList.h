#pragma once
// Image lists: a row of equally sized pictures addressed by index, drawn by list views, menus and
// buttons. Entries are kept as 32-bit straight-alpha images, so a PNG with alpha keeps its alpha.
#include "platform/gui/core/Graphics.h"
#include <QList>

class TCustomImageList : public TComponent {
    Q_OBJECT
    Q_PROPERTY(int Width READ Width WRITE SetWidth)
    Q_PROPERTY(int Height READ Height WRITE SetHeight)
public:
    explicit TCustomImageList(TComponent* AOwner = nullptr) : TComponent(AOwner) {}

    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    // A new size empties the list, as the class library's image list does.
    void SetWidth(int v);
    void SetHeight(int v);
    int Count() const { return FImages.size(); }

    // Adds a picture (scaled to the list's size when it differs); returns its index.
    int Add(TGraphic* Image);
    int AddImage(const QImage& Image);
    // Reads a picture file (kind by extension) and adds it; -1 when it cannot be read.
    int AddFromFile(const String& FileName);
    void Delete(int Index);
    void Clear();
    // The entry as an ARGB32 image; a null image outside 0..Count-1.
    QImage GetImage(int Index) const;

    // Draws entry Index with its top-left at (X, Y); a disabled entry at half opacity.
    void Draw(TCanvas* Canvas, int X, int Y, int Index, bool Enabled = true);
    // Draws entry Index fitted into R, keeping its aspect ratio, centred.
    void StretchDraw(TCanvas* Canvas, const TRect& R, int Index, bool Enabled = true);

    TNotifyEvent OnChange;

protected:
    virtual void DoDraw(int Index, TCanvas* Canvas, int X, int Y, bool Enabled);
    void Changed();

private:
    int FWidth = 16, FHeight = 16;
    QList<QImage> FImages;
};

class TImageList : public TCustomImageList {
    Q_OBJECT
public:
    explicit TImageList(TComponent* AOwner = nullptr) : TCustomImageList(AOwner) {}
};
