#pragma once
// A 1-bit BMP of W x H whose rows are all zero: a few bytes a row on disk, W x H pixels once
// decoded. The skin tests use it to reach the picture limits with small files.
#include <QByteArray>
#include <QtEndian>

namespace testsupport {
inline QByteArray OneBitBmp(int W, int H)
{
    const int row = ((W + 31) / 32) * 4;
    QByteArray b(14 + 40 + 8 + qsizetype(row) * H, '\0');
    auto* p = reinterpret_cast<uchar*>(b.data());
    p[0] = 'B';
    p[1] = 'M';
    qToLittleEndian<quint32>(quint32(b.size()), p + 2);
    qToLittleEndian<quint32>(14 + 40 + 8, p + 10);
    qToLittleEndian<quint32>(40, p + 14);
    qToLittleEndian<qint32>(W, p + 18);
    qToLittleEndian<qint32>(H, p + 22);
    qToLittleEndian<quint16>(1, p + 26);
    qToLittleEndian<quint16>(1, p + 28);
    qToLittleEndian<quint32>(2, p + 46);
    p[54 + 4] = p[54 + 5] = p[54 + 6] = 0xFF;  // palette: black, white
    return b;
}
}  // namespace testsupport
