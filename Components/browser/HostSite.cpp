/*
 * Answers the browser engine's questions to its host and turns many of them into events for the
 * application. Most callbacks follow one path: set a default answer, let the matching On...
 * handler change it if one is assigned, then return the result code. Properties such as the flag
 * words, drop handling and user agent are worked out in their setters, stored, and then announced
 * through virtual hooks that do little or nothing here and are meant for a windowed descendant.
 * QueryService decides which services the engine may reach, largely by which handlers are
 * assigned, and Invoke serves the stored words as ambient properties. The refresh gate is the one
 * piece of state shared by all sites in the process.
 */
#include "Components/browser/HostSite.h"
#include "Components/browser/HwbLibs.h"
#include "platform/rtl/SysUtils.h"
#include <QElapsedTimer>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

namespace {

constexpr Cardinal DROPEFFECT_COPY = 1;
constexpr Cardinal DROPEFFECT_MOVE = 2;
constexpr Cardinal DROPEFFECT_LINK = 4;

// Flag values of the engine's host-information flags, by member ordinal (0x8000 belongs to none).
constexpr Cardinal kUserInterfaceFlags[] = {
    0x1, 0x2, 0x4, 0x8, 0x10, 0x20, 0x40, 0x80, 0x100, 0x200, 0x400, 0x800, 0x1000, 0x2000, 0x4000,
    0x10000, 0x20000, 0x40000, 0x80000, 0x100000, 0x200000, 0x400000, 0x800000, 0x1000000, 0x2000000,
    0x4000000, 0x8000000, 0x10000000, 0x20000000};

// Indexed by the ordinal of TDownloadControlOption, so table and enum must keep the same order.
// The values jump from 0x40000 at ordinal 14 to 0x10000000 at ordinal 15. The last one is bit 31,
// so Invoke, which hands the word out as qint32, reports a negative number when that option is
// set.
constexpr Cardinal kDownloadControlFlags[] = {
    0x10, 0x20, 0x40, 0x80, 0x100, 0x200, 0x400, 0x800, 0x1000, 0x2000, 0x4000, 0x8000, 0x10000,
    0x20000, 0x40000, 0x10000000, 0x20000000, 0x40000000, 0x80000000};

constexpr int kPopupMenuItemCommands[] = {2282, 2283, 2263, 2264, 2265, 2278, 31,   26,   2266,
                                          2261, 2292, 2300, 2139, 28,   27,   2137, 2136};

Cardinal monotonicTicks()
{
    // The clock starts at the first call, so the first tick is about 0 and not the system uptime.
    // Only differences between ticks carry meaning.
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return Cardinal(timer.elapsed());
}

TPreRefreshGate::TTickSource& tickSource()
{
    // A function-local static is built on first use, so the source can be set or read during
    // static initialisation of other units.
    static TPreRefreshGate::TTickSource source;
    return source;
}

// Tick of the last OnPreRefresh of any view; nothing raised yet means the gate is open.
bool gLastPreRefreshSet = false;
Cardinal gLastPreRefresh = 0;

String exceptionClassName(const std::exception& e)
{
    int status = 0;
    // __cxa_demangle returns a buffer from malloc, which is why the deleter is std::free and not
    // delete. If demangling fails, the raw type name is returned instead.
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status),
                                                std::free);
    return status == 0 && name ? String::fromUtf8(name.get()) : String::fromLatin1(typeid(e).name());
}

}  // namespace

bool TPreRefreshGate::Pass()
{
    // An empty std::function tests false, so SetTickSource(nullptr) brings back the built-in
    // clock.
    const Cardinal now = tickSource() ? tickSource()() : monotonicTicks();
    // The flag is needed because the built-in clock starts near 0: compared with a stored 0, the
    // very first call would be refused. With a last pass at 1000, tick 1150 is refused and 1151
    // passes. The unsigned difference survives a wrap: from 0xFFFFFFF0 to 0x90 is 160, which
    // passes. A refused call leaves the stored tick alone, so a burst of calls cannot keep the
    // gate shut.
    if (gLastPreRefreshSet && Cardinal(now - gLastPreRefresh) <= 150)
        return false;
    gLastPreRefresh = now;
    gLastPreRefreshSet = true;
    return true;
}

void TPreRefreshGate::SetTickSource(TTickSource source) { tickSource() = std::move(source); }

// Opens the gate for the next Pass but keeps an installed tick source.
void TPreRefreshGate::Reset()
{
    gLastPreRefreshSet = false;
    gLastPreRefresh = 0;
}

THostSite::THostSite(TObject* sender, QObject* siteObject) : FSender(sender), FSiteObject(siteObject)
{
    FOwnDropTarget = siteObject;
    FCanGrabFocus = true;
    ScriptErrorAction = TScriptErrorAction::eaContinue;
    // The setters call the virtual AmbientPropertyChanged, but during construction the base
    // version runs, so a descendant's override hears nothing of these initial values.
    SetDownloadOptions({TDownloadControlOption::DownloadImages, TDownloadControlOption::DownloadVideos,
                        TDownloadControlOption::DownloadBGSounds});
    SetUserInterfaceOptions({TUserInterfaceOption::EnablesFormsAutoComplete, TUserInterfaceOption::EnableThemes});
    FDropHandlingType = TDragDropHandlingType::ddtMS;
    DisableCtrlShortcuts = QStringLiteral("N");
}

THostSite::~THostSite() = default;

// The ordinal goes into the table unchecked, here and in the two lookups below, so a new enum
// member needs its table entry at the same position.
Cardinal THostSite::UserInterfaceFlag(TUserInterfaceOption option) { return kUserInterfaceFlags[int(option)]; }

Cardinal THostSite::DownloadControlFlag(TDownloadControlOption option) { return kDownloadControlFlags[int(option)]; }

int THostSite::PopupMenuItemCommand(TIEPopupMenuItem item) { return kPopupMenuItemCommands[int(item)]; }

void THostSite::SetUserInterfaceOptions(TUserInterfaceOptions value)
{
    FUserInterfaceOptions = value;
    // The sum is rebuilt from zero on each call. Every flag is a separate bit and is added at most
    // once, so adding gives the same word as OR.
    FUserInterfaceValue = 0;
    for (int i = 0; i <= int(TUserInterfaceOption::ForceUserActivationOnActiveXJava); ++i)
        if (value.Contains(TUserInterfaceOption(i)))
            FUserInterfaceValue += kUserInterfaceFlags[i];
    AmbientPropertyChanged(DISPID_AMBIENT_DLCONTROL);
}

// The word is complete before the change is announced, so an engine that reads the property back
// through Invoke in response gets the new value. With ordinals 0 and 2 set the word is 0x10 + 0x40
// = 0x50.
void THostSite::SetDownloadOptions(TDownloadControlOptions value)
{
    FDownloadOptions = value;
    FDownloadOptionValue = 0;
    for (int i = 0; i <= int(TDownloadControlOption::WorkOffline); ++i)
        if (value.Contains(TDownloadControlOption(i)))
            FDownloadOptionValue += kDownloadControlFlags[i];
    AmbientPropertyChanged(DISPID_AMBIENT_DLCONTROL);
}

void THostSite::AmbientPropertyChanged(int) {}

// ---------------------------------------------------------------- document-host callbacks

bool THostSite::IsPopupMenuSuppressed(Cardinal dwID) const
{
    if (DisabledPopupMenus.Contains(TIEPopupMenu::rcmAll))
        return true;
    // Menu ids from 10 up are not turned into a TIEPopupMenu, so only rcmAll, tested first, can
    // suppress them.
    if (dwID >= 10)
        return false;
    return DisabledPopupMenus.Contains(TIEPopupMenu(dwID));
}

bool THostSite::CustomisesMenus() const { return bool(OnFilterPopupMenu) || !DisabledPopupMenuItems.IsEmpty(); }

bool THostSite::ShowStandardMenu(Cardinal, QPoint, QObject*) { return false; }

void THostSite::FilterPopupMenu(Cardinal ID, QMenu* Menu, QObject* Context)
{
    if (OnFilterPopupMenu)
        OnFilterPopupMenu(FSender, ID, Menu, Context);
}

// E_NOTIMPL doubles as the mark for "not decided": if the handler leaves it or sets it, the site
// chooses. Suppression is tested before customising, so a menu in DisabledPopupMenus stays away
// even when a filter is assigned. S_OK tells the engine the menu has been dealt with, S_FALSE asks
// it to show its own.
HRESULT THostSite::ShowContextMenu(Cardinal dwID, QPoint ppt, QObject* CommandTarget, QObject* Context,
                                   TContextMenuAnswer* answer)
{
    HRESULT result = E_NOTIMPL;
    if (OnShowContextMenu)
        OnShowContextMenu(FSender, dwID, ppt, CommandTarget, Context, result);
    TContextMenuAnswer how = TContextMenuAnswer::HandlerResult;
    if (result == E_NOTIMPL) {
        if (IsPopupMenuSuppressed(dwID)) {
            result = S_OK;
            how = TContextMenuAnswer::Suppressed;
            // The engine's menu is suppressed either way; the component's own popup menu, if there
            // is one, takes its place.
            if (HasPopupMenu())
                PopupAtCursor();
        } else if (CustomisesMenus()) {
            how = TContextMenuAnswer::Custom;
            // If the filtered menu could not be shown, S_FALSE hands the request back to the
            // engine, while the answer still reads Custom.
            result = ShowStandardMenu(dwID, ppt, Context) ? S_OK : S_FALSE;
        } else {
            how = TContextMenuAnswer::EngineDefault;
            result = S_FALSE;
        }
    }
    if (answer)
        *answer = how;
    return result;
}

// The record is reset first, so nothing the caller left in it survives. The handler runs before
// HostCSS and HostNS are applied: non-empty text from the handler wins, and the properties only
// fill fields it left empty.
HRESULT THostSite::GetHostInfo(TDocHostUIInfo& info)
{
    info = TDocHostUIInfo();
    info.cbSize = sizeof(TDocHostUIInfo);
    info.dwFlags = FUserInterfaceValue;
    info.dwDoubleClick = 0;
    if (OnGetHostInfo)
        OnGetHostInfo(FSender, info);
    if (info.pchHostCss.isEmpty() && !HostCSS.isEmpty())
        info.pchHostCss = HostCSS;
    if (info.pchHostNS.isEmpty() && !HostNS.isEmpty())
        info.pchHostNS = HostNS;
    return S_OK;
}

HRESULT THostSite::ShowUI(Cardinal dwID)
{
    // S_FALSE says the host has put up no interface of its own, so without a handler the engine
    // goes on with its own. HideUI and UpdateUI start from the same answer.
    HRESULT r = S_FALSE;
    if (OnShowUI)
        OnShowUI(FSender, dwID, r);
    return r;
}

HRESULT THostSite::HideUI()
{
    HRESULT r = S_FALSE;
    if (OnHideUI)
        OnHideUI(FSender, r);
    return r;
}

HRESULT THostSite::UpdateUI()
{
    HRESULT r = S_FALSE;
    if (OnUpdateUI)
        OnUpdateUI(FSender, r);
    return r;
}

// Swallows a key-down when Ctrl is the only one of Shift, Alt and Ctrl held and the key's
// character is listed in DisableCtrlShortcuts. With the default "N", Ctrl+N is swallowed but
// Ctrl+Shift+N is not. Key codes for letters are upper case and the search is case-sensitive, so a
// lower-case letter in the list does not match its letter key.
bool THostSite::DoTranslateAccelerator(const THwbKeyMsg& msg)
{
    if (DisableCtrlShortcuts.isEmpty() || msg.message != WM_KEYDOWN)
        return false;
    if ((msg.Shift & (ssShift | ssAlt | ssCtrl)) != ssCtrl)
        return false;
    // Keeps the cast to 16 bits from losing bits: 0x1004E would otherwise be cut to 0x4E and be
    // taken for "N".
    if (msg.VirtualKey <= 0 || msg.VirtualKey > 0xFFFF)
        return false;
    const QChar ch(char16_t(msg.VirtualKey));
    if (!DisableCtrlShortcuts.contains(ch, Qt::CaseSensitive))
        return false;
    if (OnMaskedCtrlChar)
        OnMaskedCtrlChar(FSender, ch);
    return true;
}

// A masked shortcut raises OnMaskedCtrlChar inside DoTranslateAccelerator and never reaches
// OnTranslateAccelerator. S_OK stops the engine from handling the key, S_FALSE lets it go on.
HRESULT THostSite::TranslateAccelerator(const THwbKeyMsg& msg, const QUuid& group, Cardinal nCmdID)
{
    const bool swallowed = DoTranslateAccelerator(msg);
    bool done = false;
    if (!swallowed && OnTranslateAccelerator)
        OnTranslateAccelerator(FSender, msg, group, nCmdID, done);
    return swallowed || done ? S_OK : S_FALSE;
}

// GetOptionKeyPath and GetOverrideKeyPath share the one OptionKeyPath, and OverrideOptionKeyPath
// picks which of them returns it. At most one answers S_OK; with an empty path both answer
// S_FALSE.
HRESULT THostSite::GetOptionKeyPath(String& path) const
{
    path = !OptionKeyPath.isEmpty() && !OverrideOptionKeyPath ? OptionKeyPath : String();
    return path.isEmpty() ? S_FALSE : S_OK;
}

HRESULT THostSite::GetOverrideKeyPath(String& path) const
{
    path = !OptionKeyPath.isEmpty() && OverrideOptionKeyPath ? OptionKeyPath : String();
    return path.isEmpty() ? S_FALSE : S_OK;
}

// The output is cleared first and the result depends only on whether the handler filled it in.
// TranslateUrl and FilterDataObject work the same way, so a handler signals "no change" by leaving
// the output empty.
HRESULT THostSite::GetExternal(QObject*& ppDispatch)
{
    ppDispatch = nullptr;
    if (OnGetExternal)
        OnGetExternal(FSender, ppDispatch);
    return ppDispatch ? S_OK : S_FALSE;
}

HRESULT THostSite::TranslateUrl(const String& pchURLIn, String& ppchURLOut)
{
    ppchURLOut.clear();
    if (OnTranslateUrl)
        OnTranslateUrl(FSender, pchURLIn, ppchURLOut);
    return ppchURLOut.isEmpty() ? S_FALSE : S_OK;
}

HRESULT THostSite::FilterDataObject(QObject* pDO, QObject*& ppDORet)
{
    ppDORet = nullptr;
    if (OnFilterDataObject)
        OnFilterDataObject(FSender, pDO, ppDORet);
    return ppDORet ? S_OK : S_FALSE;
}

// The handler's own result code is passed on. Without a handler plResult is left untouched and
// S_FALSE leaves the message to the engine.
HRESULT THostSite::ShowMessage(const String& text, const String& caption, Cardinal dwType, const String& helpFile,
                               Cardinal helpContext, HRESULT& plResult)
{
    if (OnShowMessage)
        return OnShowMessage(FSender, text, caption, dwType, helpFile, helpContext, plResult);
    return S_FALSE;
}

HRESULT THostSite::EnableModeless(bool fEnable)
{
    if (OnEnableModeless)
        OnEnableModeless(FSender, fEnable);
    return S_OK;
}

HRESULT THostSite::OnDocWindowActivate(bool fActivate)
{
    if (OnOnDocWindowActivate)
        OnOnDocWindowActivate(FSender, fActivate);
    return S_OK;
}

HRESULT THostSite::OnFrameWindowActivate(bool fActivate)
{
    if (OnOnFrameWindowActivate)
        OnOnFrameWindowActivate(FSender, fActivate);
    return S_OK;
}

HRESULT THostSite::ResizeBorder(QRect prcBorder, QObject* pUIWindow, bool fRameWindow)
{
    if (OnResizeBorder)
        OnResizeBorder(FSender, prcBorder, pUIWindow, fRameWindow);
    return S_OK;
}

// An assigned handler has the final word, even when it returns a failure. HelpFile is used only if
// the engine names no file of its own.
HRESULT THostSite::ShowHelp(const String& pszHelpFile, Cardinal uCommand, Cardinal dwData, QPoint ptMouse)
{
    if (OnShowHelpRequest)
        return OnShowHelpRequest(FSender, pszHelpFile, uCommand, dwData, ptMouse);
    if (pszHelpFile.isEmpty() && !HelpFile.isEmpty()) {
        HtmlHelpCall(nullptr, HelpFile, uCommand, dwData);
        return S_OK;
    }
    return S_FALSE;
}

// ---------------------------------------------------------------- dropping

void THostSite::SetDropHandlingType(TDragDropHandlingType value)
{
    if (value == FDropHandlingType)
        return;
    FDropHandlingType = value;
    // Cleared before the switch, so ddtMS and ddtNo end with no target of ours. For ddtCustom the
    // handler receives our own target as the starting value and may replace it, but it is asked
    // only while a document window exists. DropTargetChanged comes last because it must see the
    // final FDropTarget.
    FDropTarget = nullptr;
    switch (value) {
    case TDragDropHandlingType::ddtMS:
        SetEngineRegisterAsDropTarget(true);
        break;
    case TDragDropHandlingType::ddtMy:
        FDropTarget = FOwnDropTarget;
        break;
    case TDragDropHandlingType::ddtCustom:
        FDropTarget = FOwnDropTarget;
        if (HasDocumentWindow() && OnGetDropTarget)
            OnGetDropTarget(FSender, FDropTarget);
        break;
    case TDragDropHandlingType::ddtNo:
        SetEngineRegisterAsDropTarget(false);
        break;
    }
    DropTargetChanged();
}

// Works from the handling type and not from FDropTarget, so with ddtCustom the handler is asked
// again on each call. ddtMS answers E_NOTIMPL, which leaves the engine with its own target.
HRESULT THostSite::GetDropTarget(QObject*& target)
{
    target = nullptr;
    switch (FDropHandlingType) {
    case TDragDropHandlingType::ddtMS:
        SetEngineRegisterAsDropTarget(true);
        return E_NOTIMPL;
    case TDragDropHandlingType::ddtMy:
        target = FOwnDropTarget;
        break;
    case TDragDropHandlingType::ddtCustom:
        target = FOwnDropTarget;
        if (OnGetDropTarget)
            OnGetDropTarget(FSender, target);
        break;
    case TDragDropHandlingType::ddtNo:
        SetEngineRegisterAsDropTarget(false);
        break;
    }
    return S_OK;
}

// The effect is set to 0 before the handler runs, here and in DragOver and Drop, so no handler
// means no drop although the result is S_OK. The handler does not see the incoming allowed
// effects; to use DropEffect it must first put a mask of allowed effects into dwEffect.
HRESULT THostSite::DragEnter(QObject* dataObj, Cardinal grfKeyState, QPoint pt, Cardinal& dwEffect)
{
    dwEffect = 0;
    HRESULT r = S_OK;
    if (OnDragEnter)
        OnDragEnter(FSender, dataObj, grfKeyState, pt, dwEffect, r);
    return r;
}

HRESULT THostSite::DragOver(Cardinal grfKeyState, QPoint pt, Cardinal& dwEffect)
{
    dwEffect = 0;
    HRESULT r = S_OK;
    if (OnDragOver2)
        OnDragOver2(FSender, grfKeyState, pt, dwEffect, r);
    return r;
}

HRESULT THostSite::Drop(QObject* dataObj, Cardinal grfKeyState, QPoint pt, Cardinal& dwEffect)
{
    dwEffect = 0;
    HRESULT r = S_OK;
    if (OnDropEvent)
        OnDropEvent(FSender, dataObj, grfKeyState, pt, dwEffect, r);
    return r;
}

HRESULT THostSite::DragLeave()
{
    if (OnDragLeave)
        OnDragLeave(FSender);
    return S_OK;
}

// Replaces the mask of allowed effects with a single one. With copy and move allowed (3), no keys
// gives copy (1) and Shift gives move (2). Shift+Ctrl asks for a link, which 3 does not allow, so
// it falls through to the fixed preference copy, move, link and gives 1. An empty mask gives 0.
void THostSite::DropEffect(Cardinal grfKeyState, Cardinal& dwEffect)
{
    const bool shift = grfKeyState & MK_SHIFT;
    const bool ctrl = grfKeyState & MK_CONTROL;
    const Cardinal allowed = dwEffect;
    if (shift && !ctrl && (allowed & DROPEFFECT_MOVE))
        dwEffect = DROPEFFECT_MOVE;
    else if (shift && ctrl && (allowed & DROPEFFECT_LINK))
        dwEffect = DROPEFFECT_LINK;
    else if (allowed & DROPEFFECT_COPY)
        dwEffect = DROPEFFECT_COPY;
    else if (allowed & DROPEFFECT_MOVE)
        dwEffect = DROPEFFECT_MOVE;
    else if (allowed & DROPEFFECT_LINK)
        dwEffect = DROPEFFECT_LINK;
    else
        dwEffect = 0;
}

// Compares whole values and does not take bit masks apart: 3, copy and move together, comes out as
// "Unknown."
String THostSite::dwEffectToStr(Cardinal Command)
{
    switch (Command) {
    case 0: return QStringLiteral("Drop target cannot accept the data.");
    case 1: return QStringLiteral("Drag source should copy the data.");
    case 2: return QStringLiteral("Drag source should remove the data.");
    case 4: return QStringLiteral("Drag source should create a link to the original data.");
    case 7: return QStringLiteral("operation was successful.");
    case 0x40100: return QStringLiteral("The drag-and-drop operation was successful.");
    case 0x40101: return QStringLiteral("The drag-and-drop operation was canceled.");
    case 0x40102: return QStringLiteral("Successful completion. Restoring defaults.");
    case 0x80004005: return QStringLiteral("Unexpected error occurred.");
    case 0x80040100: return QStringLiteral("Failed to revoke a drop target that has not been registered.");
    case 0x80040102: return QStringLiteral("Invalid handle returned in the hwnd parameter.");
    case 0x8007000E: return QStringLiteral("Out of memory.");
    default: return QStringLiteral("Unknown.");
    }
}

// ---------------------------------------------------------------- command target

HRESULT THostSite::Exec(const QUuid& CmdGroup, Cardinal nCmdID, Cardinal nCmdexecopt, const QVariant& vaIn,
                        QVariant& vaOut)
{
    // This answer stands unless a branch returns or OnCommandExec changes it. Commands not
    // answered by an early return end up at OnCommandExec, including 37 when OnUnload is not
    // assigned, and 39 after its own work.
    HRESULT result = OLECMDERR_E_NOTSUPPORTED;
    if (!CmdGroup.isNull() && CmdGroup == HwbCmdGroup::CGID_Explorer) {
        if (nCmdID == 37 && OnUnload) {
            OnUnload(FSender);
            return S_OK;
        }
        if (nCmdID == 39) {
            // The handler is tested first so that a site without one does not use up the shared
            // gate: a Pass here would block OnPreRefresh in other views for the next 150 ms.
            // Hooking the child windows does not depend on the gate.
            if (OnPreRefresh && TPreRefreshGate::Pass())
                OnPreRefresh(FSender);
            if (HasDocumentWindow())
                HookChildWindows();
        }
    } else if (!CmdGroup.isNull() && CmdGroup == HwbCmdGroup::CGID_DocHostCommandHandler) {
        if (nCmdID == 40) {
            // Kept because OnScriptError receives ScriptErrorAction by reference and may change it
            // before an exception leaves DoScriptError. The catch block has to answer by the
            // action that was in force on entry.
            const TScriptErrorAction entry = ScriptErrorAction;
            try {
                return DoScriptError(vaIn, vaOut);
            } catch (...) {
                // Reading the error's properties failed: the answer stays the one the action gave.
                if (entry == TScriptErrorAction::eaAskUser)
                    return S_FALSE;
                vaOut = entry == TScriptErrorAction::eaContinue;
                return S_OK;
            }
        }
        // S_OK claims the command as handled, which is how a cancelled refresh is stopped; any
        // other outcome reports it as unsupported and leaves the refresh to the engine. Both ways
        // return here, so OnCommandExec does not see these commands.
        if (nCmdID == 2300 || nCmdID == 6041 || nCmdID == 6042) {
            if (!OnRefresh)
                return OLECMDERR_E_NOTSUPPORTED;
            bool cancel = false;
            OnRefresh(FSender, int(nCmdID), cancel);
            return cancel ? S_OK : OLECMDERR_E_NOTSUPPORTED;
        }
    }
    if (OnCommandExec)
        OnCommandExec(FSender, CmdGroup, nCmdID, nCmdexecopt, vaIn, vaOut, result);
    return result;
}

// Compares every key without regard to case, since a plain map lookup would demand the exact
// spelling. A missing property throws, which Exec catches and turns into the answer for the
// current action.
String THostSite::ScriptErrorProperty(const QVariantMap& event, const char* name)
{
    const String key = QString::fromLatin1(name);
    for (auto it = event.cbegin(); it != event.cend(); ++it)
        if (it.key().compare(key, Qt::CaseInsensitive) == 0)
            return it.value().toString();
    throw Exception(QStringLiteral("'%1' is not supported.").arg(key));
}

HRESULT THostSite::DoScriptError(const QVariant& vaIn, QVariant& vaOut)
{
    // The answer is fixed before the event is raised. A handler that changes ScriptErrorAction
    // therefore affects the next script error, not this one.
    HRESULT result = S_OK;
    switch (ScriptErrorAction) {
    case TScriptErrorAction::eaContinue:
        vaOut = true;
        break;
    case TScriptErrorAction::eaCancel:
        vaOut = false;
        break;
    case TScriptErrorAction::eaAskUser:
        result = S_FALSE;
        break;
    }
    // All five properties are read before the handler is called, so one missing property means no
    // event at all. A value that is no map, or an empty one, skips the event without an exception.
    if (OnScriptError && vaIn.canConvert<QVariantMap>() && !vaIn.toMap().isEmpty()) {
        const QVariantMap event = vaIn.toMap();
        const String chr = ScriptErrorProperty(event, "errorCharacter");
        const String code = ScriptErrorProperty(event, "errorCode");
        const String message = ScriptErrorProperty(event, "errorMessage");
        const String url = ScriptErrorProperty(event, "errorUrl");
        const String line = ScriptErrorProperty(event, "errorline");
        OnScriptError(FSender, line, chr, code, message, url, ScriptErrorAction);
    }
    return result;
}

// ---------------------------------------------------------------- services

HRESULT THostSite::QueryService(THwbService rsid, THwbService iid, QObject*& Obj)
{
    Obj = nullptr;
    bool provides = false;
    // A service is offered only if something here would act on it, usually an assigned handler.
    // FloatingHosting alone is enough for WindowServices, because the move and resize calls then
    // act through MoveHostForm.
    switch (rsid) {
    case THwbService::NewWindowManager: provides = bool(OnEvaluateNewWindow); break;
    case THwbService::FocusProtection: provides = true; break;
    case THwbService::DownloadManager: provides = bool(OnFileDownload); break;
    case THwbService::NamespaceInitializer: provides = bool(OnPopulateNSTable); break;
    case THwbService::WindowServices:
        provides = FloatingHosting || OnMove || OnMoveBy || OnResize || OnResizeBy;
        break;
    default: break;
    }
    // Authentication is recognised by the requested interface, whatever service id came with it.
    if (iid == THwbService::Authentication && OnAuthenticate)
        provides = true;
    // The component implements every service interface listed, and nothing else.
    if (provides && iid != THwbService::Other)
        Obj = FSiteObject;
    // The handler is a fallback: it is not asked when the site has already supplied its own
    // object. With DownloadManager requested and OnFileDownload empty, for example, the request
    // arrives here.
    if (!Obj && OnQueryService)
        OnQueryService(FSender, rsid, iid, Obj);
    return Obj ? S_OK : E_NOINTERFACE;
}

HRESULT THostSite::EvaluateNewWindow(const String& pszUrl, const String& pszName, const String& pszUrlContext,
                                     const String& pszFeatures, bool fReplace, Cardinal dwFlags,
                                     Cardinal dwUserActionTime)
{
    // Stands when there is no handler or the handler leaves the result alone.
    HRESULT r = E_FAIL;
    if (OnEvaluateNewWindow)
        OnEvaluateNewWindow(FSender, pszUrl, pszName, pszUrlContext, pszFeatures, fReplace, dwFlags,
                            dwUserActionTime, r);
    return r;
}

// FCanGrabFocus supplies the default, and the handler sees it and may overrule it for this one
// request.
HRESULT THostSite::AllowFocusChange(bool& pfAllow)
{
    pfAllow = FCanGrabFocus;
    if (OnAllowFocusChange)
        OnAllowFocusChange(FSender, pfAllow);
    return S_OK;
}

HRESULT THostSite::Download(const String& url, const String& headers)
{
    HRESULT r = E_NOTIMPL;
    if (OnFileDownload)
        OnFileDownload(FSender, url, headers, r);
    return r;
}

HRESULT THostSite::PopulateNamespaceTable()
{
    if (OnPopulateNSTable)
        OnPopulateNSTable(FSender);
    return S_OK;
}

// The first argument is the kind of change: 0 for moveTo, 1 for moveBy, 2 for resizeTo, 3 for
// resizeBy. An override must tell them apart by these numbers, since x and y are a position or
// size in one case and an offset in the other. The callers below invoke it only with
// FloatingHosting, and before the event, so handlers run after the form was moved.
void THostSite::MoveHostForm(int, int, int) {}

HRESULT THostSite::moveTo(int x, int y)
{
    if (FloatingHosting)
        MoveHostForm(0, x, y);
    if (OnMove)
        OnMove(FSender, x, y);
    return S_OK;
}

HRESULT THostSite::moveBy(int x, int y)
{
    if (FloatingHosting)
        MoveHostForm(1, x, y);
    if (OnMoveBy)
        OnMoveBy(FSender, x, y);
    return S_OK;
}

HRESULT THostSite::resizeTo(int x, int y)
{
    if (FloatingHosting)
        MoveHostForm(2, x, y);
    if (OnResize)
        OnResize(FSender, x, y);
    return S_OK;
}

HRESULT THostSite::resizeBy(int x, int y)
{
    if (FloatingHosting)
        MoveHostForm(3, x, y);
    if (OnResizeBy)
        OnResizeBy(FSender, x, y);
    return S_OK;
}

// Both strings are emptied first, so without a handler the engine gets S_OK with blank credentials
// and not whatever the caller passed in.
HRESULT THostSite::Authenticate(String& UserName, String& Password)
{
    UserName.clear();
    Password.clear();
    HRESULT r = S_OK;
    if (OnAuthenticate)
        OnAuthenticate(FSender, UserName, Password, r);
    return r;
}

HRESULT THostSite::OnZoomPercentChanged(Cardinal ulZoomPercent)
{
    return OnZoomPercentChange ? OnZoomPercentChange(FSender, ulZoomPercent) : S_FALSE;
}

// ---------------------------------------------------------------- ambient properties

HRESULT THostSite::Invoke(int DispID, Cardinal Flags, const QVariantList& Params, QVariant* VarResult,
                          TExcepInfo* ExcepInfo)
{
    try {
        // A property read with no place for the result skips this branch and goes to OnInvoke. So
        // does the user agent when its provider fails or returns an empty string. A provided agent
        // gets a line break appended, so providers must not add their own.
        if ((Flags & DISPATCH_PROPERTYGET) && VarResult) {
            if (DispID == DISPID_AMBIENT_USERAGENT && FOnSetUserAgent) {
                String ua;
                if (FOnSetUserAgent(ua) == S_OK && !ua.isEmpty()) {
                    *VarResult = ua + QStringLiteral("\r\n");
                    return S_OK;
                }
            } else if (DispID == DISPID_AMBIENT_DLCONTROL) {
                *VarResult = qint32(FDownloadOptionValue);
                return S_OK;
            } else if (DispID == DISPID_AMBIENT_USERMODE) {
                *VarResult = !FDesignMode;
                return S_OK;
            }
        } else if ((Flags & DISPATCH_PROPERTYPUT) && DispID == DISPID_AMBIENT_USERMODE) {
            FDesignMode = !Params.isEmpty() && Params.first().toBool();
            return S_OK;
        }
        // This site answers no other automation member itself.
        HRESULT r = DISP_E_MEMBERNOTFOUND;
        if (OnInvoke)
            OnInvoke(FSender, DispID, Flags, Params, VarResult, r);
        return r;
    } catch (const Exception& e) {
        // Exception is caught ahead of std::exception so that its own Message() is used. Either
        // way the error becomes a result code and does not travel into the caller; ExcepInfo is
        // optional and filled only if given.
        if (ExcepInfo)
            *ExcepInfo = {9999, exceptionClassName(e), e.Message(), 0};
    } catch (const std::exception& e) {
        if (ExcepInfo)
            *ExcepInfo = {9999, exceptionClassName(e), QString::fromUtf8(e.what()), 0};
    }
    return DISP_E_EXCEPTION;
}

void THostSite::SetDesignMode(bool value)
{
    // Stored before the announcement, so a read made in response sees the new mode.
    FDesignMode = value;
    AmbientPropertyChanged(DISPID_AMBIENT_USERMODE);
}

// ---------------------------------------------------------------- user agent

void THostSite::SetUserAgent(const String& value)
{
    if (value == FUserAgent)
        return;
    FUserAgent = value;
    ApplyUserAgentMode();
}

void THostSite::SetUserAgentMode(TUserAgentMode value)
{
    if (value == FUserAgentMode)
        return;
    FUserAgentMode = value;
    ApplyUserAgentMode();
}

void THostSite::ApplyUserAgentMode()
{
    switch (FUserAgentMode) {
    case TUserAgentMode::uaDefault:
        TakeBackRegistryUserAgent();
        break;
    case TUserAgentMode::uaInternal:
        if (FUserAgent != FUserAgentInt) {
            TakeBackRegistryUserAgent();
            FUserAgentInt = FUserAgent;
            AmbientPropertyChanged(DISPID_AMBIENT_USERAGENT);
        }
        break;
    case TUserAgentMode::uaRegistry:
        if (FUserAgent != FUserAgentReg) {
            // The earlier entry is removed before the new text is stored, because
            // TakeBackRegistryUserAgent clears FUserAgentReg and its flag; run afterwards, it
            // would wipe the new entry. An agent "Foo" is written with the ending "SV1)(Foo)".
            TakeBackRegistryUserAgent();
            FUserAgentReg = QStringLiteral("User-agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1)(") +
                            FUserAgent + QStringLiteral(")");
            WriteRegistryUserAgent(FUserAgentReg);
            FUserAgentRegSet = true;
        }
        break;
    }
}

// Matches the signature of FOnSetUserAgent, through which Invoke asks for the agent. S_FALSE makes
// Invoke pass the question on to OnInvoke.
HRESULT THostSite::ProvideUserAgent(String& ua) const
{
    if (FUserAgentMode == TUserAgentMode::uaInternal && !FUserAgent.isEmpty()) {
        ua = FUserAgent;
        return S_OK;
    }
    ua.clear();
    return S_FALSE;
}

void THostSite::TakeBackRegistryUserAgent()
{
    // Only an entry this site has written is removed, so repeated calls do nothing more.
    if (FUserAgentReg.isEmpty() || !FUserAgentRegSet)
        return;
    // Runs before the text is cleared, so an override can still read through UserAgentReg() which
    // entry to remove.
    RemoveRegistryUserAgent();
    FUserAgentReg.clear();
    FUserAgentRegSet = false;
}
