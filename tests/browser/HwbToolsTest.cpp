// URL text helpers and the neutral system-library loaders of the browser view.
#include "Components/browser/HwbLibs.h"
#include "Components/browser/HwbTools.h"
#include "platform/rtl/SysUtils.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QTemporaryDir>
#include <QHostInfo>
#include <QPageLayout>
#include <QRegularExpression>
#include <QWebEngineProfile>
#include <QWidget>
#include <random>
#include <gtest/gtest.h>
#include "support/Scoped.h"
#include <vector>

// Checks the browser view's helpers, mostly with tables that pair an input with its expected
// result, so a new rule usually means a new row. Most of the helpers work on the values passed in:
// URLs, captions, print options, download options, or route tables given as text. The host name,
// engine version and default browser tests ask the running system instead; the last of these first
// points the desktop's search paths at a temporary tree. The tests share no state and can run in
// any order.
TEST(HwbTools, EncodeUrl)
{
    struct Case {
        String in;
        bool query;
        String out;
    };
    // The query flag changes how a space is written: "+" in a query, "%20" elsewhere. Letters,
    // digits, "-", "." and "_" stay as they are, while "~" is escaped.
    const std::vector<Case> cases = {
        {QStringLiteral("a ~"), false, QStringLiteral("a%20%7E")},
        {QStringLiteral("a ~"), true, QStringLiteral("a+%7E")},
        {QStringLiteral("Az09-._"), false, QStringLiteral("Az09-._")},
        {QStringLiteral("a&b=c?d/e"), true, QStringLiteral("a%26b%3Dc%3Fd%2Fe")},
        {QStringLiteral("\n"), true, QStringLiteral("%0A")},
        // Above U+00FF every character is written as its UTF-8 bytes, never "%20AC".
        {QString::fromUtf8("\u20AC"), true, QStringLiteral("%E2%82%AC")},
        {QString::fromUtf8("\u00E9"), true, QStringLiteral("%C3%A9")},
        {QString::fromUtf8("\U0001F600"), true, QStringLiteral("%F0%9F%98%80")},
        {QString(), true, QString()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EncodeUrl(c.in, c.query), c.out) << c.in.toStdString();
        // One decoder reverses both forms, since it reads "+" as well as "%20" as a space.
        EXPECT_EQ(DecodeUrl(c.out), c.in) << "round trip of " << c.out.toStdString();
    }
}

TEST(HwbTools, DecodeUrl)
{
    struct Case {
        String in;
        String out;
    };
    // Escapes are first gathered as bytes: E2 82 AC is valid UTF-8 and gives the euro sign, while
    // a lone E9 or 80 is not and is read as Windows-1252. Characters that were never escaped pass
    // through.
    const std::vector<Case> cases = {
        {QStringLiteral("a+b%20c"), QStringLiteral("a b c")},
        {QStringLiteral("%e2%82%ac"), QString::fromUtf8("\u20AC")},
        {QStringLiteral("%41%42"), QStringLiteral("AB")},
        // A lone byte that is no UTF-8 reads as Windows-1252 text.
        {QStringLiteral("caf%E9"), QString::fromUtf8("caf\u00E9")},
        {QStringLiteral("%80"), QString::fromUtf8("\u20AC")},
        {QString::fromUtf8("\u00FC+x"), QString::fromUtf8("\u00FC x")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecodeUrl(c.in), c.out) << c.in.toStdString();
    // An escape needs two hex digits. These have one, none, a bad first, a bad second, and in
    // "x%%41" a second percent sign where the first digit belongs.
    for (const char* bad : {"abc%4", "abc%", "%G1", "%1G", "x%%41"}) {
        try {
            DecodeUrl(QString::fromLatin1(bad));
            ADD_FAILURE() << "no exception for " << bad;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Invalid HEX digit in URL")) << bad;
        }
    }
}

TEST(HwbTools, IsValidProtocol)
{
    // A prefix counts in any letter case and also after other text, as in "see mailto:x@y". It
    // must be complete, so "http:/h" with one slash fails.
    const std::vector<std::pair<const char*, bool>> cases = {
        {"http://h/", true},        {"HTTPS://H/", true},        {"see mailto:x@y", true},
        {"ftp://a", true},          {"file:///tmp/a", true},     {"prospero://x", true},
        {"xqv:ACTION=Play", false}, {"javascript:alert(1)", false}, {"c:/tmp/a.html", false},
        {"news:comp", true},        {"http:/h", false},          {"", false},
    };
    for (const auto& [url, valid] : cases)
        EXPECT_EQ(IsValidProtocol(QString::fromLatin1(url)), valid) << url;
    // Adding or removing a protocol has to change this count too.
    EXPECT_EQ(ValidProtocolPrefixes().size(), 11);
}

TEST(HwbTools, ByteArraysSearchAddressesAndSsl)
{
    // An empty string gives an invalid variant, not an empty byte array.
    EXPECT_FALSE(StringToByteArray(QString()).isValid());
    // Each character keeps its low byte: U+0141 becomes 0x41, the letter A.
    EXPECT_EQ(StringToByteArray(QString::fromUtf8("ab\u0141")).toByteArray(), QByteArray("ab\x41", 3));
    // The search text is encoded as a query, so its "&" becomes %26 and cannot start a new
    // parameter. Checking the ending leaves the host part open.
    EXPECT_TRUE(SearchEngineUrl(TSearchEngine::Google, QStringLiteral("a b&c"))
                    .endsWith(QStringLiteral("/search?ie=ISO-8859-1&q=a+b%26c")));
    EXPECT_TRUE(SearchEngineUrl(TSearchEngine::MSN, QStringLiteral("x"))
                    .endsWith(QStringLiteral("/results.aspx?q=x&FORM=CBPW&first=1&noredir=1")));
    EXPECT_TRUE(SearchEngineUrl(TSearchEngine::Yahoo, QStringLiteral("x")).endsWith(QStringLiteral("/bin/search?p=x")));
    String name, text;
    // The scheme is compared without regard to case.
    GetSSLStatus(QStringLiteral("HTTPS://h/"), name, text);
    EXPECT_EQ(name, QStringLiteral("SSL"));
    EXPECT_EQ(text, QStringLiteral("It is a secure web page."));
    GetSSLStatus(QStringLiteral("http://h/"), name, text);
    EXPECT_EQ(name, QStringLiteral("None"));
    EXPECT_EQ(text, QStringLiteral("The page is not secured."));
}

TEST(HwbLibs, NeutralLoadersAndWindowHelpers)
{
    EXPECT_EQ(LoadHtmlHelpLibrary(), nullptr);
    EXPECT_EQ(HtmlHelpCall(nullptr, QStringLiteral("x.chm"), 0, 0), 0u);
    EXPECT_FALSE(LoadUrlMonLibrary());
    void* proc = nullptr;
    EXPECT_FALSE(GetUrlMonProc("CoInternetSetFeatureEnabled", proc));
    // After a failed lookup the pointer is 1, not null, so callers must go by the returned bool
    // and not test the pointer.
    EXPECT_EQ(proc, reinterpret_cast<void*>(quintptr(1)));
    EXPECT_EQ(SetInternetFeature(21, 2, true), E_NOTIMPL);
    EXPECT_EQ(IsInternetFeatureEnabled(21, 2), E_NOTIMPL);
    EXPECT_EQ(GetShellDocResourceLibrary(), nullptr);

    QWidget top;
    auto* mid = new QWidget(&top);
    auto* leaf = new QWidget(mid);
    // The class name is attached to the widget as a string. The middle widget gets none, so the
    // search from the leaf has to climb past it.
    SetWindowClassStr(&top, HwbWindowClass::Embedding);
    SetWindowClassStr(leaf, HwbWindowClass::Server);
    EXPECT_EQ(FindParentWindowByClass(leaf, QStringLiteral("Shell Embedding")), &top);
    EXPECT_EQ(FindParentWindowByClass(leaf, QStringLiteral("shell embedding")), nullptr) << "exact case";
    // The top widget does not find itself, although its own class matches.
    EXPECT_EQ(FindParentWindowByClass(&top, QStringLiteral("Shell Embedding")), nullptr) << "top-level window";
    EXPECT_EQ(GetWindowClassStr(leaf), QStringLiteral("Internet Explorer_Server"));
    // Without an attached name the widget answers with its Qt class name.
    EXPECT_EQ(GetWindowClassStr(mid), QStringLiteral("QWidget"));
    EXPECT_EQ(GetWindowClassStr(nullptr), QString());
    top.setWindowTitle(QStringLiteral("T"));
    EXPECT_EQ(GetWindowTextStr(&top), QStringLiteral("T"));

    // Positions count from 1 and 0 means absent, unlike IndexOfText below, which counts from 0 and
    // answers -1.
    EXPECT_EQ(PosOfChar(QLatin1Char('b'), QStringLiteral("abcb")), 2);
    EXPECT_EQ(PosOfChar(QLatin1Char('z'), QStringLiteral("abc")), 0);
    const QStringList list = {"a", "B", "c"};
    EXPECT_EQ(IndexOfText(QStringLiteral("c"), list, 2), 2);
    // The last argument is the highest index searched: "c" stands at 2, so a limit of 1 misses it.
    EXPECT_EQ(IndexOfText(QStringLiteral("c"), list, 1), -1);
    EXPECT_EQ(IndexOfText(QStringLiteral("b"), list, 2), -1) << "exact comparison";
}

TEST(HwbTools, HTMLCodeIsAddress)
{
    struct Case {
        QStringList lines;
        bool address;
    };
    // An address is a single line that begins with a known prefix in any letter case. A leading
    // space, a second line, or text shorter than the prefix, such as "abou", makes it ordinary
    // HTML.
    const std::vector<Case> cases = {
        {{"ftp://host/file"}, true},
        {{"FILE:///tmp/x.html"}, true},
        {{"http://h/x"}, true},
        {{"HTTPS://h/x"}, true},
        {{"www.example.org"}, true},
        {{"About:blank"}, true},
        {{"abou"}, false},
        {{"<html>http</html>"}, false},
        {{"http://h/x", "second line"}, false},
        {{}, false},
        {{" http://h/x"}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HTMLCodeIsAddress(c.lines), c.address) << c.lines.join('|').toStdString();
}

// ReplaceCaption removes the first "Microsoft " and puts the new caption in place of the first
// "Internet Explorer", keeping the rest; a caption that tells of an error, in any case, is closed.
TEST(HwbTools, DialogCaptionRules)
{
    struct Case {
        const char* caption;
        const char* newCaption;
        const char* replaced;
        bool error;
    };
    // In the Word row the first "Microsoft " goes, leaving "Word - Microsoft Internet Explorer",
    // and then the product name becomes Q. The replacement respects case, so "internet explorer"
    // stays. An empty new caption still replaces, which can leave nothing. The error check looks
    // for the letters anywhere, so "terror" counts as well.
    const Case cases[] = {
        {"Microsoft Internet Explorer", "Quillory", "Quillory", false},
        {"Internet Explorer Script Error", "Quillory", "Quillory Script Error", true},
        {"Microsoft Word - Microsoft Internet Explorer", "Q", "Word - Microsoft Q", false},
        {"Internet Explorer and Internet Explorer", "Q", "Q and Internet Explorer", false},
        {"Explorer User Prompt", "Q", "Explorer User Prompt", false},
        {"Message from webpage", "", "Message from webpage", false},
        {"Microsoft Internet Explorer", "", "", false},
        {"internet explorer", "Q", "internet explorer", false},
        {"terror", "Q", "terror", true},
        {"Error", "Q", "Error", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        const String replaced = ReplacedDialogCaption(QString::fromLatin1(c.caption), QString::fromLatin1(c.newCaption));
        EXPECT_EQ(replaced, QString::fromLatin1(c.replaced));
        // The check runs on the replaced caption; "Script Error" survives the replacement and is
        // still recognised.
        EXPECT_EQ(IsErrorDialogCaption(replaced), c.error);
    }
}

TEST(HwbTools, ZoomStepsAndRanges)
{
    struct Case {
        int value;
        Cardinal range;
        int clamped;
    };
    // A range packs its low bound into the low 16 bits and its high bound into the upper 16. The
    // last row has low 3 and high 1, so no value fits and 5 becomes 3.
    const std::vector<Case> cases = {
        {99, kZoomRange, 4}, {-3, kZoomRange, 0}, {2, kZoomRange, 2},
        {10, kZoomPercentRange, 25}, {700, kZoomPercentRange, 500}, {150, kZoomPercentRange, 150},
        {5, 3 | (1u << 16), 3},  // a range whose high word is below its low word keeps the low bound
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClampToRange(c.value, c.range), c.clamped) << c.value;
    // Each step must map to a factor that maps back to the same step, or reading the zoom after
    // setting it would report another step.
    for (int step = 0; step <= 4; ++step)
        EXPECT_EQ(ZoomStepFromFactor(ZoomStepFactor(step)), step);
    EXPECT_DOUBLE_EQ(ZoomStepFactor(2), 1.0) << "the middle step is the normal size";
    EXPECT_LT(ZoomStepFactor(0), ZoomStepFactor(1));
    EXPECT_LT(ZoomStepFactor(3), ZoomStepFactor(4));
    // Factors beyond the outermost steps end at the nearest one, so the result stays within 0 to
    // 4.
    EXPECT_EQ(ZoomStepFromFactor(3.0), 4);
    EXPECT_EQ(ZoomStepFromFactor(0.1), 0);
}

TEST(HwbTools, PageLayoutFromPrintOptions)
{
    struct Case {
        bool enabled;
        TPrintOrientationOption orientation;
        TMeasure measure;
        TMargins margins;
        QPageLayout::Orientation wantOrientation;
        QPageLayout::Unit wantUnit;
        QMarginsF wantMargins;  // left, top, right, bottom
    };
    using O = TPrintOrientationOption;
    // The option margins are ordered left, right, top, bottom, while Qt takes left, top, right,
    // bottom; hence {5, 6, 7, 8} turns into {5, 7, 6, 8}. Disabled options ignore all their other
    // values and give upright pages with 10 mm margins. A negative margin becomes 0.
    const std::vector<Case> cases = {
        {false, O::poLandScape, TMeasure::mUS, {1, 1, 1, 1}, QPageLayout::Portrait, QPageLayout::Millimeter, {10, 10, 10, 10}},
        {true, O::poLandScape, TMeasure::mMetric, {5, 6, 7, 8}, QPageLayout::Landscape, QPageLayout::Millimeter, {5, 7, 6, 8}},
        {true, O::poPortrait, TMeasure::mUS, {0.5, 0.75, 1, 1.25}, QPageLayout::Portrait, QPageLayout::Inch, {0.5, 1, 0.75, 1.25}},
        {true, O::poPortrait, TMeasure::mMetric, {-4, 0, 0, 0}, QPageLayout::Portrait, QPageLayout::Millimeter, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        TPrintOptions o;
        o.Enabled = c.enabled;
        o.Orientation = c.orientation;
        o.Measure = c.measure;
        o.Margins = c.margins;
        const QPageLayout l = PageLayoutFromPrintOptions(o);
        EXPECT_EQ(l.orientation(), c.wantOrientation);
        EXPECT_EQ(l.units(), c.wantUnit);
        EXPECT_EQ(l.margins(), c.wantMargins) << c.margins.Left;
        // The paper is A4 in every row, landscape and disabled options included.
        EXPECT_EQ(l.pageSize().id(), QPageSize::A4);
    }
    TPrintOptions huge;
    huge.Enabled = true;
    huge.Margins = {1000, 0, 0, 0};
    // An upright A4 sheet is 210 mm wide, so a margin of 1000 must come back cut.
    EXPECT_LT(PageLayoutFromPrintOptions(huge).margins().left(), 211.0) << "a margin wider than the page is cut";
}

TEST(HwbTools, EngineDownloadSettings)
{
    using D = TDownloadControlOption;
    struct Case {
        TDownloadControlOptions options;
        TEngineDownloadSettings settings;  // images, scripts, playback needs a gesture
    };
    // Images load when their option is set, and scripts run unless they are forbidden. Playback
    // needs a gesture when neither videos nor sounds are allowed; either one lifts that.
    // WorkOffline changes none of the three settings.
    const std::vector<Case> cases = {
        {{D::DownloadImages, D::DownloadVideos, D::DownloadBGSounds}, {true, true, false}},
        {{}, {false, true, true}},
        {{D::DownloadImages, D::DontExecuteScripts}, {true, false, true}},
        {{D::DownloadBGSounds}, {false, true, false}},
        {{D::DownloadVideos, D::WorkOffline}, {false, true, false}},
    };
    for (const Case& c : cases) {
        const TEngineDownloadSettings s = EngineDownloadSettings(c.options);
        EXPECT_EQ(s.AutoLoadImages, c.settings.AutoLoadImages) << c.options.Bits();
        EXPECT_EQ(s.JavascriptEnabled, c.settings.JavascriptEnabled) << c.options.Bits();
        EXPECT_EQ(s.PlaybackRequiresUserGesture, c.settings.PlaybackRequiresUserGesture) << c.options.Bits();
    }
}

TEST(HwbTools, FileDialogFiltersAndSavedPictures)
{
    // The input alternates names and patterns. "A||B|*.b" splits into A with an empty pattern,
    // which is dropped, and B with *.b. A name left over at the end is dropped too, and semicolons
    // between patterns become spaces.
    const std::vector<std::pair<const char*, const char*>> filters = {
        {"Text file|*.txt|Word file|*.doc", "Text file (*.txt);;Word file (*.doc)"},
        {"Pages|*.htm;*.html", "Pages (*.htm *.html)"},
        {"Lonely name", ""},
        {"A|*.a|B", "A (*.a)"},
        {"A||B|*.b", "B (*.b)"},
        {"", ""},
    };
    for (const auto& [in, out] : filters)
        EXPECT_EQ(QtFileFilter(QString::fromLatin1(in)), QString::fromLatin1(out)) << in;
    EXPECT_TRUE(OpenDialogFilter().endsWith(QLatin1String(";;Any File (*)")));
    // Five separators mean six filters; a new file type has to raise this number.
    EXPECT_EQ(OpenDialogFilter().count(QLatin1String(";;")), 5);

    // The extension is taken from the URL's path in any letter case, so the query in "c.jpg?x=1"
    // does no harm. "jpeg" is not among the accepted endings, and "/png" has no dot.
    const std::vector<std::pair<const char*, bool>> pictures = {
        {"http://h/a.png", true},  {"file:///x/B.GIF", true}, {"http://h/c.jpg?x=1", true}, {"http://h/d.Bmp", true},
        {"http://h/e.jpeg", false}, {"http://h/f.svg", false}, {"http://h/png", false},      {"data:image/png;base64,AA", false},
    };
    for (const auto& [url, saved] : pictures)
        EXPECT_EQ(IsSavedPictureUrl(QUrl(QString::fromLatin1(url))), saved) << url;
}

namespace {
// The layout is that of Linux's IPv4 route table, whose first line holds column names and is
// skipped by the parser.
const char* kRouteHeading = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
QByteArray v4(const char* rows) { return QByteArray(kRouteHeading) + rows; }
}  // namespace

TEST(HwbTools, OnlineMeansADefaultRouteThatIsUp)
{
    struct Case {
        const char* name;
        QByteArray ipv4, ipv6;
        bool online;
    };
    // IPv6 rows have no heading line and end with the flags and the interface. This default is on
    // loopback and carries the reject bit 0x200.
    const QByteArray v6LoopbackReject =
        "00000000000000000000000000000000 00 00000000000000000000000000000000 00 00000000000000000000000000000000 "
        "ffffffff 00000001 00000000 00200200       lo\n";
    // A default route has an all-zero destination, and its hex flags need the up bit 1 without the
    // reject bit 0x200. So 0003 (up and gateway) counts, while 0002 is down and 0201 rejects. The
    // row without a heading fails because its first line is skipped as one. In the IPv6 prefix row
    // the destination is not zero.
    const std::vector<Case> cases = {
        {"default via eth0", v4("eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"), {}, true},
        {"only a local net", v4("eth0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n"), {}, false},
        {"default that is down", v4("eth0\t00000000\t0101A8C0\t0002\t0\t0\t100\t00000000\t0\t0\t0\n"), {}, false},
        {"default on loopback", v4("lo\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n"), {}, false},
        {"rejecting default", v4("eth0\t00000000\t00000000\t0201\t0\t0\t0\t00000000\t0\t0\t0\n"), {}, false},
        {"heading only (no heading skipped as a route)", "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\n", {}, false},
        {"ipv6 default via wlan0", v4(""),
         "00000000000000000000000000000000 00 00000000000000000000000000000000 00 fe800000000000000000000000000001 "
         "00000400 00000001 00000000 00000003     wlan0\n",
         true},
        {"ipv6 loopback reject only", v4(""), v6LoopbackReject, false},
        {"ipv6 prefix route", v4(""),
         "20010db8000000000000000000000000 40 00000000000000000000000000000000 00 00000000000000000000000000000000 "
         "00000100 00000001 00000000 00000001     eth0\n",
         false},
        {"flags not hex", v4("eth0\t00000000\t0101A8C0\tzz\t0\t0\t100\t00000000\t0\t0\t0\n"), {}, false},
        {"empty", {}, {}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HasDefaultRoute(c.ipv4, c.ipv6), c.online) << c.name;
}

TEST(HwbTools, RouteTablesThatAreDamagedAreOnlySkipped)
{
    // Mutated tables (bytes changed, cut short, lines repeated) never read outside their text; an
    // untouched default route line after the damage still counts.
    const QByteArray good = v4("eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n");
    // The fixed seed gives the same damage on every run, so a failing round can be repeated.
    std::mt19937 random(62);
    for (int round = 0; round < 3000; ++round) {
        QByteArray damaged = good;
        const int edits = 1 + int(random() % 8);
        // Truncating at 0 empties the table; without the emptiness check the next edit would take
        // a remainder by zero.
        for (int e = 0; e < edits && !damaged.isEmpty(); ++e) {
            const int at = int(random() % unsigned(damaged.size()));
            switch (random() % 4) {
            case 0: damaged[at] = char(random() % 256); break;
            case 1: damaged.truncate(at); break;
            // Copies up to 39 bytes to the same place, which can double a piece of a line or a
            // line break.
            case 2: damaged.insert(at, damaged.mid(at, int(random() % 40))); break;
            default: damaged.remove(at, 1); break;
            }
        }
        // The answer is ignored, since damage may or may not leave a valid route; the call just
        // has to return. The same bytes also go through the IPv6 parser.
        HasDefaultRoute(damaged, damaged);
        // The line break closes a damaged last line, so the good row, taken without its heading,
        // stands alone. If the damage left nothing, the resulting blank line serves as the skipped
        // heading.
        EXPECT_TRUE(HasDefaultRoute(damaged + "\n" + good.mid(good.indexOf('\n') + 1), QByteArray())) << round;
    }
}

TEST(HwbTools, HostNameAndAddressAreTheMachinesOwn)
{
    String host, ip, error;
    ASSERT_TRUE(GetIPAndHostName(host, ip, error)) << error.toStdString();
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(host, QHostInfo::localHostName());
    const QList<QHostAddress> addresses = QHostInfo::fromName(host).addresses();
    // A host can have several addresses, so the one returned just has to be among them.
    EXPECT_TRUE(addresses.contains(QHostAddress(ip))) << ip.toStdString();
}

TEST(HwbTools, BrowserVersionIsTheEnginesChromiumMajor)
{
    // The engine names its Chromium in every request it makes: ".../Chrome/<major>.x.y.z ...".
    const String agent = QWebEngineProfile::defaultProfile()->httpUserAgent();
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Chrome/(\\d+)\\.")).match(agent);
    // Stops here if the agent has no such part, as the captured text would then be empty and
    // convert to 0.
    ASSERT_TRUE(m.hasMatch()) << agent.toStdString();
    EXPECT_EQ(BrowserMajorVersion(), m.captured(1).toInt());
    EXPECT_GT(BrowserMajorVersion(), 0);
}

// The default browser is the desktop's default handler of http addresses: its desktop entry's
// command line, read from a fixture XDG tree; without one, the text that says so.
TEST(HwbTools, DefaultBrowserIsTheDesktopsHttpHandler)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    testsupport::ScopedEnv env;
    // All four search paths lead into the temporary tree, which keeps the machine's own browsers
    // and settings out of the result.
    env.Set("XDG_CONFIG_HOME", dir.filePath("config"));
    env.Set("XDG_DATA_HOME", dir.filePath("data"));
    env.Set("XDG_CONFIG_DIRS", dir.filePath("sys-config"));
    env.Set("XDG_DATA_DIRS", dir.filePath("sys-data"));
    // A desktop name would make the lookup consult desktop-specific association lists as well.
    env.Unset("XDG_CURRENT_DESKTOP");
    auto write = [&](const QString& name, const QByteArray& text) {
        const QString path = dir.filePath(name);
        // Opening a file for writing does not create its folders, so they are made first. Writing
        // the same name again replaces the old text.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    EXPECT_EQ(GetDefaultBrowserFromRegistry(), QStringLiteral("No default browser found."));
    write("data/applications/web.desktop", "[Desktop Entry]\nType=Application\nName=Web\nExec=/opt/web/bin/web --new %u\n");
    write("data/applications/mail.desktop", "[Desktop Entry]\nType=Application\nName=Mail\nExec=mailer %u\n");
    write("config/mimeapps.list", "[Default Applications]\nx-scheme-handler/mailto=mail.desktop\n");
    EXPECT_EQ(GetDefaultBrowserFromRegistry(), QStringLiteral("No default browser found.")) << "only a mail program";
    // The first handler has no desktop entry, so the search moves on to web.desktop. Its command
    // line comes back with the %u placeholder still in it.
    write("config/mimeapps.list", "[Default Applications]\nx-scheme-handler/mailto=mail.desktop\n"
                                  "x-scheme-handler/http=gone.desktop;web.desktop;\n");
    EXPECT_EQ(GetDefaultBrowserFromRegistry(), QStringLiteral("/opt/web/bin/web --new %u"));
}

TEST(HwbTools, WindowFeaturesOfAWindowOpen)
{
    struct Case {
        const char* text;
        TWindowFeatures expected;
    };
    // The flags stand in the order toolbar, menubar, status, location, channelmode, resizable. A
    // bare name switches its feature on, as do yes, 1 and true; other values such as "maybe"
    // switch it off. Case and surrounding spaces are ignored, and so are unrelated names like
    // width. When a name is repeated the later entry wins, so "resizable=no,resizable" ends
    // switched on.
    const Case cases[] = {
        {"", {}},
        {"width=300,height=200", {}},
        {"toolbar,menubar,status,location,channelmode,resizable", {true, true, true, true, true, true}},
        {"toolbar=yes, menubar=1 ,status=true,location=no,channelmode=0,resizable=maybe", {true, true, true, false, false, false}},
        {"TOOLBAR=Yes,Location", {true, false, false, true, false, false}},
        {"resizable=no,resizable", {false, false, false, false, false, true}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseWindowFeatures(QString::fromLatin1(c.text)), c.expected) << c.text;
}
