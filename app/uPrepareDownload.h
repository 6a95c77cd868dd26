#pragma once
// TfrmPrepareDownload: the modal "Download MP3" dialog. The user confirms file name, folder,
// bitrate and the ID3 fields; the dialog remembers its choices (location, artist and album
// histories, bitrate, tag fields shown) in the settings on every close.
#include "app/core/uQVDef.h"
#include "platform/gui/Forms.h"
#include <QStringList>
#include <functional>

class TspSkinStdLabel;
class TspSkinEdit;
class TspSkinCheckRadioBox;
class TTimer;
class TTipHintWindow;
class TspSkinButton;
class TspSkinForm;
class TspSkinLinkLabel;
class TspSkinCustomComboBox;
class TDownloadJob;
class TCLMultiLang;

// The bitrate list's index to kbit/s: 0 -> 64, 1 -> 128, 2 -> 192, 3 -> 320, 4 -> 512; any other
// index answers aDefault.
int BitrateOfIndex(int aIndex, int aDefault);

// Hands aJob the dialog: its Download asks the user through a TfrmPrepareDownload owned by the job's
// owner. aShow shows the dialog modally and answers its modal result (unset: ShowModal; tests answer
// for it).
void AttachDownloadDialog(TDownloadJob* aJob, std::function<int(class TfrmPrepareDownload* aDialog)> aShow = {});

// The download road's message boxes (DownloadMessageBox()) become the skinned ones of
// TfrmPrepareDownload::ShowDownloadMessage; the program does this at start-up, and a test that
// answers for them puts its own in instead.
void InstallDownloadMessageBox();

class TfrmPrepareDownload : public TForm {
    Q_OBJECT
public:
    TspSkinForm* spSkinForm1 = nullptr;
    explicit TfrmPrepareDownload(TComponent* AOwner = nullptr);
    ~TfrmPrepareDownload() override;

    // Fills the dialog from a record. The title arrives decoded (the link handler decoded it); it is
    // shown as it is, never decoded again.
    void SetInfo(const TUrlInfo& aInfo);
    TUrlInfo Info() const { return FInfo; }
    // Location + "/" + the cleaned file name (+ aTempExtName unless the name already ends with it).
    String GetSaveToFullPath(const String& aTempExtName) const;
    void Load();
    void Save();

    TspSkinStdLabel* lbFileName = nullptr;
    TspSkinEdit* edtFileName = nullptr;
    TspSkinStdLabel* lbSaveTo = nullptr;
    TspSkinCustomComboBox* cbSaveto = nullptr;
    TspSkinButton* btnBrowse = nullptr;
    TspSkinStdLabel* lbArtist = nullptr;
    TspSkinCustomComboBox* cbArtist = nullptr;
    TspSkinStdLabel* lbTitle = nullptr;
    TspSkinEdit* edtTitle = nullptr;
    TspSkinStdLabel* lbAlbum = nullptr;
    TspSkinCustomComboBox* cbAlbum = nullptr;
    TspSkinStdLabel* lblRate = nullptr;
    TspSkinCustomComboBox* cbbRate = nullptr;
    TspSkinCheckRadioBox* cbAutoRename = nullptr;
    TspSkinLinkLabel* btnShowTagEdit = nullptr;
    TspSkinLinkLabel* btnHideTagEdit = nullptr;
    TspSkinButton* btnDownload = nullptr;
    TspSkinButton* btnCancel = nullptr;
    TTipHintWindow* chw = nullptr;  // balloon, below-right, left-aligned
    TTimer* tmHint = nullptr;
    // The dialog's translator: section [TfrmPrepareDownload] of the language store.
    TCLMultiLang* CLMultiLang1 = nullptr;

    // The built-in texts of the bitrate list ("64kps" ... "320kps").
    static const QStringList& BuiltInBitrates();

    // Handlers (public so the window's tests can drive them like a person would).
    void tmHintTimer(TObject* Sender);
    void btnBrowseClick(TObject* Sender);
    void btnDownloadClick(TObject* Sender);
    void edtFileNameKeyPress(TObject* Sender, QChar& Key);
    // A history box's list is about to open: the clear entry joins it as the last entry.
    void HistoryDropDown(TspSkinCustomComboBox* aBox);
    bool TagEditShown() const { return FTagEditShown; }
    bool FileNameModified() const { return FFileNameModified; }

    // The balloon last shown through the hint window: text, screen point, time on screen.
    struct TBalloon {
        String Text;
        TPoint At;
        int Duration = 0;
    };
    const TBalloon& LastBalloon() const { return FLastBalloon; }

    // Test seam: the folder dialog ("Save to") answers the chosen folder or "" when cancelled.
    // Unset: the real dialog.
    static std::function<String(const String& aTitle, const String& aStart)> BrowseFolderHook;
    // The skinned message box of the language file (built-in texts as fallback): what the download
    // road's message boxes show in the program (InstallDownloadMessageBox).
    static int ShowDownloadMessage(const String& aName, int aShowAgainID, int aKind, const QStringList& aValues = {});

private:
    void ShowTagEdit(bool aShow);
    void ProposeFileName();
    void ShowBalloon(const String& aText, TPoint aAt, int aDuration);
    void HistoryChange(TspSkinCustomComboBox* aBox);
    void FormClose(TObject* Sender, TCloseAction& Action);
    static String ClearRecentText();
    // After the translator applied a language: the bitrate list takes the language's texts (a
    // missing or empty line keeps the built-in one; lines beyond the four are no entries) and keeps
    // the entry chosen.
    void CLMultiLang1ChangeLanguage(TObject* Sender);

    TUrlInfo FInfo;
    bool FFileNameModified = false;
    bool FTagEditShown = false;
    bool FTagEditKnown = false;  // the fields' visibility was set once (the first call sizes nothing)
    bool FSettingName = false;   // the dialog itself changes the file name field
    TBalloon FLastBalloon;
    int FRateIndex = -1;  // the bitrate entry chosen (kept across a change of the list's texts)
};
