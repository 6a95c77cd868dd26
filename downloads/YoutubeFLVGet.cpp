/*
 * Resolves a video id by fetching one page, scraping a token or a stream map from it and reporting
 * a URL or a reason. Get starts the fetch, either on the shared FDownloader or on a page thread,
 * and both routes meet in ParseResponse. That leaves its result in FResolvedURL, FBadText and
 * FLines, from which finishParse chooses a URL report, one fall-back request or a failure report.
 * Reports go through deliver, which queues them; FReported limits a resolution to one, and
 * FGeneration discards those of an earlier Get.
 */
#include "downloads/YoutubeFLVGet.h"
#include "framework/core/DownloaderDef.h"
#include "framework/core/HttpTransferThread.h"
#include "framework/core/SingleDownloader.h"
#include "framework/core/uCommonFunc.h"
#include "platform/rtl/Convert.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/PerlRegEx.h"
#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <exception>

const char* const TYoutubeFLVGet::PageFetchAgent = "Mozilla/4.0";

namespace {
const String kDefaultFLVURLFormat = QStringLiteral(
    "%s?sparams=%s&fexp=%s&algorithm=throttle-factor&itag=%s&ip=%s&burst=40&sver=3&signature=%s&"
    "expire=%s&key=pq4&ipbits=8&factor=%s&id=%s&cp=%s&upn=%s");

// The values an encoded stream map entry gives FLVURLFormat, in argument order.
const char* const kEncodedMapKeys[] = {"url", "algorithm", "burst", "cp",  "expire", "factor", "fexp",
                                       "gcr", "id",        "ip",    "ipbits", "itag", "key",   "ms",
                                       "mt",  "mv",        "sig",   "sparams", "sver", "upn"};
constexpr int kEncodedMapArgs = int(sizeof(kEncodedMapKeys) / sizeof(kEncodedMapKeys[0]));

String joinLines(const TStrings& lines)
{
    QStringList out;
    for (int i = 0; i < lines.Count(); ++i)
        out << lines.Strings(i);
    return out.join(QStringLiteral("\r\n"));
}

// URL decoding in the ANSI code page; a "%" without two hexadecimal digits is an error.
String urlDecode(const String& value)
{
    String decoded;
    // The message quotes at most 64 characters, since the value may be a whole stream map.
    if (!URLDecodeValue(value, decoded))
        throw EConvertError(QStringLiteral("Bad URL escape in \"%1\"").arg(value.left(64)));
    return decoded;
}

// The format comes from settings the network can change: only text arguments may be asked for, so
// nothing but "%%", "%s" and "%<index>:s" is let through to Format (which checks the index).
void checkURLFormat(const String& fmt)
{
    // For "%2:s" the scan starts at the percent sign, passes the digit and the colon and accepts
    // the "s". For "%2s" the missing colon pushes digits to the end of the text, which fails the
    // test below and throws. A percent sign at the very end throws as well.
    for (qsizetype i = 0; i < fmt.size(); ++i) {
        if (fmt[i] != u'%')
            continue;
        const qsizetype start = i++;
        if (i < fmt.size() && fmt[i] == u'%')
            continue;
        qsizetype digits = i;
        // isDigit() also accepts the digits of other scripts, so the bound of 128 keeps the index
        // to ASCII.
        while (digits < fmt.size() && fmt[digits].isDigit() && fmt[digits].unicode() < 128)
            ++digits;
        if (digits > i) {
            if (digits >= fmt.size() || fmt[digits] != u':')
                digits = fmt.size();  // a width, not an index
            else
                ++digits;
        }
        if (digits < fmt.size() && (fmt[digits] == u's' || fmt[digits] == u'S')) {
            i = digits;
            continue;
        }
        throw EConvertError(QStringLiteral("Bad specifier \"%1\" in FLVURLFormat").arg(fmt.mid(start, 8)));
    }
}

// The first-sub-expression match of a pattern over a text: true with the group when it matched.
bool matchFirstGroup(const String& pattern, const String& text, String& group)
{
    // The group is left untouched when nothing matches, so callers can keep a default in their own
    // variable.
    TPerlRegEx re;
    re.SetRegEx(pattern);
    re.SetSubject(text);
    if (!re.Match())
        return false;
    group = re.Groups(1);
    return true;
}
}  // namespace

TYoutubeFLVGet::TYoutubeFLVGet(TComponent* AOwner)
    : TComponent(AOwner),
      FYoutubeWatchURI(QStringLiteral("http://www.youtube.com/watch?v=")),
      FYoutubeGetInfoURI(QStringLiteral("http://www.youtube.com/get_video_info?&video_id=")),
      FYoutubeGetVideoURI(QStringLiteral("http://www.youtube.com/get_video?asv=3&video_id=")),
      FYoutubeWatchPattern(QStringLiteral("swfHTML(.*)embed>\";")),
      FYoutubeWatchPattern2(QStringLiteral("\\'PLAYER_CONFIG\\': {(.*)}")),
      FFLVURLFormat(kDefaultFLVURLFormat)
{
    FDownloader = new TSingleDownloader(this);
    FDownloader->SetHttpCharset(KAnsi);
    // Both handlers hold the bare resolver pointer, so the download must not outlive it; the
    // destructor aborts it for that reason.
    FDownloader->OnDoneString = [this](TObject* Sender, const String& aText) { ParseResponse(Sender, aText); };
    FDownloader->OnError = [this](TObject* Sender) { RequestError(Sender); };
    FDownloader->SetStallLimit(FStallSeconds, FMinBytesPerSecond);
}

TYoutubeFLVGet::~TYoutubeFLVGet()
{
    DetachPageThread();
    FDownloader->Abort();
}

void TYoutubeFLVGet::SetYoutubeGetVideoURI(const String& v) { FYoutubeGetVideoURI = v; }

void TYoutubeFLVGet::SetStallLimit(int aSeconds, int aMinBytesPerSecond)
{
    FStallSeconds = aSeconds;
    FMinBytesPerSecond = aMinBytesPerSecond;
    // The downloader takes the new limits now, whereas a page thread gets its copy when Get
    // creates it, so one already running keeps the old ones.
    FDownloader->SetStallLimit(aSeconds, aMinBytesPerSecond);
}

void TYoutubeFLVGet::Get()
{
    // This has to come before any setting is read, because the handler may change the id, the
    // method and the addresses used below.
    if (OnBeforeGet)
        OnBeforeGet(this);
    // Whatever the earlier resolution still had under way is dropped with its report.
    ++FGeneration;
    FReported = false;
    FFellBack = false;
    FDownloader->Abort();
    DetachPageThread();
    if (FYoutubeID.isEmpty()) {
        reportBad(QStringLiteral("No video id to resolve"));
        return;
    }
    switch (FMethod) {
    case KFromGetInfo:
        FDownloader->SetURL(FYoutubeGetInfoURI + FYoutubeID);
        FDownloader->GetString();
        break;
    case KFromWatch:
        FDownloader->SetURL(FYoutubeWatchURI + FYoutubeID);
        FDownloader->GetString();
        break;
    case KFromWatch2: {
        THttpTransferSettings page;
        page.URL = FYoutubeWatchURI + FYoutubeID;
        page.Agent = QString::fromLatin1(PageFetchAgent);
        page.AcceptTypes = QStringLiteral("text/html, */*");
        page.StallSeconds = FStallSeconds;
        page.MinBytesPerSecond = FMinBytesPerSecond;
        auto* t = new THttpTransferThread(page, KAnsi);
        // An attached thread always delivers once, and the resolver forgets it before it frees itself.
        t->OnTerminate = [this, t](TObject*) {
            // A thread that Get or the destructor has let go no longer equals FPageThread, so its
            // late result is ignored.
            if (t != FPageThread)
                return;
            FPageThread = nullptr;
            if (t->Succeeded())
                pageFetched(t->Text());
            else
                pageFailed(t->Error());
        };
        FPageThread = t;
        t->Start();
        break;
    }
    default:
        reportBad(QStringLiteral("Unknown GetMethod %1").arg(int(FMethod)));
        break;
    }
}

void TYoutubeFLVGet::DetachPageThread()
{
    if (!FPageThread)
        return;
    // The member is cleared before Detach, so a termination handler that runs from here on fails
    // its comparison and does nothing.
    THttpTransferThread* t = FPageThread;
    FPageThread = nullptr;
    t->Detach();
}

void TYoutubeFLVGet::pageFetched(const String& aText) { ParseResponse(nullptr, aText); }

void TYoutubeFLVGet::pageFailed(const String& aError)
{
    String msg = QStringLiteral("Request failed: ") + FYoutubeWatchURI + FYoutubeID;
    if (!aError.isEmpty())
        msg += QStringLiteral(" (") + aError + u')';
    reportBad(msg);
}

void TYoutubeFLVGet::ParseResponse(TObject* /*Sender*/, const String& aText)
{
    // Results of the previous parse are wiped first; finishParse would otherwise take an old URL
    // for the answer to this page.
    FResolvedURL.clear();
    FBadText.clear();
    FLines.Clear();
    // Parsing and finishParse must judge by the same method, and requestInfoPage changes FMethod,
    // so the value is taken once.
    const TYoutubeFLVGetMethod m = FMethod;
    String error;
    try {
        switch (m) {
        case KFromGetInfo:
            ParseURLParams(aText, &FLines, true);
            ApplyToken(FLines.Values(QStringLiteral("token")));
            break;
        case KFromWatch: {
            String group;
            // Without a match FLines stays empty, the token comes out empty, and finishParse moves
            // on to the info page.
            if (matchFirstGroup(FYoutubeWatchPattern, aText, group))
                FLines.SetText(group);
            String text = FLines.Text();
            // Rewrites the scraped object as name=value lines. With "&" as the separator, "t":
            // "ab%3D"&"x": "1" becomes the lines t=ab%3D and x=1, and the token is then decoded to
            // ab=. Decoding comes last so that a separator hidden in an escape cannot split a
            // value.
            if (!FSplitStr.isEmpty())
                text.replace(FSplitStr, QStringLiteral("\r\n"));
            text.replace(u':', u'=');
            text.remove(u'"');
            text.remove(u' ');
            FLines.SetText(text);
            String token = FLines.Values(QStringLiteral("t"));
            // A bad escape throws to the handlers below, and for this method that still leads to
            // the info page if it has not been asked yet.
            if (FNeedURLDecode)
                token = urlDecode(token);
            ApplyToken(token);
            break;
        }
        case KFromWatch2: {
            // When the pattern does not match, the whole page is searched. The split at "&"
            // precedes any decoding, so an "&" written as %26 inside a map stays within its value.
            String text = aText;
            String group;
            if (matchFirstGroup(FYoutubeWatchPattern2, aText, group))
                text = group;
            text.replace(u'&', QStringLiteral("\r\n"));
            FLines.SetText(text);
            const String streamMap = FLines.Values(QStringLiteral("fmt_stream_map"));
            const String urlMap = FLines.Values(QStringLiteral("fmt_url_map"));
            const String encodedMap = FLines.Values(QStringLiteral("url_encoded_fmt_stream_map"));
            // The first map that is not empty decides alone: if it has no usable entry, the later
            // ones are not tried.
            if (!streamMap.isEmpty())
                FResolvedURL = ParseFmtMap(urlDecode(streamMap));
            else if (!urlMap.isEmpty())
                FResolvedURL = ParseFmtMap(urlDecode(urlMap));
            else if (!encodedMap.isEmpty())
                FResolvedURL = ParseEncodedFmtMap(urlDecode(encodedMap));
            else
                FBadText = QStringLiteral("No stream map in the watch page");
            // Separates a map that was present but gave nothing from a page that had no map at
            // all.
            if (FResolvedURL.isEmpty() && FBadText.isEmpty())
                FBadText = QStringLiteral("No usable entry in the stream map");
            break;
        }
        default:
            FBadText = QStringLiteral("Unknown GetMethod %1").arg(int(m));
            break;
        }
    } catch (const Exception& e) {
        FResolvedURL.clear();
        error = e.Message();
    } catch (const std::exception& e) {
        FResolvedURL.clear();
        error = QString::fromUtf8(e.what());
    }
    finishParse(m, error);
}

void TYoutubeFLVGet::finishParse(TYoutubeFLVGetMethod m, const String& error)
{
    if (!FResolvedURL.isEmpty()) {
        reportURL(FResolvedURL);
        return;
    }
    // A watch page that gave no token is not the end: the info page is asked once, and only its
    // result is reported. The method stays on the info page until the settings are loaded again.
    if (m == KFromWatch && !FFellBack) {
        requestInfoPage();
        return;
    }
    // FBadText is still empty when parsing threw, so the exception's text takes precedence.
    reportBad(error.isEmpty() ? FBadText : error);
}

void TYoutubeFLVGet::requestInfoPage()
{
    // The flag is set before the request, so a failure of the info page ends in a report, not
    // another round. FMethod changes with it because ParseResponse and RequestError read it to
    // decide how to treat the next answer.
    FFellBack = true;
    FMethod = KFromGetInfo;
    FDownloader->Abort();
    FDownloader->SetURL(FYoutubeGetInfoURI + FYoutubeID);
    FDownloader->GetString();
}

void TYoutubeFLVGet::RequestError(TObject* /*Sender*/)
{
    // The watch page could not be had: the info page is tried once (not again and again while the
    // host is down), then the resolution ends.
    if (FMethod == KFromWatch && !FFellBack) {
        requestInfoPage();
        return;
    }
    // After a fall-back this names the info page, the request that failed last.
    String msg = QStringLiteral("Request failed: ") + FDownloader->URL();
    if (!FDownloader->LastError().isEmpty())
        msg += QStringLiteral(" (") + FDownloader->LastError() + u')';
    reportBad(msg);
}

void TYoutubeFLVGet::ApplyToken(const String& aToken)
{
    if (!aToken.isEmpty())
        FResolvedURL = BuildVideoURI(aToken);
    else
        FBadText = joinLines(FLines);
}

String TYoutubeFLVGet::BuildVideoURI(const String& aToken) const
{
    // The token is appended as it stands, without any encoding.
    return FYoutubeGetVideoURI + FYoutubeID + QStringLiteral("&t=") + aToken;
}

String TYoutubeFLVGet::ParseFmtMap(const String& aMap) const
{
    TStringList entries;
    SplitString(aMap, QStringLiteral(","), &entries);
    String chosen;
    // With "5|a,18|b,34|c" the choice goes from a to b and ends at c; with "34|a,5|b" it stays a,
    // since 5 is below 6. A format that is not a number counts as 0, so it can win only while
    // nothing has been chosen.
    for (int i = 0; i < entries.Count(); ++i) {
        TStringList parts;
        SplitString(entries.Strings(i), QStringLiteral("|"), &parts);
        if (parts.Count() < 2)
            continue;
        if (chosen.isEmpty() || StrToIntDef(parts.Strings(0), 0) >= 6)
            chosen = parts.Strings(1);
    }
    return chosen;
}

String TYoutubeFLVGet::ParseEncodedFmtMap(const String& aMap) const
{
    TStringList entries;
    SplitString(aMap, QStringLiteral(","), &entries);
    String candidate;
    // The commas are split before an entry is decoded, so an escaped comma cannot cut an entry in
    // two. A later match replaces an earlier one.
    for (int i = 0; i < entries.Count(); ++i) {
        const String entry = entries.Strings(i);
        if (entry.contains(QLatin1String("x-flv")) && entry.contains(QLatin1String("itag=5")))
            candidate = urlDecode(entry);
    }
    if (candidate.isEmpty())
        return String();

    // The cut is at the first "?": "itag=5&url=U?id=7&ip=1" gives the base "itag=5&url=U" and the
    // query "id=7&ip=1".
    const qsizetype q = candidate.indexOf(u'?');
    const String base = q >= 0 ? candidate.left(q) : candidate;
    const String query = q >= 0 ? candidate.mid(q + 1) : String();

    TStringList urlLines;
    SplitString(candidate, QStringLiteral("?"), &urlLines);
    // Splitting the base at "&" finds "url" even when other fields stand before it, as in
    // "itag=5&url=U".
    SplitString(base, QStringLiteral("&"), &urlLines);
    TStringList queryLines;
    SplitString(query, QStringLiteral("&"), &queryLines);

    QVariantList args;
    // Only "url" is taken from the part before the "?"; the other keys come from the query. A
    // missing key still adds its empty text, so the positions that "%<index>:s" refers to never
    // shift.
    for (int i = 0; i < kEncodedMapArgs; ++i) {
        const String key = QString::fromLatin1(kEncodedMapKeys[i]);
        String value = i == 0 ? urlLines.Values(key) : queryLines.Values(key);
        // These two lost their escapes when the entry was decoded and are encoded again to stand
        // in a query.
        if (key == QLatin1String("fexp") || key == QLatin1String("sparams"))
            value = String::fromLatin1(EncodeFormValue(value));
        args << QVariant(value);
    }
    // Every argument is text, so the format is checked before Format sees it; a throw here becomes
    // a bad response in ParseResponse.
    checkURLFormat(FFLVURLFormat);
    return Format(FFLVURLFormat, args);
}

void TYoutubeFLVGet::reportURL(const String& aURL)
{
    if (FReported)
        return;
    // Set when the report is queued, not when it runs, so a second outcome arriving in between is
    // ignored.
    FReported = true;
    deliver([this, aURL] {
        // A copy: the handler may free the resolver, and with it OnURIGot.
        const TOnURLGotEvent handler = OnURIGot;
        if (handler)
            handler(aURL, -1);
    });
}

void TYoutubeFLVGet::reportBad(const String& aMsg)
{
    if (FReported)
        return;
    FReported = true;
    // The message is captured by value because the call runs after this method has returned. The
    // bare this is used only once deliver has found the resolver alive.
    deliver([this, aMsg] {
        const TOnBadResponseEvent handler = OnBadResponse;
        if (handler)
            handler(aMsg);
    });
}

void TYoutubeFLVGet::deliver(std::function<void()> report)
{
    // Posted to the application object, not to the resolver: the handler may free the resolver,
    // which must not happen inside an event the resolver itself is handling.
    QPointer<TYoutubeFLVGet> self(this);
    // If Get runs again before the event loop reaches the report, the stored number, say 1, no
    // longer equals FGeneration, now 2, and the report is dropped. The pointer is tested first, as
    // the resolver may be gone, and nothing touches it after report() returns. The queued
    // connection matters even on the main thread: a direct call would run the handler inside Get
    // when the id is empty.
    const std::uint64_t generation = FGeneration;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, generation, report = std::move(report)] {
            if (self && self->FGeneration == generation)
                report();
        },
        Qt::QueuedConnection);
}
