#pragma once
// The video-site resolver (TYoutubeFLVGet) behind the download task's resolver seam: every KYouTube
// task gets one of its own once InstallFLVGetResolver has run (the application does that at
// start-up, before the list file is loaded).
#include "downloads/MultiDownloader.h"
#include <memory>

class TYoutubeFLVGet;

class TFLVGetResolver : public TDownloadResolver {
public:
    TFLVGetResolver();
    ~TFLVGetResolver() override;

    // YoutubeID := aYoutubeID, then Get: OnBeforeGet loads the settings, the earlier resolution is
    // dropped, and exactly one OnURIGot or OnBadResponse follows on the main thread.
    void Resolve(const String& aYoutubeID) override;
    // The running resolution's answer is not passed on. Its fetch ends by itself, or when the next
    // Resolve starts or the task frees its resolver (both abort it).
    void Cancel() override;
    void SetOnBeforeGet(const TNotifyEvent& Handler) override;

    TYoutubeFLVGet* FLVGet() const { return FFLVGet.get(); }

private:
    std::unique_ptr<TYoutubeFLVGet> FFLVGet;
    bool FWanted = false;
};

// SetDownloadResolverFactory with TFLVGetResolver: tasks created from now on resolve through it.
void InstallFLVGetResolver();
