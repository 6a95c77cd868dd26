#pragma once
// Free-standing tool operations behind the browser view's commands that need no page: URL text
// encoding, protocol checks, byte arrays for post data, search-engine addresses, SSL status.
#include "Components/browser/HwbTypes.h"
#include <QStringList>

// Letters, digits, "-", "." and "_" stay; a blank becomes "+" (bQueryStr) or "%20"; every other
// character becomes its UTF-8 bytes as "%XX", so DecodeUrl gives the text back.
String EncodeUrl(const String& InputStr, bool bQueryStr);
// "%XX" gives the byte XX and "+" a blank; the bytes are read as UTF-8 (Windows-1252 where they
// are not valid UTF-8). A "%" without two hex digits after it raises "Invalid HEX digit in URL".
String DecodeUrl(const String& InputStr);
// True when the lower-cased URL contains one of the known protocol prefixes anywhere.
bool IsValidProtocol(const String& URL);
const QStringList& ValidProtocolPrefixes();
// One byte per character (its low byte); an empty text gives an empty (invalid) variant.
QVariant StringToByteArray(const String& text);
bool IsWinXPSP2OrLater();

enum class TSearchEngine { Google, MSN, Yahoo };
// The engine's query address with the term URL-encoded.
String SearchEngineUrl(TSearchEngine engine, const String& SearchTerm);

void GetSSLStatus(const String& LocationURL, String& SSLName, String& SSLDescription);
// The desktop's default browser command (the desktop's opener on this platform).
String GetDefaultBrowserFromRegistry();
