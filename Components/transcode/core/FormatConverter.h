#pragma once
// The picture converter between FFmpeg pictures and bitmaps: scales any picture into an RGB
// picture of the chosen bit depth (its DIB description) and copies it into a TBitmap, and back.
#include "Components/transcode/core/private/FFOwned.h"
#include "platform/gui/core/Graphics.h"
#include "platform/rtl/Types.h"
#include <memory>

extern "C" {
#include <libavutil/pixfmt.h>
}

// The device-independent bitmap description: the RGB pixels, top row first.
struct TDIBInfo {
    int Type = 0;
    int Width = 0;
    int Height = 0;
    int WidthBytes = 0;
    int Planes = 1;
    int BitsPixel = 0;
    uint8_t* Bits = nullptr;
};

// A picture description: up to four planes and their line sizes.
struct TPictureRef {
    uint8_t* data[4] = {};
    int linesize[4] = {};
};

class TFormatConverter {
public:
    TFormatConverter();
    ~TFormatConverter();
    TFormatConverter(const TFormatConverter&) = delete;
    TFormatConverter& operator=(const TFormatConverter&) = delete;

    // Bits per pixel of the bitmap's rows: 15-bit pixels take 16.
    int BitsPixel() const { return FBitsPixel; }
    // 8, 15, 16, 24 or 32 choose the bitmap format of that depth; anything else raises
    // "Invalid BitsPixel %d".
    void SetBitsPixel(int v);
    // The bitmap format: pf8bit, pf15bit, pf16bit, pf24bit or pf32bit (anything else raises
    // "Invalid BMPPixFmt %d"); it decides the bit depth and the RGB side's pixel format.
    TPixelFormat BMPPixFmt() const { return FBMPPixFmt; }
    void SetBMPPixFmt(TPixelFormat v);
    AVPixelFormat AVPixFmt() const { return FAVPixFmt; }
    TBitmap* Bitmap() const { return FBitmap.get(); }
    const TDIBInfo& DIB() const { return FDIB; }
    const TPictureRef& RGBPicture() const { return FRGBPicture; }
    const TPictureRef& RGBPictureRef() const { return FRGBPictureRef; }
    String LastErrMsg() const { return FLastErrMsg; }

    bool PictureToRGB(const uint8_t* const AData[4], const int ALineSize[4], int APixFmt, bool ACopyToBitmap,
                      int AHeight, int AWidth);
    void RGBToBitmap();
    void BitmapToRGB();
    bool RGBToPicture(uint8_t* const AData[4], const int ALineSize[4], int APixFmt, int AHeight, int AWidth);

private:
    void ResetFormat();
    bool EnsureRGB(int AWidth, int AHeight);
    int RowBytes(int AWidth) const { return ((AWidth * FBitsPixel + 31) / 32) * 4; }

    TPixelFormat FBMPPixFmt = pf24bit;
    int FBitsPixel = 24;
    AVPixelFormat FAVPixFmt = AV_PIX_FMT_BGR24;
    std::unique_ptr<TBitmap> FBitmap;
    TDIBInfo FDIB;
    AVMemoryPtr FRGBBuffer;
    int FRGBBufSize = 0;
    int FWidth = 0, FHeight = 0;
    TPictureRef FRGBPicture;
    TPictureRef FRGBPictureRef;
    ScalerPtr FtoRGB_convert_ctx;
    ScalerPtr FfromRGB_convert_ctx;
    String FLastErrMsg;
};
