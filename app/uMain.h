#pragma once
// TfrmMain: the program's main window. This first cut carries what the runner and the engine
// need (the engine, the skin store and the form controller); the frames, the download queue and
// the commands join it later.
#include "platform/gui/Forms.h"

#include <functional>
#include <QRect>

class TCLEngine;
class TspSkinData;
class TspResourceStrData;
class TspSkinForm;
// start-up, frames, shut-down and commands
class TMultiDownloader;
class TCurrentInfo;
class TCLMultiLangData;
class TCLMultiLang;
class TCLForm;
class TspPngImageList;
class TActionManager;
class TAction;
class TMenuItem;
class TPopupMenu;
class TMainMenu;
class TspTrayIcon;
class TspSkinMainMenuBar;
class TspSkinPanel;
class TspSkinButton;
class TspSkinListBox;
class TspSkinStdLabel;
class TspSkinLinkLabel;
class TspSkinSplitter;
// download, enqueueing and the conversion job
class TDownloadJob;
struct TUrlInfo;
struct TTerminateInfo;

class TfrmMain : public TForm {
    Q_OBJECT
public:
    explicit TfrmMain(TComponent* AOwner = nullptr);
    ~TfrmMain() override;

    TCLEngine* CLEngine1 = nullptr;
    TspSkinData* sdMain = nullptr;
    // The main store's interface strings (menu, hint and message-box texts); the language switch
    // merges its [SkinRes] lines into them.
    TspResourceStrData* spResourceStrData1 = nullptr;
    TspSkinForm* spSkinForm1 = nullptr;

    // The close handler's saving steps without its question (stop the tasks, save the list, empty
    // the temporary folder, store the settings): run when another instance closes this one
    // (switch s or r) and when the session ends.
    virtual void SaveWithoutAsking();

    // --- start-up, frames, shut-down, commands and central view wiring (uMain.cpp)
    // Components of the window (created in the constructor, owned by the window).
    TCLMultiLangData* CLMultiLangData = nullptr;
    TCLMultiLang* CLMultiLang = nullptr;
    // The framework's form component, all three of its run-time settings clear: the window names
    // its stores itself.
    TCLForm* CLForm = nullptr;
    // The window's PNG image list (24 x 24), empty: no picture of the window is taken from it.
    TspPngImageList* ilList = nullptr;
    TMultiDownloader* qvDownloader = nullptr;
    TActionManager* actmgr1 = nullptr;
    TAction *actAlwaysOnTop = nullptr, *actAbout = nullptr, *actHelp = nullptr, *actHome = nullptr,
            *actUpdate = nullptr, *actOption = nullptr, *actExit = nullptr, *actSkin = nullptr,
            *actLanguage = nullptr, *actGetMoreLanguage = nullptr, *actOpenFile = nullptr,
            *actOpenContainingFolder = nullptr, *actRestart = nullptr, *actRemoveTask = nullptr,
            *actMoveUp = nullptr, *actMoveDown = nullptr, *actClearFinishedTask = nullptr,
            *actClearAll = nullptr, *actDownloadList = nullptr, *actHotSongs = nullptr,
            *actCategory = nullptr, *actOpen = nullptr, *actRepeatOff = nullptr, *actRepeatOne = nullptr,
            *actRepeatAll = nullptr;
    TMainMenu* spSkinMainMenu = nullptr;
    TspSkinMainMenuBar* spSkinMainMenuBar1 = nullptr;
    TPopupMenu* pmSysIcon = nullptr;
    TPopupMenu* spsknpmnTrayIcon = nullptr;
    TMenuItem *miAlwaysOnTop = nullptr, *miSysAlwaysOnTop = nullptr, *miDownloadList = nullptr,
              *miRepeatMode = nullptr, *miRepeatOff = nullptr, *miRepeatOne = nullptr, *miRepeatAll = nullptr;
    TspTrayIcon* spTrayIcon = nullptr;
    // Layout, top to bottom.
    TspSkinPanel* pnlPlayerContainer = nullptr;
    TspSkinPanel* pnlCenter = nullptr;
    TspSkinListBox* lstMenu = nullptr;
    TspSkinPanel* pnlSearch = nullptr;
    TspSkinButton* btnSearchNow = nullptr;
    TspSkinPanel* pnlCenterView = nullptr;
    TspSkinSplitter* splBottom = nullptr;
    TspSkinPanel* pnlDownloadList = nullptr;
    TspSkinButton *btnOption = nullptr, *btnClearFinishedTask = nullptr, *btnClearAll = nullptr;
    TspSkinPanel* pnlStatus = nullptr;
    TspSkinLinkLabel* lblDownloadList = nullptr;
    TspSkinStdLabel* lblStatus = nullptr;
    TspSkinPanel* pnlStatusInfo = nullptr;

    TCurrentInfo* CurrentInfo() const { return FCurrentInfo; }
    bool AlwaysOnTop() const { return FAlwaysOnTop; }
    bool ListVisibled() const { return FListVisibled; }
    bool Inited() const { return FInited; }
    // The saved list is restored once the window is on the screen (RestoreDownloadList); until then
    // this is true. A close or save before that reads the saved list in first, so none of it is lost.
    bool ListRestorePending() const { return FListRestorePending; }

    void FormCreate(TObject* Sender);
    void FormShow(TObject* Sender);
    void FormCloseQuery(TObject* Sender, bool& CanClose);
    void FormDestroy(TObject* Sender);
    void PlaceWindow();
    void PlaceCenterView(TWinControl* aParent);
    void PlacePlayerFrame(TWinControl* aParent);
    void PlaceDownloadList(TWinControl* aParent);
    void PlaceSearchFrame(TWinControl* aParent);
    void PlaceStatus(TWinControl* aParent);
    // aRefresh false: the caller has just brought the rows up to date (an add), so they are not
    // rebuilt once more.
    void ShowDownloadList(bool Value, bool aRefresh = true);
    void SetAlwaysOnTop(bool Value);
    // Which side-menu entry a text is: entries 0..3 give 0..3, entry 4 gives 5; the last equal
    // entry wins; -1 for none.
    int MenuItemIndex(const String& aText) const;
    // The side menu's highlight on the entry of the page the centre view shows.
    void SideMenuFollowsPage();
    void lstMenuListBoxMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void spSkinFormObjectCommand(int Command, bool& bCancel);
    void spTrayIconClick(TObject* Sender);
    void lblDownloadListClick(TObject* Sender);
    // The button beside the keyword box: searches the box's text from its first page.
    void btnSearchNowClick(TObject* Sender);
    void StatusInfoChanged(TObject* Sender);
    // The player's repeat mode (1 off, 2 one, 3 all) and the matching check marks.
    void SetRepeatMode(int aMode);
    void WndProc(TMessage& Message) override;

    // --- download, enqueueing, conversion and tagging job (uMainDownload.cpp)
    // The job over qvDownloader and the current state, made on first use; uMain.cpp sets its hooks
    // (list refresh, result-page script, status line) when the frames exist.
    TDownloadJob* DownloadJob();
    void Download(const TUrlInfo& aInfo);
    String FixFileName(const String& aFilePath);
    bool IsSavePathQueued(const String& aPath);
    String GetTempDownloadDir();
    void AddDownloadTask(const TUrlInfo& aInfo);
    // The queue's OnFinishedEvent (wired by uMain.cpp).
    void qvDownloaderFinishedEvent(TObject* Sender, int Index, const String& FileName, const String& ResultString,
                                   Int64 ResultLength);

    // --- preview player wiring (uMain.cpp calls into uPlayerFrame)

private:
    // --- fields of start-up, frames, shut-down and commands
    TCurrentInfo* FCurrentInfo = nullptr;
    bool FAlwaysOnTop = false;
    bool FListVisibled = false;
    bool FInited = false;
    bool FListRestorePending = false;
    bool FDestroyed = false;
    void restoreListWhenShown();
    // The window's outer frame and the list panel's height: placed from the settings at start
    // (the window manager's frame is fitted in before the first show as the manager tells it, or,
    // where it tells nothing, once it has framed the window), kept while the window moves and is
    // sized, written when the program ends.
    void placeFromSettings();
    void placeWantedFrame();
    void fitWantedFrame();
    // The window inside Frame, the frame's outer rectangle at Outer's corner and of its height.
    void placeInFrame(const QRect& Outer, QMargins Frame);
    void keepFrame();
    void saveFrame();
    QRect FWantedFrame;
    QRect FLastFrame;
    void restorePendingListQuietly();
    void createComponents();
    void createActions();
    void createMenus();
    void createLayout();

    // --- fields of download, enqueueing and the conversion job
    void EncoderTerminate(TObject* Sender, const TTerminateInfo& aInfo);
    void ConvertFinished(const String& aFileName);
    TDownloadJob* FDownloadJob = nullptr;  // owned (component)
};

extern TfrmMain* frmMain;
// Process-wide references of the keyword box and status line frames (defined in uMain.cpp, set by
// PlaceSearchFrame/PlaceStatus, cleared by FreeFrames). The central view's is in uCenterView.h.
class TfrmSearchFrame;
class TfrmStatus;
class TfrmDownloadList;
class TfrmPlayerFrame;
extern TfrmSearchFrame* frmSearchFrame;
extern TfrmStatus* frmStatus;
extern TfrmDownloadList* frmDownloadList;
extern TfrmPlayerFrame* frmPlayerFrame;
// Test seam: makes the player frame instead of the plain constructor (a test gives it a movie
// that records what it is sent). Unset: TfrmPlayerFrame(AOwner, aCurrentInfo).
extern std::function<TfrmPlayerFrame*(TComponent* AOwner, TCurrentInfo* aCurrentInfo)> CreatePlayerFrameHook;

// --- controller routines of start-up, frames and shut-down (uMain.cpp)
// Frees the five frames that exist (detached from their panels, references cleared).
void FreeFrames();
// Loads "downloadlist.sav" and asks whether to go on with unfinished tasks.
void RestoreDownloadList();
// Only the first part of it: loads "downloadlist.sav" and saves every later change to it (no
// question, the list panel not refreshed).
void LoadSavedDownloadList();
// Empties the temporary download folder of the files the program made there.
void ClearTempDownloadDir();
// The same for a given folder; returns the number of files removed. Only ".mtd" files and the
// program's own temporary names are removed; links are never followed; "/" and the home folder
// are refused.
int ClearTempDownloadDirAt(const String& aDir);
