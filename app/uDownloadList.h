#pragma once
// TfrmDownloadList: the download list panel. Four columns (title, save location, length, status)
// and a state picture per row mirror the download queue, task by task in queue order. The frame
// decides which list commands are enabled and carries them out; the commands themselves are
// actions the main window owns (its action manager and language section hold them) and hands over
// with SetActions. Until then the frame uses actions of its own, so it works on its own too.
#include "downloads/MultiDownloader.h"
#include "platform/gui/Forms.h"
#include <QPointer>
#include <QStringList>
#include <functional>

class TAction;
class TActionList;
class TTimer;
class TCLMultiLang;
class TImageList;
class TListItem;
class TPopupMenu;
class TspSkinScrollBar;
class TspSkinData;
class TspSkinListViewSP;
class TspSkinPanel;

// The eight list commands, in the popup menu's order.
struct TDownloadListActions {
    TAction* actOpenFile = nullptr;
    TAction* actOpenContainingFolder = nullptr;
    TAction* actRestart = nullptr;
    TAction* actRemoveTask = nullptr;
    TAction* actMoveUp = nullptr;
    TAction* actMoveDown = nullptr;
    TAction* actClearFinishedTask = nullptr;
    TAction* actClearAll = nullptr;
};

class TfrmDownloadList : public TFrame {
    Q_OBJECT
public:
    explicit TfrmDownloadList(TComponent* AOwner = nullptr);
    ~TfrmDownloadList() override;

    TspSkinPanel* pnlList = nullptr;
    TspSkinListViewSP* lvDL = nullptr;
    TspSkinScrollBar* sbv = nullptr;
    TImageList* ilDL = nullptr;
    TPopupMenu* pmDL = nullptr;

    // The queue the rows mirror (the main window's qvDownloader); not owned.
    TMultiDownloader* Downloader() const { return FDownloader; }
    void SetDownloader(TMultiDownloader* v);
    // Links the main window's actions: the popup menu is rebuilt from them, and an action without
    // an execute handler gets the frame's command. Actions not given keep the frame's own.
    void SetActions(const TDownloadListActions& v);
    const TDownloadListActions& Actions() const { return FActions; }
    // The main skin store for the panel, the list view and its bar.
    void SetSkinData(TspSkinData* v);

    // Rebuilds all rows from the queue, then CheckAct.
    void RefreshList();
    // The panel after tasks were appended to the queue: the rows RefreshList would give (rows for
    // the new tasks added behind the ones that still mirror the queue, nothing selected), then the
    // list scrolled to the last row.
    void RefreshAppended();
    // Enables and disables the list commands.
    void CheckAct();
    // Position of the first task whose "SavePath" equals aFileName exactly, -1 when none.
    int GetIdxBySavePath(const String& aFileName) const;

    // The queue's reports, wired by the main window (qvDownloaderProgress/StateChanged).
    void qvDownloaderProgress(TObject* Sender, int Index, Int64 TotalSize, Int64 Readed);
    void qvDownloaderStateChanged(TObject* Sender, int index, EDownloadState CurrentState);

    // The list commands (the actions' execute handlers).
    void actOpenFileExecute(TObject* Sender);
    void actOpenContainingFolderExecute(TObject* Sender);
    void actRestartExecute(TObject* Sender);
    void actRemoveTaskExecute(TObject* Sender);
    void actMoveUpExecute(TObject* Sender);
    void actMoveDownExecute(TObject* Sender);
    void actClearFinishedTaskExecute(TObject* Sender);
    void actClearAllExecute(TObject* Sender);

    // Events of the frame.
    void lvDLChange(TObject* Sender, TListItem* Item, int Change);
    void pmDLPopup(TObject* Sender);
    void lvDLDblClick(TObject* Sender);
    void FormCreate(TObject* Sender);
    void FormShow(TObject* Sender);

    // The status line's task count (UpdateTaskStatus of the status line); the frame runs CheckAct
    // after it. Unset: only CheckAct.
    std::function<void()> OnUpdateTaskStatus;
    // Tasks left the list (Remove Task, Clear Completed, Remove All): what shows their songs
    // follows. Unset: nothing.
    std::function<void()> OnTasksRemoved;

    // Texts and pictures of the rows.
    // "Long" seconds as "%.2d:%.2d" minutes and seconds; missing or not a number: "00:00".
    static String LengthText(const String& aLong);
    // "47%" for 47 of 100 bytes; empty when the total is unknown (0 or less).
    static String ProgressText(Int64 TotalSize, Int64 Readed);
    // The language text of a state ([AppRes] "Status.*", built-in English without a language);
    // empty for the states without a text.
    static String StateText(EDownloadState aState);
    // 0 connecting/downloading, 1 ready, 2 finished, 3 failed, -1 none.
    static int StatePicture(EDownloadState aState);
    // Folder of the state pictures (res/images/ in the program folder).
    static String ImagesFolder();
    // The hint of a row: why its task failed, for a failed task and for one waiting since it
    // failed ("Failed: HTTP status 404"); empty for any other row.
    String RowHint(int aRow) const;

    // The frame's translator: section [TfrmDownloadList] of the language store, applied when the
    // frame has been built and after every language load.
    TCLMultiLang* CLMultiLang1 = nullptr;
    // After every language the translator applied: the column captions ("lvDL.Columns[i].Caption")
    // and the texts the language has none for go back to the built-in ones.
    void CLMultiLang1ChangeLanguage(TObject* Sender);

private:
    // "Save Location" as wide as the list's client leaves beside the other columns and the room of
    // the scroll bar, shown or not.
    void fitColumns();
    // The pointer is over aRow (nullptr: over no row): the list's hint becomes the row's, shown
    // after the hint pause, or at once in place of a hint showing for another row.
    void hoverRow(TListItem* aRow);
    // Shows the row's hint while the pointer still rests on the row; hides it after the hint's time.
    void rowHintTimer(TObject* Sender);
    void addRow(TDownloadItem* task);
    TDownloadItem* selectedTask() const;
    void updateTaskStatus();
    void buildPopup();
    void loadPictures();
    int askUser(const String& aName, int aKind, unsigned aButtons, const QStringList& aValues = {});
    void openWithDesktop(const String& aPath);

    TMultiDownloader* FDownloader = nullptr;
    TTimer* tmRowHint = nullptr;
    bool FHintHide = false;  // the timer's next turn hides the row's hint
    // The texts the frame was built with, which a language without a text for them leaves (or
    // gives back after another language).
    QList<QPair<QPointer<TAction>, String>> FBuiltInActionCaptions;
    QStringList FBuiltInColumnCaptions;
    TActionList* FOwnActions = nullptr;
    TDownloadListActions FActions;
};
