#include "framework/CLEngine.h"
#include "Components/skin/SkinExCtrls.h"
#include "Components/skin/spMessages.h"
#include "Components/skin/SkinForm.h"
#include "framework/CLAboutForm.h"
#include "framework/CLMain.h"
#include "framework/core/CLSettings.h"
#include "framework/CLSplashForm.h"
#include "framework/core/DebugTrace.h"
#include "framework/core/uCommonFunc.h"
#include "framework/core/private/CLTestEvents.h"
#include "platform/gui/Forms.h"
#include "platform/rtl/SysUtils.h"
#include "platform/win/InstanceChannel.h"
#include "platform/win/Shell.h"
#include "platform/rtl/ScopeGuard.h"
#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace {
TCLEngine* gEngine = nullptr;
// The about window, created once by AppAbout and reused; it dies with its owner.
QPointer<TfrmCLAboutForm> gAboutForm;

const char* const kGetAppID = "CL GetAppID";
const char* const kCloseApp = "CL CloseApp";
const char* const kInitPost = "CL InitPost";
const char* const kCmdParam = "CL CmdParam";
const char* const kIfBusy = "CL IfBusy";
const char* const kBringtoFront = "CL BringtoFront";
// A shut-down query younger than this makes SessionEnding true.
constexpr Cardinal kSessionEndingMs = 300000;

TCLSettings* settings() { return GetCLSettings(); }
}  // namespace

TCLEngine* GetCLEngine() { return gEngine; }

TCLEngine::TCLEngine(TComponent* AOwner) : TComponent(AOwner)
{
    FForm = dynamic_cast<TCustomForm*>(AOwner);
    if (!FForm)
        throw EInvalidCast(QStringLiteral("Invalid class typecast"));
    FTitleIncludeVer = true;
    FInInited = true;
    FTitleUpdater = [this] { UpdateTitle(); };
    // The link labels of the framework's windows may open the program's own pages.
    SetLinkProgramFolder(GetAppPath());

    FWM_CL_GET_APPID = RegisterWindowMessage(QString::fromLatin1(kGetAppID));
    FWM_CL_CLOSE_APP = RegisterWindowMessage(QString::fromLatin1(kCloseApp));
    FWM_CL_INITPOST = RegisterWindowMessage(QString::fromLatin1(kInitPost));
    FWM_CL_CMDPARAM = RegisterWindowMessage(QString::fromLatin1(kCmdParam));
    FWM_CL_IF_BUSY = RegisterWindowMessage(QString::fromLatin1(kIfBusy));
    FWM_CL_BRING_TO_FRONT = RegisterWindowMessage(QString::fromLatin1(kBringtoFront));

    if (!(ComponentState() & csDesigning)) {
        FOrigWndProc = FForm->WindowProc();
        FForm->SetWindowProc([this](TMessage& m) { EngineWndProc(m); });
    }

    FSettingOverwrite = new TStringList();
    FSettingDefault = new TStringList();
    FSettingDefault->Add(QStringLiteral("Path.Skins=skins"));
    FSettingDefault->Add(QStringLiteral("Path.Languages=lang"));
    if (!gEngine) {
        gEngine = this;
        TCLSettings::SetEngineLists(FSettingOverwrite, FSettingDefault);
        // Help asked for (the message box's Help button) opens the help file of the window the
        // user works in, a file named without a folder being the program folder's, else the
        // program's help page.
        Application->OnHelp = [this](int, std::intptr_t, bool& CallHelp) {
            CallHelp = false;
            const String file = Application->CurrentHelpFile();
            if (file.isEmpty())
                return ShowPage(QStringLiteral("help"));
            if (!Shell::IsWebUrl(file) && !file.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)
                && QDir::isRelativePath(file))
                return ShowPageByURL(QDir(GetAppFolder()).absoluteFilePath(file));
            return ShowPageByURL(file);
        };
    }
    FDebug = CLDebugMode();
    gAboutForm = nullptr;

    // The other instances reach this window through a socket named after the application and
    // the window class (with the process id when several instances may run).
    if (!(ComponentState() & csDesigning)) {
        FInstanceServer = new TInstanceServer([this](const TInstanceMessage& m) { return instanceMessage(m); }, this);
        if (CLTestEventsEnabled())
            FInstanceServer->OnAnswered = [](const TInstanceMessage& m, std::int64_t result) {
                CLTestEvent(QStringLiteral("answered %1 %2").arg(m.Name).arg(result));
            };
        FInstanceServer->Listen(settings()->GetSettingString(QStringLiteral("App.GUID")), FForm->ClassName(),
                                settings()->GetSettingBool(QStringLiteral("App.Multiple")));
    }
}

TCLEngine::~TCLEngine()
{
    if (gEngine == this) {
        gEngine = nullptr;
        TCLSettings::SetEngineLists(nullptr, nullptr);
        if (Application)
            Application->OnHelp = nullptr;
    }
    if (FInstanceServer)
        FInstanceServer->Close();
    FTitleUpdater = nullptr;
    FSkinList.reset();
    FLanguageList.reset();
    delete FSettingOverwrite;
    delete FSettingDefault;
    FSettingOverwrite = nullptr;
    FSettingDefault = nullptr;
    // A form being destroyed has no use for its old procedure any more.
    if (FForm && !(FForm->ComponentState() & csDestroying) && FOrigWndProc)
        FForm->SetWindowProc(FOrigWndProc);
}

void TCLEngine::SetSettingOverwrite(TStrings* Value)
{
    if (Value)
        FSettingOverwrite->Assign(Value);
    else
        FSettingOverwrite->Clear();
}

void TCLEngine::SetSettingDefault(TStrings* Value)
{
    if (Value)
        FSettingDefault->Assign(Value);
    else
        FSettingDefault->Clear();
}

String TCLEngine::InstanceEndpoint() const { return FInstanceServer ? FInstanceServer->Endpoint() : String(); }

void TCLEngine::Loaded()
{
    TComponent::Loaded();
    if (ComponentState() & csDesigning)
        return;
    {
        FInLoaded = true;
        const TScopeExit loadedEnds([this] { FInLoaded = false; });
        LoadedSkinAndLanguage();
    }
    FInitPostQueued = true;
    PostMessage(FForm->Handle(), FWM_CL_INITPOST);
}

void TCLEngine::InitPost()
{
    if (OnLanguageChanged)
        OnLanguageChanged(this);
    if (OnSkinChanged)
        OnSkinChanged(this);
    UpdateTitle();
    if (!FStartSkinRefused.isEmpty()) {
        const String name = std::exchange(FStartSkinRefused, String());
        ShowMessageEx(QStringLiteral("Skin.RefusedAtStart"), QStringList{name, std::exchange(FStartSkinReason, String())}, 0,
                      mtWarning, MsgDlgBtn(mbOK), 0, true);
    }
    if (settings()->GetSettingBool(QStringLiteral("Update.BeginAuto")))
        AppUpdateAuto();
    const QStringList params = CLParams();
    if (!params.isEmpty() && CLIsFileArgument(params.first())) {
        FParamFile = CLAbsoluteFileArgument(params.first());
        PostMessage(FForm->Handle(), FWM_CL_CMDPARAM);
    }
    FInInited = false;
    if (CLTestEventsEnabled())
        CLTestEvent(QStringLiteral("initpost visible=%1 debug=%2").arg(FForm->Visible() ? 1 : 0).arg(FDebug ? 1 : 0));
}

void TCLEngine::SplashClose()
{
    if (TfrmCLSplashForm* splash = CLSplashForm()) {
        SetCLSplashForm(nullptr);
        splash->Close();
        delete splash;
    }
}

void TCLEngine::AppAbout()
{
    if (!gAboutForm)
        gAboutForm = new TfrmCLAboutForm(Owner());
    if (gAboutForm->Visible())
        return;
    if (FParentHWND) {
        gAboutForm->Handle()->setParent(FParentHWND, Qt::Widget);
        // Inside its host it stays at the host's corner: no centring when it is shown.
        gAboutForm->SetPosition(poDesigned);
        gAboutForm->SetBounds(0, 0, gAboutForm->Width(), gAboutForm->Height());
    }
    // Its links hand their pages to the desktop; one that opens nothing is said, not swallowed.
    QPointer<TCLEngine> self(this);
    Shell::OpenFailureWatch watch([self](const String& target, const String& why) {
        if (self)
            self->ReportOpenFailure(target, why);
    });
    gAboutForm->ShowModal();
}

void TCLEngine::SetTitleIncludeVer(bool Value)
{
    FTitleIncludeVer = Value;
    UpdateTitle();
}

void TCLEngine::UpdateTitle()
{
    if (ComponentState() & csDesigning)
        return;
    TCLEngine* engine = GetCLEngine() ? GetCLEngine() : this;
    String name = engine->AppName();
    if (FTitleIncludeVer)
        name += QStringLiteral("  ") + settings()->GetSettingString(QStringLiteral("App.Ver"));
    FAppTitle = name;
    if (!settings()->GetSettingBool(QStringLiteral("App.NoAutoTitle"))) {
        Application->SetTitle(FAppTitle);
        FForm->SetCaption(FAppTitle);
        if (OnTitleChange)
            OnTitleChange(this);
    }
    if (CLTestEventsEnabled())
        CLTestEvent(QStringLiteral("title [%1] caption [%2]").arg(FAppTitle, FForm->Caption()));
}

bool TCLEngine::SessionEnding() const
{
    // Only a query that really arrived counts: the tick count starts near 0 with the process.
    return FQueryEndSessionSeen && Cardinal(GetTickCount() - FQueryEndSessionTime) < kSessionEndingMs;
}

void TCLEngine::saveWithoutAsking()
{
    if (CLTestEventsEnabled())
        CLTestEvent(QStringLiteral("save-without-asking"));
    try {
        if (OnSaveWithoutAsking)
            OnSaveWithoutAsking(this);
    } catch (const std::exception& e) {
        GetDebugTracer()->LogMsgError(QStringLiteral("Saving without asking failed: ") + QString::fromUtf8(e.what()));
    }
}

void TCLEngine::closeAppWithoutAsking()
{
    saveWithoutAsking();
    Application->Terminate();
}

void TCLEngine::EngineWndProc(TMessage& Message)
{
    const UINT msg = Message.Msg;
    if (msg == FWM_CL_GET_APPID && msg) {
        Message.Result = settings()->GetSettingInteger(QStringLiteral("App.ID"));
        return;
    }
    if (msg == FWM_CL_CLOSE_APP && msg) {
        // Answer first: the closing steps run from the queue once the sender has its answer.
        Message.Result = 0;
        QPointer<TCLEngine> self(this);
        QTimer::singleShot(0, qApp, [self] {
            if (self)
                self->closeAppWithoutAsking();
        });
        return;
    }
    if (msg == FWM_CL_INITPOST && msg) {
        FInitPostQueued = false;
        InitPost();
        Message.Result = 0;
        return;
    }
    if (msg == CM_RECREATEWND && FInitPostQueued) {
        // The window is made anew (a skin that leaves the frame to the window manager) before the
        // deferred start-up came out of the queue: what was posted to the old window goes with
        // it, and the instance would stay busy for good (a second start could not bring it to
        // the front). Posted again to the new window.
        QPointer<TCLEngine> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self && self->FInitPostQueued && self->FForm)
                PostMessage(self->FForm->Handle(), self->FWM_CL_INITPOST);
        });
    }
    if (msg == FWM_CL_IF_BUSY && msg) {
        Message.Result = FInInited ? 1 : 0;
        return;
    }
    if (msg == FWM_CL_BRING_TO_FRONT && msg) {
        TspSkinForm* skinForm = SkinForm();
        if (skinForm && skinForm->TrayIcon()) {
            skinForm->RestoreFromTray();
            Message.Result = 1;
        } else {
            // The sender cannot raise another process's window here: this instance does it.
            ForceForegroundWindow(FForm->Handle());
            Message.Result = 0;
        }
        if (CLTestEventsEnabled())
            CLTestEvent(QStringLiteral("bringtofront %1").arg(Message.Result));
        return;
    }
    if (msg == WM_COPYDATA && Message.LParam) {
        const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(Message.LParam);
        if (cds->lpData) {
            FInCopyData = true;
            FParamFile = String(reinterpret_cast<const QChar*>(cds->lpData), int(cds->cbData / 2));
            PostMessage(FForm->Handle(), FWM_CL_CMDPARAM);
            FInCopyData = false;
            Message.Result = 0;
            return;
        }
    }
    if (msg == FWM_CL_CMDPARAM && msg && OnCmdFile) {
        OnCmdFile(this, FParamFile);
        Message.Result = 0;
        return;
    }
    if (msg == WM_QUERYENDSESSION) {
        FQueryEndSessionTime = GetTickCount();
        FQueryEndSessionSeen = true;
        if (FOrigWndProc)
            FOrigWndProc(Message);
        // Nobody is there to answer questions while the session ends: save as Exit would.
        saveWithoutAsking();
        Message.Result = 1;
        return;
    }
    if (FOrigWndProc)
        FOrigWndProc(Message);
}

std::int64_t TCLEngine::instanceMessage(const TInstanceMessage& m)
{
    if (!FForm || (FForm->ComponentState() & csDestroying))
        return 0;
    if (m.Name == QLatin1String(InstanceChannel::kCopyDataName)) {
        if (!m.HasData || m.Data.size() > InstanceChannel::kMaxCopyDataBytes)
            return 0;
        COPYDATASTRUCT cds;
        cds.dwData = std::uintptr_t(m.WParam);
        cds.cbData = std::uint32_t(m.Data.size());
        cds.lpData = m.Data.constData();
        return SendMessage(FForm->Handle(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds));
    }
    // Only the program's own messages come in from outside; everything else is ignored.
    for (const char* name : {kGetAppID, kCloseApp, kInitPost, kCmdParam, kIfBusy, kBringtoFront}) {
        if (m.Name.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return SendMessage(FForm->Handle(), RegisterWindowMessage(m.Name), WPARAM(m.WParam), LPARAM(m.LParam));
    }
    return 0;
}
