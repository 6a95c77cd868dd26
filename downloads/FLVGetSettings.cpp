#include "downloads/FLVGetSettings.h"
#include "downloads/YoutubeFLVGet.h"
#include "framework/CLSettings.h"
#include "framework/uCommonFunc.h"

namespace {
// Both sources fill the resolver the same way; only the reading of one value differs.
template <class ReadString, class ReadInteger, class ReadBool>
void fill(TYoutubeFLVGet* flv, ReadString str, ReadInteger integer, ReadBool boolean)
{
    flv->SetYoutubeWatchPattern(str(QStringLiteral("WatchPattern")));
    flv->SetYoutubeWatchPattern2(str(QStringLiteral("WatchPattern2")));
    flv->SetSplitStr(str(QStringLiteral("FLVSplitStr")));
    flv->SetNeedURLDecode(boolean(QStringLiteral("FLVNeedDecode")));
    flv->SetYoutubeGetVideoURI(str(QStringLiteral("FLVGetVideoURI")));
    flv->SetYoutubeWatchURI(str(QStringLiteral("WatchURL")));
    flv->SetYoutubeGetInfoURI(str(QStringLiteral("GetInfoURL")));
    // Kept in one byte: a value outside 0..2 stays unknown and Get reports it.
    flv->SetMethod(static_cast<TYoutubeFLVGetMethod>(static_cast<std::uint8_t>(integer(QStringLiteral("GetMethod")))));
    flv->SetFLVURLFormat(str(QStringLiteral("FLVURLFormat")));
}
}  // namespace

void LoadFLVGetSettings(TYoutubeFLVGet* FLVGet, const TFLVSettingLookup& Lookup)
{
    if (!FLVGet || !Lookup)
        return;
    auto integer = [&](const String& name) { return StrToIntDefEx(Lookup(name), 0); };
    fill(FLVGet, Lookup, integer, [&](const String& name) { return integer(name) != 0; });
}

void LoadFLVGetSettings(TYoutubeFLVGet* FLVGet, TCLSettings* Settings)
{
    if (!FLVGet)
        return;
    TCLSettings* s = Settings ? Settings : GetCLSettings();
    fill(
        FLVGet, [s](const String& name) { return s->GetSettingString(name); },
        [s](const String& name) { return s->GetSettingInteger(name); },
        [s](const String& name) { return s->GetSettingBool(name); });
}

void FLVGetBeforeGet(TObject* Sender)
{
    if (auto* flv = dynamic_cast<TYoutubeFLVGet*>(Sender))
        LoadFLVGetSettings(flv);
}
