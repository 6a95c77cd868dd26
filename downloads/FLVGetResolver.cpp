/*
 * Adapts a TYoutubeFLVGet to the download task's resolver interface: Resolve hands over the ID and
 * starts it, and its two callbacks forward the answer to the handlers set on this object. FWanted
 * gates both callbacks; Resolve sets it, and Cancel or the first answer clears it.
 */
#include "downloads/FLVGetResolver.h"
#include "downloads/YoutubeFLVGet.h"

TFLVGetResolver::TFLVGetResolver() : FFLVGet(std::make_unique<TYoutubeFLVGet>())
{
    // Handlers are copied before they run: the task may free its resolver inside them.
    FFLVGet->OnURIGot = [this](const String& aURL, int aBestFMT) {
        if (!FWanted)
            return;
        // Cleared before the handler runs, so a handler that calls Resolve again keeps its new
        // request.
        FWanted = false;
        const auto handler = OnURIGot;
        if (handler)
            handler(aURL, aBestFMT);
    };
    FFLVGet->OnBadResponse = [this](const String& aMsg) {
        if (!FWanted)
            return;
        FWanted = false;
        const auto handler = OnBadResponse;
        if (handler)
            handler(aMsg);
    };
}

TFLVGetResolver::~TFLVGetResolver() = default;

void TFLVGetResolver::Resolve(const String& aYoutubeID)
{
    FWanted = true;
    FFLVGet->SetYoutubeID(aYoutubeID);
    FFLVGet->Get();
}

void TFLVGetResolver::Cancel() { FWanted = false; }

void TFLVGetResolver::SetOnBeforeGet(const TNotifyEvent& Handler) { FFLVGet->OnBeforeGet = Handler; }

void InstallFLVGetResolver()
{
    SetDownloadResolverFactory([] { return std::make_unique<TFLVGetResolver>(); });
}
