#include "app/uMain.h"
#include "app/MainSkinData.h"

#include "Components/skin/SkinBoxCtrls.h"
#include "Components/skin/SkinCtrls.h"
#include "Components/skin/SkinEdits.h"
#include "Components/skin/SkinData.h"
#include "Components/skin/SkinExCtrls.h"
#include "Components/skin/SkinForm.h"
#include "Components/skin/SkinMenuBar.h"
#include "Components/skin/SkinSplitter.h"
#include "Components/skin/SkinMenus.h"
#include "Components/skin/spMessages.h"
#include "Components/skin/spTrayIcon.h"
#include "Components/skin/SkinTabs.h"
#include "Components/skin/spPngImageList.h"
#include "Components/browser/HostedWB.h"
#include "Components/transcode/Previewer.h"
#include "app/core/CenterViewSearch.h"
#include "app/uCenterView.h"
#include "app/uDownloadList.h"
#include "app/core/uMainDownload.h"
#include "app/uPlayerFrame.h"
#include "app/uPrepareDownload.h"
#include "app/core/uQVDef.h"
#include "app/uSearchFrame.h"
#include "app/uSettings.h"
#include "app/uStatus.h"
#include "downloads/FLVGetResolver.h"
#include "downloads/ListFileLock.h"
#include "downloads/MultiDownloader.h"
#include "framework/CLEngine.h"
#include "framework/CLForm.h"
#include "framework/core/CLMultiLang.h"
#include "framework/core/CLSettings.h"
#include "framework/core/DebugTrace.h"
#include "framework/core/uCommonFunc.h"
#include "platform/gui/ActnList.h"
#include "platform/gui/Menus.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <optional>
#include <utility>
#include <functional>

#include <algorithm>

TfrmMain* frmMain = nullptr;
TfrmSearchFrame* frmSearchFrame = nullptr;
TfrmStatus* frmStatus = nullptr;
TfrmDownloadList* frmDownloadList = nullptr;
TfrmPlayerFrame* frmPlayerFrame = nullptr;
std::function<TfrmPlayerFrame*(TComponent*, TCurrentInfo*)> CreatePlayerFrameHook;

namespace {

const String kMaxTasks = QStringLiteral("Settings.MaxTasks");
const String kListVisible = QStringLiteral("Settings.DownloadListVisible");
// The window's place and height as the user sees it: its outer frame on the screen, drawn by the
// skin or by the window manager, so a start in either skin puts the frame where the last run left
// it. The list panel's height is the one the splitter gave it.
const String kHeight = QStringLiteral("MainForm.Height");
const String kLeft = QStringLiteral("MainForm.Left");
const String kTop = QStringLiteral("MainForm.Top");
const String kListHeight = QStringLiteral("MainForm.ListHeight");

constexpr int kContinueLastTaskId = 24;

TCLSettings* settings() { return GetCLSettings(); }

// A stored integer, or nothing when the key is missing or holds no number.
std::optional<int> storedInt(const String& key)
{
    bool ok = false;
    const int v = settings()->GetSettingString(key).trimmed().toInt(&ok);
    return ok ? std::optional<int>(v) : std::nullopt;
}

String appText(const String& key)
{
    TCLEngine* engine = GetCLEngine();
    return engine ? engine->GetAppString(key) : String();
}

void trace(const String& msg) { GetDebugTracer()->LogMsg(msg); }

// The lock that tells which list this instance keeps: taken at the list's first restore, let go
// when the main window ends, after its last save of the list.
std::unique_ptr<TListFileLock> gListLock;
String gListLockedFor;

TListFileLock* listFileLock(const String& aListFileName)
{
    if (!gListLock || gListLockedFor != aListFileName) {
        gListLock.reset();
        gListLock = std::make_unique<TListFileLock>(aListFileName);
        gListLockedFor = aListFileName;
    }
    return gListLock.get();
}

void releaseListLock()
{
    gListLock.reset();
    gListLockedFor.clear();
}

// The status line's task count, then the list commands' state.
void updateTaskStatus()
{
    if (frmMain && frmStatus)
        UpdateTaskStatus(frmMain->qvDownloader, frmStatus);
    if (frmDownloadList)
        frmDownloadList->CheckAct();
}

TspSkinPanel* newPanel(TComponent* owner, TWinControl* parent, const char* name, TAlign align, int top, int height)
{
    auto* p = new TspSkinPanel(owner);
    p->SetName(QString::fromLatin1(name));
    p->SetParent(parent);
    p->SetCaption(String());
    p->SetBounds(0, top, 800, height);
    p->SetAlign(align);
    return p;
}

TspSkinButton* newButton(TComponent* owner, TWinControl* parent, const char* name, TAction* action, int left,
                         int width)
{
    auto* b = new TspSkinButton(owner);
    b->SetName(QString::fromLatin1(name));
    b->SetParent(parent);
    b->SetTabStop(true);
    b->SetBounds(left, 5, width, 25);
    b->SetAction(action);
    return b;
}

// The folder the temporary downloads go to, without creating it (emptying a folder that does not
// exist needs none).
String tempDownloadDirNoCreate()
{
    String dir = settings()->GetSettingString(QStringLiteral("TemporaryDir"));
    if (dir.isEmpty())
        dir = settings()->UserDataPath() + QStringLiteral("Downloading");
    return dir;
}

}  // namespace

TfrmMain::TfrmMain(TComponent* AOwner) : TForm(AOwner)
{
    // The frames' create handlers apply the main skin store through this reference, and they
    // run inside this constructor, before the runner stores the window.
    if (!frmMain)
        frmMain = this;
    SetName(QStringLiteral("frmMain"));
    SetClientWidth(800);
    SetClientHeight(707);
    SetPosition(poScreenCenter);
    SetBorderIcons(biSystemMenu | biMinimize);
    // Conversions with the preview on show it in the preview window; the media components' About
    // shows their box.
    InstallTranscodeWindows();
    // The download road's messages show in the skinned message box.
    InstallDownloadMessageBox();

    // The engine comes first: it takes over the window procedure before the form controller.
    CLEngine1 = new TCLEngine(this);
    CLEngine1->SetName(QStringLiteral("CLEngine1"));
    sdMain = new TspSkinData(this);
    sdMain->SetName(QStringLiteral("sdMain"));
    if (frmMain == this)
        SetMainSkinData(sdMain);
    spResourceStrData1 = new TspResourceStrData(this);
    spResourceStrData1->SetName(QStringLiteral("spResourceStrData1"));
    sdMain->SetResourceStrData(spResourceStrData1);
    spSkinForm1 = new TspSkinForm(this);
    spSkinForm1->SetName(QStringLiteral("spSkinForm1"));
    spSkinForm1->SetSkinData(sdMain);
    CLEngine1->SetSkinData(sdMain);
    CLEngine1->SetSkinForm(spSkinForm1);
    CLEngine1->SetTitleIncludeVer(true);
    CLEngine1->OnSaveWithoutAsking = [this](TObject*) { SaveWithoutAsking(); };

    createComponents();

    OnCreate = [this](TObject* s) { FormCreate(s); };
    OnShow = [this](TObject* s) { FormShow(s); };
    OnCloseQuery = [this](TObject* s, bool& can) { FormCloseQuery(s, can); };

    Created();
}

TfrmMain::~TfrmMain()
{
    if (!FDestroyed)
        FormDestroy(this);
    if (frmMain == this) {
        frmMain = nullptr;
        SetMainSkinData(nullptr);
        // The list is on disk before another instance may take it over.
        if (qvDownloader)
            qvDownloader->SaveListNow();
        releaseListLock();
    }
}

void TfrmMain::createComponents()
{
    CLMultiLangData = new TCLMultiLangData(this);
    CLMultiLangData->SetName(QStringLiteral("CLMultiLangData"));
    CLMultiLang = new TCLMultiLang(this);
    CLMultiLang->SetName(QStringLiteral("CLMultiLang"));
    CLMultiLang->SetLanguageData(CLMultiLangData);
    CLEngine1->SetLanguageData(CLMultiLangData);
    CLForm = new TCLForm(this);
    CLForm->SetName(QStringLiteral("CLForm"));
    ilList = new TspPngImageList(this);
    ilList->SetName(QStringLiteral("ilList"));
    ilList->SetPngWidth(24);
    ilList->SetPngHeight(24);

    qvDownloader = new TMultiDownloader(this);
    qvDownloader->SetName(QStringLiteral("qvDownloader"));
    qvDownloader->SetMaxTasks(5);
    qvDownloader->SetYouTubeVideoFmt(-1);

    createActions();
    createMenus();

    // The program's icon, before the notification-area icon that takes it over; the window system
    // shows it for every window too.
    if (const String icon = GetAppPath() + QStringLiteral("res/images/quillory.png"); QFileInfo::exists(icon)) {
        Application->Icon()->LoadFromFile(icon);
        QApplication::setWindowIcon(QIcon(icon));
    }
    spTrayIcon = new TspTrayIcon(this);
    spTrayIcon->SetName(QStringLiteral("spTrayIcon"));
    spTrayIcon->SetPopupMenu(spsknpmnTrayIcon);
    spTrayIcon->OnClick = [this](TObject* s) { spTrayIconClick(s); };

    // The icon stays in the notification area: set before the icon, which is hidden otherwise.
    spSkinForm1->SetAlwaysShowInTray(true);
    spSkinForm1->SetTrayIcon(spTrayIcon);
    spSkinForm1->SetMinWidth(800);
    spSkinForm1->SetMaxWidth(800);
    spSkinForm1->SetMinHeight(500);
    spSkinForm1->SetSizeable(true);
    spSkinForm1->SetBorderIcons(biSystemMenu | biMinimize);
    spSkinForm1->SetMainMenu(spSkinMainMenu);
    spSkinForm1->SetSystemMenu(pmSysIcon);
    spSkinForm1->SetMenusSkinData(sdMain);
    spSkinForm1->OnObjectCommand = [this](int Command, bool& bCancel) { spSkinFormObjectCommand(Command, bCancel); };

    // The main menu's bar: kept hidden (the skinned frame shows the menu), but linked, so the
    // form's menu keys find it.
    spSkinMainMenuBar1 = new TspSkinMainMenuBar(this);
    spSkinMainMenuBar1->SetName(QStringLiteral("spSkinMainMenuBar1"));
    spSkinMainMenuBar1->SetVisible(false);
    spSkinMainMenuBar1->SetParent(this);
    // Hidden, it is not aligned: it keeps the client's width, where every item of the menu fits
    // (an item that does not fit would be disabled and its accelerator lost).
    spSkinMainMenuBar1->SetBounds(0, 0, ClientWidth(), 22);
    spSkinMainMenuBar1->SetScrollMenu(true);
    spSkinMainMenuBar1->SetUseSkinFont(true);
    spSkinMainMenuBar1->SetSkinData(sdMain);
    spSkinMainMenuBar1->SetSkinForm(spSkinForm1);
    spSkinMainMenuBar1->SetMainMenu(spSkinMainMenu);
    spSkinForm1->SetMainMenuBar(spSkinMainMenuBar1);

    createLayout();
}

void TfrmMain::createActions()
{
    actmgr1 = new TActionManager(this);
    actmgr1->SetName(QStringLiteral("actmgr1"));
    auto act = [this](TAction*& a, const char* name, const char* caption, std::function<void()> run) {
        a = new TAction(this);
        a->SetName(QString::fromLatin1(name));
        a->SetCaption(QString::fromUtf8(caption));
        a->SetActionList(actmgr1);
        if (run)
            a->OnExecute = [run](TObject*) { run(); };
    };
    act(actAlwaysOnTop, "actAlwaysOnTop", "&Always On Top", [this] { SetAlwaysOnTop(!FAlwaysOnTop); });
    act(actAbout, "actAbout", "&About...", [this] { CLEngine1->AppAbout(); });
    act(actHelp, "actHelp", "&Help Center...", [this] { CLEngine1->ShowPage(QStringLiteral("help")); });
    act(actHome, "actHome", "Home &Page...", [this] { CLEngine1->ShowPage(QStringLiteral("home")); });
    act(actUpdate, "actUpdate", "&Update...", [this] { CLEngine1->AppUpdate(true); });
    act(actOption, "actOption", "&Options...", [this] {
        auto* dlg = new TfrmSettings(this, qvDownloader);
        dlg->ShowModal();
        delete dlg;
        updateTaskStatus();
    });
    act(actExit, "actExit", "&Exit", [this] { Close(); });
    act(actSkin, "actSkin", "Change &Skin", nullptr);
    act(actLanguage, "actLanguage", "Change &Language", nullptr);
    act(actGetMoreLanguage, "actGetMoreLanguage", "&More Languages...", nullptr);
    // The list commands: the list frame carries them out on its selected row (SetActions gives
    // every action without a handler the frame's command).
    act(actOpenFile, "actOpenFile", "&Open Destination File", nullptr);
    act(actOpenContainingFolder, "actOpenContainingFolder", "Open Destination &Folder", nullptr);
    act(actRestart, "actRestart", "&Download again", nullptr);
    act(actRemoveTask, "actRemoveTask", "&Remove Task", nullptr);
    act(actMoveUp, "actMoveUp", "Move &Up", nullptr);
    act(actMoveDown, "actMoveDown", "Move &Down", nullptr);
    act(actClearFinishedTask, "actClearFinishedTask", "Clear &Completed", nullptr);
    act(actClearAll, "actClearAll", "&Remove All", nullptr);
    act(actDownloadList, "actDownloadList", "Download List", [this] { ShowDownloadList(!FListVisibled); });
    act(actHotSongs, "actHotSongs", "&Hot Songs", [] {
        if (frmCenterView)
            frmCenterView->ShowHotSongs();
    });
    act(actCategory, "actCategory", "&Categories", [] {
        if (frmCenterView)
            frmCenterView->ShowCategory();
    });
    act(actOpen, "actOpen", "Open...", [this] { spSkinForm1->RestoreFromTray(); });
    act(actRepeatOff, "actRepeatOff", "Repeat Off", [this] { SetRepeatMode(1); });
    act(actRepeatOne, "actRepeatOne", "Repeat One", [this] { SetRepeatMode(2); });
    act(actRepeatAll, "actRepeatAll", "Repeat All", [this] { SetRepeatMode(3); });
}

void TfrmMain::createMenus()
{
    auto item = [this](TMenuItem* parent, TAction* a, const char* caption = nullptr) {
        auto* mi = new TMenuItem(this);
        if (a)
            mi->SetAction(a);
        else
            mi->SetCaption(QString::fromUtf8(caption));
        parent->Add(mi);
        return mi;
    };
    auto line = [&item](TMenuItem* parent) { item(parent, nullptr, "-"); };

    auto* mainMenu = new TspSkinMainMenu(this);
    mainMenu->SetSkinData(sdMain);
    spSkinMainMenu = mainMenu;
    spSkinMainMenu->SetName(QStringLiteral("spSkinMainMenu"));
    TMenuItem* root = spSkinMainMenu->Items();
    TMenuItem* file = item(root, nullptr, "&File");
    line(file);
    item(file, actExit);
    TMenuItem* view = item(root, nullptr, "&View");
    miAlwaysOnTop = item(view, actAlwaysOnTop);
    line(view);
    miDownloadList = item(view, actDownloadList);
    line(view);
    item(view, actHotSongs);
    item(view, actCategory);
    line(view);
    TMenuItem* skins = item(view, actSkin);
    item(skins, nullptr, "&Default");
    TMenuItem* langs = item(view, actLanguage);
    line(langs);
    item(langs, actGetMoreLanguage);
    TMenuItem* tools = item(root, nullptr, "&Tools");
    item(tools, actClearFinishedTask);
    item(tools, actClearAll);
    line(tools);
    item(tools, actOption);
    TMenuItem* help = item(root, nullptr, "&Help");
    item(help, actHelp);
    item(help, actHome);
    item(help, actUpdate);
    line(help);
    item(help, actAbout);
    // The engine fills the skin menu; the language menu is left to the "More Languages..." entry
    // (no parent is given to the engine for it).
    CLEngine1->SetSkinMenuItem(skins);

    pmSysIcon = new TspSkinPopupMenu(this);
    pmSysIcon->SetName(QStringLiteral("pmSysIcon"));
    // The system menu's "Skins" holds the same entries as View > Change Skin, from the engine.
    CLEngine1->AddSkinMenuItem(item(pmSysIcon->Items(), nullptr, "Skins"));
    miSysAlwaysOnTop = item(pmSysIcon->Items(), actAlwaysOnTop);
    item(pmSysIcon->Items(), actUpdate);
    item(pmSysIcon->Items(), actHome);
    item(pmSysIcon->Items(), actHelp);
    item(pmSysIcon->Items(), actAbout);

    spsknpmnTrayIcon = new TspSkinPopupMenu(this);
    spsknpmnTrayIcon->SetName(QStringLiteral("spsknpmnTrayIcon"));
    TMenuItem* tray = spsknpmnTrayIcon->Items();
    item(tray, actOpen);
    item(tray, actOption);
    miRepeatMode = item(tray, nullptr, "&Repeat Mode");
    miRepeatOff = item(miRepeatMode, actRepeatOff);
    miRepeatOne = item(miRepeatMode, actRepeatOne);
    miRepeatAll = item(miRepeatMode, actRepeatAll);
    line(tray);
    item(tray, actHome);
    item(tray, actUpdate);
    item(tray, actHelp);
    item(tray, actAbout);
    line(tray);
    item(tray, actExit);
    actRepeatOff->SetChecked(true);
    miRepeatOff->SetChecked(true);
}

void TfrmMain::createLayout()
{
    SetColor(clBtnFace);
    // Bottom-aligned panels are stacked by their bottom edge: the status bar lowest, then the
    // list, then the splitter above it.
    pnlPlayerContainer = newPanel(this, this, "pnlPlayerContainer", alTop, 0, 69);
    pnlStatus = newPanel(this, this, "pnlStatus", alBottom, 2000, 24);
    pnlDownloadList = newPanel(this, this, "pnlDownloadList", alBottom, 1800, 125);
    splBottom = new TspSkinSplitter(this);
    splBottom->SetName(QStringLiteral("splBottom"));
    splBottom->SetSkinDataName(QStringLiteral("hsplitter"));
    splBottom->SetParent(this);
    splBottom->SetAlign(alBottom);
    splBottom->SetBounds(0, 1790, 800, 5);
    splBottom->SetMinSize(40);
    splBottom->SetAutoSnap(false);
    splBottom->SetResizeStyle(rsUpdate);
    pnlCenter = newPanel(this, this, "pnlCenter", alClient, 69, 400);

    // The keyword row across the top of the centre.
    pnlSearch = newPanel(this, pnlCenter, "pnlSearch", alTop, 0, 40);
    btnSearchNow = new TspSkinButton(this);
    btnSearchNow->SetName(QStringLiteral("btnSearchNow"));
    btnSearchNow->SetParent(pnlCenter);
    btnSearchNow->SetTabStop(true);
    btnSearchNow->SetCaption(QStringLiteral("Search MP3 Now!"));
    btnSearchNow->SetBounds(650, 7, 140, 26);
    btnSearchNow->OnClick = [this](TObject* s) { btnSearchNowClick(s); };
    lstMenu = new TspSkinListBox(this);
    lstMenu->SetName(QStringLiteral("lstMenu"));
    lstMenu->SetParent(pnlCenter);
    lstMenu->SetBounds(0, 40, 136, 300);
    lstMenu->SetAlign(alLeft);
    for (const char* s : {"MP3 Search", "Advanced Search", "Hot Songs", "Categories", "Support"})
        lstMenu->Items()->Add(QString::fromLatin1(s));
    // Roomy rows: the side menu is the window's navigation, not a data list. The rows keep this
    // height in every skin: the skin's item picture is stretched to it.
    lstMenu->SetUseSkinItemHeight(false);
    lstMenu->SetDefaultItemHeight(28);
    lstMenu->SetSpacing(5);
    lstMenu->DefaultFont()->SetSize(10);
    lstMenu->OnListBoxMouseUp = [this](TObject* s, TMouseButton b, TShiftState sh, int x, int y) {
        lstMenuListBoxMouseUp(s, b, sh, x, y);
    };
    pnlCenterView = newPanel(this, pnlCenter, "pnlCenterView", alClient, 40, 300);

    // The buttons under the list sit on a strip at the list panel's bottom.
    auto* pnlListButtons = newPanel(this, pnlDownloadList, "pnlListButtons", alBottom, 200, 34);
    btnOption = newButton(this, pnlListButtons, "btnOption", actOption, 8, 110);
    btnClearFinishedTask = newButton(this, pnlListButtons, "btnClearFinishedTask", actClearFinishedTask, 126, 130);
    btnClearAll = newButton(this, pnlListButtons, "btnClearAll", actClearAll, 264, 110);

    lblDownloadList = new TspSkinLinkLabel(this);
    lblDownloadList->SetName(QStringLiteral("lblDownloadList"));
    lblDownloadList->SetParent(pnlStatus);
    lblDownloadList->SetCaption(QStringLiteral("Download List"));
    lblDownloadList->SetBounds(700, 4, 92, 16);
    lblDownloadList->SetAnchors(akTop | akRight);
    lblDownloadList->SetCursor(crHandPoint);
    lblDownloadList->OnClick = [this](TObject* s) { lblDownloadListClick(s); };
    lblStatus = new TspSkinStdLabel(this);
    lblStatus->SetName(QStringLiteral("lblStatus"));
    lblStatus->SetParent(pnlStatus);
    lblStatus->SetBounds(8, 4, 600, 16);
    pnlStatusInfo = newPanel(this, pnlStatus, "pnlStatusInfo", alNone, 0, 20);
    pnlStatusInfo->SetVisible(false);
}

// ---- start-up ----

void TfrmMain::FormCreate(TObject*)
{
    FInited = false;
    FCurrentInfo = new TCurrentInfo();
    PlaceWindow();
    ApplyMainSkinData(this);
    splBottom->SetSkinData(sdMain);
    // The tray icon's tooltip names the program, in the current language when it has a name.
    spTrayIcon->SetHint(CLEngine1->AppName());
    trace(QStringLiteral("test"));
    // Without the setting the limit would be 0 and nothing would ever download.
    qvDownloader->SetMaxTasks(std::max(1, settings()->GetSettingInteger(kMaxTasks)));
    placeFromSettings();
    // The side menu is the mouse's: a click opens a page, and it shows no focus frame. Tab passes
    // it by: a stop that shows no focus, where arrows only move the highlight off the page shown,
    // would leave a keyboard user lost.
    lstMenu->SetShowFocus(false);
    lstMenu->SetListBoxTabStop(false);
}

void TfrmMain::placeFromSettings()
{
    // The stored height is the outer frame's and stays inside the screen's work area (2147483647
    // overflowed with the frame added and gave a window one pixel high); a work area lower than
    // the window's least height leaves the default size.
    const TRect area = Screen->WorkAreaRect();
    const int ownFrame = Height() - ClientHeight();  // a frame the skin draws; 0 under the manager's
    int outer = Height();
    if (const int h = settings()->GetSettingInteger(kHeight); h > 0) {
        const int least = spSkinForm1->MinHeight();
        if (area.Height() >= least)
            outer = std::clamp(h, least, area.Height());
        else
            trace(QStringLiteral("MainForm.Height=%1 ignored: the work area is %2 pixels high").arg(h).arg(area.Height()));
    }
    outer = std::min(outer, std::max(area.Height(), ownFrame + 1));
    // The frame's place from the last run, kept on the work area; without one, centred there.
    const std::optional<int> left = storedInt(kLeft), top = storedInt(kTop);
    QRect want(0, 0, Width(), outer);
    if (left && top)
        want.moveTopLeft(QPoint(*left, *top));
    else
        want.moveCenter(QPoint(area.Left + area.Width() / 2, area.Top + area.Height() / 2));
    want.moveLeft(std::clamp(want.left(), area.Left, std::max(area.Left, area.Right - want.width())));
    want.moveTop(std::clamp(want.top(), area.Top, std::max(area.Top, area.Bottom - want.height())));
    FWantedFrame = want;
    SetPosition(poDesigned);
    SetBounds(want.left(), want.top(), want.width(), want.height());
    SetClientHeight(outer - ownFrame);
    // The list panel as the splitter left it; the page keeps at least the splitter's least size.
    if (const std::optional<int> list = storedInt(kListHeight); list && *list > 0) {
        const int room = ClientHeight() - pnlPlayerContainer->Height() - pnlStatus->Height() - splBottom->Height()
                         - pnlSearch->Height() - splBottom->MinSize();
        pnlDownloadList->SetHeight(std::clamp(*list, splBottom->MinSize(), std::max(splBottom->MinSize(), room)));
    }
}

void TfrmMain::placeWantedFrame()
{
    // Under the window manager's frame the window is the client alone: the frame it is about to get
    // is asked of the manager before the window is first shown, so that the window appears with
    // its frame where it was wanted. Without an answer fitWantedFrame puts it there once shown.
    if (QMargins m; !FWantedFrame.isEmpty() && AskManagerFrame(m) && !m.isNull())
        placeInFrame(FWantedFrame, m);
}

void TfrmMain::placeInFrame(const QRect& Outer, QMargins Frame)
{
    SetBounds(Outer.left() + Frame.left(), Outer.top() + Frame.top(), Width(),
              std::max(1, Outer.height() - Frame.top() - Frame.bottom()));
}

void TfrmMain::fitWantedFrame()
{
    // Under the window manager's frame the window is the client alone: once the manager has framed
    // it, its frame (known only now) is put where it was wanted, of the wanted height.
    QWidget* w = HandleAllocated() ? Handle() : nullptr;
    if (!w || FWantedFrame.isEmpty() || !w->isVisible() || w->isMinimized())
        return;
    const QRect want = std::exchange(FWantedFrame, QRect());
    // The manager's own word on its frame; else the frame the toolkit reads from the X server's
    // windows, which is no frame while the manager is still making it (a part of it below zero).
    QMargins m;
    if (!ManagerFrame(m)) {
        const QRect frame = w->frameGeometry(), client = w->geometry();
        m = QMargins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                     frame.bottom() - client.bottom());
        if (m.left() < 0 || m.top() < 0 || m.right() < 0 || m.bottom() < 0)
            m = QMargins();
    }
    if (m.left() != 0 || m.top() != 0 || m.bottom() != 0)
        placeInFrame(want, m);
    keepFrame();
}

void TfrmMain::keepFrame()
{
    QWidget* w = HandleAllocated() ? Handle() : nullptr;
    if (w && w->isVisible() && !w->isMinimized() && !w->isMaximized())
        FLastFrame = w->frameGeometry();
}

void TfrmMain::saveFrame()
{
    keepFrame();
    if (FLastFrame.isValid()) {
        settings()->SetSettingInteger(kLeft, FLastFrame.left());
        settings()->SetSettingInteger(kTop, FLastFrame.top());
        settings()->SetSettingInteger(kHeight, FLastFrame.height());
    }
    settings()->SetSettingInteger(kListHeight, pnlDownloadList->Height());
}

void TfrmMain::PlaceWindow()
{
    FreeFrames();
    PlaceCenterView(pnlCenterView);
    PlacePlayerFrame(pnlPlayerContainer);
    PlaceDownloadList(pnlDownloadList);
    PlaceSearchFrame(pnlSearch);
    PlaceStatus(pnlStatusInfo);
}

void TfrmMain::PlaceCenterView(TWinControl* aParent)
{
    frmCenterView = new TfrmCenterView(this, FCurrentInfo);
    frmCenterView->SetPageVisible(false, frmCenterView->tsResult);
    frmCenterView->SetPageVisible(false, frmCenterView->tsHome);
    frmCenterView->SetPageVisible(false, frmCenterView->tsCategory);
    frmCenterView->SetParent(aParent);
    frmCenterView->SetAlign(alClient);
    // A page shown by a link, a search or the tray follows in the side menu as a click there does.
    frmCenterView->FOnPageChanged = [this](TObject*, TObject*) { SideMenuFollowsPage(); };
    frmCenterView->Search()->OnSetKeyword = [](TObject*, const String& k) {
        if (frmSearchFrame)
            frmSearchFrame->SetKeyword(k);
    };
    frmCenterView->Search()->OnAddKeywordHistory = [](TObject*, const String& k) {
        if (frmSearchFrame) {
            frmSearchFrame->SaveKeyword(k);
            frmSearchFrame->LoadKeywords();
        }
    };
    frmCenterView->Search()->OnPlay = [](TObject*, const TUrlInfo& info) {
        if (frmPlayerFrame)
            frmPlayerFrame->PreviewMedia(info);
    };
    frmCenterView->Search()->OnDownload = [this](TObject*, const TUrlInfo& info) { Download(info); };
    // A result page shown anew (a search, another page of results, after a restart) shows what
    // the download list holds for its songs; the changes while it is shown follow one by one.
    frmCenterView->Search()->OnResultPageScript = [this](const TStrings* aSearchResult) {
        return DownloadJob()->PageStatesScript(aSearchResult);
    };
    frmCenterView->Show();
}

void TfrmMain::PlacePlayerFrame(TWinControl* aParent)
{
    FCurrentInfo->FlashPlayerWidth = 800;
    FCurrentInfo->FlashPlayerHeight = 70;
    frmPlayerFrame = CreatePlayerFrameHook ? CreatePlayerFrameHook(this, FCurrentInfo)
                                           : new TfrmPlayerFrame(this, FCurrentInfo);
    frmPlayerFrame->SetParent(aParent);
    frmPlayerFrame->OnUrlAction = [](const TUrlInfo& info) {
        return frmCenterView ? frmCenterView->Search()->DoUrlAction(info) : false;
    };
    frmPlayerFrame->OnGetSearchResult = []() -> TStrings* {
        return frmCenterView ? static_cast<TStrings*>(frmCenterView->Search()->SearchResult()) : nullptr;
    };
    frmPlayerFrame->OnDownload = [this](TObject*, const TUrlInfo& info) { Download(info); };
    frmPlayerFrame->OnRepeatMode = [this](TObject*, int mode) {
        TAction* a = mode == 2 ? actRepeatOne : mode == 3 ? actRepeatAll : actRepeatOff;
        a->Execute();
    };
    frmPlayerFrame->OnDownloadList = [this](TObject*) { actDownloadList->Execute(); };
    frmPlayerFrame->OnStatusInfo = [](TObject*, const String& text) {
        if (frmStatus)
            frmStatus->SetStatusInfo(text);
    };
    frmPlayerFrame->OnBackInfo = [](TObject*) {
        if (frmStatus)
            frmStatus->SetBackInfo();
    };
    // The result page's marker moves only while the preview really plays.
    frmPlayerFrame->OnPlayState = [](TObject*, const String& state) {
        if (frmCenterView)
            frmCenterView->wbMain->ExecScript(QStringLiteral("if(window.ShowPlayState)ShowPlayState(\"") + state +
                                              QStringLiteral("\");"));
    };
    // Tasks of result entries resolve their media id through the video-site resolver; with no
    // resolver installed every such download fails at its resolver step.
    InstallFLVGetResolver();
    qvDownloader->OnBeforeFlvGet = [](TObject* Sender) {
        if (frmPlayerFrame)
            frmPlayerFrame->flvBeforeGet(Sender);
    };
    frmPlayerFrame->Show();
}

void TfrmMain::PlaceDownloadList(TWinControl* aParent)
{
    if (!frmDownloadList) {
        frmDownloadList = new TfrmDownloadList(this);
        frmDownloadList->SetDownloader(qvDownloader);
        frmDownloadList->SetActions(TDownloadListActions{actOpenFile, actOpenContainingFolder, actRestart,
                                                         actRemoveTask, actMoveUp, actMoveDown, actClearFinishedTask,
                                                         actClearAll});
        frmDownloadList->SetSkinData(sdMain);
        frmDownloadList->OnUpdateTaskStatus = [this] {
            if (frmStatus)
                UpdateTaskStatus(qvDownloader, frmStatus);
        };
        // A song whose task left the list shows its Download link again on the result page (or
        // the state of another task of it that stays).
        frmDownloadList->OnTasksRemoved = [this] {
            if (frmCenterView)
                if (const String script = DownloadJob()->PageStatesAnewScript(frmCenterView->Search()->SearchResult());
                    !script.isEmpty())
                    frmCenterView->wbMain->ExecScript(script);
        };
    }
    qvDownloader->OnProgress = [](TObject* s, int i, Int64 total, Int64 read) {
        if (frmDownloadList)
            frmDownloadList->qvDownloaderProgress(s, i, total, read);
    };
    qvDownloader->OnStateChanged = [this](TObject* s, int i, EDownloadState state) {
        if (frmDownloadList)
            frmDownloadList->qvDownloaderStateChanged(s, i, state);
        DownloadJob()->TaskStateChanged(i, state);
    };
    qvDownloader->OnFinishedEvent = [this](TObject* s, int i, const String& f, const String& r, Int64 len) {
        qvDownloaderFinishedEvent(s, i, f, r, len);
    };
    TDownloadJob* job = DownloadJob();
    job->OnRefreshDownloadList = [](TObject*) {
        if (frmDownloadList)
            frmDownloadList->RefreshAppended();
    };
    job->OnExecResultScript = [](TObject*, const String& code) {
        if (frmCenterView)
            frmCenterView->wbMain->ExecScript(code);
    };
    job->OnShowDownloadList = [this](TObject*) { ShowDownloadList(true, false); };
    job->OnUpdateTaskStatus = [](TObject*) { updateTaskStatus(); };
    frmDownloadList->SetParent(aParent);
    frmDownloadList->SetAlign(alClient);
    frmDownloadList->Show();
}

void TfrmMain::PlaceSearchFrame(TWinControl* aParent)
{
    frmSearchFrame = new TfrmSearchFrame(this);
    frmSearchFrame->SetParent(aParent);
    frmSearchFrame->SetBounds(144, 7, 496, 26);
    frmSearchFrame->OnSearchKeyword = [](TObject*, const String& k, int page) {
        if (frmCenterView)
            frmCenterView->SearchKeyword(k, page);
    };
    frmSearchFrame->Show();
    // The window opens with the keyboard in the keyword box, where the welcome page asks the user
    // to type.
    SetActiveControl(frmSearchFrame->cbKeyword);
}

void TfrmMain::PlaceStatus(TWinControl* aParent)
{
    frmStatus = new TfrmStatus(this);
    frmStatus->StatusInfoChange = [this](TObject* s) { StatusInfoChanged(s); };
    frmStatus->SetParent(aParent);
    frmStatus->SetAlign(alClient);
    frmStatus->Show();
    String ready = appText(QStringLiteral("Status.Ready"));
    frmStatus->SetStatusInfo(ready.isEmpty() ? QStringLiteral("Ready") : ready);
}

void FreeFrames()
{
    auto drop = [](auto*& frame) {
        if (!frame)
            return;
        auto* f = frame;
        frame = nullptr;
        f->SetParent(nullptr);
        delete f;
    };
    drop(frmCenterView);
    drop(frmDownloadList);
    drop(frmPlayerFrame);
    drop(frmSearchFrame);
    drop(frmStatus);
}

void TfrmMain::FormShow(TObject*)
{
    placeWantedFrame();
    if (FInited)
        return;
    // A skinned panel keeps its children where they are when its border style changes: they take
    // the room the border left at once, not at the next resize (a start with the list shown has
    // none before the user drags the splitter).
    for (int i = 0; i < ComponentCount(); ++i)
        if (auto* p = dynamic_cast<TspSkinPanel*>(Components(i))) {
            p->SetBorderStyle(bvNone);
            p->Realign();
            p->Invalidate();
        }
    if (frmCenterView)
        frmCenterView->ShowWelcome();
    FListVisibled = settings()->GetSettingBool(kListVisible);
    ShowDownloadList(FListVisibled);
    FInited = true;
    restoreListWhenShown();
}

namespace {
// Posts Then once the window has been exposed (and so painted: the expose is painted while it is
// handled), or runs it after LatestMs when that has not happened by then (a window shown
// minimised is never exposed).
class TAfterExpose : public QObject {
public:
    TAfterExpose(QWidget* aWidget, std::function<void()> aThen, int aLatestMs)
        : QObject(aWidget), FWidget(aWidget), FThen(std::move(aThen))
    {
        QTimer::singleShot(aLatestMs, this, [this] { fire(); });
        // The window exists once the widget's show has returned.
        QTimer::singleShot(0, this, [this] { watch(); });
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Expose && FWindow && o == FWindow && FWindow->isExposed())
            QTimer::singleShot(0, this, [this] { fire(); });
        return QObject::eventFilter(o, e);
    }

private:
    void watch()
    {
        FWindow = FWidget->windowHandle();
        if (!FWindow || FWindow->isExposed())
            fire();
        else
            FWindow->installEventFilter(this);
    }
    void fire()
    {
        if (!FThen)
            return;
        const std::function<void()> then = std::move(FThen);
        FThen = nullptr;
        if (FWindow)
            FWindow->removeEventFilter(this);
        deleteLater();
        then();
    }

    QWidget* FWidget;
    QPointer<QWindow> FWindow;
    std::function<void()> FThen;
};
}  // namespace

// The restore of a long list and the list panel's rows (10,000 tasks: half a second and more on a
// loaded machine) would hold the window back: the window appears first, with the list empty, and
// the saved tasks come in right after its first paint.
void TfrmMain::restoreListWhenShown()
{
    FListRestorePending = true;
    QPointer<TfrmMain> self(this);
    new TAfterExpose(Handle(), [self] {
        if (self)
            self->fitWantedFrame();
        if (!self || !self->FListRestorePending)
            return;
        self->FListRestorePending = false;
        RestoreDownloadList();
        if (frmCenterView)
            frmCenterView->Repaint();
    }, 1000);
}

// Closing (or saving) before the restore ran: the saved list is read in first, so that writing the
// list back keeps every saved task; the question about unfinished tasks is not asked then.
void TfrmMain::restorePendingListQuietly()
{
    if (!FListRestorePending)
        return;
    FListRestorePending = false;
    LoadSavedDownloadList();
}


void LoadSavedDownloadList()
{
    if (!frmMain)
        return;
    TCurrentInfo* info = frmMain->CurrentInfo();
    TDownloadList* list = frmMain->qvDownloader->DownloadList();
    // Where several instances run ("App.Multiple"), the first keeps "downloadlist.sav" and each
    // later one a list of its own: none offers, runs or drops another's tasks.
    TListFileLock* lock = listFileLock(settings()->UserDataPath() + QStringLiteral("downloadlist.sav"));
    info->DownloadListFileName = lock->ListFileName();
    if (lock->Slot() > 0)
        trace(QStringLiteral("Another instance keeps the download list: this one keeps ") + info->DownloadListFileName);
    const int addedBefore = list->ItemCount();
    list->LoadFromFile(info->DownloadListFileName);
    // The tasks of later instances that have ended join the owner's list.
    const QStringList ended = lock->TakeEndedLists();
    for (const String& other : ended)
        list->LoadFromFile(other);
    // From now on every added, removed, finished or failed task is saved at once, so a crash or a
    // kill loses none of them; a run that was killed midway may have left temporary files of
    // conversions and tag rewrites beside the MP3s.
    frmMain->qvDownloader->SetListFileName(info->DownloadListFileName);
    if (!ended.isEmpty()) {
        // Their files go only once the list holding their tasks is on disk.
        try {
            list->SaveToFile(info->DownloadListFileName);
            lock->ReleaseEndedLists();
        } catch (const std::exception& e) {
            GetDebugTracer()->LogMsgError(QStringLiteral("Saving the download list failed: ") + QString::fromUtf8(e.what()));
        }
    } else if (addedBefore > 0) {
        // Tasks added while the window waited for its first paint are not in the file yet.
        frmMain->qvDownloader->SaveListSoon();
    }
    // Another instance's conversions may be writing their temporary files right now.
    if (!lock->OthersRunning())
        RemoveLeftoverTemporaries(list);
}

namespace {
// Test seam: with QUILLORY_TEST_QUESTION_GATE=<file> the start holds its question on unfinished
// tasks back, busy as a loaded machine keeps it, until that file exists; "<file>.held" tells the
// test that it is held. Letters typed meanwhile wait in the window system's queue, as they wait
// while a slow machine builds the question. Without the variable nothing changes.
void holdQuestionForTest()
{
    const String gate = qEnvironmentVariable("QUILLORY_TEST_QUESTION_GATE");
    if (gate.isEmpty())
        return;
    QFile held(gate + QStringLiteral(".held"));
    if (held.open(QIODevice::WriteOnly))
        held.close();
    while (!QFileInfo::exists(gate))
        QThread::msleep(20);
}

// The unfinished tasks of the list that are not among Own, counted or removed.
int unfinishedRestored(TDownloadList* List, const QSet<const TDownloadItem*>& Own, bool Remove)
{
    int n = 0;
    for (int i = List->ItemCount() - 1; i >= 0; --i) {
        const TDownloadItem* t = List->GetItem(i);
        if (Own.contains(t) || t->DownloadState() == KFinished)
            continue;
        ++n;
        if (Remove)
            List->RemoveByIndex(i);
    }
    return n;
}
}  // namespace

void RestoreDownloadList()
{
    if (!frmMain)
        return;
    if (!frmDownloadList)
        return;
    TDownloadList* list = frmMain->qvDownloader->DownloadList();
    // Tasks added while the window waited for its first paint are this run's own: the question and
    // the clearing are about the saved tasks only (they once took a task just added with them).
    QSet<const TDownloadItem*> own;
    for (int i = 0; i < list->ItemCount(); ++i)
        own.insert(list->GetItem(i));
    LoadSavedDownloadList();
    if (unfinishedRestored(list, own, false) > 0) {
        if (settings()->GetMessageShowAgainResult(kContinueLastTaskId) != 1) {
            unfinishedRestored(list, own, true);
        } else {
            holdQuestionForTest();
            const int answer = frmMain->CLEngine1->ShowMessageEx(QStringLiteral("MsgBox.ContinueLastTask"), {},
                                                                 kContinueLastTaskId, mtConfirmation, mbOKCancel,
                                                                 0, false);
            // Ended while the question waited (a session's end, SIGTERM): nobody answered, so the
            // unfinished tasks stay in the list for the next start.
            if (Application->Terminated())
                return;
            if (answer == mrOk)
                frmMain->qvDownloader->Resume();
            else
                unfinishedRestored(list, own, true);
        }
        if (settings()->GetSettingBool(QStringLiteral("Settings.ShowListWhenAddTask")))
            frmMain->ShowDownloadList(true);
    }
    frmDownloadList->RefreshList();
}

void TfrmMain::btnSearchNowClick(TObject*)
{
    if (frmCenterView && frmSearchFrame)
        frmCenterView->SearchKeyword(frmSearchFrame->Keyword(), 1);
}

void TfrmMain::ShowDownloadList(bool Value, bool aRefresh)
{
    FListVisibled = Value;
    if (frmDownloadList && aRefresh)
        frmDownloadList->RefreshList();
    if (Value) {
        // Put the panel back right above the status bar, so the bottom order stays.
        pnlDownloadList->SetTop(pnlStatus->Top() - pnlDownloadList->Height());
        splBottom->SetTop(pnlDownloadList->Top() - splBottom->Height());
    }
    pnlDownloadList->SetVisible(Value);
    splBottom->SetVisible(pnlDownloadList->Visible());
    actDownloadList->SetChecked(Value);
    if (miDownloadList)
        miDownloadList->SetChecked(Value);
    settings()->SetSettingBool(kListVisible, pnlDownloadList->Visible());
}

void TfrmMain::StatusInfoChanged(TObject*)
{
    if (frmStatus)
        lblStatus->SetCaption(frmStatus->StatusInfo);
}

// ---- shut-down ----

void TfrmMain::FormCloseQuery(TObject*, bool& CanClose)
{
    restorePendingListQuietly();
    CanClose = true;
    if (qvDownloader->IsDownloading())
        CanClose = CLEngine1->ShowMessageEx(QStringLiteral("MsgBox.TerminateDown"), {}, 0, mtConfirmation,
                                            mbOKCancel, 0, false)
                   == mrOk;
    if (CanClose) {
        trace(QStringLiteral("Close Query"));
        qvDownloader->StopAll();
        trace(QStringLiteral("Stop All"));
        if (FCurrentInfo && !FCurrentInfo->DownloadListFileName.isEmpty()) {
            try {
                qvDownloader->DownloadList()->SaveToFile(FCurrentInfo->DownloadListFileName);
            } catch (const std::exception& e) {
                GetDebugTracer()->LogMsgError(QStringLiteral("Saving the download list failed: ")
                                              + QString::fromUtf8(e.what()));
            }
        }
        trace(QStringLiteral("Save download list"));
        ClearTempDownloadDir();
        trace(QStringLiteral("Clear TempDir"));
    }
    settings()->SetSettingInteger(kMaxTasks, qvDownloader->MaxTasks());
    saveFrame();
}

void TfrmMain::SaveWithoutAsking()
{
    restorePendingListQuietly();
    qvDownloader->StopAll();
    if (FCurrentInfo && !FCurrentInfo->DownloadListFileName.isEmpty()) {
        try {
            qvDownloader->DownloadList()->SaveToFile(FCurrentInfo->DownloadListFileName);
        } catch (const std::exception& e) {
            GetDebugTracer()->LogMsgError(QStringLiteral("Saving the download list failed: ")
                                          + QString::fromUtf8(e.what()));
        }
    }
    ClearTempDownloadDir();
    settings()->SetSettingInteger(kMaxTasks, qvDownloader->MaxTasks());
    saveFrame();
}

void TfrmMain::FormDestroy(TObject*)
{
    if (FDestroyed)
        return;
    FDestroyed = true;
    FreeFrames();
    delete FCurrentInfo;
    FCurrentInfo = nullptr;
}

void ClearTempDownloadDir() { ClearTempDownloadDirAt(tempDownloadDirNoCreate()); }

namespace {

bool isOwnTempFile(const QFileInfo& fi)
{
    return fi.fileName().endsWith(QStringLiteral(".mtd"), Qt::CaseInsensitive);
}

int clearFolder(const String& dir, int depth)
{
    // A deep chain of folders is not something the program makes; stop long before the stack does.
    if (depth > 32)
        return 0;
    int removed = 0;
    const QFileInfoList entries = QDir(dir).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden
                                                          | QDir::System);
    for (const QFileInfo& fi : entries) {
        if (fi.isSymLink())
            continue;  // never follow a link, never remove one
        if (fi.isDir())
            removed += clearFolder(fi.filePath(), depth + 1);
        else if (fi.isFile() && isOwnTempFile(fi) && QFile::remove(fi.filePath()))
            ++removed;
    }
    return removed;
}

}  // namespace

int ClearTempDownloadDirAt(const String& aDir)
{
    if (aDir.trimmed().isEmpty())
        return 0;
    const QFileInfo folder(aDir);
    if (!folder.exists() || !folder.isDir() || folder.isSymLink())
        return 0;
    const String canonical = folder.canonicalFilePath();
    const String home = QFileInfo(QDir::homePath()).canonicalFilePath();
    if (canonical.isEmpty() || canonical == QStringLiteral("/") || canonical == home)
        return 0;
    // A folder above the home folder holds it: emptying it would reach into the user's files.
    if (!home.isEmpty() && home.startsWith(canonical + QLatin1Char('/')))
        return 0;
    return clearFolder(canonical, 0);
}

// ---- commands ----

void TfrmMain::SetAlwaysOnTop(bool Value)
{
    FAlwaysOnTop = Value;
    actAlwaysOnTop->SetChecked(Value);
    if (miAlwaysOnTop)
        miAlwaysOnTop->SetChecked(Value);
    if (miSysAlwaysOnTop)
        miSysAlwaysOnTop->SetChecked(Value);
    if (HandleAllocated())
        SetStaysOnTop(Handle(), Value);
}

int TfrmMain::MenuItemIndex(const String& aText) const
{
    int result = -1;
    TStrings* items = lstMenu->Items();
    for (int i = 0; i < std::min(5, items->Count()); ++i)
        if (items->Strings(i) == aText)
            result = i == 4 ? 5 : i;
    return result;
}

void TfrmMain::SideMenuFollowsPage()
{
    if (!frmCenterView)
        return;
    const TTabSheet* page = frmCenterView->pcMain->ActivePage();
    const int entry = page == frmCenterView->tsResult ? 0
                      : page == frmCenterView->tsAdv  ? 1
                      : page == frmCenterView->tsHome ? 2
                      : page == frmCenterView->tsCategory ? 3
                                                          : -1;
    TStrings* items = lstMenu->Items();
    for (int i = 0; i < items->Count(); ++i)
        if (MenuItemIndex(items->Strings(i)) == entry) {
            lstMenu->SetItemIndex(i);
            return;
        }
}

void TfrmMain::lstMenuListBoxMouseUp(TObject*, TMouseButton, TShiftState, int X, int Y)
{
    const int index = lstMenu->ItemAtPos(Point(X, Y), true);
    if (index < 0)
        return;
    switch (MenuItemIndex(lstMenu->Items()->Strings(index))) {
    case 0:
        if (frmCenterView)
            frmCenterView->ShowResult();
        break;
    case 1:
        if (frmCenterView)
            frmCenterView->ShowAdvSearch();
        break;
    case 2:
        if (frmCenterView)
            frmCenterView->ShowHotSongs();
        break;
    case 3:
        if (frmCenterView)
            frmCenterView->ShowCategory();
        break;
    case 5: {
        // The page opens outside the window, so the view keeps its page; when the desktop opens
        // nothing the user is told, and the highlight goes back to the page still shown.
        QPointer<TfrmMain> self(this);
        const bool handed = CLEngine1->ShowPage(QStringLiteral("support"), [self, index] {
            if (self && self->lstMenu->ItemIndex() == index)
                self->SideMenuFollowsPage();
        });
        if (!handed)
            return;
        break;
    }
    default:
        break;
    }
    lstMenu->SetItemIndex(index);
}

void TfrmMain::spSkinFormObjectCommand(int Command, bool& bCancel)
{
    switch (Command) {
    case 0:
        if (!TspTrayIcon::SystemTrayAvailable()) {
            // Without a notification area a hidden window could not be brought back, nor the
            // program ended: the close button is Exit then (with its close query).
            actExit->Execute();
            bCancel = true;
            break;
        }
    {
        const TRect from = Rect(Left(), Top(), Left() + Width(), Top() + Height());
        spSkinForm1->MinimizeToTray();
        // The window shrinks into the icon where the notification area says where it stands, else
        // into the screen's bottom-right pixel.
        TRect to = spTrayIcon->IconScreenRect();
        if (to.Width() <= 0 || to.Height() <= 0) {
            const int w = Screen->Width(), h = Screen->Height();
            to = Rect(w - 1, h - 1, w, h);
        }
        DrawAnimatedRects(Handle(), IDANI_CAPTION, &from, &to);
        bCancel = true;
        break;
    }
    case 1:
        bCancel = true;
        break;
    case 5:
        SetAlwaysOnTop(!FAlwaysOnTop);
        bCancel = true;
        break;
    default:
        break;
    }
}

void TfrmMain::spTrayIconClick(TObject*) { actOpen->Execute(); }

void TfrmMain::lblDownloadListClick(TObject*) { actDownloadList->Execute(); }

void TfrmMain::SetRepeatMode(int aMode)
{
    actRepeatOff->SetChecked(aMode == 1);
    actRepeatOne->SetChecked(aMode == 2);
    actRepeatAll->SetChecked(aMode == 3);
    miRepeatOff->SetChecked(aMode == 1);
    miRepeatOne->SetChecked(aMode == 2);
    miRepeatAll->SetChecked(aMode == 3);
    if (frmPlayerFrame)
        frmPlayerFrame->SetRepeatMode(aMode);
}

void TfrmMain::WndProc(TMessage& Message)
{
    if (Message.Msg == WM_CLOSE) {
        // The window system's close button: the form controller's close command, which this
        // window turns into hiding in the notification area.
        spSkinForm1->DoObjectCommand(0);
        return;
    }
    // The frame's maximise button is refused (its command is cancelled); so is a maximise that
    // reaches the window in our frame some other way (the window manager is told that our frame
    // has no maximise, and one it grants anyway is asked back before the window sees it; one that
    // still reaches the window is undone here). A window in the
    // window manager's frame (Paper) keeps the window manager's maximise: undoing it afterwards
    // only flashed the window large and small again, the list panel blank and the page scrolled
    // to its top.
    if (Message.Msg == WM_SIZE && Message.WParam == SIZE_MAXIMIZED && OwnFrame()) {
        bool cancel = false;
        spSkinFormObjectCommand(1, cancel);
        if (cancel) {
            QPointer<QWidget> w(Handle());
            QTimer::singleShot(0, w, [w] {
                if (w && w->isMaximized())
                    w->showNormal();
            });
        }
    }
    TForm::WndProc(Message);
    // The frame as the user left it, for the next start (a hidden or minimised window keeps the
    // last one it had on the screen).
    if (Message.Msg == WM_MOVE || (Message.Msg == WM_SIZE && Message.WParam == SIZE_RESTORED))
        keepFrame();
}

// ---- the main window's operations ----

TDownloadJob* TfrmMain::DownloadJob()
{
    if (!FDownloadJob) {
        FDownloadJob = new TDownloadJob(this, qvDownloader, FCurrentInfo);
        AttachDownloadDialog(FDownloadJob);
    }
    return FDownloadJob;
}

void TfrmMain::Download(const TUrlInfo& aInfo) { DownloadJob()->Download(aInfo); }

String TfrmMain::FixFileName(const String& aFilePath) { return DownloadJob()->FixFileName(aFilePath); }

bool TfrmMain::IsSavePathQueued(const String& aPath) { return DownloadJob()->IsSavePathQueued(aPath); }

String TfrmMain::GetTempDownloadDir() { return TDownloadJob::GetTempDownloadDir(); }

void TfrmMain::AddDownloadTask(const TUrlInfo& aInfo) { DownloadJob()->AddDownloadTask(aInfo); }

void TfrmMain::qvDownloaderFinishedEvent(TObject* Sender, int Index, const String& FileName,
                                         const String& ResultString, Int64 ResultLength)
{
    DownloadJob()->qvDownloaderFinishedEvent(Sender, Index, FileName, ResultString, ResultLength);
}

void TfrmMain::EncoderTerminate(TObject* Sender, const TTerminateInfo& aInfo)
{
    DownloadJob()->EncoderTerminate(Sender, aInfo);
}

void TfrmMain::ConvertFinished(const String& aFileName) { DownloadJob()->ConvertFinished(aFileName); }
