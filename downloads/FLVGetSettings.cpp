#include "downloads/FLVGetSettings.h"
#include "framework/core/uCommonFunc.h"

void LoadFLVGetSettings(TYoutubeFLVGet* FLVGet, const TFLVSettingLookup& Lookup)
{
    if (!FLVGet || !Lookup)
        return;
    // The store's own integer rule (GetSettingInteger, GetSettingBool), so both sources agree.
    auto integer = [&](const char* name) { return StrToIntDefEx(Lookup(QString::fromLatin1(name)), 0); };
    auto text = [&](const char* name) { return Lookup(QString::fromLatin1(name)); };
    FLVGet->SetYoutubeWatchPattern(text("WatchPattern"));
    FLVGet->SetYoutubeWatchPattern2(text("WatchPattern2"));
    FLVGet->SetSplitStr(text("FLVSplitStr"));
    FLVGet->SetNeedURLDecode(integer("FLVNeedDecode") != 0);
    FLVGet->SetYoutubeGetVideoURI(text("FLVGetVideoURI"));
    FLVGet->SetYoutubeWatchURI(text("WatchURL"));
    FLVGet->SetYoutubeGetInfoURI(text("GetInfoURL"));
    // Kept in one byte: a value outside 0..2 stays an unknown method, which Get reports.
    FLVGet->SetMethod(static_cast<TYoutubeFLVGetMethod>(static_cast<std::uint8_t>(integer("GetMethod"))));
    FLVGet->SetFLVURLFormat(text("FLVURLFormat"));
}
