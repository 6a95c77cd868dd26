#pragma once
// Free-standing tool operations behind the browser view's commands that need no page: URL text
// encoding, protocol checks, byte arrays for post data, search-engine addresses, SSL status.
#include "Components/browser/HwbTypes.h"
#include <QStringList>
#include <QUrl>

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

// HTMLCode with exactly one line that starts with "ftp:", "file", "http", "www." or "about:"
// (any case) is an address to go to; anything else is a document.
bool HTMLCodeIsAddress(const QStringList& lines);

// A file-dialog filter written as "Name|*.a;*.b|Other|*.c" in Qt's form "Name (*.a *.b);;Other (*.c)".
// A name without its pattern list is dropped.
String QtFileFilter(const String& aFilter);
// The file-dialog filters of the view's open and save dialogs.
String OpenDialogFilter();
String SaveDialogFilter();
// True for a picture address whose file name ends in .gif, .jpg, .bmp or .png (any case); the
// ones SaveImagesDialog saves.
bool IsSavedPictureUrl(const QUrl& url);

// The text-size zoom of the view: five steps (0 smallest .. 4 largest, 2 normal) over the
// engine's zoom factor. The range word holds the smallest step in its low and the largest in its
// high word.
constexpr Cardinal kZoomRange = 0 | (4u << 16);
double ZoomStepFactor(int step);
// The step nearest to a zoom factor.
int ZoomStepFromFactor(double factor);
// The value clamped into a range word's bounds.
int ClampToRange(int value, Cardinal rangeWord);
// The engine's zoom range in percent (low word 25, high word 500).
constexpr Cardinal kZoomPercentRange = 25 | (500u << 16);

class QPageLayout;
// The page the print options describe: A4, their orientation and margins when Enabled; the
// engine's default page (A4 portrait, 10 mm margins) otherwise.
QPageLayout PageLayoutFromPrintOptions(const TPrintOptions& options);

// What the download options switch in the engine.
struct TEngineDownloadSettings {
    bool AutoLoadImages = true;
    bool JavascriptEnabled = true;
    bool PlaybackRequiresUserGesture = false;  // neither videos nor background sounds play by themselves
    bool operator==(const TEngineDownloadSettings&) const = default;
};
TEngineDownloadSettings EngineDownloadSettings(TDownloadControlOptions options);
