/*
 * Gives the tests printable text and spaced hex for byte arrays, and helpers that write, read and
 * build raw file contents.
 */
#pragma once
// Helpers shared by the runtime-layer tests: readable QString output in failures, file helpers.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <ostream>
#include <vector>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QByteArray& b, std::ostream* os) { *os << '"' << b.toHex(' ').toStdString() << '"'; }

inline void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

inline QByteArray readBytes(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened and an empty one both give an empty array.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline QByteArray utf16(const QString& s, bool bigEndian)
{
    QByteArray out(bigEndian ? "\xFE\xFF" : "\xFF\xFE", 2);
    for (QChar c : s) {
        // A character beyond U+FFFF passes as its two surrogates; 中 (4E2D) becomes 4E 2D
        // big-endian and 2D 4E little-endian.
        const char hi = char(c.unicode() >> 8), lo = char(c.unicode() & 0xFF);
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    }
    return out;
}
