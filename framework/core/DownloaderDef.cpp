#include "framework/core/DownloaderDef.h"

#include "platform/rtl/Strings.h"
#include "platform/rtl/TextEncoding.h"

#include <QStringDecoder>

namespace {
// The request and download modules carry their own splitter so they need nothing of the common
// routines: pieces between one-character delimiters, empty ones included, none for an empty text.
QStringList splitPieces(const String& text, QChar delimiter)
{
    if (text.isEmpty())
        return {};
    return text.split(delimiter, Qt::KeepEmptyParts);
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// URL decoding of one value in the ANSI code page; false when a "%" is not followed by two
// hexadecimal digits (or by a second "%").
bool decodeValue(const String& value, String& out)
{
    const QByteArray in = EncodeAnsiText(value);
    QByteArray bytes;
    bytes.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in.at(i);
        if (c == '+') {
            bytes += ' ';
        } else if (c == '%') {
            if (i + 1 < in.size() && in.at(i + 1) == '%') {
                bytes += '%';
                ++i;
                continue;
            }
            if (i + 2 >= in.size())
                return false;
            const int hi = hexDigit(in.at(i + 1)), lo = hexDigit(in.at(i + 2));
            if (hi < 0 || lo < 0)
                return false;
            bytes += char(hi * 16 + lo);
            i += 2;
        } else {
            bytes += c;
        }
    }
    out = DecodeAnsiText(bytes);
    return true;
}
}  // namespace

void StreamToText(const QByteArray& Body, THttpCharset Charset, String& Text)
{
    switch (Charset) {
    case KUnicode: {
        const qsizetype units = Body.size() / 2;
        Text.resize(units);
        const auto* b = reinterpret_cast<const uchar*>(Body.constData());
        for (qsizetype i = 0; i < units; ++i)
            Text[i] = QChar(char16_t(b[2 * i] | (b[2 * i + 1] << 8)));
        break;
    }
    case KUTF8:
        Text = String::fromUtf8(Body);
        break;
    case KAnsi:
    default:
        Text = DecodeAnsiText(Body);
        break;
    }
}

bool DecodeHttpText(const QByteArray& Body, const String& ContentType, THttpCharset Charset, String& Text,
                    String& Error)
{
    // KUnicode asks for the bytes as UTF-16LE code units whatever the answer says.
    if (Charset == KUnicode) {
        StreamToText(Body, Charset, Text);
        return true;
    }
    QByteArray name;
    QByteArray bytes = Body;
    if (Body.startsWith("\xEF\xBB\xBF")) {
        name = "UTF-8";
        bytes = Body.mid(3);
    } else if (Body.startsWith("\xFF\xFE")) {
        name = "UTF-16LE";
        bytes = Body.mid(2);
    } else if (Body.startsWith("\xFE\xFF")) {
        name = "UTF-16BE";
        bytes = Body.mid(2);
    } else {
        for (const QString& param : ContentType.split(u';').mid(1)) {
            const QString p = param.trimmed();
            if (p.startsWith(QLatin1String("charset="), Qt::CaseInsensitive)) {
                name = p.mid(8).trimmed().remove(u'"').remove(u'\'').toLatin1();
                break;
            }
        }
        // UTF-16 named without a byte order is big-endian.
        if (name.compare("UTF-16", Qt::CaseInsensitive) == 0)
            name = "UTF-16BE";
    }
    if (name.isEmpty()) {
        StreamToText(Body, Charset, Text);
        return true;
    }
    QStringDecoder decoder(name.constData());
    static const char* const westernNames[] = {"windows-1252", "cp1252", "x-cp1252", "us-ascii", "ascii"};
    if (!decoder.isValid()) {
        // Qt decodes Windows-1252 only with ICU; the ANSI rule reads it without.
        for (const char* western : westernNames) {
            if (name.compare(western, Qt::CaseInsensitive) == 0) {
                Text = DecodeAnsiText(Body);
                return true;
            }
        }
        Error = QStringLiteral("unknown charset ") + String::fromLatin1(name);
        return false;
    }
    if (name.toUpper().startsWith("UTF-16") && bytes.size() % 2 != 0) {
        Error = QStringLiteral("UTF-16 body of an odd length");
        return false;
    }
    // A byte that is not part of a valid sequence becomes U+FFFD, as the platform's converter
    // makes it: a page with a few bad bytes keeps all its good entries.
    Text = decoder(bytes);
    return true;
}

void ParseURLParams(const String& Text, TStrings* List, bool Decode)
{
    if (!List)
        return;
    String rest = Text;
    qsizetype i = rest.indexOf(u'?');
    if (i >= 0)
        rest = rest.mid(i + 1);
    i = rest.indexOf(u':');
    if (i >= 0)
        rest = rest.mid(i + 1);
    for (const String& piece : splitPieces(rest, u'&')) {
        if (!Decode) {
            List->Add(piece);
            continue;
        }
        const qsizetype eq = piece.indexOf(u'=');
        const String name = eq >= 0 ? piece.left(eq) : piece;
        String value;
        if (!decodeValue(eq >= 0 ? piece.mid(eq + 1) : String(), value))
            continue;
        List->SetValues(name, value);
    }
}
