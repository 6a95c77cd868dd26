#pragma once
// An image list of PNG pictures with alpha, kept as named items, drawn with their alpha and, when
// disabled, at half opacity. Filled in code (there is no stored form of it here).
#include "platform/gui/ImgList.h"
#include "platform/gui/core/PngImage.h"
#include "platform/rtl/Collections.h"

// The PNG picture of the list: decoded by the platform's PNG class, remembering the colour type
// of the file (0 grey, 2 colour, 3 palette, 4 grey with alpha, 6 colour with alpha) and whether it
// had single-colour transparency (a tRNS chunk). A picture assigned from elsewhere counts as 6.
class TspPngImage : public TPngImage {
    Q_OBJECT
public:
    void LoadFromFile(const String& FileName) override;
    void LoadFromBytes(const QByteArray& Data);
    void Assign(TPersistent* Source) override;
    int ColorType() const { return FColorType; }
    bool SingleColorTransparency() const { return FTransparency; }

private:
    int FColorType = 6;
    bool FTransparency = false;
};

// The picture drawn for a disabled entry: Amount 127 keeps the colours and gives every alpha a
// the alpha round(a / 256 x 128); grey and palette pictures get the alpha 127. Pixels of the
// single transparent colour get 0.
QImage SemiTransparentPng(const TspPngImage& Png, int Amount = 127);

class TspPngImageList;

class TspPngImageItem : public TCollectionItem {
    Q_OBJECT
public:
    explicit TspPngImageItem(TCollection* Collection);
    ~TspPngImageItem() override;
    TspPngImage* PngImage() const { return FPngImage; }
    void SetPngImage(TGraphic* Value);
    String Name() const { return FName; }
    void SetName(const String& v) { FName = v; }
    String DisplayName() const override;
    void Assign(TPersistent* Source) override;

private:
    TspPngImageList* list() const;
    TspPngImage* FPngImage;
    String FName;
};

class TspPngImageItems : public TCollection {
    Q_OBJECT
public:
    explicit TspPngImageItems(TspPngImageList* AList);
    TspPngImageList* PngImageList() const { return FPngImageList; }
    TspPngImageItem* Item(int Index) const { return static_cast<TspPngImageItem*>(Items(Index)); }

private:
    TspPngImageList* FPngImageList;
};

class TspPngImageList : public TCustomImageList {
    Q_OBJECT
public:
    explicit TspPngImageList(TComponent* AOwner = nullptr);
    ~TspPngImageList() override;
    TspPngImageItems* PngImages() const { return FPngImages; }
    void SetPngImages(TspPngImageItems* Value);
    int PngWidth() const { return Width(); }
    int PngHeight() const { return Height(); }
    // A new value empties the list unless the owner is being loaded.
    void SetPngWidth(int v);
    void SetPngHeight(int v);

protected:
    void DoDraw(int Index, TCanvas* Canvas, int X, int Y, bool Enabled) override;

private:
    friend class TspPngImageItem;
    bool ownerLoading() const;
    TspPngImageItems* FPngImages;
};
