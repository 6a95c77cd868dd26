/*
 * Declares a picture that holds decoded pixels plus two encoder settings, which take effect only
 * when SaveToBytes runs and leave the pixels in memory as they are.
 */
#pragma once
// JPEG picture decoded and encoded with libjpeg; pixels are kept as 24-bit B,G,R rows.
#include "platform/gui/core/Graphics.h"

class TJPEGImage : public TGraphic {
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
    int CompressionQuality() const { return FQuality; }
    // Clamps to 1..100, so 0 becomes 1 and 150 becomes 100; no change notification, as the
    // displayed image stays the same.
    void SetCompressionQuality(int q) { FQuality = q < 1 ? 1 : (q > 100 ? 100 : q); }
    bool Grayscale() const { return FGrayscale; }
    void SetGrayscale(bool v) { FGrayscale = v; }
private:
    QImage FImage;  // Format_BGR888
    int FQuality = 90;
    bool FGrayscale = false;
};
