#pragma once
// TYoutubeFLVGet: turns a video id of the video site into the URL of a media stream. It fetches the
// site's info page or watch page (the method), scrapes the answer with the patterns and formats its
// settings hold, and reports the stream URL through OnURIGot or the reason through OnBadResponse.
//
// Every Get whose id and method are usable ends in exactly one report, delivered from the event loop
// of the main thread (never from inside Get or a completion handler, so a handler may free the
// resolver). A later Get, or destroying the resolver, silently drops the report of the earlier one.
// Failures that the fetch paths meet (request errors, a page without a stream map, a pattern that
// does not compile, a bad escape, an unusable URL format) are reports, never exceptions.
#include "platform/rtl/Classes.h"
#include "platform/rtl/Strings.h"
#include <cstdint>
#include <functional>

class TSingleDownloader;
class THttpTransferThread;

enum TYoutubeFLVGetMethod : std::uint8_t {
    KFromGetInfo = 0,  // the video-info page and its token
    KFromWatch = 1,    // the watch page and its token; falls back to the info page
    KFromWatch2 = 2,   // the watch page and its stream maps, fetched on a thread of its own
};

using TOnURLGotEvent = std::function<void(const String& aURL, int aBestFMT)>;
using TOnBadResponseEvent = std::function<void(const String& aMsg)>;

class TYoutubeFLVGet : public TComponent {
    Q_OBJECT
    Q_PROPERTY(QString YoutubeID READ YoutubeID WRITE SetYoutubeID)
    Q_PROPERTY(QString SplitStr READ SplitStr WRITE SetSplitStr)
    Q_PROPERTY(bool NeedURLDecode READ NeedURLDecode WRITE SetNeedURLDecode)
    Q_PROPERTY(QString YoutubeWatchURI READ YoutubeWatchURI WRITE SetYoutubeWatchURI)
    Q_PROPERTY(QString YoutubeGetInfoURI READ YoutubeGetInfoURI WRITE SetYoutubeGetInfoURI)
    Q_PROPERTY(QString YoutubeGetVideoURI READ YoutubeGetVideoURI WRITE SetYoutubeGetVideoURI)
    Q_PROPERTY(QString YoutubeWatchPattern READ YoutubeWatchPattern WRITE SetYoutubeWatchPattern)
    Q_PROPERTY(QString YoutubeWatchPattern2 READ YoutubeWatchPattern2 WRITE SetYoutubeWatchPattern2)
    Q_PROPERTY(QString FLVURLFormat READ FLVURLFormat WRITE SetFLVURLFormat)
public:
    // The page fetch of KFromWatch2 presents itself with this user agent.
    static const char* const PageFetchAgent;  // "Mozilla/4.0"

    explicit TYoutubeFLVGet(TComponent* AOwner = nullptr);
    ~TYoutubeFLVGet() override;

    String YoutubeID() const { return FYoutubeID; }
    void SetYoutubeID(const String& v) { FYoutubeID = v; }
    TYoutubeFLVGetMethod Method() const { return FMethod; }
    void SetMethod(TYoutubeFLVGetMethod v) { FMethod = v; }
    String SplitStr() const { return FSplitStr; }
    void SetSplitStr(const String& v) { FSplitStr = v; }
    bool NeedURLDecode() const { return FNeedURLDecode; }
    void SetNeedURLDecode(bool v) { FNeedURLDecode = v; }
    String YoutubeWatchURI() const { return FYoutubeWatchURI; }
    void SetYoutubeWatchURI(const String& v) { FYoutubeWatchURI = v; }
    String YoutubeGetInfoURI() const { return FYoutubeGetInfoURI; }
    void SetYoutubeGetInfoURI(const String& v) { FYoutubeGetInfoURI = v; }
    String YoutubeGetVideoURI() const { return FYoutubeGetVideoURI; }
    void SetYoutubeGetVideoURI(const String& v);
    String YoutubeWatchPattern() const { return FYoutubeWatchPattern; }
    void SetYoutubeWatchPattern(const String& v) { FYoutubeWatchPattern = v; }
    String YoutubeWatchPattern2() const { return FYoutubeWatchPattern2; }
    void SetYoutubeWatchPattern2(const String& v) { FYoutubeWatchPattern2 = v; }
    // Interpreted by Format with text arguments only: "%s", "%<index>:s" and "%%" (argument order:
    // url, algorithm, burst, cp, expire, factor, fexp, gcr, id, ip, ipbits, itag, key, ms, mt, mv,
    // sig, sparams, sver, upn). Anything else makes the encoded map a bad response.
    String FLVURLFormat() const { return FFLVURLFormat; }
    void SetFLVURLFormat(const String& v) { FFLVURLFormat = v; }

    // Starts one resolution of YoutubeID (OnBeforeGet first); the earlier one is dropped.
    void Get();

    // A page of the video site that does not come within KPageStallSeconds, or comes slower than
    // KPageMinBytesPerSecond for that long, ends the resolution with the reason: a site that
    // trickles its page would otherwise hold the task (and the queue's slot) for as long as it
    // keeps the connection. Tests shorten it; it holds for every page of every method.
    static constexpr int KPageStallSeconds = 15;
    static constexpr int KPageMinBytesPerSecond = 512;
    void SetStallLimit(int aSeconds, int aMinBytesPerSecond);

    // The stream URL; aBestFMT is always -1.
    TOnURLGotEvent OnURIGot;
    TOnBadResponseEvent OnBadResponse;
    // Raised by Get before anything else: the owner loads the settings into the resolver here.
    TNotifyEvent OnBeforeGet;

protected:
    // The parsing steps, reachable from a derived class so that each can be driven on its own.
    // ParseResponse handles the answer of both fetch paths and ends in a report or a fall-back.
    void ParseResponse(TObject* Sender, const String& aText);
    void RequestError(TObject* Sender);
    // A non-empty token resolves the URL; an empty one keeps the working lines as the reason.
    void ApplyToken(const String& aToken);
    String BuildVideoURI(const String& aToken) const;
    // The URL of a "format|url,..." map: the first usable entry, replaced by each later entry whose
    // format number is 6 or more. Empty when no entry has two parts.
    String ParseFmtMap(const String& aMap) const;
    // The URL of an encoded stream map, built by FLVURLFormat from its last "x-flv"/"itag=5" entry;
    // empty when there is none. Raises EConvertError for a bad escape or an unusable format.
    String ParseEncodedFmtMap(const String& aMap) const;
    void DetachPageThread();
    String ResolvedURL() const { return FResolvedURL; }
    const TStringList& WorkingLines() const { return FLines; }

private:
    void requestInfoPage();
    void pageFetched(const String& aText);
    void pageFailed(const String& aError);
    void finishParse(TYoutubeFLVGetMethod m, const String& error);
    void reportURL(const String& aURL);
    void reportBad(const String& aMsg);
    void deliver(std::function<void()> report);

    String FYoutubeID;
    TYoutubeFLVGetMethod FMethod = KFromWatch;
    String FSplitStr = QStringLiteral("&");
    bool FNeedURLDecode = true;
    String FYoutubeWatchURI;
    String FYoutubeGetInfoURI;
    String FYoutubeGetVideoURI;
    String FYoutubeWatchPattern;
    String FYoutubeWatchPattern2;
    String FFLVURLFormat;

    String FResolvedURL;
    TStringList FLines;        // the working list of the last parse
    String FBadText;           // why the last parse resolved nothing ("" when it raised)
    bool FFellBack = false;    // this resolution already went to the info page once
    std::uint64_t FGeneration = 0;  // one per Get; a report of an older one is dropped
    bool FReported = false;    // the current resolution has reported
    TSingleDownloader* FDownloader = nullptr;
    THttpTransferThread* FPageThread = nullptr;
    int FStallSeconds = KPageStallSeconds;
    int FMinBytesPerSecond = KPageMinBytesPerSecond;
};
