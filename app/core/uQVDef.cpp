/*
 * Fills the main window's service values from the settings and converts a task record to and from
 * the name=value list its download carries. SetTaskValues turns numbers into decimal text, and
 * GetTaskValues parses them back with a default for each, so a damaged list still yields a usable
 * record. The save path lookups pass on to the download list, which searches its tasks' values.
 */
#include "app/core/uQVDef.h"

#include "downloads/MultiDownloader.h"
#include "framework/core/CLSettings.h"
#include "platform/rtl/Convert.h"
#include "platform/rtl/Strings.h"

TCurrentInfo::TCurrentInfo() : QVInfo(new TStringList) {}

TCurrentInfo::~TCurrentInfo() { delete QVInfo; }

// Clearing first means a failed call leaves no old addresses behind. An empty "DownloadURL"
// setting still gets its line and does not fail the call.
bool TCurrentInfo::GetQVInfo()
{
    QVInfo->Clear();
    TCLSettings* settings = GetCLSettings();
    const String searchKeyURL = settings->GetSettingString(QStringLiteral("SearchKeyURL"));
    if (searchKeyURL.isEmpty())
        return false;
    QVInfo->Add(QStringLiteral("SearchKeyURL=") + searchKeyURL);
    QVInfo->Add(QStringLiteral("DownloadURL=") + settings->GetSettingString(QStringLiteral("DownloadURL")));
    return true;
}

// SetTaskValues pairs these with its values by position, so a key added or moved here needs the
// same change there. GetTaskValues looks keys up by name.
const char* const TaskValueKeys[14] = {"Action",     "Id",       "SC_Key",  "Title",       "Long",   "SavePath", "Page",
                                       "ConvertType", "Popularity", "PId", "TempPath", "Artist", "Album", "Bitrate"};

namespace {
// The list's own value setter deletes a line given an empty value; a task list keeps every key.
void putValue(TStrings* list, const String& name, const String& value)
{
    // An existing line is replaced where it stands, so rewriting a record keeps the list's order.
    const int i = list->IndexOfName(name);
    const String line = name + u'=' + value;
    if (i >= 0)
        list->SetStrings(i, line);
    else
        list->Add(line);
}
}  // namespace

void SetTaskValues(const TUrlInfo& aInfo, TStrings* aValues)
{
    const String values[14] = {String::number(int(aInfo.Action)), aInfo.Id, aInfo.SC_Key, aInfo.Title,
                               String::number(aInfo.Long), aInfo.SavePath, String::number(aInfo.Page), aInfo.ConvertType,
                               aInfo.Popularity, String::number(aInfo.PId), aInfo.TempPath, aInfo.Artist, aInfo.Album,
                               String::number(aInfo.Bitrate)};
    for (int i = 0; i < 14; ++i)
        putValue(aValues, String::fromLatin1(TaskValueKeys[i]), values[i]);
}

TUrlInfo GetTaskValues(const TStrings* aValues)
{
    auto v = [aValues](const char* key) { return aValues->Values(String::fromLatin1(key)); };
    TUrlInfo info;
    const int action = StrToIntDef(v("Action"), 0);
    // The range is checked before the cast: "2" gives UA_DOWNLOAD, while "9" or "-1" gives
    // UA_NONE.
    info.Action = action >= UA_NONE && action <= UA_SEARCH ? EURLACTION(action) : UA_NONE;
    info.Id = v("Id");
    info.SC_Key = v("SC_Key");
    info.Title = v("Title");
    info.Long = StrToIntDef(v("Long"), 0);
    info.SavePath = v("SavePath");
    info.Page = StrToIntDef(v("Page"), 0);
    info.ConvertType = v("ConvertType");
    info.Popularity = v("Popularity");
    info.PId = StrToIntDef(v("PId"), 0);
    info.TempPath = v("TempPath");
    info.Artist = v("Artist");
    info.Album = v("Album");
    // A stored "0" stays 0; the default covers only text that is no number.
    info.Bitrate = StrToIntDef(v("Bitrate"), 128);
    return info;
}

int IndexOfSavePath(const TDownloadList* aList, const String& aSavePath)
{
    // Every add asks this of the list twice (the MP3 and the temporary file): the list answers
    // from its index of the tasks' "SavePath" values.
    return aList ? aList->IndexOfValue(QStringLiteral("SavePath"), aSavePath) : -1;
}

void IndexSavePaths(const TDownloadList* aList)
{
    if (aList)
        aList->IndexValues(QStringLiteral("SavePath"));
}
