#pragma once
// Loads the nine resolver settings into a resolver right before it fetches, so that the service can
// change URLs, patterns and formats without a new program. A free function: a download task
// resolves with it without any window (the queue's OnBeforeFlvGet can call it directly).
//
//   "WatchPattern"   -> YoutubeWatchPattern      "FLVGetVideoURI" -> YoutubeGetVideoURI
//   "WatchPattern2"  -> YoutubeWatchPattern2     "WatchURL"       -> YoutubeWatchURI
//   "FLVSplitStr"    -> SplitStr                 "GetInfoURL"     -> YoutubeGetInfoURI
//   "FLVNeedDecode"  -> NeedURLDecode (Boolean)  "GetMethod"      -> Method (integer, one byte)
//   "FLVURLFormat"   -> FLVURLFormat
//
// A missing setting reads as empty, 0 or False, as the settings store answers it.
#include "platform/rtl/Types.h"
#include <functional>

class TYoutubeFLVGet;
class TObject;
class TCLSettings;

// The text of a setting; empty when it is missing.
using TFLVSettingLookup = std::function<String(const String& Name)>;

// Integers read as the store reads them (decimal or "$"/"0x" hexadecimal, 0 when not a number),
// Booleans as integers other than 0.
void LoadFLVGetSettings(TYoutubeFLVGet* FLVGet, const TFLVSettingLookup& Lookup);
// From a settings store; the process-wide one (GetCLSettings()) when Settings is null.
void LoadFLVGetSettings(TYoutubeFLVGet* FLVGet, TCLSettings* Settings = nullptr);
// An OnBeforeGet / OnBeforeFlvGet handler: Sender is the resolver about to fetch; anything else is
// left alone.
void FLVGetBeforeGet(TObject* Sender);
