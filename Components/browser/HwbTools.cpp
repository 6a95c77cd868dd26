/*
 * Free helper functions for a web browser component: URL coding, dialog captions and filters, zoom
 * and page layout, folder paths, network checks, window-feature parsing and certificate import.
 * Most turn their arguments into a result and keep nothing, so they can be called in any order.
 * The exception is the certificate pair: ImportCertificateFile writes the user's certificate
 * database, a list kept for this run and the default SSL configuration, and
 * TrustedByImportedCertificates judges a server's chain by the last two. CheckOnlineStatus and the
 * dialog filters are thin callers that feed system tables or fixed texts to a parsing function
 * beside them.
 */
#include "Components/browser/HwbTools.h"
#include <QFileInfo>
#include <QCryptographicHash>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QProcess>
#include "platform/win/ShellClients.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/TextEncoding.h"
#include <QDir>
#include <QFile>
#include <QPageLayout>
#include <QPageSize>
#include <QStandardPaths>
#include <QtWebEngineCore/qtwebenginecoreglobal.h>
#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstring>
#include <memory>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

// Works on the UTF-8 bytes, not the characters, so one character may give several escapes: "é"
// becomes "%C3%A9". A blank becomes "+" in a query string and "%20" elsewhere; letters, digits,
// "-", "." and "_" pass unchanged.
String EncodeUrl(const String& InputStr, bool bQueryStr)
{
    String out;
    out.reserve(InputStr.size() * 3);
    const QByteArray utf8 = InputStr.toUtf8();
    for (char c : utf8) {
        // Plain char may be signed; without the cast, bytes from 0x80 up could turn negative and
        // be written as wrong hex numbers.
        const unsigned char b = static_cast<unsigned char>(c);
        if ((b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '-' || b == '.' ||
            b == '_')
            out += QChar(b);
        else if (b == ' ')
            out += bQueryStr ? QStringLiteral("+") : QStringLiteral("%20");
        else
            out += QStringLiteral("%%1").arg(unsigned(b), 2, 16, QLatin1Char('0')).toUpper();
    }
    return out;
}

namespace {
// Gives 0 to 15 for a hex digit in either letter case and -1 for anything else, which DecodeUrl
// takes as the error sign.
int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}
}  // namespace

// Collects raw bytes first and decodes them to text once at the end, because the bytes of one
// character can be spread over several escapes. "%41+b" gives 4 * 16 + 1 = 65, a blank and "b", so
// "A b".
String DecodeUrl(const String& InputStr)
{
    QByteArray bytes;
    bytes.reserve(InputStr.size());
    for (int i = 0; i < InputStr.size(); ++i) {
        const QChar c = InputStr.at(i);
        if (c == QLatin1Char('%')) {
            // A digit past the end of the text counts as invalid, so a trailing "%" or "%4" raises
            // the exception instead of reading beyond the string.
            const int hi = i + 1 < InputStr.size() ? hexValue(InputStr.at(i + 1)) : -1;
            const int lo = i + 2 < InputStr.size() ? hexValue(InputStr.at(i + 2)) : -1;
            if (hi < 0 || lo < 0)
                throw Exception(QStringLiteral("Invalid HEX digit in URL"));
            bytes.append(char(hi * 16 + lo));
            // Skips the two digits; the loop's own increment then steps over the "%".
            i += 2;
        } else if (c == QLatin1Char('+')) {
            bytes.append(' ');
        } else {
            bytes.append(String(c).toUtf8());
        }
    }
    return DecodeAnsiText(bytes);
}

const QStringList& ValidProtocolPrefixes()
{
    static const QStringList prefixes = {
        QStringLiteral("ftp://"),    QStringLiteral("http://"),   QStringLiteral("https://"),
        QStringLiteral("gopher://"), QStringLiteral("mailto:"),   QStringLiteral("news:"),
        QStringLiteral("nntp://"),   QStringLiteral("telnet://"), QStringLiteral("wais://"),
        QStringLiteral("file://"),   QStringLiteral("prospero://")};
    return prefixes;
}

bool IsValidProtocol(const String& URL)
{
    const String lower = URL.toLower();
    for (const String& p : ValidProtocolPrefixes())
        if (lower.contains(p))
            return true;
    return false;
}

// Keeps just the low byte of each UTF-16 unit: U+00E9 becomes E9, while U+20AC loses its upper
// half and becomes AC. Empty text gives an invalid QVariant, not an empty array, so callers can
// tell that there is no data.
QVariant StringToByteArray(const String& text)
{
    if (text.isEmpty())
        return {};
    QByteArray bytes(text.size(), '\0');
    for (int i = 0; i < text.size(); ++i)
        bytes[i] = char(text.at(i).unicode() & 0xFF);
    return bytes;
}

bool IsWinXPSP2OrLater() { return true; }

String SearchEngineUrl(TSearchEngine engine, const String& SearchTerm)
{
    // Encoded in query form, so blanks turn into "+" and an "&" in the term cannot start a new
    // parameter.
    const String term = EncodeUrl(SearchTerm, true);
    switch (engine) {
    case TSearchEngine::Google:
        return QStringLiteral("https://www.google.com/search?ie=ISO-8859-1&q=") + term;
    case TSearchEngine::MSN:
        return QStringLiteral("https://www.bing.com/results.aspx?q=") + term +
               QStringLiteral("&FORM=CBPW&first=1&noredir=1");
    case TSearchEngine::Yahoo:
        return QStringLiteral("https://search.yahoo.com/bin/search?p=") + term;
    }
    return {};
}

void GetSSLStatus(const String& LocationURL, String& SSLName, String& SSLDescription)
{
    if (LocationURL.startsWith(QStringLiteral("https"), Qt::CaseInsensitive)) {
        SSLName = QStringLiteral("SSL");
        SSLDescription = QStringLiteral("It is a secure web page.");
    } else {
        SSLName = QStringLiteral("None");
        SSLDescription = QStringLiteral("The page is not secured.");
    }
}

String GetDefaultBrowserFromRegistry()
{
    // The desktop's default web browser is the default handler of http addresses; its command is
    // its desktop entry's Exec line.
    const String entry = Shell::DefaultDesktopEntry(Shell::ClientKindType(QStringLiteral("StartMenuInternet")));
    // Either a missing desktop entry or an empty Exec line leads to the fixed message, so the
    // result is never empty and cannot be tested that way.
    const String command = entry.isEmpty() ? String() : Shell::DesktopEntryExec(entry);
    return command.isEmpty() ? QStringLiteral("No default browser found.") : command;
}

// Removes the 10 characters of "Microsoft " first, then swaps the 17 of "Internet Explorer" for
// the new caption, so "Microsoft Internet Explorer" becomes the new caption alone. Both searches
// are case-sensitive and touch only the first match; a caption with neither comes back unchanged.
String ReplacedDialogCaption(const String& caption, const String& newCaption)
{
    String result = caption;
    if (const int at = result.indexOf(QLatin1String("Microsoft ")); at >= 0)
        result.remove(at, 10);
    if (const int at = result.indexOf(QLatin1String("Internet Explorer")); at >= 0)
        result.replace(at, 17, newCaption);
    return result;
}

bool IsErrorDialogCaption(const String& caption)
{
    return caption.contains(QLatin1String("ERROR"), Qt::CaseInsensitive);
}

bool HTMLCodeIsAddress(const QStringList& lines)
{
    if (lines.size() != 1)
        return false;
    const String head = lines.front().left(4).toLower();
    return head == QLatin1String("ftp:") || head == QLatin1String("file") || head == QLatin1String("http") ||
           head == QLatin1String("www.") || lines.front().left(6).toLower() == QLatin1String("about:");
}

// Step 2 is the normal size, 1.0. Steps outside 0 to 4 are clamped, so the table is not read out
// of bounds.
double ZoomStepFactor(int step)
{
    static constexpr double factors[] = {0.6, 0.8, 1.0, 1.25, 1.5};
    return factors[std::clamp(step, 0, 4)];
}

// Inverse of ZoomStepFactor by nearest distance: 1.1 is 0.1 from step 2 and 0.15 from step 3, so
// it gives 2. The strict comparison keeps the lower step on a tie, and factors beyond the table
// end at step 0 or 4.
int ZoomStepFromFactor(double factor)
{
    int best = 0;
    for (int i = 1; i <= 4; ++i)
        if (std::abs(ZoomStepFactor(i) - factor) < std::abs(ZoomStepFactor(best) - factor))
            best = i;
    return best;
}

// The low 16 bits hold the minimum and the high 16 bits the maximum: with 0x0064000A the range is
// 10 to 100, and 150 becomes 100.
int ClampToRange(int value, Cardinal rangeWord)
{
    const int low = int(rangeWord & 0xFFFF);
    const int high = int(rangeWord >> 16);
    // std::clamp requires low <= high; raising the upper bound to low keeps that true for a
    // reversed range, which then always yields low.
    return std::clamp(value, low, std::max(low, high));
}

// With the options disabled, their margins and orientation are ignored in favour of portrait A4
// with 10 mm margins.
QPageLayout PageLayoutFromPrintOptions(const TPrintOptions& options)
{
    if (!options.Enabled)
        return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(10, 10, 10, 10),
                           QPageLayout::Millimeter);
    // The margin numbers are not converted, they are read in this unit: a left margin of 1 is one
    // inch with mUS and one millimetre otherwise.
    const auto unit = options.Measure == TMeasure::mUS ? QPageLayout::Inch : QPageLayout::Millimeter;
    const QMarginsF margins(options.Margins.Left, options.Margins.Top, options.Margins.Right, options.Margins.Bottom);
    QPageLayout layout(QPageSize(QPageSize::A4),
                       options.Orientation == TPrintOrientationOption::poLandScape ? QPageLayout::Landscape
                                                                                   : QPageLayout::Portrait,
                       QMarginsF(), unit);
    // Margins beyond what the page allows are cut to the page's limits instead of being dropped.
    layout.setMode(QPageLayout::StandardMode);
    // The limits come from the layout itself, so the page size, orientation and unit must be set
    // before they are asked for.
    const QMarginsF max = layout.maximumMargins();
    layout.setMargins(QMarginsF(std::clamp(margins.left(), 0.0, max.left()), std::clamp(margins.top(), 0.0, max.top()),
                                std::clamp(margins.right(), 0.0, max.right()),
                                std::clamp(margins.bottom(), 0.0, max.bottom())));
    return layout;
}

// Script execution is on unless its option forbids it, while images need their option to load. An
// empty set therefore gives scripts without images.
TEngineDownloadSettings EngineDownloadSettings(TDownloadControlOptions options)
{
    TEngineDownloadSettings s;
    s.AutoLoadImages = options.Contains(TDownloadControlOption::DownloadImages);
    s.JavascriptEnabled = !options.Contains(TDownloadControlOption::DontExecuteScripts);
    // The engine has one switch for all media, so either the video or the sound option is enough
    // to let playback start without a click.
    s.PlaybackRequiresUserGesture = !options.Contains(TDownloadControlOption::DownloadVideos) &&
                                    !options.Contains(TDownloadControlOption::DownloadBGSounds);
    return s;
}

// Turns "label|patterns" pairs into Qt's filter syntax: "Web|*.htm;*.html|Any|*" becomes "Web
// (*.htm *.html);;Any (*)".
String QtFileFilter(const String& aFilter)
{
    const QStringList parts = aFilter.split(u'|');
    QStringList groups;
    // Steps over whole pairs, so a last label without patterns is dropped.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QStringList patterns = parts[i + 1].split(u';', Qt::SkipEmptyParts);
        if (patterns.isEmpty())
            continue;
        groups << parts[i].trimmed() + QStringLiteral(" (") + patterns.join(u' ') + u')';
    }
    return groups.join(QStringLiteral(";;"));
}

String OpenDialogFilter()
{
    return QtFileFilter(QStringLiteral(
        "Internet Files|*.htm;*.html;*.xhtml;*.mht;*.mhtml;*.url|Image Files|*.gif;*.jpg;*.jpeg;*.png;*.bmp;*.ico;*.svg"
        "|Text and Document Files|*.txt;*.doc;*.rtf;*.pdf|Compressed Files|*.zip;*.gz;*.tgz;*.7z;*.rar"
        "|XML Files|*.xml;*.xsl|Any File|*"));
}

String SaveDialogFilter()
{
    return QtFileFilter(QStringLiteral("Internet Files|*.htm;*.html|Text and Document Files|*.txt;*.doc;*.rtf"
                                       "|XML Files|*.xml|Any File|*"));
}

// Looks at the file name in the URL's path, so a query after it does not matter: "a.png?x=1" still
// counts. The extension is compared in upper case against four fixed ones, and "jpeg" is not among
// them.
bool IsSavedPictureUrl(const QUrl& url)
{
    const String name = url.fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0)
        return false;
    const String ext = name.mid(dot + 1).toUpper();
    return ext == QLatin1String("GIF") || ext == QLatin1String("JPG") || ext == QLatin1String("BMP")
           || ext == QLatin1String("PNG");
}

// Maps Windows folder numbers to the desktop's standard locations; several numbers share one
// folder because there is no separate counterpart here. An unlisted number gives an empty string,
// which callers must check before building a path on it.
String GetSpecialFolderPath(int CSIDL)
{
    auto standard = [](QStandardPaths::StandardLocation loc) { return QStandardPaths::writableLocation(loc); };
    switch (CSIDL) {
    case Csidl::Desktop:
    case Csidl::DesktopDirectory:
        return standard(QStandardPaths::DesktopLocation);
    case Csidl::Personal:
        return standard(QStandardPaths::DocumentsLocation);
    case Csidl::MyMusic:
        return standard(QStandardPaths::MusicLocation);
    case Csidl::MyVideo:
        return standard(QStandardPaths::MoviesLocation);
    case Csidl::MyPictures:
        return standard(QStandardPaths::PicturesLocation);
    case Csidl::AppData:
        return standard(QStandardPaths::GenericConfigLocation);
    case Csidl::LocalAppData:
        return standard(QStandardPaths::GenericDataLocation);
    case Csidl::InternetCache:
        return standard(QStandardPaths::GenericCacheLocation);
    case Csidl::Profile:
        return QDir::homePath();
    case Csidl::Fonts:
        return standard(QStandardPaths::FontsLocation);
    case Csidl::Programs:
    case Csidl::StartMenu:
        return standard(QStandardPaths::ApplicationsLocation);
    case Csidl::Startup:
        return standard(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart");
    default:
        return {};
    }
}

namespace {
// The kernel's route flags.
constexpr unsigned kRouteUp = 0x0001;
constexpr unsigned kRouteReject = 0x0200;

// Requires the exact width as well as zeros, so an empty or shortened field is not taken for a
// zero address.
bool allZeroHex(const QByteArray& field, qsizetype digits)
{
    return field.size() == digits && std::all_of(field.begin(), field.end(), [](char c) { return c == '0'; });
}

// Returns false for text that is not hexadecimal, which makes the callers skip the line.
bool hexField(const QByteArray& field, unsigned& value)
{
    bool ok = false;
    value = field.toUInt(&ok, 16);
    return ok;
}
}  // namespace

// A default route is one whose destination and mask (IPv4) or prefix length (IPv6) are all zero.
// It counts when it is up and not a reject route: flags 0003 pass, 0201 do not. Taking the tables
// as text keeps the parsing independent of the running system.
bool HasDefaultRoute(const QByteArray& ipv4Routes, const QByteArray& ipv6Routes)
{
    // Iface Destination Gateway Flags RefCnt Use Metric Mask ...; the first line names the columns.
    const QList<QByteArray> v4 = ipv4Routes.split('\n');
    for (qsizetype i = 1; i < v4.size(); ++i) {
        const QList<QByteArray> f = v4[i].simplified().split(' ');
        unsigned flags = 0;
        // The size test must stay first, since the later ones read up to f[7]. It also drops the
        // empty piece after the last line break.
        if (f.size() < 8 || f[0] == "lo" || !allZeroHex(f[1], 8) || !allZeroHex(f[7], 8) || !hexField(f[3], flags))
            continue;
        if ((flags & kRouteUp) && !(flags & kRouteReject))
            return true;
    }
    // Destination PrefixLength Source SourcePrefixLength NextHop Metric RefCnt Use Flags Iface; no heading.
    for (const QByteArray& line : ipv6Routes.split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        unsigned flags = 0;
        // Ten fields are needed here because the interface name is the last one read, f[9].
        if (f.size() < 10 || f[9] == "lo" || !allZeroHex(f[0], 32) || !allZeroHex(f[1], 2) || !hexField(f[8], flags))
            continue;
        if ((flags & kRouteUp) && !(flags & kRouteReject))
            return true;
    }
    return false;
}

// Sends nothing over the network: true means that a usable default route exists, not that a server
// answers. A table that cannot be opened reads as empty, so it simply adds no route.
bool CheckOnlineStatus()
{
    auto read = [](const char* name) {
        QFile f(QString::fromLatin1(name));
        // The kernel's tables are small; a cap keeps a strange file from taking memory.
        return f.open(QIODevice::ReadOnly) ? f.read(1 << 20) : QByteArray();
    };
    return HasDefaultRoute(read("/proc/net/route"), read("/proc/net/ipv6_route"));
}

// All outputs are cleared first. HostName stays filled when only the address lookup fails, and
// WSAErr then holds the reason.
bool GetIPAndHostName(String& HostName, String& IPaddr, String& WSAErr)
{
    HostName.clear();
    IPaddr.clear();
    WSAErr.clear();
    char name[256] = {};
    // One byte less than the zeroed buffer is offered, so the name ends with a zero even if it was
    // cut.
    if (gethostname(name, sizeof name - 1) != 0) {
        WSAErr = QString::fromLocal8Bit(strerror(errno));
        return false;
    }
    HostName = QString::fromLocal8Bit(name);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Naming one socket type keeps the resolver from listing the same address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = getaddrinfo(name, nullptr, &hints, &found);
    // Frees the address list on each return below; a null pointer is not passed to the deleter.
    const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owner(found, &freeaddrinfo);
    if (rc != 0 || !found) {
        WSAErr = QString::fromLocal8Bit(gai_strerror(rc));
        return false;
    }
    char text[NI_MAXHOST] = {};
    // NI_NUMERICHOST writes the address in digits instead of looking up a name for it. Only the
    // first address found is used.
    if (getnameinfo(found->ai_addr, found->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) != 0) {
        WSAErr = QStringLiteral("The address could not be written.");
        return false;
    }
    IPaddr = QString::fromLatin1(text);
    return true;
}

int BrowserMajorVersion()
{
    const QByteArray version(qWebEngineChromiumVersion());
    bool ok = false;
    const int major = version.left(version.indexOf('.')).toInt(&ok);
    return ok ? major : -1;
}

String SearchPageUrl() { return QStringLiteral("https://www.google.com/"); }

// "toolbar=yes,menubar=0,resizable" turns the tool bar on, the menu bar off and resizing on, as a
// bare name counts as yes. Features not mentioned keep the defaults of TWindowFeatures, unknown
// names are ignored, and the last of repeated names wins.
TWindowFeatures ParseWindowFeatures(const String& Features)
{
    TWindowFeatures f;
    const std::pair<const char*, bool TWindowFeatures::*> names[] = {
        {"toolbar", &TWindowFeatures::ToolBar},      {"menubar", &TWindowFeatures::MenuBar},
        {"status", &TWindowFeatures::StatusBar},     {"location", &TWindowFeatures::AddressBar},
        {"channelmode", &TWindowFeatures::TheaterMode}, {"resizable", &TWindowFeatures::Resizable}};
    // Features are separated by commas (blanks around names and values do not count).
    for (const String& item : Features.split(QLatin1Char(','))) {
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        const String name = (eq < 0 ? item : item.left(eq)).trimmed().toLower();
        const String value = eq < 0 ? String() : item.mid(eq + 1).trimmed().toLower();
        // Any value other than these three, an empty one included, switches the feature off.
        const bool on = eq < 0 || value == QLatin1String("yes") || value == QLatin1String("1")
                        || value == QLatin1String("true");
        for (const auto& [key, member] : names)
            if (name == QLatin1String(key))
                f.*member = on;
    }
    return f;
}

namespace {
// certutil on the user's certificate database; true when it ends well.
bool runCertutil(const QStringList& args, const QByteArray& input = {})
{
    QProcess certutil;
    certutil.start(QStringLiteral("certutil"), args);
    // Fails here when certutil is not installed. The waits block the calling thread, for up to 10
    // seconds here and 30 below.
    if (!certutil.waitForStarted(10000))
        return false;
    certutil.write(input);
    // Signals the end of input; without it certutil could go on waiting for more data until the
    // timeout.
    certutil.closeWriteChannel();
    return certutil.waitForFinished(30000) && certutil.exitStatus() == QProcess::NormalExit && certutil.exitCode() == 0;
}
}  // namespace

namespace {
// The certificates ImportCertificateFile trusted in this run, as roots or as servers.
QList<QSslCertificate>& importedTrust()
{
    static QList<QSslCertificate> list;
    return list;
}
}  // namespace

bool TrustedByImportedCertificates(const QList<QSslCertificate>& chain, const String& host)
{
    if (chain.isEmpty() || importedTrust().isEmpty())
        return false;
    // The chain must lead to one of them: the server's own certificate, or its issuers up to
    // one the import trusted.
    bool anchored = false;
    // A direct match covers an imported server certificate; the issuer name covers an imported
    // root that the chain refers to but does not contain. Signatures are left to the verify call
    // below.
    for (const QSslCertificate& c : chain)
        anchored = anchored || importedTrust().contains(c)
                   || std::any_of(importedTrust().cbegin(), importedTrust().cend(), [&c](const QSslCertificate& t) {
                          return t.subjectDisplayName() == c.issuerDisplayName();
                      });
    // Verify uses the default SSL configuration, which ImportCertificateFile extends with the
    // imported certificates, and also checks the host name. One reported error is enough for
    // false.
    return anchored && QSslCertificate::verify(chain, host).isEmpty();
}

// Parses the file, makes sure the database exists, stores each certificate with the trust the
// store type asks for, then applies that trust to this run. A failure part-way returns false but
// leaves the certificates already stored in place, and the in-memory trust is then not touched.
bool ImportCertificateFile(const String& FileName, const String& StoreType)
{
    QFile f(FileName);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = f.readAll();
    // PEM is tried first and DER only when it yields nothing, since the file's extension is not
    // consulted.
    QList<QSslCertificate> certs = QSslCertificate::fromData(bytes, QSsl::Pem);
    if (certs.isEmpty())
        certs = QSslCertificate::fromData(bytes, QSsl::Der);
    certs.removeIf([](const QSslCertificate& c) { return c.isNull(); });
    const String folder = QDir::homePath() + QStringLiteral("/.pki/nssdb");
    if (!QDir().mkpath(folder))
        return false;
    const String db = QStringLiteral("sql:") + folder;
    // The database is created only when its file is missing, so existing certificates are kept.
    // The empty password lets later certutil calls run without a prompt.
    if (!QFileInfo::exists(folder + QStringLiteral("/cert9.db"))
        && !runCertutil({QStringLiteral("-N"), QStringLiteral("-d"), db, QStringLiteral("--empty-password")}))
        return false;
    // certutil's trust flags: "C" marks a trusted issuer of server certificates, "P" a trusted
    // peer, and ",," stores the certificate without any trust. Store names match in any letter
    // case.
    const String trust = StoreType.compare(QLatin1String("ROOT"), Qt::CaseInsensitive) == 0 ? QStringLiteral("C,,")
                         : StoreType.compare(QLatin1String("TrustedPeople"), Qt::CaseInsensitive) == 0
                             ? QStringLiteral("P,,")
                             : QStringLiteral(",,");
    if (certs.isEmpty()) {
        // Not an X.509 certificate Qt reads: a PKCS 7 package (DER, or text between "-----BEGIN"
        // lines), whose first certificate certutil takes, named after the file. Anything else it
        // refuses.
        const bool text = bytes.contains("-----BEGIN");
        QStringList args = {QStringLiteral("-A"), QStringLiteral("-d"), db, QStringLiteral("-n"),
                            QFileInfo(FileName).completeBaseName(), QStringLiteral("-t"), trust};
        if (text)
            args << QStringLiteral("-a");
        // Removes an earlier entry of the same name, so a repeated import replaces it. The result
        // is ignored because there is often nothing to delete.
        runCertutil({QStringLiteral("-D"), QStringLiteral("-d"), db, QStringLiteral("-n"), QFileInfo(FileName).completeBaseName()});
        return runCertutil(args, bytes);
    }
    for (const QSslCertificate& cert : certs) {
        // The name: the subject's common name, else the certificate's digest.
        String name = cert.subjectInfo(QSslCertificate::CommonName).value(0).trimmed();
        if (name.isEmpty())
            name = QString::fromLatin1(cert.digest(QCryptographicHash::Sha256).toHex());
        runCertutil({QStringLiteral("-D"), QStringLiteral("-d"), db, QStringLiteral("-n"), name});
        if (!runCertutil({QStringLiteral("-A"), QStringLiteral("-d"), db, QStringLiteral("-n"), name, QStringLiteral("-t"),
                          trust, QStringLiteral("-a")},
                         cert.toPem()))
            return false;
    }
    // Certificates stored without trust must not influence connections, so they stay out of the
    // configuration and the list.
    if (trust != QLatin1String(",,")) {
        // For the engine's verdicts of this run, and for the program's own connections.
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.addCaCertificates(certs);
        // The configuration above is a copy; it takes effect only once it is set back as the
        // default.
        QSslConfiguration::setDefaultConfiguration(config);
        for (const QSslCertificate& cert : certs)
            if (!importedTrust().contains(cert))
                importedTrust().append(cert);
    }
    return true;
}
