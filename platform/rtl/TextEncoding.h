#pragma once
// How text files and text bodies become Strings. "ANSI" text on this system is UTF-8: bytes are
// read as UTF-8 and, where they are not valid UTF-8, as Windows-1252 (old files written by the
// Windows program); a UTF-8 or UTF-16 byte-order mark decides the encoding when present. Text we
// write is UTF-8 without a mark.
#include "platform/rtl/Types.h"

enum class TTextEncoding { Ansi, Utf8, Utf16LE, Utf16BE };

// Bytes without a byte-order mark: each valid UTF-8 sequence as UTF-8, every other byte as its
// Windows-1252 character (the five bytes that code page leaves undefined map to U+0081 and so on).
String DecodeAnsiText(const QByteArray& bytes);

// Bytes of a whole file: the byte-order mark (UTF-8, UTF-16 LE, UTF-16 BE) is honoured and
// dropped; without one the bytes are ANSI text as above. When `found` is given it receives the
// encoding that was used.
String DecodeTextFile(const QByteArray& bytes, TTextEncoding* found = nullptr);

// Text as the bytes we write: UTF-8 without a byte-order mark.
QByteArray EncodeAnsiText(const String& text);

// Bytes as Windows-1252 only (no UTF-8 attempt).
String DecodeWindows1252(const QByteArray& bytes);

// True when every byte sequence is well-formed UTF-8 (no overlong forms, surrogates or values
// above U+10FFFF).
bool IsValidUtf8(const QByteArray& bytes);
