#pragma once
// Result codes, option sets and small records shared by the hosted browser view's classes.
#include "platform/gui/Controls.h"
#include "platform/rtl/Types.h"
#include <QPoint>
#include <QStringList>
#include <QUuid>
#include <QVariant>
#include <cstdint>
#include <initializer_list>

#ifndef QUILLORY_HRESULT_DEFINED
#define QUILLORY_HRESULT_DEFINED
// The browser's host answers keep the numeric result codes of the container interfaces they come
// from, so owners compare them the way the component's events document them.
using HRESULT = std::int32_t;
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = HRESULT(0x80004001u);
constexpr HRESULT E_NOINTERFACE = HRESULT(0x80004002u);
constexpr HRESULT E_FAIL = HRESULT(0x80004005u);
constexpr HRESULT E_UNEXPECTED = HRESULT(0x8000FFFFu);
#endif
constexpr HRESULT OLECMDERR_E_NOTSUPPORTED = HRESULT(0x80040100u);
// What QueryStatusWB answers for a command.
constexpr Cardinal OLECMDF_SUPPORTED = 1, OLECMDF_ENABLED = 2, OLECMDF_LATCHED = 4;
constexpr HRESULT DISP_E_MEMBERNOTFOUND = HRESULT(0x80020003u);
constexpr HRESULT DISP_E_EXCEPTION = HRESULT(0x80020009u);
constexpr HRESULT INET_E_USE_DEFAULT_PROTOCOLHANDLER = HRESULT(0x800C0011u);

// A set of enumeration members (at most 64), written like the class library's sets.
template <class E>
class TSetOf {
public:
    TSetOf() = default;
    TSetOf(std::initializer_list<E> items)
    {
        for (E e : items)
            Include(e);
    }
    bool Contains(E e) const { return (FBits >> unsigned(e)) & 1u; }
    void Include(E e) { FBits |= std::uint64_t(1) << unsigned(e); }
    void Exclude(E e) { FBits &= ~(std::uint64_t(1) << unsigned(e)); }
    bool IsEmpty() const { return FBits == 0; }
    std::uint64_t Bits() const { return FBits; }
    bool operator==(const TSetOf&) const = default;

private:
    std::uint64_t FBits = 0;
};

enum class TUserInterfaceOption {
    DisableTextSelect, DisableHelpMenu, DontUse3DBorders, DontUseScrollBars, PostponeScriptUntilActive,
    ForceOpenNewWindow, Reserved_OFFSCREEN, ForceFlatScrollBars, InsertDivTagOnEditMode,
    ActivateUIOnlyOnDocClick, ConsultBeforeRetrievingBehavior, CheckFontSupportsCodePage,
    DisableSubmitUrlInUTF8, EnableSubmitUrlInUTF8, EnablesFormsAutoComplete, ForceSameWindowNavigation,
    EmableImeLocalLanguages, EnableThemes, DisableThemes, DisablePicsRatings, DisableFrameSetBorder,
    DisablesAutoNameSpaceCorrection, DisableLocalFileAccess, DisableUntrustedProtocol,
    CheckNavigationDelegatedToHost, EnableRedirectNotification, EnableDomWindlessControls,
    EnableWindowedControls, ForceUserActivationOnActiveXJava
};
using TUserInterfaceOptions = TSetOf<TUserInterfaceOption>;

enum class TDownloadControlOption {
    DownloadImages, DownloadVideos, DownloadBGSounds, DontExecuteScripts, DontExecuteJava,
    DontExecuteActiveX, DontDownloadActiveX, DownloadButDontDisplay, DontDownloadFrame,
    CheckPageResynchronize, DownloadAndIgnoreCache, DontDownloadBehaviors, SuppressedMetaCharset,
    DisableUrlIfEncodingUTF8, EnableUrlIfEncodingUTF8, ForceOfflineMode, DontPerformClientPull,
    DownloadInSilentMode, WorkOffline
};
using TDownloadControlOptions = TSetOf<TDownloadControlOption>;

enum class TIEPopupMenu {
    rcmDefault, rcmImage, rcmControl, rcmTable, rcmSelText, rcmAnchor, rcmUnKnown, rcmImageArt,
    rcmImgDynSrc, rcmDebug, rcmAll
};
using TIEPopupMenus = TSetOf<TIEPopupMenu>;

enum class TIEPopupMenuItem {
    rcsBack, rcsForward, rcsSavePageBkg, rcsSetAsBkg, rcsCopyBkg, rcsSetAsDeskT, rcsSelectAll, rcsPaste,
    rcsCreateSC, rcsAddToFav, rcsEncoding, rcsRefresh, rcsViewSource, rcsProperties, rcsPrint,
    rcsOpenNWindow, rcsOpenLink
};
using TIEPopupMenuItems = TSetOf<TIEPopupMenuItem>;

enum class TScriptErrorAction { eaContinue, eaCancel, eaAskUser };
enum class TDragDropHandlingType { ddtMS, ddtMy, ddtCustom, ddtNo };
enum class TUserAgentMode { uaDefault, uaInternal, uaRegistry };
enum class TMeasure { mMetric, mUS, mUnknown };
enum class TDocDesignMode { ddmOn, ddmOff, ddmInherit, ddmUnknown };
enum class TSearchDirection { sdDown, sdUp };

// Command groups the control sends its container.
namespace HwbCmdGroup {
// The shell's explorer command group.
const QUuid CGID_Explorer{QStringLiteral("{000214D0-0000-0000-C000-000000000046}")};
// The document-host command-handler group.
const QUuid CGID_DocHostCommandHandler{QStringLiteral("{F38BC242-B950-11D1-8918-00C04FC2C836}")};
// The browser's server command group.
const QUuid CGID_MSHTML{QStringLiteral("{ED016940-BD5B-11CF-BA4E-00C04FD70816}")};
}  // namespace HwbCmdGroup

// Services the control asks its container for.
enum class THwbService {
    NewWindowManager, FocusProtection, DownloadManager, NamespaceInitializer, WindowServices,
    Authentication, Other
};

enum class TPrintOrientationOption { poPortrait, poLandScape };

// OnCommandStateChange: which navigation command changed its state.
constexpr int CSC_UPDATECOMMANDS = -1;
constexpr int CSC_NAVIGATEFORWARD = 1;
constexpr int CSC_NAVIGATEBACK = 2;

// OnNewWindow3 flags: the user asked for the window (a click, a key).
constexpr Cardinal NWMF_USERINITIATED = 0x2;

// Standard command group numbers (InvokeCMD with InvokeIE false) and the options they take.
namespace OleCmd {
constexpr int SaveAs = 4, Print = 6, PrintPreview = 7, PageSetup = 8, Properties = 10, Cut = 11, Copy = 12,
              Paste = 13, PasteSpecial = 14, Undo = 15, Redo = 16, SelectAll = 17, ClearSelection = 18, Zoom = 19,
              GetZoomRange = 20, Refresh = 22, Stop = 23, Delete = 33, OpticalZoom = 63, OpticalGetZoomRange = 64;
constexpr int ExecOptDoDefault = 0, ExecOptPromptUser = 1, ExecOptDontPromptUser = 2;
}  // namespace OleCmd
// Server group numbers (InvokeCMD with InvokeIE true).
namespace HtmlCmd {
constexpr int Find = 1, ViewSource = 2, InternetOptions = 3;
}  // namespace HtmlCmd

struct TMargins {
    double Left = 0;
    double Right = 0;
    double Top = 0;
    double Bottom = 0;
};

// The proxy the view's RefreshProxy applies (AutoLoadProxy: when the view is loaded).
struct TProxySettings {
    int Port = 80;
    String Address;
    String UserName;
    String Password;
    String UserAgent;
    bool AutoLoadProxy = false;
};

// The security state OnSetSecureLockIcon reports.
constexpr int secureLockIconUnsecure = 0;
constexpr int secureLockIconMixed = 1;
constexpr int secureLockIconSecureUnknownBits = 2;

// How the view prints: with Enabled, orientation and margins (in Measure: millimetres for
// mMetric, inches for mUS) set the page; Header and Footer are kept for owners but the engine
// prints no custom header or footer.
struct TPrintOptions {
    bool Enabled = false;
    QStringList HTMLHeader{QStringLiteral("<HTML></HTML>")};
    String Header;
    String Footer;
    TMargins Margins;
    TPrintOrientationOption Orientation = TPrintOrientationOption::poPortrait;
    TMeasure Measure = TMeasure::mMetric;
    bool HideSetup = false;
};
