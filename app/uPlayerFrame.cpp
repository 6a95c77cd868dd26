#include "app/uPlayerFrame.h"

#include "Components/browser/ShockwaveFlash.h"
#include "Components/skin/spMessages.h"
#include "app/PreviewStream.h"
#include "app/core/ResultScraper.h"
#include "downloads/FLVGetSettings.h"
#include "downloads/YoutubeFLVGet.h"
#include "framework/CLEngine.h"
#include "framework/core/uCommonFunc.h"
#include "platform/gui/ExtCtrls.h"
#include "platform/rtl/Strings.h"

#include <algorithm>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QCoreApplication>

namespace {
constexpr int kCommandDelayMs = 100;

// A plain box (no picture, OK) in the program's skin, the engine's when there is one.
void showPlainMessage(const String& text)
{
    TCLEngine* engine = GetCLEngine();
    TspSkinMessage own;
    TspSkinMessage* box = engine ? engine->MessageDlg() : &own;
    box->SetShowAgainFlag(false);
    box->MessageDlg2(text, engine ? engine->AppName() : QCoreApplication::applicationName(), mtCustom,
                     MsgDlgBtn(mbOK), 0);
}
constexpr int kDefaultWidth = 800;
constexpr int kDefaultHeight = 70;
const QString kCallbackVar = QStringLiteral("callbackvar");

qint64 steadyMs()
{
    static QElapsedTimer timer;
    if (!timer.isValid())
        timer.start();
    return timer.elapsed();
}
}  // namespace

TfrmPlayerFrame::TfrmPlayerFrame(TComponent* AOwner, TCurrentInfo* aCurrentInfo, TPlayerFrameSeams aSeams)
    : TFrame(AOwner), FSeams(std::move(aSeams)), FCurrentInfo(aCurrentInfo)
{
    SetName(QStringLiteral("frmPlayerFrame"));
    Fflv = new TYoutubeFLVGet(this);
    Fflv->SetName(QStringLiteral("flv"));
    Fflv->OnURIGot = [this](const String& aURL, int aBestFMT) { flvURIGot(aURL, aBestFMT); };
    Fflv->OnBadResponse = [this](const String& aMsg) { flvBadResponse(aMsg); };
    Fflv->OnBeforeGet = [this](TObject* Sender) { flvBeforeGet(Sender); };

    FtmrFSCommand = new TTimer(this);
    FtmrFSCommand->SetName(QStringLiteral("tmrFSCommand"));
    FtmrFSCommand->SetEnabled(false);
    FtmrFSCommand->SetInterval(kCommandDelayMs);
    FtmrFSCommand->SetOnTimer([this](TObject* Sender) { tmrFSCommandTimer(Sender); });

    LoadPlayer();
}

TfrmPlayerFrame::~TfrmPlayerFrame()
{
    // The movie goes first, so no command of it reaches a frame half destroyed.
    if (FFlashPlayer) {
        FFlashPlayer->OnFSCommand = nullptr;
        FFlashPlayer->OnPlayState = nullptr;
    }
    dropPreview();
    delete FFlashPlayer;
    FFlashPlayer = nullptr;
}

void TfrmPlayerFrame::LoadPlayer()
{
    FFlashPlayer = FSeams.CreateMovie ? FSeams.CreateMovie(this) : new TShockwaveFlash(this);
    FFlashPlayer->SetName(QStringLiteral("FlashPlayer"));
    FFlashPlayer->SetParent(this);
    FFlashMes = FFlashPlayer->WindowProc();
    FFlashPlayer->SetWindowProc([this](TMessage& Message) { FlashWndProc(Message); });
    FFlashPlayer->OnFSCommand = [this](TObject*, const String& command, const String& args) {
        FlashFSCommand(command, args);
    };
    FFlashPlayer->OnPlayState = [this](TObject*, const String& state) {
        if (OnPlayState)
            OnPlayState(this, state);
    };

    const String programPath = FSeams.ProgramPath.isEmpty() ? GetAppPath() : FSeams.ProgramPath;
    FFlashPlayer->SetMovie(programPath + QStringLiteral("res/player.dat"));
    const String movie = FFlashPlayer->Movie();
    if (!QFileInfo(movie).isFile()) {
        const String message = movie + QStringLiteral(" File Error!");
        if (FSeams.ShowMessage)
            FSeams.ShowMessage(message);
        else
            showPlainMessage(message);
    }
    FFlashPlayer->SetMenu(false);
    FFlashPlayer->SetLoop(false);
    FFlashPlayer->SetQuality(1);

    FFlashPlayer->SetAlign(alNone);
    const int w = FCurrentInfo && FCurrentInfo->FlashPlayerWidth > 0 ? FCurrentInfo->FlashPlayerWidth : kDefaultWidth;
    const int h = FCurrentInfo && FCurrentInfo->FlashPlayerHeight > 0 ? FCurrentInfo->FlashPlayerHeight : kDefaultHeight;
    FFlashPlayer->SetBounds(0, 0, w, h);
    // The frame is as high as its movie, so docking it at the top gives it its height.
    SetBounds(Left(), Top(), w, h);
}

void TfrmPlayerFrame::FlashWndProc(TMessage& Message)
{
    // The movie's own context menu must never open on the press: it gets the release instead.
    if (Message.Msg == WM_RBUTTONDOWN)
        Message.Msg = WM_RBUTTONUP;
    if (FFlashMes)
        FFlashMes(Message);
}

void TfrmPlayerFrame::SetFlashVar(const String& aVar, const String& aValue)
{
    if (FFlashPlayer)
        FFlashPlayer->SetVariable(aVar, aValue);
}

void TfrmPlayerFrame::PreviewMedia(const TUrlInfo& aInfo)
{
    SetFlashVar(kCallbackVar, QStringLiteral("Stop,"));
    dropPreview();
    // The title is shown as it came: the link handler decoded it already.
    SetFlashVar(kCallbackVar, QStringLiteral("Title,") + aInfo.Title);
    SetFlashVar(kCallbackVar, QStringLiteral("Wait,"));
    GetFlv(aInfo.Id);
}

void TfrmPlayerFrame::GetFlv(const String& aID)
{
    if (FCurrentInfo)
        FCurrentPlayingURLInfo = FCurrentInfo->URLInfo;
    Fflv->SetYoutubeID(aID);
    Fflv->Get();
    if (OnStatusInfo)
        OnStatusInfo(this, text(QStringLiteral("Status.ConnectingPlayOnline")));
}

void TfrmPlayerFrame::PlayFlv(const String& aURL)
{
    SetFlashVar(kCallbackVar, QStringLiteral("Play,") + aURL);
}

void TfrmPlayerFrame::Stop()
{
    SetFlashVar(kCallbackVar, QStringLiteral("Stop"));
    dropPreview();
}

void TfrmPlayerFrame::dropPreview()
{
    // Stops the conversion (without waiting for it) and removes its file.
    FPreview.reset();
}

String TfrmPlayerFrame::previewAddress(const String& aStreamURL)
{
    if (FSeams.PreviewAddress)
        return FSeams.PreviewAddress(aStreamURL);
    dropPreview();
    FPreview = std::make_unique<TPreviewStream>(aStreamURL);
    String address = FPreview->Start();
    if (address.isEmpty()) {
        // Without the engine the movie gets the stream itself: MP3 and WAV still play.
        dropPreview();
        return aStreamURL;
    }
    // The converted stream has no length until it ends: the page shows the listed one meanwhile.
    if (FCurrentPlayingURLInfo.Long > 0)
        address += QStringLiteral("?length=") + String::number(FCurrentPlayingURLInfo.Long);
    return address;
}

void TfrmPlayerFrame::SetRepeatMode(int aMode)
{
    SetFlashVar(kCallbackVar, QStringLiteral("RepeatMode,") + String::number(aMode));
}

int TfrmPlayerFrame::resultCount(TStrings* aList) const
{
    return aList ? aList->Values(QStringLiteral("VCOUNT")).trimmed().toInt() : 0;
}

void TfrmPlayerFrame::Play(int aIndex, int aDir)
{
    Q_UNUSED(aDir);
    TStrings* list = OnGetSearchResult ? OnGetSearchResult() : nullptr;
    if (!list || !FCurrentInfo)
        return;
    const int count = resultCount(list);
    // A list without entries has nothing to wrap around to.
    if (count <= 0)
        return;
    if (aIndex < 0 || aIndex >= count)
        aIndex = 0;
    // A position the page showed no entry for (it had no id) is stepped over in the walk's
    // direction, wrapping as above; a list without any id previews nothing.
    const int step = aDir == 1 ? -1 : 1;
    int tries = 0;
    while (list->Values(QStringLiteral("ID") + String::number(aIndex)).isEmpty()) {
        if (++tries >= count)
            return;
        aIndex = ((aIndex + step) % count + count) % count;
    }
    const String i = String::number(aIndex);
    TUrlInfo info;
    info.Action = UA_PLAY;
    info.Id = list->Values(QStringLiteral("ID") + i);
    // Stored titles are the text the page showed; decoding them again would change "AC+DC 100%".
    info.Title = list->Values(QStringLiteral("TITLE") + i);
    info.Long = GetRuntimeLong(list->Values(QStringLiteral("DURATION") + i)).toInt();
    info.PId = aIndex;
    info.SC_Key = FCurrentInfo->Keyword;
    FCurrentInfo->URLInfo = info;
    FCurrentInfo->PID = aIndex;
    FCurrentInfo->PreviewAlone = false;
    if (OnUrlAction)
        OnUrlAction(info);
    else
        PreviewMedia(info);
}

void TfrmPlayerFrame::flvBeforeGet(TObject* Sender)
{
    auto* resolver = dynamic_cast<TYoutubeFLVGet*>(Sender);
    if (!resolver)
        return;
    if (FSeams.SettingLookup)
        LoadFLVGetSettings(resolver, FSeams.SettingLookup);
    else
        FLVGetBeforeGet(resolver);
}

void TfrmPlayerFrame::flvURIGot(const String& aURL, int aBestFMT)
{
    Q_UNUSED(aBestFMT);
    if (OnBackInfo)
        OnBackInfo(this);
    if (aURL.isEmpty())
        return;
    if (FCurrentInfo)
        FCurrentInfo->FlvURL = aURL;
    PlayFlv(previewAddress(aURL));
}

void TfrmPlayerFrame::flvBadResponse(const String& aMsg)
{
    Q_UNUSED(aMsg);
    if (OnBackInfo)
        OnBackInfo(this);
    // Nothing to play: the movie says so instead of waiting for ever (an empty address is one it
    // refuses), and the result page's marker stops.
    PlayFlv(String());
}

qint64 TfrmPlayerFrame::now() const
{
    return FSeams.Clock ? FSeams.Clock() : steadyMs();
}

String TfrmPlayerFrame::text(const String& aKey) const
{
    if (FSeams.Text)
        return FSeams.Text(aKey);
    TCLEngine* engine = GetCLEngine();
    return engine ? engine->GetAppString(aKey) : String();
}

void TfrmPlayerFrame::FlashFSCommand(const String& command, const String& args)
{
    Fcommand = command;
    Fargs = args;
    // The first command of a burst sets the moment; later ones only replace what runs then.
    if (!FCommandPending) {
        FCommandPending = true;
        FCommandDue = now() + kCommandDelayMs;
        FtmrFSCommand->SetInterval(kCommandDelayMs);
        FtmrFSCommand->SetEnabled(true);
    }
}

void TfrmPlayerFrame::tmrFSCommandTimer(TObject* Sender)
{
    Q_UNUSED(Sender);
    if (!FCommandPending) {
        FtmrFSCommand->SetEnabled(false);
        return;
    }
    const qint64 left = FCommandDue - now();
    if (left > 0) {
        // A timer may fire a little early; it ticks again when the moment has come.
        FtmrFSCommand->SetInterval(Cardinal(left));
        return;
    }
    FtmrFSCommand->SetEnabled(false);
    FtmrFSCommand->SetInterval(kCommandDelayMs);
    FCommandPending = false;
    const String command = Fcommand;
    const String args = Fargs;

    if (command == QLatin1String("DOWNLOAD")) {
        if (args == QLatin1String("CURRENT") && !Fflv->YoutubeID().isEmpty() && OnDownload)
            OnDownload(this, FCurrentPlayingURLInfo);
    } else if (command == QLatin1String("REPEATMODE")) {
        if (args == QLatin1String("1") || args == QLatin1String("2") || args == QLatin1String("3")) {
            if (OnRepeatMode)
                OnRepeatMode(this, args.toInt());
            else
                SetRepeatMode(args.toInt());
        }
    } else if (command == QLatin1String("PLAY")) {
        if (args == QLatin1String("NEXT"))
            playNext(false);
        else if (args == QLatin1String("NEXTTOEND"))
            playNext(true);
        else if (args == QLatin1String("PREV")) {
            if (FCurrentInfo && !FCurrentInfo->PreviewAlone && FCurrentInfo->PID > 0)
                Play(FCurrentInfo->PID - 1, 1);
        } else if (args == QLatin1String("PLAYNOW")) {
            if (FCurrentInfo && !FCurrentInfo->PreviewAlone && FCurrentInfo->PID < 0 && OnGetSearchResult
                && OnGetSearchResult())
                Play(0, 0);
        }
    } else if (command == QLatin1String("DOWNLOADLIST")) {
        if (OnDownloadList)
            OnDownloadList(this);
    }
}

void TfrmPlayerFrame::playNext(bool toEnd)
{
    if (!FCurrentInfo)
        return;
    // A preview from another page (Hot Songs) is a list of one: at its end the player stops, and
    // next (repeat all) takes it again from the start, instead of going on into the result list.
    if (FCurrentInfo->PreviewAlone) {
        if (toEnd)
            Stop();
        else {
            FCurrentInfo->URLInfo = FCurrentPlayingURLInfo;
            PreviewMedia(FCurrentPlayingURLInfo);
        }
        return;
    }
    TStrings* list = OnGetSearchResult ? OnGetSearchResult() : nullptr;
    if (toEnd) {
        // The end is reached also when no later position has an entry.
        const int count = resultCount(list);
        int next = std::max(FCurrentInfo->PID + 1, 0);
        while (next < count && list && list->Values(QStringLiteral("ID") + String::number(next)).isEmpty())
            ++next;
        if (next >= count) {
            Stop();
            return;
        }
    }
    if (FCurrentInfo->PID < 0) {
        if (list)
            Play(0, 0);
    } else {
        Play(FCurrentInfo->PID + 1, 0);
    }
}
