#pragma once
// Loads the nine resolver settings into a resolver right before it fetches, so that the service can
// change URLs, patterns and formats without a new program. Free functions: a download task resolves
// with them without any window (the queue's OnBeforeFlvGet can be FLVGetBeforeGet itself).
//
//   "WatchPattern"   -> YoutubeWatchPattern      "FLVGetVideoURI" -> YoutubeGetVideoURI
//   "WatchPattern2"  -> YoutubeWatchPattern2     "WatchURL"       -> YoutubeWatchURI
//   "FLVSplitStr"    -> SplitStr                 "GetInfoURL"     -> YoutubeGetInfoURI
//   "FLVNeedDecode"  -> NeedURLDecode (Boolean)  "GetMethod"      -> Method (integer, one byte)
//   "FLVURLFormat"   -> FLVURLFormat
//
// A missing setting reads as empty, 0 or False, as the settings store answers it.
#include "downloads/YoutubeFLVGet.h"
#include "framework/core/CLSettings.h"
#include "platform/rtl/Types.h"
#include <functional>

// The text of a setting; empty when it is missing.
using TFLVSettingLookup = std::function<String(const String& Name)>;

// Integers are read as the settings store reads them (decimal, or hexadecimal after "$" or "0x"; 0
// when not a number), Booleans as integers other than 0.
void LoadFLVGetSettings(TYoutubeFLVGet* FLVGet, const TFLVSettingLookup& Lookup);

// From a settings store; the process-wide one (GetCLSettings()) when Settings is null. Inline, so
// that only its callers need the store.
inline void LoadFLVGetSettings(TYoutubeFLVGet* FLVGet, TCLSettings* Settings)
{
    TCLSettings* s = Settings ? Settings : GetCLSettings();
    LoadFLVGetSettings(FLVGet, [s](const String& Name) { return s->GetSettingString(Name); });
}

// An OnBeforeGet / OnBeforeFlvGet handler: Sender is the resolver about to fetch and is filled from
// the process-wide store; any other Sender is left alone.
inline void FLVGetBeforeGet(TObject* Sender)
{
    if (auto* flv = dynamic_cast<TYoutubeFLVGet*>(Sender))
        LoadFLVGetSettings(flv, static_cast<TCLSettings*>(nullptr));
}
