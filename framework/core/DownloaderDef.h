#pragma once
// What the single request and the download task share: how a text body is decoded, the log
// event, and the query-string parser.
#include "platform/rtl/Types.h"
#include <QByteArray>
#include <functional>

class TStrings;

// How a response body read as text is decoded.
enum THttpCharset {
    KAnsi,     // the system ANSI code page (UTF-8, Windows-1252 where the bytes are not UTF-8)
    KUnicode,  // UTF-16 little-endian
    KUTF8,     // UTF-8
};

// One diagnostic line.
using TOnLog = std::function<void(const String& aLog)>;

// Decodes a response body. KUnicode takes the bytes as UTF-16LE code units (an odd last byte is
// dropped).
void StreamToText(const QByteArray& Body, THttpCharset Charset, String& Text);

// Decodes a text response as it says it is encoded: a byte-order mark (UTF-8, UTF-16LE/BE) first,
// then the charset of its Content-Type header, else Charset as StreamToText does (KUnicode always
// takes the bytes as UTF-16LE). Bytes that are not valid in the encoding a mark or header named
// decode as U+FFFD each. False, with the reason in Error, when the body cannot be decoded at all: a
// charset nobody knows, or UTF-16 of an odd length.
bool DecodeHttpText(const QByteArray& Body, const String& ContentType, THttpCharset Charset, String& Text,
                    String& Error);

// The name=value pairs of a URL's query: everything up to the first "?" and then up to the first
// ":" is dropped, the rest split at "&". Without Decode every piece is appended as it is; with
// Decode each value is URL-decoded ("+" blank, "%XX" a byte, "%%" a percent sign, bytes read in the
// ANSI code page) and set as the value of its name (found without regard to case; an empty value
// removes the name); a value that cannot be decoded is skipped.
void ParseURLParams(const String& Text, TStrings* List, bool Decode);
