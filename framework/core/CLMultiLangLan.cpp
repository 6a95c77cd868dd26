/*
 * Holds one language in two forms: its INI text as lines in FData, and the parsed sections in
 * FIniData that answer the look-ups. Two flags say which form is ahead. FbToApply means the text
 * is newer and has to be parsed before the next look-up; FbModified means the sections are newer
 * and have to be copied back before the text is read. Values are escaped on the way in, and
 * unescaped and limited in length on the way out. The built-in English text stands at the end.
 */
#include "framework/core/CLMultiLangLan.h"
#include "framework/core/DebugTrace.h"
#include "platform/rtl/IniFiles.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/TextEncoding.h"
#include <QFile>
#include <QRegularExpression>
#include <QHash>
#include <algorithm>
#include <vector>

namespace {
// Sections that do not belong to a window. ClearAllForm spares them, and SortData puts them in
// front in exactly this order, so reordering the array changes the layout of saved files.
const char* const kFixedSections[] = {"Info", "BasicRes", "SkinRes", "LibRes", "AppRes"};

bool isFixedSection(const String& name)
{
    // Section names are compared without regard to case, so "appres" is spared by ClearAllForm
    // just like "AppRes".
    for (const char* s : kFixedSections)
        if (name.compare(QLatin1String(s), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// A text longer than this fills more than any screen shows (our longest is a few hundred
// characters); a longer one only costs time each time a label lays it out, so it is cut where it
// is read.
constexpr qsizetype kMaxTextLength = 8192;

// Section and key serve the log message alone; they tell a translator which entry was shortened. A
// text of 8192 characters passes whole, one of 9000 comes back with 8192.
String cutText(String text, const String& section, const String& key)
{
    if (text.size() <= kMaxTextLength)
        return text;
    const qsizetype length = text.size();
    qsizetype keep = kMaxTextLength;
    // Lengths count UTF-16 units, and a character outside the basic plane takes two. When the unit
    // at index 8191 is the first half of such a pair, its partner at 8192 would be cut off, so the
    // half goes too and 8191 units stay.
    if (text.at(keep - 1).isHighSurrogate())
        --keep;
    text.truncate(keep);
    GetDebugTracer()->LogMsgWarning(QStringLiteral("Language text [%1] %2 cut from %3 to %4 characters")
                                        .arg(section, key)
                                        .arg(length)
                                        .arg(keep));
    return text;
}
}  // namespace

// The INI object gets an empty file name because it serves as a parser and look-up table; reading
// and writing files goes through FData.
TCLMultiLangLan::TCLMultiLangLan()
    : FData(std::make_unique<TStringList>()), FIniData(std::make_unique<TMemIniFile>(String()))
{
}

// Defined here rather than in the header, since the header only forward-declares TStringList and
// TMemIniFile and unique_ptr needs the complete types to delete them.
TCLMultiLangLan::~TCLMultiLangLan() = default;

String TCLMultiLangLan::UnescapeValue(const String& value)
{
    String s = value;
    s.replace(QLatin1String("<BR>"), QLatin1String("\r\n"), Qt::CaseInsensitive);
    s.replace(QLatin1String("<SP>"), QLatin1String(" "), Qt::CaseInsensitive);
    return s;
}

// Makes a value fit on one INI line. It is applied to what SetProp stores, while text loaded as a
// whole is expected to carry the marks already.
String TCLMultiLangLan::EscapeValue(const String& value)
{
    String s = value;
    // The pair has to go first: "a", CR LF, "b" becomes "a<BR>b". If the single characters were
    // replaced first, the same break would give two marks.
    s.replace(QLatin1String("\r\n"), QLatin1String("<BR>"));
    s.replace(u'\r', QLatin1String("<BR>"));
    s.replace(u'\n', QLatin1String("<BR>"));
    return s;
}

// Joins "btnOk" and "Caption" to "btnOk.Caption". Without a component the property stands alone,
// which is how plain resource names such as "AUTOCOLOR" are reached.
String TCLMultiLangLan::MakeKey(const String& strComp, const String& strProp)
{
    return strComp.isEmpty() ? strProp : strComp + u'.' + strProp;
}

// The exception is thrown before anything is replaced, so after a failed open the language held so
// far is still in place.
void TCLMultiLangLan::LoadFromFile(const String& fn)
{
    QFile f(fn);
    if (!f.open(QIODevice::ReadOnly))
        throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(fn, f.errorString()));
    LoadFromString(DecodeTextFile(f.readAll()));
}

// Replaces the whole language and parses it at once, unlike SetData. Changes still waiting on the
// INI side are dropped, because FbModified is cleared without a copy back.
void TCLMultiLangLan::LoadFromString(const String& str)
{
    FData->SetText(str);
    FbModified = false;
    FbToApply = true;
    parseIfNeeded();
}

String TCLMultiLangLan::ToString()
{
    // Without this copy the text would still show sections that ClearForm has already erased.
    if (FbModified)
        copyIniToText();
    return FData->Text();
}

// Sorting rearranges the language in memory as well, so after saving, Data and ToString give the
// canonical order too.
void TCLMultiLangLan::SaveToFile(const String& fn)
{
    SortData();
    FData->SaveToFile(fn);
}

// The returned list stays owned by this object. New text reaches the look-ups through SetData or
// LoadFromString, since those raise FbToApply.
TStrings* TCLMultiLangLan::Data()
{
    if (FbModified)
        copyIniToText();
    return FData.get();
}

// A null list empties the language. Parsing waits for the next look-up, so several assignments in
// a row cost one parse.
void TCLMultiLangLan::SetData(TStrings* Value)
{
    if (Value)
        FData->Assign(Value);
    else
        FData->Clear();
    // The new text wins over any change still pending on the INI side; leaving the flag set would
    // let a later copy overwrite the text just assigned.
    FbModified = false;
    FbToApply = true;
}

// Every method that reads or edits FIniData without replacing it calls this first. Otherwise it
// would work on the sections of the previous text.
void TCLMultiLangLan::parseIfNeeded()
{
    if (!FbToApply)
        return;
    FIniData->SetStrings(FData.get());
    FbToApply = false;
}

// Rebuilds the text from the sections, the opposite direction of parseIfNeeded. Both forms agree
// afterwards.
void TCLMultiLangLan::copyIniToText()
{
    TStringList lines;
    FIniData->GetStrings(&lines);
    FData->Assign(&lines);
    FbModified = false;
}

// Returns false and leaves strValue untouched when the key is missing, so the caller can turn to
// another language. A key that exists with an empty value is a hit and gives an empty text.
bool TCLMultiLangLan::GetProp(const String& strForm, const String& strComp, const String& strProp, String& strValue)
{
    parseIfNeeded();
    const String key = MakeKey(strComp, strProp);
    if (!FIniData->ValueExists(strForm, key))
        return false;
    strValue = cutText(UnescapeValue(FIniData->ReadString(strForm, key, String())), strForm, key);
    return true;
}

// Parsing first matters here: with new text still waiting, the write would go into old sections
// and the copy back would then replace the new text. The text is rebuilt at each call, so
// FbModified is not left set.
void TCLMultiLangLan::SetProp(const String& strForm, const String& strComp, const String& strProp, const String& strValue)
{
    parseIfNeeded();
    FIniData->WriteString(strForm, MakeKey(strComp, strProp), EscapeValue(strValue));
    copyIniToText();
}

// Merges a section into the caller's list as name=value lines with unescaped values. A null list
// is ignored.
void TCLMultiLangLan::GetSectionStrings(const String& strSection, TStrings* sl)
{
    if (!sl)
        return;
    parseIfNeeded();
    TStringList values;
    FIniData->ReadSectionValues(strSection, &values);
    auto* list = dynamic_cast<TStringList*>(sl);
    // The quick way below appends lines in order, which fits an empty, unsorted TStringList. Any
    // other list takes its lines one by one, so entries it already holds are replaced or kept as
    // SetValues decides.
    if (!list || list->Count() > 0 || list->Sorted()) {
        for (int i = 0; i < values.Count(); ++i)
            sl->SetValues(values.Names(i), cutText(UnescapeValue(values.ValueFromIndex(i)), strSection, values.Names(i)));
        return;
    }
    // Into an empty list: what one SetValues per line gives (a later line of a name replaces the
    // first one's line, spelling and value, in its place; an empty value removes it), with each name found by a hash
    // instead of a search of the list, so that a long section loads in one pass.
    struct Entry {
        String Name, Value;
        bool Live = true;
    };
    std::vector<Entry> entries;
    entries.reserve(size_t(values.Count()));
    // Maps a name to its index in entries. Indexes stay valid while the vector grows, and because
    // removed entries are marked rather than erased, no later index shifts.
    QHash<QString, size_t> slot;
    const bool caseSensitive = list->CaseSensitive();
    for (int i = 0; i < values.Count(); ++i) {
        const String name = values.Names(i);
        const String value = cutText(UnescapeValue(values.ValueFromIndex(i)), strSection, name);
        // The key has to treat names as the list itself would. In a list that ignores case, the
        // lines "A=1", "B=2", "a=3" end as "a=3", "B=2".
        const QString key = caseSensitive ? name : AnsiTextKey(name);
        const auto it = slot.constFind(key);
        if (it != slot.constEnd() && !value.isEmpty()) {
            entries[*it] = Entry{name, value};
        } else if (it != slot.constEnd()) {
            // The name is forgotten as well as its entry, so if it turns up again with a value it
            // counts as new and goes to the end.
            entries[*it].Live = false;
            slot.erase(it);
        } else if (!value.isEmpty()) {
            slot.insert(key, entries.size());
            entries.push_back(Entry{name, value});
        }
    }
    list->BeginUpdate();
    for (const Entry& e : entries)
        if (e.Live)
            list->Add(e.Name + list->NameValueSeparator() + e.Value);
    list->EndUpdate();
}

// Marks the text as outdated instead of rebuilding it. Clearing several windows in a row therefore
// costs one copy, made when the text is next asked for.
void TCLMultiLangLan::ClearForm(const String& strForm)
{
    parseIfNeeded();
    FIniData->EraseSection(strForm);
    FbModified = true;
}

void TCLMultiLangLan::ClearAll()
{
    FData->Clear();
    FIniData->Clear();
    // Both forms are empty and so agree; neither a parse nor a copy back is due.
    FbModified = false;
    FbToApply = false;
}

// Erases the window sections and keeps the fixed ones. The names are collected into a separate
// list first, so erasing does not disturb the walk over them.
void TCLMultiLangLan::ClearAllForm()
{
    parseIfNeeded();
    TStringList sections;
    FIniData->ReadSections(&sections);
    for (int i = 0; i < sections.Count(); ++i)
        if (!isFixedSection(sections.Strings(i)))
            FIniData->EraseSection(sections.Strings(i));
    copyIniToText();
}

// Hands over the text, not the parsed sections. ToString brings pending changes along, and the
// target parses its own copy, so the two share nothing. A null target or the object itself is
// ignored.
void TCLMultiLangLan::AssignTo(TCLMultiLangLan* Dest)
{
    if (Dest && Dest != this)
        Dest->LoadFromString(ToString());
}

void TCLMultiLangLan::UpdateData()
{
    if (FbModified)
        copyIniToText();
}

// Rewrites the language in canonical order: the fixed sections first, then the others by name.
// Sections "TfrmMain", "AppRes", "Info" come out as "Info", "AppRes", "TfrmMain". It reads from
// the INI side, so changes not yet copied to the text are included.
void TCLMultiLangLan::SortData()
{
    parseIfNeeded();
    TStringList names;
    FIniData->ReadSections(&names);
    QStringList order;
    for (int i = 0; i < names.Count(); ++i)
        order.append(names.Strings(i));
    std::stable_sort(order.begin(), order.end(),
                     [](const String& a, const String& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    QStringList front;
    // The outer loop runs over the fixed names, so their array order decides, not the alphabet.
    for (const char* fixed : kFixedSections)
        for (int i = 0; i < order.size(); ++i)
            if (order[i].compare(QLatin1String(fixed), Qt::CaseInsensitive) == 0) {
                front.append(order.takeAt(i));
                // takeAt has just shortened the list under the running index, so the search for
                // this name ends here.
                break;
            }
    order = front + order;

    TStringList text;
    for (const String& section : order) {
        TStringList lines;
        FIniData->ReadSectionValues(section, &lines);
        // A section without lines is left out altogether, header included.
        if (lines.Count() == 0)
            continue;
        QStringList sorted;
        for (int i = 0; i < lines.Count(); ++i)
            sorted.append(lines.Strings(i));
        // The lines of [Info] keep the order they were read in; the lines of other sections are
        // sorted without regard to case.
        if (section.compare(QLatin1String("Info"), Qt::CaseInsensitive) != 0)
            std::stable_sort(sorted.begin(), sorted.end(),
                             [](const String& a, const String& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
        text.Add(u'[' + section + u']');
        for (const String& line : sorted)
            text.Add(line);
        // The blank line separates this section from the next one.
        text.Add(String());
    }
    FData->Assign(&text);
    // The sections are parsed again from the sorted text, so a later copy back keeps the new order
    // instead of restoring the old one.
    FIniData->SetStrings(FData.get());
    FbModified = false;
    FbToApply = false;
}

// The text is a raw string: backslashes as in Tpl.ResultFile stand as written, and each source
// line is one INI line, so no line may be indented or wrapped. Marks such as <BR> stay in place
// until a look-up unescapes them, and placeholders like {1} or {AppName} are passed on unfilled.
String CLBuiltInEnglishText()
{
    // Word for word the English copy; the keys of [TfrmMain] are the main window's components.
    return QStringLiteral(R"lan(
[LibRes]
btnCancel.Caption=&Cancel
btnOk.Caption=&Ok
cbAutoCheckUpdate.Caption=&Automatically Check Update
STR_GETMORE=Get More
lblSupport.Caption=Support
TfrmCLAboutForm.Caption=About {AppName}
TfrmCLAboutForm.CopyRightLine1={AppName}
TfrmCLAboutForm.CopyRightLine2=Version : {1}
TfrmCLAboutForm.CopyRightLine3={1} is tranlated by {2}
Skin.Refused=The skin "{1}" cannot be used.<BR>{2}.<BR>The current look stays.
Skin.RefusedAtStart=The skin "{1}" cannot be used.<BR>{2}.<BR>{AppName} starts with its built-in look.
TfrmCLUpdateForm.Caption=Update {AppName}
Update.Connecting=Connecting Update Server...
Update.LastVersionAlready=Your {AppName} is the latest version already.
Update.NetError=Can't connect to {AppName} Update Server. There are several possible reasons: <BR>Your computer is not connected to the internet. <BR>{AppName} Update Server is busy now. <BR><BR>Please try again later.<BR>

[SkinRes]
ADDCUSTOMCOLORBUTTON_CAP=Add to Custom Colors
AUTOCOLOR=Automatic
CALC_CAP=Calculator
CLOSEBUTTON_HINT=Close
COLORGRID_CAP=Basic colors
CUSTOMCOLOR=Custom...
CUSTOMCOLORGRID_CAP=Custom colors
DB_DELETE_QUESTION=Delete record?
DB_MULTIPLEDELETE_QUESTION=Delete all selected records?
EDIT_COPY=Copy
EDIT_CUT=Cut
EDIT_DELETE=Delete
EDIT_PASTE=Paste
EDIT_SELECTALL=Select All
EDIT_UNDO=Undo
ERROR=Error
FIND_DIRECTION=Direction
FIND_DIRECTIONDOWN=Down
FIND_DIRECTIONUP=Up
FIND_MATCH_CASE=Match case
FIND_MATCH_WHOLE_WORD_ONLY=Match whole word only
FIND_NEXT=Find next
FIND_REPLACE=Replace
FIND_REPLACE_All=Replace All
FIND_REPLACE_CLOSE=Close
FIND_REPLACE_WITH=Replace with:
FIND_WHAT=Find what:
FLV_ATTRIBUTES=Attributes
FLV_DISKSIZE=Disk Size
FLV_FREESPACE=Free Space
FLV_LOOKIN=Look in:<SP>
FLV_MODIFIED=Modified
FLV_NAME=Name
FLV_SIZE=Size
FLV_TYPE=Type
FONTDLG_COLOR=Color:
FONTDLG_EXAMPLE=Example:
FONTDLG_HEIGHT=Height:
FONTDLG_NAME=Name:
FONTDLG_SCRIPT=Script:
FONTDLG_SIZE=Size:
FONTDLG_STYLE=Style:
MAXBUTTON_HINT=Maximize
MENUBUTTON_HINT=System menu
MINBUTTON_HINT=Minimize
MI_CLOSECAPTION=&Close
MI_MAXCAPTION=Ma&ximize
MI_MINCAPTION=Mi&nimize
MI_MINTOTRAYCAPTION=Minimize to &Tray
MI_RESTORECAPTION=&Restore
MI_ROLLUPCAPTION=&Keep Open
MORECOLORS=More colors...
MSG_BTN_ABORT=&Abort
MSG_BTN_ALL=&All
MSG_BTN_BACK_HINT=Go To Last Folder Visited
MSG_BTN_CANCEL=Cancel
MSG_BTN_CLOSE=Close
MSG_BTN_HELP=&Help
MSG_BTN_IGNORE=&Ignore
MSG_BTN_NEWFOLDER_HINT=Create New Folder
MSG_BTN_NO=&No
MSG_BTN_NOTOALL=N&oToAll
MSG_BTN_OK=OK
MSG_BTN_OPEN=&Open
MSG_BTN_RETRY=&Retry
MSG_BTN_SAVE=&Save
MSG_BTN_STRETCH_HINT=Stretch Picture
MSG_BTN_UP_HINT=Up One Level
MSG_BTN_VIEWMENU_HINT=View Menu
MSG_BTN_YES=&Yes
MSG_BTN_YESTOALL=&YesToAll
MSG_CAP_CONFIRM=Confirm
MSG_CAP_ERROR=Error
MSG_CAP_INFORMATION=Information
MSG_CAP_SHOWFLAG=Do not display this message again
MSG_CAP_WARNING=Warning
MSG_FILENAME=File name:
MSG_FILETYPE=File type:
MSG_LV_DETAILS=Details
MSG_LV_ICON=Large icons
MSG_LV_LIST=List
MSG_LV_SMALLICON=Small icons
MSG_NEWFOLDER=New Folder
MSG_OVERWRITE=Do you want to overwrite old file?
MSG_PREVIEWBUTTON=Button
MSG_PREVIEWSKIN=Preview
NODISKINDRIVE=There is no disk in Drive or Drive is not ready
NOVALIDDRIVEID=Not a valid Drive ID
PRNDLG_ALL=All
PRNDLG_BOTTOM=Bottom:
PRNDLG_COLLATE=Collate
PRNDLG_COMMENT=Comment:
PRNDLG_COPIES=Copies
PRNDLG_FROM=from:
PRNDLG_LANDSCAPE=Landscape
PRNDLG_LEFT=Left:
PRNDLG_MARGINS=Margins (millimeters)
PRNDLG_MARGINS_INCHES=Margins (inches)
PRNDLG_NAME=Name:
PRNDLG_NUMCOPIES=Number of copies:
PRNDLG_ORIENTATION=Orientation
PRNDLG_PAGES=Pages
PRNDLG_PAPER=Paper
PRNDLG_PORTRAIT=Portrait
PRNDLG_PRINTER=Printer
PRNDLG_PRINTRANGE=Print range
PRNDLG_PRINTTOFILE=Print to file
PRNDLG_PROPERTIES=Properties...
PRNDLG_RIGHT=Right:
PRNDLG_SELECTION=Selection
PRNDLG_SIZE=Size:
PRNDLG_SOURCE=Source:
PRNDLG_STATUS=Status:
PRNDLG_TO=to:
PRNDLG_TOP=Top:
PRNDLG_TYPE=Type:
PRNDLG_WARNING=There are no printers in your system!
PRNDLG_WHERE=Where:
RESTORE_HINT=Restore
ROLLUPBUTTON_HINT=Keep Open
TRAYBUTTON_HINT=Minimize to Tray

[AppRes]
AppName=Quillory
Tpl.ResultFile=res\result_en.html
Tpl.CategoryFile=res\categories_en.html
Tpl.KeywordListFile=res\keywordlist_en.html
Text.BlankKeyWord=Title/Artist/Album
Text.ClearRecent=- Clear -
Text.AdvanceSearch=Advance Search:
Text.SearchUnreachable=The search service could not be reached. Check the connection and try again.
Text.SearchFailed=The search failed: the service's answer could not be used. Try again later.
Text.SearchTooSlow=The search was stopped: reading the service's answer took too long.
Text.SearchStalled=The search service stopped answering: nothing usable came for 15 seconds. Try again later.
Text.SearchEmpty=The search service answered nothing. Try again later.
Text.SearchTooLarge=The search failed: the service's answer grew past {1}, more than any search page.
Text.SearchPattern=The search failed: the setting "{1}" holds a pattern that does not compile or takes too long.
Text.SearchStopped=The search was stopped.
Text.CategoryFailed=The keywords of this category could not be loaded. Try again later.
Text.PageRefused=This page is not shown: it is neither on the web nor a page inside the program's folder.
MsgBox.NoEnterKeyword=Please enter the keyword.
MsgBox.TaskExists=This task is already in the Download List.
MsgBox.DirNotExists=Directory cannot be created.
MsgBox.TerminateDown=There are some tasks still running. Exit anyway?
MsgBox.ContinueLastTask=Would you like to restart the incomplete task?
MsgBox.AVLibLoadFailed=AVLib Load Failed.
MsgBox.NoEnterAdvKeywords=Please enter one of Artist, Title, Album or Edition sections at least.
MsgBox.InfoGetting=Please wait a minute for downloading searching info.
MsgBox.RemoveTask=Are you sure to stop this running task?
MsgBox.RemoveAll=Remove all tasks from download list. Are you sure?
MsgBox.NoDesktopOpener=There is no program to open it with: the desktop's opener (xdg-open, in the package xdg-utils) is missing.
MsgBox.OpenFailed={1} could not be opened: {2}.
Status.Ready=Ready
Status.Connecting=Connecting
Status.Downloading=Downloading
Status.Finished=Finished
Status.Failed=Failed
Info.NoTask=No task.
Info.OneTask=1 task is running.
Info.MultiTask=tasks are running.

[TfrmMain]
actAbout.Caption=&About...
actAlwaysOnTop.Caption=&Always On Top
actCategory.Caption=&Categories
actClearAll.Caption=&Remove All
actClearFinishedTask.Caption=Clear &Completed
actDownloadList.Caption=Download List
actExit.Caption=&Exit
actGetMoreLanguage.Caption=&More Languages...
actHelp.Caption=&Help Center...
actHome.Caption=Home &Page...
actHotSongs.Caption=&Hot Songs
actLanguage.Caption=Change &Language
actMoveDown.Caption=Move &Down
actMoveUp.Caption=Move &Up
actOpen.Caption=Open...
actOpenContainingFolder.Caption=Open Destination &Folder
actOpenFile.Caption=&Open Destination File
actOption.Caption=&Options...
actRemoveTask.Caption=&Remove Task
actRepeatAll.Caption=Repeat All
actRepeatOff.Caption=Repeat Off
actRepeatOne.Caption=Repeat One
actRestart.Caption=&Download again
actSkin.Caption=Change &Skin
actUpdate.Caption=&Update...
btnClearAll.Caption=&Remove All
btnClearFinishedTask.Caption=Clear &Completed
btnOption.Caption=&Options...
btnSearchNow.Caption=Search MP3 Now!
lblDownloadList.Caption=Download List
lstMenu.Items=MP3 Search<BR>Advanced Search<BR>Hot Songs<BR>Categories<BR>Support<BR>
)lan");
}
