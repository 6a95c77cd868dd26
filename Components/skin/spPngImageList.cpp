/*
 * Keeps PNG pictures as collection items beside a platform image list and paints them itself.
 * Loading decodes the bytes, then walks the PNG chunks for two facts, the colour type and a tRNS
 * chunk, which later decide how a disabled picture is faded. An item adds a blank placeholder to
 * the underlying list when made and removes it when destroyed, while DoDraw takes the real picture
 * from the collection.
 */
#include "Components/skin/spPngImageList.h"
#include <QFile>
#include <QPainter>
#include <cmath>

// ---- TspPngImage ----

void TspPngImage::LoadFromFile(const String& FileName)
{
    QFile f(FileName);
    if (!f.open(QIODevice::ReadOnly))
        throw EFOpenError(QStringLiteral("Cannot open file \"%1\"").arg(FileName));
    LoadFromBytes(f.readAll());
}

void TspPngImage::LoadFromBytes(const QByteArray& Data)
{
    TPngImage::LoadFromBytes(Data);
    // The colour type is byte 25 (after the signature and the IHDR chunk's length, name, width,
    // height and bit depth); tRNS is looked for among the chunks before the image data.
    FColorType = Data.size() > 25 ? quint8(Data[25]) : 6;
    FTransparency = false;
    // Chunks start after the 8-byte signature. Each holds a 4-byte big-endian length, a 4-byte
    // type, the data and a 4-byte CRC.
    qsizetype pos = 8;
    // Length and type need 8 bytes, so a file cut short ends the walk instead of being read past
    // its end.
    while (pos + 8 <= Data.size()) {
        const quint32 len = (quint32(quint8(Data[pos])) << 24) | (quint32(quint8(Data[pos + 1])) << 16) |
                            (quint32(quint8(Data[pos + 2])) << 8) | quint8(Data[pos + 3]);
        const QByteArray type = Data.mid(pos + 4, 4);
        if (type == "tRNS")
            FTransparency = true;
        if (type == "IDAT" || type == "IEND")
            break;
        // Skips length, type and CRC (12 bytes) plus the data: IHDR at 8 with 13 data bytes leads
        // to 33.
        pos += 12 + qsizetype(len);
    }
}

void TspPngImage::Assign(TPersistent* Source)
{
    TPngImage::Assign(Source);
    if (auto* p = qobject_cast<TspPngImage*>(Source)) {
        FColorType = p->FColorType;
        FTransparency = p->FTransparency;
    } else {
        FColorType = 6;
        FTransparency = false;
    }
}

QImage SemiTransparentPng(const TspPngImage& Png, int Amount)
{
    // ARGB32 is not premultiplied, so a pixel's alpha can be replaced without touching its colour.
    QImage img = Png.ToImage().convertToFormat(QImage::Format_ARGB32);
    const bool greyOrPalette = Png.ColorType() == 0 || Png.ColorType() == 3;
    const double k = (Amount + 1) / 256.0;  // 127 -> 128/256
    for (int y = 0; y < img.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const int a = qAlpha(row[x]);
            // The platform's decoder already gave the single transparent colour alpha 0.
            int na;
            // Tested first, or a grey or palette picture would give its transparent pixels the
            // alpha Amount.
            if (Png.SingleColorTransparency() && a == 0)
                na = 0;
            else if (greyOrPalette)
                na = Amount;
            else
                na = int(std::nearbyint(a * k));
            row[x] = (row[x] & 0xFFFFFF) | (QRgb(std::clamp(na, 0, 255)) << 24);
        }
    }
    return img;
}

// ---- items ----

TspPngImageItem::TspPngImageItem(TCollection* Collection) : TCollectionItem(Collection), FPngImage(new TspPngImage)
{
    // The picture becomes the item's child object, which is why the destructor does not delete it.
    FPngImage->setParent(this);
    FName = QStringLiteral("PngImage%1").arg(Index());
    // The underlying list keeps a placeholder at the item's index, so counts and indices match.
    if (TspPngImageList* l = list()) {
        // At least 1 x 1, since a QImage with a zero side is null.
        QImage placeholder(std::max(1, l->Width()), std::max(1, l->Height()), QImage::Format_Mono);
        placeholder.fill(0);
        l->AddImage(placeholder);
    }
}

TspPngImageItem::~TspPngImageItem()
{
    TspPngImageList* l = list();
    const int i = Index();
    if (l && i >= 0 && i < l->Count())
        l->Delete(i);
}

TspPngImageList* TspPngImageItem::list() const
{
    auto* items = qobject_cast<TspPngImageItems*>(Collection());
    return items ? items->PngImageList() : nullptr;
}

// Calls the list's OnChange after the new picture is in; Assign below does not call it.
void TspPngImageItem::SetPngImage(TGraphic* Value)
{
    FPngImage->Assign(Value);
    if (TspPngImageList* l = list(); l && l->OnChange)
        l->OnChange(l);
}

String TspPngImageItem::DisplayName() const { return FName.isEmpty() ? TCollectionItem::DisplayName() : FName; }

void TspPngImageItem::Assign(TPersistent* Source)
{
    if (auto* other = qobject_cast<TspPngImageItem*>(Source)) {
        FPngImage->Assign(other->FPngImage);
        FName = other->FName;
        return;
    }
    TCollectionItem::Assign(Source);
}

// The factory makes Add create TspPngImageItem objects, which the static casts in Item and
// SetPngImages depend on.
TspPngImageItems::TspPngImageItems(TspPngImageList* AList)
    : TCollection([](TCollection* c) { return new TspPngImageItem(c); }, AList), FPngImageList(AList)
{
}

// ---- list ----

TspPngImageList::TspPngImageList(TComponent* AOwner) : TCustomImageList(AOwner), FPngImages(new TspPngImageItems(this)) {}

TspPngImageList::~TspPngImageList()
{
    // The items go while the base list still exists, because a dying item may delete its
    // placeholder there.
    delete FPngImages;
    FPngImages = nullptr;
}

bool TspPngImageList::ownerLoading() const
{
    auto* owner = Owner();
    return (ComponentState() & csLoading) || (owner && (owner->ComponentState() & csLoading));
}

void TspPngImageList::SetPngImages(TspPngImageItems* Value)
{
    // The collection's own pointer is turned away, as Clear would empty the source before it is
    // copied.
    if (!Value || Value == FPngImages)
        return;
    FPngImages->Clear();
    for (int i = 0; i < Value->Count(); ++i)
        static_cast<TspPngImageItem*>(FPngImages->Add())->Assign(Value->Item(i));
}

void TspPngImageList::SetPngWidth(int v)
{
    if (v == Width())
        return;
    // While loading, the items stay, so a size that arrives after them does not throw them away.
    if (!ownerLoading())
        FPngImages->Clear();
    SetWidth(v);
}

void TspPngImageList::SetPngHeight(int v)
{
    if (v == Height())
        return;
    if (!ownerLoading())
        FPngImages->Clear();
    SetHeight(v);
}

void TspPngImageList::DoDraw(int Index, TCanvas* Canvas, int X, int Y, bool Enabled)
{
    if (!Canvas || Index < 0 || Index >= FPngImages->Count())
        return;
    TspPngImage* png = FPngImages->Item(Index)->PngImage();
    if (!png || png->Empty())
        return;
    QPainter* p = Canvas->Painter();
    if (!p)
        return;
    // The picture is scaled to the list's size: a 32 x 32 picture in a 16 x 16 list is drawn at
    // half size.
    const QRect r(X, Y, Width(), Height());
    p->drawImage(r, Enabled ? png->ToImage() : SemiTransparentPng(*png));
}
