#pragma once
// PNG picture decoded and encoded with libpng; pixels are kept as 32-bit straight-alpha ARGB.
#include "platform/gui/core/Graphics.h"

class TPngImage : public TGraphic {
    Q_OBJECT
public:
    bool Empty() const override { return FImage.isNull(); }
    int Width() const override { return FImage.width(); }
    int Height() const override { return FImage.height(); }
    void LoadFromFile(const String& FileName) override;
    void SaveToFile(const String& FileName) override;
    void LoadFromBytes(const QByteArray& data);
    QByteArray SaveToBytes() const;
    void Assign(TPersistent* Source) override;
    QImage ToImage() const override { return FImage; }
private:
    QImage FImage;  // Format_ARGB32
};
