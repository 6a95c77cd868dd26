#pragma once
// Free-standing tool operations behind the browser view's commands that need no page: URL text
// encoding, protocol checks, byte arrays for post data, search-engine addresses, SSL status.
#include <QSslCertificate>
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
// Adds the certificates of a file (X.509, PEM or DER) to the user's certificate database, the one
// the engine takes its trust from ($HOME/.pki/nssdb, through NSS's certutil), replacing one of the
// same name. StoreType "ROOT" (any case) trusts them to issue server certificates,
// "TrustedPeople" trusts them as servers themselves, any other store keeps them without trust (for
// the chains they complete). False when the file holds no certificate or the database refused.
bool ImportCertificateFile(const String& FileName, const String& StoreType);
// The engine keeps its verdict on a server's certificate for the whole run: a server refused
// before an import stays refused by it after. True when the chain the engine refused (for host)
// verifies with the roots and servers ImportCertificateFile trusted in this run.
bool TrustedByImportedCertificates(const QList<QSslCertificate>& chain, const String& host);
// The command line of the desktop's default web browser (the default handler of http addresses),
// or "No default browser found.".
String GetDefaultBrowserFromRegistry();

// The caption the dialog handling gives a dialog of the engine with ReplaceCaption: the first
// "Microsoft " removed, the first "Internet Explorer" replaced by newCaption; the rest stays.
String ReplacedDialogCaption(const String& caption, const String& newCaption);
// A dialog whose caption tells of an error (any case) is closed as it comes up.
bool IsErrorDialogCaption(const String& caption);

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

// The bars and modes a window.open features text asks for ("toolbar=no,width=300,resizable").
// A feature named alone, or set to yes, 1 or true, is on; any other value is off; a feature the
// text leaves out is off. TheaterMode is "channelmode", AddressBar "location".
struct TWindowFeatures {
    bool ToolBar = false;
    bool MenuBar = false;
    bool StatusBar = false;
    bool AddressBar = false;
    bool TheaterMode = false;
    bool Resizable = false;
    bool operator==(const TWindowFeatures&) const = default;
};
TWindowFeatures ParseWindowFeatures(const String& Features);

// The desktop's counterpart of a special folder (a CSIDL number): the XDG user folders for
// desktop, documents, music, videos and pictures, the XDG config, data and cache homes for the
// application-data and cache folders, the home folder, fonts, applications and autostart. Empty for a
// folder this desktop has no counterpart of (favourites, cookies, history, send-to, system folders).
String GetSpecialFolderPath(int CSIDL);
namespace Csidl {
constexpr int Desktop = 0x0000, Programs = 0x0002, Personal = 0x0005, Favorites = 0x0006, Startup = 0x0007,
              StartMenu = 0x000b, MyMusic = 0x000d, MyVideo = 0x000e, DesktopDirectory = 0x0010, Fonts = 0x0014,
              AppData = 0x001a, LocalAppData = 0x001c, InternetCache = 0x0020, Cookies = 0x0021, History = 0x0022,
              MyPictures = 0x0027, Profile = 0x0028;
}  // namespace Csidl

// True when a routing table (the kernel's /proc/net/route and /proc/net/ipv6_route texts) holds a
// default route that is up, not rejecting and not on the loopback interface: the system can reach
// the internet. Lines that do not parse are skipped.
bool HasDefaultRoute(const QByteArray& ipv4Routes, const QByteArray& ipv6Routes);
// HasDefaultRoute over the kernel's tables.
bool CheckOnlineStatus();
// The machine's host name and the first address it resolves to; false with the resolver's error text
// in WSAErr when there is none.
bool GetIPAndHostName(String& HostName, String& IPaddr, String& WSAErr);
// The major version of the browser engine (its Chromium version up to the first "."); -1 when
// unreadable.
int BrowserMajorVersion();
// The page GoSearch shows: the search engine's start page.
String SearchPageUrl();
