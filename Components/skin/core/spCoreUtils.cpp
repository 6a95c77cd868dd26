/*
 * Works out rectangles, darkens colours, stores strings in streams, parses rectangle text and
 * loads JPEG files for the skin engine. The routines are free functions that share no mutable
 * state, so they need no set order of calls. Skin input is bounded here: rectangles are clipped to
 * their picture and string lengths are checked against the stream.
 */
#include "Components/skin/core/spCoreUtils.h"
#include "Components/skin/core/spBmp.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/SysUtils.h"

int RectWidth(const TRect& R) { return R.Right - R.Left; }
int RectHeight(const TRect& R) { return R.Bottom - R.Top; }
bool IsNullRect(const TRect& R) { return RectWidth(R) <= 0 || RectHeight(R) <= 0; }

TRect SpPicturePart(const TRect& R, const TBitmap* Picture, int MaxW, int MaxH)
{
    if (!Picture || Picture->Empty())
        return TRect{};
    TRect p{qMax(R.Left, 0), qMax(R.Top, 0), qMin(R.Right, Picture->Width()), qMin(R.Bottom, Picture->Height())};
    if (p.Right <= p.Left || p.Bottom <= p.Top)
        return TRect{};
    // The clip to the picture comes first, so these differences stay small even for extreme input
    // coordinates. A negative limit counts as 0 and gives an empty part.
    p.Right = p.Left + qMin(p.Right - p.Left, qMax(MaxW, 0));
    p.Bottom = p.Top + qMin(p.Bottom - p.Top, qMax(MaxH, 0));
    return p;
}
bool IsEqualRects(const TRect& R1, const TRect& R2) { return R1 == R2; }
void ClearRect(TRect& R) { R = TRect{}; }
bool IsNullPoint(const TPoint& P) { return P.X == 0 || P.Y == 0; }

bool PointInsideRect(const TRect& R, const TPoint& P)
{
    return P.X >= R.Left && P.X <= R.Right && P.Y >= R.Top && P.Y <= R.Bottom;
}

bool RectInsideRect(const TRect& R1, const TRect& R2)
{
    auto in = [&](int x, int y) { return x >= R2.Left && x < R2.Right && y >= R2.Top && y < R2.Bottom; };
    return in(R1.Left, R1.Top) && in(R1.Right, R1.Bottom);
}

int IntMax(int A, int B) { return A > B ? A : B; }
int IntMin(int A, int B) { return A < B ? A : B; }

TColor DarkerColor(TColor Color, int Percent)
{
    const TColor c = ColorToRGB(Color);
    // The system's multiply-divide: rounded half away from zero.
    auto mulDiv = [](int a, int b, int d) { return int((qint64(a) * b + d / 2) / d); };
    int r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
    // With 50 percent, 99 loses (4950 + 50) / 100 = 50 and becomes 49. Percent must stay within 0
    // to 100, because the channels are packed below without clamping.
    r -= mulDiv(r, Percent, 100);
    g -= mulDiv(g, Percent, 100);
    b -= mulDiv(b, Percent, 100);
    return TColor(r | (g << 8) | (b << 16));
}

void WriteStreamString(TStream* Stream, const String& S)
{
    const qint32 n = qint32(S.size());
    Stream->WriteBuffer(&n, 4);
    if (n > 0)
        Stream->WriteBuffer(S.utf16(), Int64(n) * 2);
}

void ReadStreamString(TStream* Stream, String& S)
{
    qint32 n = 0;
    Stream->ReadBuffer(&n, 4);
    // Checked before the resize, so a corrupt count can't cause a huge allocation; the 64-bit
    // product keeps the doubling from overflowing.
    if (n < 0 || Int64(n) * 2 > Stream->Size() - Stream->Position())
        throw EReadError(QStringLiteral("Stream read error"));
    S.resize(n);
    if (n > 0)
        Stream->ReadBuffer(S.data(), Int64(n) * 2);
}

void ParseRectText(const String& Text, TRect& R)
{
    static const QString seps = QStringLiteral(" (),:;=");
    String rest = Text.trimmed();
    int v[4];
    for (int& out : v) {
        int i = 0;
        while (i < rest.size() && !seps.contains(rest[i]))
            ++i;
        const String token = rest.left(i).trimmed();
        // Drops exactly one separator, and trimming absorbs blanks around it: "1, 2" parses, but
        // "1,,2" yields an empty token and so the zero rectangle.
        rest = rest.mid(i + 1).trimmed();
        bool ok = false;
        out = token.toInt(&ok);
        if (!ok) {
            R = TRect{};
            return;
        }
    }
    R = TRect{v[0], v[1], v[2], v[3]};
}

bool IsJpegFileName(const String& FileName)
{
    return FileName.contains(QLatin1String(".jpg")) || FileName.contains(QLatin1String(".jpeg"));
}

void LoadJpegToBitmap(TBitmap* Bitmap, const String& FileName)
{
    TMemoryStream m;
    m.LoadFromFile(FileName);
    // No budget is passed, so this picture isn't charged to any skin load.
    SpDecodeJpeg(m.Bytes(), Bitmap);
}

