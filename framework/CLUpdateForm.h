#pragma once
// TfrmCLUpdateForm: the update window. It asks the update service (service page "Update") whether a
// newer version exists, applies the service's "__MODIFY__." lines to the service settings, shows the
// outcome (latest already, a new version with its page, or a network error), remembers the user's
// choice of automatic checks and can close itself after a countdown.
#include "platform/gui/Forms.h"
#include "platform/rtl/Types.h"

class TCLForm;
class TPanel;
class TSingleDownloader;
class TspSkinButton;
class TspSkinCheckRadioBox;
class TspSkinForm;
class TspSkinLinkImage;
class TspSkinPanel;
class TspSkinStdLabel;
class TspSkinTextLabel;
class TTimer;

// Whether an update reply may set the setting strKey to strValue. Only the service settings the
// reply exists for are open to it: "URL." keys, "SearchKeyURL", "DownloadURL", "Pattern." keys,
// "categories_count" and "c_" keys, the stream resolver's keys and the "Update." keys. Keys that
// hold an address ("URL." keys and names ending in "URL" or "URI") take only http(s) addresses.
// A name longer than KMaxUpdateModifyKey or a value longer than KMaxUpdateModifyValue characters,
// and a control character (NUL, a line break, ESC, DEL...) in either, are refused: every value the
// program is shipped with fits in 150 characters.
bool CLUpdateMayModify(const String& strKey, const String& strValue);
// Why a reply may not set strKey to strValue (for the debug trace); empty when it may.
String CLUpdateModifyRefusal(const String& strKey, const String& strValue);

inline constexpr int KMaxUpdateModifyKey = 64;
inline constexpr int KMaxUpdateModifyValue = 1024;
// The "__MODIFY__." lines of one reply that are looked at (room for every category's two keys and
// the patterns); the lines after them are refused.
inline constexpr int KMaxUpdateModifyLines = 512;

class TfrmCLUpdateForm : public TForm {
    Q_OBJECT
public:
    explicit TfrmCLUpdateForm(TComponent* AOwner = nullptr);

    // AShowModal: show modally now (returns when the window closes); AShowConnecting: show it now;
    // ADoUpdate: evaluate "Result" and show its outcome and network errors; AProcess: the compact
    // progress layout; AAutoClose: count down and close once the result is shown.
    void StartUpdate(bool AShowModal, bool AShowConnecting, bool ADoUpdate, bool AProcess, bool AAutoClose);
    void StartAutoClose();

    // State for the engine and the tests.
    bool Updating() const { return FUpdating; }
    String Info() const { return FInfo; }
    String PageURL() const { return FURL; }
    int DelaySeconds() const { return FDelaySeconds; }

    void WndProc(TMessage& Message) override;
    void KeyUp(int& Key, TShiftState Shift) override;

    TspSkinPanel* pnInfo = nullptr;
    TspSkinTextLabel* lbInfo = nullptr;
    TspSkinStdLabel* lblTimer = nullptr;
    TspSkinCheckRadioBox* cbAutoCheckUpdate = nullptr;
    TspSkinPanel* pnOkCancel = nullptr;
    TspSkinButton* btnOK = nullptr;
    TspSkinButton* btnCancel = nullptr;
    TPanel* pnLogo = nullptr;
    TspSkinLinkImage* imgLogo = nullptr;
    TspSkinPanel* pnOK = nullptr;
    TspSkinButton* btnOK2 = nullptr;
    TspSkinPanel* pnProcess = nullptr;
    TspSkinStdLabel* lbProcess = nullptr;
    TspSkinButton* btnCancelProcess = nullptr;
    TspSkinForm* spSkinForm1 = nullptr;
    TCLForm* CLForm1 = nullptr;
    TSingleDownloader* sdDownload = nullptr;
    TTimer* tmrTimer = nullptr;

private:
    void FormCreate();
    void sdDownloadDoneString(TObject* Sender, const String& strResult);
    void sdDownloadError(TObject* Sender);
    void showResult();
    void tmrTimerTimer(TObject* Sender);
    void btnOKClick(TObject* Sender);
    void btnOK2Click(TObject* Sender);
    void btnCancelClick(TObject* Sender);
    void storeAutoCheck();
    void applyModifyLine(const String& strKey, const String& strValue);

    bool FUpdating = false;
    String FInfo;
    String FURL;
    TDateTime FStartTime = 0;
    int FDelaySeconds = 5;
    bool FShowModal = false;
    bool FShowConnecting = false;
    bool FDoUpdate = false;
    bool FProcess = false;
    bool FAutoClose = false;
};
