#include "app/uDownloadList.h"
#include "Components/skin/SkinScrollBar.h"
#include "Components/skin/SkinCtrls.h"
#include "Components/skin/SkinMenus.h"
#include "Components/skin/spMessages.h"
#include "app/ListViewSP.h"
#include "app/core/uQVDef.h"
#include "framework/CLEngine.h"
#include "framework/core/CLMultiLang.h"
#include "framework/core/uCommonFunc.h"
#include "platform/gui/ActnList.h"
#include "platform/gui/ComCtrls.h"
#include "platform/gui/ExtCtrls.h"
#include "platform/gui/ImgList.h"
#include "platform/gui/Menus.h"
#include "platform/rtl/Strings.h"
#include "platform/win/Shell.h"
#include <QCursor>
#include <QFileInfo>
#include <QPointer>
#include <algorithm>
#include <iterator>

namespace {
// Sub-items of a row: 0 save location, 1 length, 2 status.
constexpr int kSubLength = 1;
constexpr int kSubStatus = 2;

void setSubItem(TListItem* item, int index, const String& text)
{
    TStrings* subs = item->SubItems();
    while (subs->Count() <= index)
        subs->Add(String());
    // Progress sets the same percentage for about thirty blocks in a row: only a new text repaints.
    if (subs->Strings(index) != text)
        subs->SetStrings(index, text);
}

String taskValue(TDownloadItem* task, const char* name)
{
    return task && task->Comment() ? task->Comment()->Values(QString::fromLatin1(name)) : String();
}

struct StateEntry {
    EDownloadState state;
    const char* key;
    const char* english;
    int picture;
};
constexpr StateEntry kStates[] = {
    {KReady, "Status.Ready", "Ready", 1},
    {KBeforeConnecting, "Status.Connecting", "Connecting", 0},
    {KDownloading, "Status.Downloading", "Downloading", 0},
    {KFinished, "Status.Finished", "Finished", 2},
    {KFailed, "Status.Failed", "Failed", 1},
};

const StateEntry* stateEntry(EDownloadState s)
{
    for (const StateEntry& e : kStates)
        if (e.state == s)
            return &e;
    return nullptr;
}

// The picture files of ilDL, by index.
const char* const kPictureFiles[] = {"dl_active.png", "dl_wait.png", "dl_done.png"};

// Column captions, in their order, and the widths they are built with ("Save Location" fills what
// the others leave).
struct ColumnEntry {
    const char* caption;
    int width;
};
constexpr ColumnEntry kColumns[] = {{"Title", 187}, {"Save Location", 0}, {"Length", 60}, {"Status", 60}};
constexpr int kFillColumn = 1;
}  // namespace

TfrmDownloadList::TfrmDownloadList(TComponent* AOwner) : TFrame(AOwner)
{
    SetName(QStringLiteral("frmDownloadList"));
    SetBounds(0, 0, 600, 150);

    ilDL = new TImageList(this);
    ilDL->SetName(QStringLiteral("ilDL"));
    ilDL->SetWidth(16);
    ilDL->SetHeight(16);
    loadPictures();

    pnlList = new TspSkinPanel(this);
    pnlList->SetName(QStringLiteral("pnlList"));
    pnlList->SetParent(this);
    pnlList->SetAlign(alClient);
    pnlList->SetCaption(String());
    pnlList->SetBorderStyle(bvNone);

    sbv = new TspSkinScrollBar(this);
    sbv->SetName(QStringLiteral("sbv"));
    sbv->SetKind(sbVertical);
    sbv->SetSkinDataName(QStringLiteral("vscrollbar"));
    sbv->SetDefaultHeight(0);
    sbv->SetDefaultWidth(16);
    sbv->SetParent(pnlList);
    sbv->SetWidth(16);
    sbv->SetAlign(alRight);

    lvDL = new TspSkinListViewSP(this);
    lvDL->SetName(QStringLiteral("lvDL"));
    lvDL->SetParent(pnlList);
    lvDL->SetAlign(alClient);
    lvDL->SetViewStyle(vsReport);
    lvDL->SetReadOnly(true);
    lvDL->SetRowSelect(true);
    lvDL->SetColumnClick(false);
    lvDL->SetWordBreak(false);
    lvDL->SetSmallImages(ilDL);
    lvDL->SetLargeImages(ilDL);
    for (int i = 0; i < int(std::size(kColumns)); ++i) {
        TListColumn* col = lvDL->Columns()->Add();
        col->SetCaption(QString::fromLatin1(kColumns[i].caption));
        FBuiltInColumnCaptions << col->Caption();
        if (i == kFillColumn)
            col->SetMinWidth(60);
        else
            col->SetWidth(kColumns[i].width);
    }
    // "Save Location" takes what the others leave of the panel, the scroll bar's room always kept
    // aside: the bar comes and goes with the rows, and the columns stay where they are.
    lvDL->OnResize = [this, listResize = lvDL->OnResize](TObject* s) {
        if (listResize)
            listResize(s);
        fitColumns();
    };
    lvDL->SetVScrollBar(sbv);
    lvDL->OnChange = [this](TObject* s, TListItem* item, TItemChange change) { lvDLChange(s, item, change); };
    lvDL->OnDblClick = [this](TObject* s) { lvDLDblClick(s); };

    pmDL = new TspSkinPopupMenu(this);
    pmDL->SetName(QStringLiteral("pmDL"));
    pmDL->OnPopup = [this](TObject* s) { pmDLPopup(s); };
    lvDL->SetPopupMenu(pmDL);

    // The frame's own commands, used until the main window hands over its actions.
    FOwnActions = new TActionList(this);
    struct Act {
        TAction* TDownloadListActions::*field;
        const char* name;
        const char* caption;
        void (TfrmDownloadList::*run)(TObject*);
    };
    const Act acts[] = {
        {&TDownloadListActions::actOpenFile, "actOpenFile", "&Open Destination File", &TfrmDownloadList::actOpenFileExecute},
        {&TDownloadListActions::actOpenContainingFolder, "actOpenContainingFolder", "Open Destination &Folder",
         &TfrmDownloadList::actOpenContainingFolderExecute},
        {&TDownloadListActions::actRestart, "actRestart", "&Download again", &TfrmDownloadList::actRestartExecute},
        {&TDownloadListActions::actRemoveTask, "actRemoveTask", "&Remove Task", &TfrmDownloadList::actRemoveTaskExecute},
        {&TDownloadListActions::actMoveUp, "actMoveUp", "Move &Up", &TfrmDownloadList::actMoveUpExecute},
        {&TDownloadListActions::actMoveDown, "actMoveDown", "Move &Down", &TfrmDownloadList::actMoveDownExecute},
        {&TDownloadListActions::actClearFinishedTask, "actClearFinishedTask", "Clear &Completed",
         &TfrmDownloadList::actClearFinishedTaskExecute},
        {&TDownloadListActions::actClearAll, "actClearAll", "&Remove All", &TfrmDownloadList::actClearAllExecute},
    };
    for (const Act& a : acts) {
        auto* action = new TAction(this);
        action->SetName(QString::fromLatin1(a.name));
        action->SetCaption(QString::fromLatin1(a.caption));
        action->SetActionList(FOwnActions);
        const auto run = a.run;
        action->OnExecute = [this, run](TObject* s) { (this->*run)(s); };
        FActions.*(a.field) = action;
        FBuiltInActionCaptions.append({action, action->Caption()});
    }
    buildPopup();

    // The texts come from the language store as the other windows' do.
    CLMultiLang1 = new TCLMultiLang(this);
    CLMultiLang1->SetName(QStringLiteral("CLMultiLang1"));
    CLMultiLang1->OnChangeLanguage = [this](TObject* s) { CLMultiLang1ChangeLanguage(s); };
    if (TCLEngine* engine = GetCLEngine())
        CLMultiLang1->SetLanguageData(engine->LanguageData());
    // A row's hint says why its task failed: the list's hint is the one of the row under the pointer.
    lvDL->SetShowHint(true);
    tmRowHint = new TTimer(this);
    tmRowHint->SetName(QStringLiteral("tmRowHint"));
    tmRowHint->SetEnabled(false);
    tmRowHint->SetOnTimer([this](TObject* s) { rowHintTimer(s); });
    lvDL->OnMouseMove = [this, listMove = lvDL->OnMouseMove](TObject* s, TShiftState shift, int X, int Y) {
        if (listMove)
            listMove(s, shift, X, Y);
        hoverRow(lvDL->GetItemAt(X, Y));
    };
    fitColumns();
    // The frame is built whole: its texts from the current language.
    CLMultiLang1->Loaded();
    FormCreate(this);
}

TfrmDownloadList::~TfrmDownloadList() = default;

void TfrmDownloadList::loadPictures()
{
    const String folder = ImagesFolder();
    for (const char* file : kPictureFiles) {
        // A missing picture keeps its place, so the pictures after it keep their indices.
        if (ilDL->AddFromFile(folder + QString::fromLatin1(file)) < 0) {
            QImage blank(ilDL->Width(), ilDL->Height(), QImage::Format_ARGB32);
            blank.fill(Qt::transparent);
            ilDL->AddImage(blank);
        }
    }
}

String TfrmDownloadList::ImagesFolder()
{
    return GetAppPath() + QStringLiteral("res/images/");
}

void TfrmDownloadList::buildPopup()
{
    pmDL->Items()->Clear();
    for (TAction* a : {FActions.actOpenFile, FActions.actOpenContainingFolder, FActions.actRestart,
                       FActions.actRemoveTask, FActions.actMoveUp, FActions.actMoveDown,
                       FActions.actClearFinishedTask, FActions.actClearAll}) {
        auto* item = new TMenuItem(pmDL);
        item->SetAction(a);
        pmDL->Items()->Add(item);
    }
}

void TfrmDownloadList::SetActions(const TDownloadListActions& v)
{
    struct Slot {
        TAction* TDownloadListActions::*field;
        void (TfrmDownloadList::*run)(TObject*);
    };
    const Slot links[] = {
        {&TDownloadListActions::actOpenFile, &TfrmDownloadList::actOpenFileExecute},
        {&TDownloadListActions::actOpenContainingFolder, &TfrmDownloadList::actOpenContainingFolderExecute},
        {&TDownloadListActions::actRestart, &TfrmDownloadList::actRestartExecute},
        {&TDownloadListActions::actRemoveTask, &TfrmDownloadList::actRemoveTaskExecute},
        {&TDownloadListActions::actMoveUp, &TfrmDownloadList::actMoveUpExecute},
        {&TDownloadListActions::actMoveDown, &TfrmDownloadList::actMoveDownExecute},
        {&TDownloadListActions::actClearFinishedTask, &TfrmDownloadList::actClearFinishedTaskExecute},
        {&TDownloadListActions::actClearAll, &TfrmDownloadList::actClearAllExecute},
    };
    for (const Slot& s : links) {
        TAction* given = v.*(s.field);
        if (!given)
            continue;
        if (!given->OnExecute) {
            const auto run = s.run;
            given->OnExecute = [this, run](TObject* sender) { (this->*run)(sender); };
        }
        FActions.*(s.field) = given;
    }
    buildPopup();
    CheckAct();
}

void TfrmDownloadList::SetDownloader(TMultiDownloader* v)
{
    FDownloader = v;
    RefreshList();
}

void TfrmDownloadList::SetSkinData(TspSkinData* v)
{
    pnlList->SetSkinData(v);
    sbv->SetSkinData(v);
    lvDL->SetSkinData(v);
}

String TfrmDownloadList::LengthText(const String& aLong)
{
    bool ok = false;
    qint64 seconds = aLong.trimmed().toLongLong(&ok);
    if (!ok || seconds < 0)
        seconds = 0;
    return QString::asprintf("%.2lld:%.2lld", seconds / 60, seconds % 60);
}

String TfrmDownloadList::ProgressText(Int64 TotalSize, Int64 Readed)
{
    // A server that sends no length reports a total of 0: there is no percentage to show.
    if (TotalSize <= 0 || Readed < 0)
        return String();
    // 64-bit arithmetic: Readed x 100 cannot overflow for any real file size.
    return QString::number(Readed * 100 / TotalSize) + QLatin1Char('%');
}

String TfrmDownloadList::StateText(EDownloadState aState)
{
    const StateEntry* e = stateEntry(aState);
    if (!e)
        return String();
    TCLEngine* engine = GetCLEngine();
    const String text = engine ? engine->GetAppString(QString::fromLatin1(e->key)) : String();
    return text.isEmpty() ? QString::fromLatin1(e->english) : text;
}

int TfrmDownloadList::StatePicture(EDownloadState aState)
{
    const StateEntry* e = stateEntry(aState);
    return e ? e->picture : -1;
}

void TfrmDownloadList::RefreshList()
{
    TListItems* items = lvDL->Items();
    items->BeginUpdate();
    items->Clear();
    TDownloadList* list = FDownloader ? FDownloader->DownloadList() : nullptr;
    for (int i = 0; list && i < list->ItemCount(); ++i)
        addRow(list->GetItem(i));
    items->EndUpdate();
    CheckAct();
}

void TfrmDownloadList::addRow(TDownloadItem* task)
{
    TListItem* row = lvDL->Items()->Add();
    // The task the row shows, so that an add can tell whether the rows still mirror the queue.
    row->SetData(task);
    row->SetCaption(taskValue(task, "Title"));
    setSubItem(row, 0, taskValue(task, "SavePath"));
    setSubItem(row, kSubLength, LengthText(taskValue(task, "Long")));
    const EDownloadState state = task->DownloadState();
    if (stateEntry(state)) {
        setSubItem(row, kSubStatus, StateText(state));
        row->SetImageIndex(StatePicture(state));
    }
}

void TfrmDownloadList::RefreshAppended()
{
    TDownloadList* list = FDownloader ? FDownloader->DownloadList() : nullptr;
    TListItems* items = lvDL->Items();
    const int rows = items->Count();
    // Progress and state reports keep every row in step with its task, so while the rows still
    // show the queue's first tasks in order, rows for the tasks behind them are all a rebuild would
    // change; rebuilding 10,000 rows for one add held the window for a tenth of a second.
    bool mirrors = list && rows <= list->ItemCount();
    for (int i = 0; mirrors && i < rows; ++i)
        mirrors = items->Item(i)->Data() == list->GetItem(i);
    if (!mirrors) {
        RefreshList();
    } else {
        items->BeginUpdate();
        // As after a rebuild, no row is selected or focused.
        lvDL->SetSelected(nullptr);
        lvDL->SetItemFocused(nullptr);
        for (int i = rows; i < list->ItemCount(); ++i)
            addRow(list->GetItem(i));
        items->EndUpdate();
        CheckAct();
    }
    // The new task is the last row: the list shows it.
    if (items->Count() > 0)
        lvDL->MakeVisible(items->Item(items->Count() - 1));
}

void TfrmDownloadList::fitColumns()
{
    TListColumns* cols = lvDL->Columns();
    if (cols->Count() <= kFillColumn)
        return;
    int room = lvDL->ClientWidth() - (sbv->Visible() ? 0 : sbv->Width());
    for (int i = 0; i < cols->Count(); ++i)
        if (i != kFillColumn)
            room -= cols->Items(i)->Width();
    TListColumn* fill = cols->Items(kFillColumn);
    const int width = std::max(fill->MinWidth(), room);
    if (fill->Width() != width)
        fill->SetWidth(width);
}

String TfrmDownloadList::RowHint(int aRow) const
{
    TDownloadList* list = FDownloader ? FDownloader->DownloadList() : nullptr;
    if (!list || aRow < 0 || aRow >= list->ItemCount())
        return String();
    TDownloadItem* task = list->GetItem(aRow);
    const EDownloadState state = task->DownloadState();
    const String reason = state == KFailed || state == KReady ? taskValue(task, "FailReason") : String();
    return reason.isEmpty() ? String() : StateText(KFailed) + QStringLiteral(": ") + reason;
}

void TfrmDownloadList::hoverRow(TListItem* aRow)
{
    const String hint = aRow ? RowHint(aRow->Index()) : String();
    if (hint == lvDL->Hint())
        return;
    lvDL->SetHint(hint);
    // The application shows a control's hint when the pointer comes to rest on the control; the
    // rows are one control, so the list shows a row's hint itself: after the hint pause, or at once
    // in place of the hint of the row the pointer left.
    const bool showing = Application->HintWindow() != nullptr;
    Application->CancelHint();
    FHintHide = false;
    tmRowHint->SetEnabled(false);
    if (hint.isEmpty())
        return;
    if (showing) {
        rowHintTimer(nullptr);
    } else {
        tmRowHint->SetInterval(Cardinal(std::max(1, Application->HintPause())));
        tmRowHint->SetEnabled(true);
    }
}

void TfrmDownloadList::rowHintTimer(TObject*)
{
    tmRowHint->SetEnabled(false);
    if (FHintHide) {
        FHintHide = false;
        Application->CancelHint();
        return;
    }
    // Only while the pointer still rests on the row whose hint it is.
    const QPoint at = QCursor::pos();
    const TPoint local = lvDL->ScreenToClient(Point(at.x(), at.y()));
    TListItem* row = lvDL->GetItemAt(local.X, local.Y);
    if (!row || lvDL->Hint().isEmpty() || RowHint(row->Index()) != lvDL->Hint())
        return;
    if (Application->ActivateHint(Point(at.x(), at.y()))) {
        FHintHide = true;
        tmRowHint->SetInterval(Cardinal(std::max(1, Application->HintHidePause())));
        tmRowHint->SetEnabled(true);
    }
}

void TfrmDownloadList::CheckAct()
{
    const int rows = lvDL->Items()->Count();
    TListItem* sel = lvDL->Selected();
    TDownloadItem* task = selectedTask();
    auto enable = [](TAction* a, bool on) {
        if (a)
            a->SetEnabled(on);
    };
    if (sel) {
        const int i = sel->Index();
        enable(FActions.actOpenFile, sel->ImageIndex() == 2);
        enable(FActions.actRemoveTask, true);
        enable(FActions.actMoveUp, rows >= 2 && i > 0);
        enable(FActions.actMoveDown, rows >= 2 && i < rows - 1);
        enable(FActions.actOpenContainingFolder, true);
        enable(FActions.actRestart, task && task->DownloadState() == KFailed);
    } else {
        for (TAction* a : {FActions.actOpenFile, FActions.actRemoveTask, FActions.actMoveUp, FActions.actMoveDown,
                           FActions.actOpenContainingFolder, FActions.actRestart})
            enable(a, false);
    }
    const int unfinished = FDownloader ? FDownloader->UnfinishedTasksCount() : 0;
    enable(FActions.actClearFinishedTask, rows > 0 && rows - unfinished > 0);
    enable(FActions.actClearAll, rows > 0);
}

int TfrmDownloadList::GetIdxBySavePath(const String& aFileName) const
{
    return IndexOfSavePath(FDownloader ? FDownloader->DownloadList() : nullptr, aFileName);
}

void TfrmDownloadList::qvDownloaderProgress(TObject*, int Index, Int64 TotalSize, Int64 Readed)
{
    if (Index < 0 || Index >= lvDL->Items()->Count())
        return;
    const String text = ProgressText(TotalSize, Readed);
    if (text.isEmpty())
        return;
    setSubItem(lvDL->Items()->Item(Index), kSubStatus, text);
}

void TfrmDownloadList::qvDownloaderStateChanged(TObject*, int index, EDownloadState CurrentState)
{
    TDownloadList* tasks = FDownloader ? FDownloader->DownloadList() : nullptr;
    TDownloadItem* task = tasks && index >= 0 && index < tasks->ItemCount() ? tasks->GetItem(index) : nullptr;
    // The reason stays with the task's values, so it is saved with the list and stays readable (the
    // row's hint) while the task waits after a restart; it goes when the task runs again.
    if (task && task->Comment()) {
        if (CurrentState == KFailed)
            task->Comment()->SetValues(QStringLiteral("FailReason"), task->FailReason());
        else if (CurrentState == KRedirecting || CurrentState == KBeforeConnecting || CurrentState == KDownloading)
            task->Comment()->SetValues(QStringLiteral("FailReason"), String());
    }
    const String text = StateText(CurrentState);
    const int picture = StatePicture(CurrentState);
    if (CurrentState == KFailed && FDownloader)
        FDownloader->Resume();
    if (index >= 0 && index < lvDL->Items()->Count()) {
        TListItem* row = lvDL->Items()->Item(index);
        setSubItem(row, kSubStatus, text);
        row->SetImageIndex(picture);
        TDownloadList* list = FDownloader ? FDownloader->DownloadList() : nullptr;
        // The song may have been saved under another name than the one it was queued with (a file
        // took that one meanwhile): the row shows where it is.
        setSubItem(row, 0, taskValue(list ? list->GetItem(index) : nullptr, "SavePath"));
        setSubItem(row, kSubLength, LengthText(taskValue(list ? list->GetItem(index) : nullptr, "Long")));
    }
    updateTaskStatus();
}

TDownloadItem* TfrmDownloadList::selectedTask() const
{
    TListItem* sel = lvDL->Selected();
    if (!sel || !FDownloader)
        return nullptr;
    return FDownloader->DownloadList()->GetItem(sel->Index());
}

void TfrmDownloadList::updateTaskStatus()
{
    if (OnUpdateTaskStatus)
        OnUpdateTaskStatus();
    CheckAct();
}

int TfrmDownloadList::askUser(const String& aName, int aKind, unsigned aButtons, const QStringList& aValues)
{
    TCLEngine* engine = GetCLEngine();
    if (engine)
        return engine->ShowMessageEx(aName, aValues, 0, aKind, aButtons, 0, false);
    // Without an engine (a frame on its own) the box shows the key, as the engine does for a
    // missing text.
    TspSkinMessage box;
    return box.MessageDlg2(QStringLiteral("[AppRes]") + aName, String(), static_cast<TMsgDlgType>(aKind), aButtons, 0);
}

void TfrmDownloadList::actOpenFileExecute(TObject*)
{
    TDownloadItem* task = selectedTask();
    if (!task || task->DownloadState() != KFinished)
        return;
    const String path = taskValue(task, "SavePath");
    if (path.isEmpty())
        return;
    // Always an absolute file path: a stored value such as "-x.mp3" or "http://host/x" must reach
    // the desktop's opener as a file, never as an option or an address.
    openWithDesktop(QFileInfo(path).absoluteFilePath());
}

void TfrmDownloadList::openWithDesktop(const String& aPath)
{
    // Without the desktop's opener (xdg-open), or with one that finds nothing to open it with and
    // only says so on its error output, nothing would happen at all: say why.
    QPointer<TfrmDownloadList> self(this);
    Shell::OpenFailureWatch watch([self](const String& target, const String& why) {
        if (!self)
            return;
        if (why.isEmpty())
            self->askUser(QStringLiteral("MsgBox.NoDesktopOpener"), mtError, MsgDlgBtn(mbOK));
        else
            self->askUser(QStringLiteral("MsgBox.OpenFailed"), mtError, MsgDlgBtn(mbOK),
                          {Shell::ShownTarget(target).replace(u'&', QStringLiteral("&&")), why});
    });
    Shell::OpenDocument(aPath);
}

void TfrmDownloadList::actOpenContainingFolderExecute(TObject*)
{
    TDownloadItem* task = selectedTask();
    if (!task)
        return;
    const String path = taskValue(task, "SavePath");
    if (path.isEmpty())
        return;
    openWithDesktop(QFileInfo(path).absolutePath());
}

void TfrmDownloadList::actRestartExecute(TObject*)
{
    TListItem* sel = lvDL->Selected();
    TDownloadItem* task = selectedTask();
    if (!sel || !task)
        return;
    task->ReDownload();
    // The task may have been started (and its row changed) by its own state report meanwhile.
    if (sel == lvDL->Selected())
        sel->SetImageIndex(1);
    FDownloader->Resume();
}

void TfrmDownloadList::actRemoveTaskExecute(TObject*)
{
    TListItem* sel = lvDL->Selected();
    TDownloadItem* task = selectedTask();
    if (!sel || !task) {
        updateTaskStatus();
        return;
    }
    if (task->DownloadState() == KDownloading &&
        askUser(QStringLiteral("MsgBox.RemoveTask"), mtInformation, MsgDlgBtn(mbYes) | MsgDlgBtn(mbNo)) != mrYes)
        return;
    // The question ran a message loop: find the row again rather than trusting the old pointer.
    const int index = FDownloader->DownloadList()->IndexOf(task);
    if (index < 0) {
        updateTaskStatus();
        return;
    }
    FDownloader->DownloadList()->RemoveByIndex(index);
    if (OnTasksRemoved)
        OnTasksRemoved();
    if (index < lvDL->Items()->Count())
        lvDL->Items()->Delete(index);
    FDownloader->Resume();
    CheckAct();
    updateTaskStatus();
}

void TfrmDownloadList::actMoveUpExecute(TObject*)
{
    TListItem* sel = lvDL->Selected();
    if (!sel || !FDownloader)
        return;
    FDownloader->DownloadList()->MoveUp(sel->Index());
    RefreshList();
}

void TfrmDownloadList::actMoveDownExecute(TObject*)
{
    TListItem* sel = lvDL->Selected();
    if (!sel || !FDownloader)
        return;
    FDownloader->DownloadList()->MoveDown(sel->Index());
    RefreshList();
}

void TfrmDownloadList::actClearFinishedTaskExecute(TObject*)
{
    if (!FDownloader)
        return;
    FDownloader->DownloadList()->ClearCompleted();
    RefreshList();
    if (OnTasksRemoved)
        OnTasksRemoved();
}

void TfrmDownloadList::actClearAllExecute(TObject*)
{
    const bool empty = !FDownloader || FDownloader->DownloadList()->ItemCount() == 0;
    if (empty && FActions.actClearAll)
        FActions.actClearAll->SetEnabled(false);
    if (askUser(QStringLiteral("MsgBox.RemoveAll"), mtConfirmation, mbOKCancel) == mrOk) {
        if (FDownloader)
            FDownloader->DownloadList()->ClearAll();
        RefreshList();
        if (OnTasksRemoved)
            OnTasksRemoved();
        if (FActions.actClearAll)
            FActions.actClearAll->SetEnabled(false);
    }
    updateTaskStatus();
}

void TfrmDownloadList::lvDLChange(TObject*, TListItem*, int Change)
{
    // A row's text changes with every progress block; no action depends on it, and the check
    // scans every row and task: with a long list it cost more than the transfers themselves.
    if (Change != ctText)
        CheckAct();
}

void TfrmDownloadList::pmDLPopup(TObject*) { CheckAct(); }

void TfrmDownloadList::lvDLDblClick(TObject*)
{
    if (FActions.actOpenFile)
        FActions.actOpenFile->Execute();
}

void TfrmDownloadList::CLMultiLang1ChangeLanguage(TObject*)
{
    const String section = CLMultiLang1->FormSection();
    String value;
    // A caption the language has no text for goes back to the one built, not to the language left.
    for (const auto& [action, caption] : FBuiltInActionCaptions)
        if (action && !CLMultiLang1->GetProp(section, action->Name(), QStringLiteral("Caption"), value))
            action->SetCaption(caption);
    // The list view's columns are no published collection: their captions are read here, under the
    // keys a collection item's property has.
    for (int i = 0; i < lvDL->Columns()->Count() && i < FBuiltInColumnCaptions.size(); ++i) {
        const String key = lvDL->Name() + QStringLiteral(".Columns[") + String::number(i) + u']';
        const bool has = CLMultiLang1->GetProp(section, key, QStringLiteral("Caption"), value);
        lvDL->Columns()->Items(i)->SetCaption(has ? value : FBuiltInColumnCaptions.at(i));
    }
}

void TfrmDownloadList::FormCreate(TObject*)
{
    // The main skin store comes with SetSkinData once the main window has its store.
    CheckAct();
}

void TfrmDownloadList::FormShow(TObject*) { CheckAct(); }
