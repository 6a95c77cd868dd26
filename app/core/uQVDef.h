#pragma once
// The application's shared vocabulary: the link actions, the task record that carries one result
// from a page link to a preview or a download, the main window's current state with its service
// values, and the name=value list that travels with every download task.
#include "platform/rtl/Types.h"

class TDownloadList;
class TStrings;
class TStringList;

// Written as text, an action is its decimal ordinal (UA_PLAY "1", UA_DOWNLOAD "2").
enum EURLACTION { UA_NONE, UA_PLAY, UA_DOWNLOAD, UA_FLIPPAGE, UA_SEARCH };

// Copied by value wherever it goes; nobody keeps a pointer to another component's record.
struct TUrlInfo {
    EURLACTION Action = UA_NONE;
    String Id;           // media id the download and the preview resolve
    String SC_Key;       // keyword of the search that produced the result
    String Title;        // decoded title
    int Long = 0;        // listed length in seconds
    String SavePath;     // MP3 file to write
    int Page = 0;        // result page (UA_FLIPPAGE)
    String ConvertType;  // output type as a bare extension, "mp3"
    String Popularity;
    int PId = 0;         // position of the result in the current result list
    String TempPath;     // temporary ".mtd" download file
    String Artist;
    String Album;
    int Bitrate = 0;     // kbit/s
};

class TCurrentInfo {
public:
    TCurrentInfo();
    ~TCurrentInfo();
    TCurrentInfo(const TCurrentInfo&) = delete;
    TCurrentInfo& operator=(const TCurrentInfo&) = delete;

    // Rebuilds QVInfo from the settings: "SearchKeyURL=..." and "DownloadURL=...". False (and an
    // empty list) when "SearchKeyURL" is missing; the caller tells the user.
    bool GetQVInfo();

    String DownloadListFileName;
    TStringList* QVInfo = nullptr;  // owned
    int Page = 0;
    int PID = 0;  // result being previewed; -1 when none
    // The preview under way came from a page other than the result list (Hot Songs): it stands
    // alone, and the player's next and previous have no list to walk. A search or a preview of a
    // result makes the result list the player's again.
    bool PreviewAlone = false;
    String Keyword;
    String FlvURL;
    TUrlInfo URLInfo;
    int FlashPlayerWidth = 0;
    int FlashPlayerHeight = 0;
};

// The keys of a download task's value list, in the order they are written.
extern const char* const TaskValueKeys[14];

// Writes every key of the record into the list ("Action" ... "Bitrate"), replacing earlier values.
void SetTaskValues(const TUrlInfo& aInfo, TStrings* aValues);
// Reads a record back; a missing key reads as empty or 0, a missing or non-numeric "Bitrate" as 128.
TUrlInfo GetTaskValues(const TStrings* aValues);
// Position of the first task whose "SavePath" value is aSavePath exactly (letter case counts; a task
// without the value reads as empty), -1 for none.
int IndexOfSavePath(const TDownloadList* aList, const String& aSavePath);
// Has the list keep its index of the tasks' "SavePath" values from now on. Called before the saved
// list is restored, the index grows with the restore instead of being built by the first add.
void IndexSavePaths(const TDownloadList* aList);
