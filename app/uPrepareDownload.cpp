#include "app/uPrepareDownload.h"

#include "app/CnHint.h"
#include "app/MainSkinData.h"
#include "app/core/uMainDownload.h"

#include "Components/skin/SkinBoxCtrls.h"
#include "Components/skin/SkinCtrls.h"
#include "Components/skin/SkinEdits.h"
#include "Components/skin/SkinForm.h"
#include "Components/skin/SkinExCtrls.h"
#include "Components/skin/spMessages.h"
#include "framework/CLEngine.h"
#include "framework/core/CLMultiLang.h"
#include "framework/core/CLSettings.h"
#include "framework/core/uCommonFunc.h"
#include "platform/gui/ExtCtrls.h"
#include "platform/gui/StdCtrls.h"
#include "platform/rtl/PathUtils.h"
#include "platform/rtl/Strings.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <iterator>

std::function<String(const String&, const String&)> TfrmPrepareDownload::BrowseFolderHook;

namespace {

constexpr int TitleMaxLength = 30;
// Linux file systems take names of up to 255 bytes (NAME_MAX); a longer one used to fail only when
// the MP3 was written, after the whole download. Names are kept to 220 bytes of UTF-8, which leaves
// room for the "(n)" of a name already taken and for our temporary names beside the file.
constexpr qsizetype kMaxFileNameBytes = 220;

// The stem cut (at a whole character) so that stem and extension fit kMaxFileNameBytes.
String shortenStem(const String& aStem, const String& aExt)
{
    const qsizetype budget = kMaxFileNameBytes - aExt.toUtf8().size();
    qsizetype bytes = 0;
    qsizetype i = 0;
    while (i < aStem.size()) {
        const qsizetype units = aStem.at(i).isHighSurrogate() && i + 1 < aStem.size() ? 2 : 1;
        const qsizetype size = aStem.mid(i, units).toUtf8().size();
        if (bytes + size > budget)
            break;
        bytes += size;
        i += units;
    }
    return aStem.left(i);
}
// A name that begins with a dot is hidden on Linux: a file manager does not show the finished
// song. The stem loses its leading dots (and the blanks between them), so no name made here is
// hidden, which also keeps every name of ours apart from the program's own temporary files.
String withoutLeadingDots(const String& aStem)
{
    qsizetype i = 0;
    while (i < aStem.size() && (aStem.at(i) == u'.' || aStem.at(i).isSpace()))
        ++i;
    return aStem.mid(i);
}
constexpr int TagEditHeight = 90;
constexpr int HistoryMax = 10;
// The tag rows (title, artist, album) fill this band of the client area when shown; everything
// below it moves up by the band's height while they are hidden.
constexpr int TagBandTop = 76;

// The bitrate table: list index to kbit/s.
constexpr int kBitrates[] = {64, 128, 192, 320, 512};

TCLSettings* settings() { return GetCLSettings(); }

// Built-in English texts of the messages the dialog and the enqueueing show, used when no engine
// (and so no language file) is there.
String builtInText(const String& aName)
{
    if (aName == QLatin1String("MsgBox.DirNotExists"))
        return QStringLiteral("Directory cannot be created.");
    if (aName == QLatin1String("MsgBox.TaskExists"))
        return QStringLiteral("This task is already in the Download List.");
    if (aName == QLatin1String("MsgBox.AVLibLoadFailed"))
        return QStringLiteral("AVLib Load Failed.");
    if (aName == QLatin1String("Text.ClearRecent"))
        return QStringLiteral("- Clear -");
    return aName;
}

String appText(const String& aName)
{
    TCLEngine* engine = GetCLEngine();
    const String text = engine ? engine->GetAppString(aName) : String();
    return text.isEmpty() ? builtInText(aName) : text;
}

void readHistory(TStrings* aList, const String& aKey)
{
    const int count = settings()->GetSettingInteger(aKey + QStringLiteral("Count"));
    for (int i = 0; i < count; ++i) {
        const String v = settings()->GetSettingString(aKey + String::number(i));
        if (!v.isEmpty())
            aList->Add(v);
    }
}

}  // namespace

int BitrateOfIndex(int aIndex, int aDefault)
{
    return aIndex >= 0 && aIndex < int(std::size(kBitrates)) ? kBitrates[aIndex] : aDefault;
}

const QStringList& TfrmPrepareDownload::BuiltInBitrates()
{
    static const QStringList texts{QStringLiteral("64kps"), QStringLiteral("128kps"), QStringLiteral("192kps"),
                                   QStringLiteral("320kps")};
    return texts;
}

TfrmPrepareDownload::TfrmPrepareDownload(TComponent* AOwner) : TForm(AOwner)
{
    SetName(QStringLiteral("frmPrepareDownload"));
    SetCaption(QStringLiteral("Download MP3"));
    SetBorderStyle(bsDialog);
    SetBorderIcons(0);
    SetPosition(poOwnerFormCenter);
    SetClientWidth(508);
    SetClientHeight(256);

    auto label = [this](const char* name, const char* caption, int top) {
        auto* l = new TspSkinStdLabel(this);
        l->SetName(QString::fromLatin1(name));
        l->SetParent(this);
        l->SetCaption(QString::fromLatin1(caption));
        l->SetBounds(12, top + 3, 90, 16);
        return l;
    };
    auto history = [this](const char* name, int left, int top, int width) {
        auto* c = new TspSkinCustomComboBox(this);
        c->SetName(QString::fromLatin1(name));
        c->SetParent(this);
        c->SetBounds(left, top, width, 22);
        c->SetStyle(spcbEditStyle);
        return c;
    };

    lbFileName = label("lbFileName", "File Name", 12);
    edtFileName = new TspSkinEdit(this);
    edtFileName->SetName(QStringLiteral("edtFileName"));
    edtFileName->SetParent(this);
    edtFileName->SetBounds(110, 12, 386, 22);

    lbSaveTo = label("lbSaveTo", "Save Location", 44);
    cbSaveto = history("cbSaveto", 110, 44, 350);
    btnBrowse = new TspSkinButton(this);
    btnBrowse->SetName(QStringLiteral("btnBrowse"));
    btnBrowse->SetParent(this);
    btnBrowse->SetTabStop(true);
    btnBrowse->SetCaption(QStringLiteral("..."));
    btnBrowse->SetBounds(466, 44, 30, 22);

    lbTitle = label("lbTitle", "Title", TagBandTop);
    edtTitle = new TspSkinEdit(this);
    edtTitle->SetName(QStringLiteral("edtTitle"));
    edtTitle->SetParent(this);
    edtTitle->SetMaxLength(TitleMaxLength);
    edtTitle->SetBounds(110, TagBandTop, 386, 22);
    lbArtist = label("lbArtist", "Artist", TagBandTop + 30);
    cbArtist = history("cbArtist", 110, TagBandTop + 30, 386);
    lbAlbum = label("lbAlbum", "Album", TagBandTop + 60);
    cbAlbum = history("cbAlbum", 110, TagBandTop + 60, 386);

    const int below = TagBandTop + TagEditHeight;
    lblRate = label("lblRate", "Bitrate", below);
    cbbRate = history("cbbRate", 110, below, 120);
    cbbRate->SetStyle(spcbFixedStyle);
    for (const String& t : BuiltInBitrates())
        cbbRate->Items()->Add(t);
    cbbRate->OnChange = [this](TObject*) {
        if (cbbRate->ItemIndex() >= 0)
            FRateIndex = cbbRate->ItemIndex();
    };
    cbAutoRename = new TspSkinCheckRadioBox(this);
    cbAutoRename->SetName(QStringLiteral("cbAutoRename"));
    cbAutoRename->SetParent(this);
    cbAutoRename->SetTabStop(true);
    cbAutoRename->SetCaption(QStringLiteral("Auto modify filename."));
    cbAutoRename->SetBounds(250, below, 246, 22);

    btnShowTagEdit = new TspSkinLinkLabel(this);
    btnShowTagEdit->SetName(QStringLiteral("btnShowTagEdit"));
    btnShowTagEdit->SetParent(this);
    btnShowTagEdit->SetCaption(QStringLiteral("Show tag edit"));
    btnShowTagEdit->SetBounds(12, below + 50, 120, 16);
    btnHideTagEdit = new TspSkinLinkLabel(this);
    btnHideTagEdit->SetName(QStringLiteral("btnHideTagEdit"));
    btnHideTagEdit->SetParent(this);
    btnHideTagEdit->SetCaption(QStringLiteral("Hide tag edit"));
    btnHideTagEdit->SetBounds(12, below + 50, 120, 16);

    btnDownload = new TspSkinButton(this);
    btnDownload->SetName(QStringLiteral("btnDownload"));
    btnDownload->SetParent(this);
    btnDownload->SetTabStop(true);
    btnDownload->SetCaption(QStringLiteral("&OK"));
    btnDownload->SetDefault(true);
    btnDownload->SetBounds(316, below + 44, 86, 26);
    btnCancel = new TspSkinButton(this);
    btnCancel->SetName(QStringLiteral("btnCancel"));
    btnCancel->SetParent(this);
    btnCancel->SetTabStop(true);
    btnCancel->SetCaption(QStringLiteral("&Cancel"));
    btnCancel->SetCancel(true);
    btnCancel->SetModalResult(mrCancel);
    btnCancel->SetBounds(410, below + 44, 86, 26);

    chw = new TTipHintWindow(this);
    chw->SetName(QStringLiteral("chw"));
    chw->SetHintStyle(hsBalloonHint);
    chw->SetHintPosition(hpDownRight);
    chw->SetAlignment(taLeftJustify);

    tmHint = new TTimer(this);
    tmHint->SetName(QStringLiteral("tmHint"));
    tmHint->SetInterval(500);
    tmHint->SetOnTimer([this](TObject* s) { tmHintTimer(s); });

    // The dialog is laid out with the tag fields shown; Load hides them when the setting says so.
    FTagEditShown = true;

    edtFileName->OnKeyPress = [this](TObject* s, QChar& k) { edtFileNameKeyPress(s, k); };
    edtTitle->OnChange = [this](TObject*) { ProposeFileName(); };
    cbArtist->OnChange = [this](TObject*) {
        HistoryChange(cbArtist);
        ProposeFileName();
    };
    cbAlbum->OnChange = [this](TObject*) { HistoryChange(cbAlbum); };
    for (TspSkinCustomComboBox* box : {cbArtist, cbAlbum}) {
        box->OnDropDown = [this, box](TObject*) { HistoryDropDown(box); };
    }
    btnBrowse->OnClick = [this](TObject* s) { btnBrowseClick(s); };
    btnDownload->OnClick = [this](TObject* s) { btnDownloadClick(s); };
    btnShowTagEdit->OnClick = [this](TObject*) { ShowTagEdit(true); };
    btnHideTagEdit->OnClick = [this](TObject*) { ShowTagEdit(false); };
    OnClose = [this](TObject* s, TCloseAction& a) { FormClose(s, a); };

    // The frame of the window: drawn and run by the skinned-form controller.
    spSkinForm1 = new TspSkinForm(this);
    spSkinForm1->SetName(QStringLiteral("spSkinForm1"));
    // A dialog without caption buttons: it closes with its own OK and Cancel.
    spSkinForm1->SetBorderIcons(0);
    if (TCLEngine* engine = GetCLEngine()) {
        spSkinForm1->SetSkinData(engine->SkinData());
        ApplySkinData(this, engine->SkinData());
    }
    // The texts come from the language store as the other windows' do: applied once the dialog is
    // built (Created) and after every language load while it lives.
    CLMultiLang1 = new TCLMultiLang(this);
    CLMultiLang1->SetName(QStringLiteral("CLMultiLang1"));
    CLMultiLang1->OnChangeLanguage = [this](TObject* s) { CLMultiLang1ChangeLanguage(s); };
    if (TCLEngine* engine = GetCLEngine())
        CLMultiLang1->SetLanguageData(engine->LanguageData());
    Load();
    Created();
}

TfrmPrepareDownload::~TfrmPrepareDownload() = default;

void TfrmPrepareDownload::CLMultiLang1ChangeLanguage(TObject*)
{
    // The list keeps its four entries whatever the language holds: only the place counts.
    const QStringList texts = CLMultiLang1->ListTexts(cbbRate->Name(), BuiltInBitrates());
    const int chosen = FRateIndex;
    cbbRate->Items()->Clear();
    for (const String& t : texts)
        cbbRate->Items()->Add(t);
    cbbRate->SetItemIndex(chosen);
    FRateIndex = chosen;
}

String TfrmPrepareDownload::ClearRecentText() { return appText(QStringLiteral("Text.ClearRecent")); }

int TfrmPrepareDownload::ShowDownloadMessage(const String& aName, int aShowAgainID, int aKind, const QStringList& aValues)
{
    if (TCLEngine* engine = GetCLEngine())
        return engine->ShowMessageEx(aName, aValues, aShowAgainID, aKind, MsgDlgBtn(mbOK), 0, false);
    TspSkinMessage box(nullptr);
    return box.MessageDlg2(FormatBraces(builtInText(aName), aValues), QString(), static_cast<TMsgDlgType>(aKind), MsgDlgBtn(mbOK), 0);
}

void InstallDownloadMessageBox()
{
    DownloadMessageBox() = [](const String& aName, int aShowAgainID, TDownloadMessageKind aKind,
                              const QStringList& aValues) {
        TfrmPrepareDownload::ShowDownloadMessage(aName, aShowAgainID,
                                                 aKind == TDownloadMessageKind::Error ? mtError : mtInformation, aValues);
    };
}

void AttachDownloadDialog(TDownloadJob* aJob, std::function<int(TfrmPrepareDownload* aDialog)> aShow)
{
    aJob->OnAskDownload = [aShow = std::move(aShow)](TObject* Sender, TUrlInfo& aInfo) {
        auto* job = static_cast<TDownloadJob*>(Sender);
        auto* dialog = new TfrmPrepareDownload(dynamic_cast<TComponent*>(job->Owner()));
        dialog->SetInfo(aInfo);
        const int result = aShow ? aShow(dialog) : dialog->ShowModal();
        if (result == mrOk) {
            aInfo.Title = dialog->edtTitle->Text();
            aInfo.Artist = dialog->cbArtist->Text();
            aInfo.Album = dialog->cbAlbum->Text();
            aInfo.SavePath = dialog->GetSaveToFullPath(QStringLiteral(".mp3"));
            aInfo.Bitrate = BitrateOfIndex(dialog->cbbRate->ItemIndex(), aInfo.Bitrate);
        }
        delete dialog;
        return result == mrOk;
    };
}

void TfrmPrepareDownload::SetInfo(const TUrlInfo& aInfo)
{
    FInfo = aInfo;
    // The link handler has decoded the title once (URL, then character references); decoding it
    // again here would turn a title such as "AC+DC 100%" into something else.
    String name = aInfo.Title;
    if (name.isEmpty())
        name = QStringLiteral("undefined");
    if (name.length() > TitleMaxLength) {
        tmHint->SetEnabled(false);
        tmHint->SetEnabled(true);
        ShowTagEdit(true);
    }
    FSettingName = true;
    // The field keeps whole characters only: a cut inside a pair leaves the pair out.
    edtTitle->SetText(name.left(TitleMaxLength));
    edtFileName->SetText(name + QStringLiteral(".mp3"));
    FSettingName = false;
}

void TfrmPrepareDownload::tmHintTimer(TObject*)
{
    tmHint->SetEnabled(false);
    if (edtFileName->Text().length() - 4 > TitleMaxLength) {
        const TPoint at(Left() + edtTitle->Left() + 20, Top() + edtTitle->Top() + 33);
        ShowBalloon(QStringLiteral("No more than 30 characters."), at, 5000);
    }
}

void TfrmPrepareDownload::ShowBalloon(const String& aText, TPoint aAt, int aDuration)
{
    FLastBalloon = {aText, aAt, aDuration};
    chw->ActivateHintFromPos(aAt, aText, aDuration, String());
}

void TfrmPrepareDownload::edtFileNameKeyPress(TObject*, QChar&) { FFileNameModified = true; }

void TfrmPrepareDownload::ProposeFileName()
{
    if (FSettingName || FFileNameModified)
        return;
    const String artist = cbArtist->Text();
    String name = artist.isEmpty() ? String() : artist + u'-';
    name += edtTitle->Text() + QStringLiteral(".mp3");
    FSettingName = true;
    edtFileName->SetText(name);
    FSettingName = false;
}

void TfrmPrepareDownload::ShowTagEdit(bool aShow)
{
    settings()->SetSettingBool(QStringLiteral("ShowMp3TagEdit"), aShow);
    btnShowTagEdit->SetVisible(!aShow);
    btnHideTagEdit->SetVisible(aShow);
    for (TControl* c : std::initializer_list<TControl*>{lbTitle, edtTitle, lbArtist, cbArtist, lbAlbum, cbAlbum})
        c->SetVisible(aShow);
    if (aShow == FTagEditShown)
        return;
    FTagEditShown = aShow;
    const int delta = aShow ? TagEditHeight : -TagEditHeight;
    for (int i = 0; i < ControlCount(); ++i) {
        TControl* c = Controls(i);
        if (c->Top() >= (aShow ? TagBandTop : TagBandTop + TagEditHeight))
            if (c != lbTitle && c != edtTitle && c != lbArtist && c != cbArtist && c != lbAlbum && c != cbAlbum)
                c->SetTop(c->Top() + delta);
    }
    SetClientHeight(ClientHeight() + delta);
}

void TfrmPrepareDownload::Load()
{
    String location = settings()->GetSettingString(QStringLiteral("MusicSaveTo"));
    if (location.isEmpty()) {
        location = GetShellFolder(QStringLiteral("Desktop"));
        if (location.isEmpty())
            location = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    }
    cbAutoRename->SetChecked(settings()->GetSettingBool(QStringLiteral("AutoRename")));
    cbbRate->SetItemIndex(settings()->GetSettingInteger(QStringLiteral("MusicBitrate")));
    FRateIndex = cbbRate->ItemIndex();
    readHistory(cbSaveto->Items(), QStringLiteral("SaveTo"));
    readHistory(cbArtist->Items(), QStringLiteral("Artist"));
    readHistory(cbAlbum->Items(), QStringLiteral("Album"));
    cbSaveto->SetText(location);
    ShowTagEdit(settings()->GetSettingBool(QStringLiteral("ShowMp3TagEdit")));
    FFileNameModified = false;
}

void TfrmPrepareDownload::Save()
{
    TCLSettings* s = settings();
    s->BeginUpdate();
    s->SetSettingString(QStringLiteral("MusicSaveTo"), cbSaveto->Text());
    TStrings* places = cbSaveto->Items();
    s->SetSettingInteger(QStringLiteral("SaveToCount"), places->Count());
    for (int i = 0; i < places->Count(); ++i)
        s->SetSettingString(QStringLiteral("SaveTo") + String::number(i), places->Strings(i));
    s->SetSettingBool(QStringLiteral("AutoRename"), cbAutoRename->Checked());
    s->SetSettingInteger(QStringLiteral("MusicBitrate"), cbbRate->ItemIndex());
    const String clear = ClearRecentText();
    for (const auto& [box, key] : {std::pair{cbArtist, QStringLiteral("Artist")}, std::pair{cbAlbum, QStringLiteral("Album")}}) {
        // The clear entry is a command of the open list, never a remembered value.
        QStringList entries;
        for (int i = 0; i < box->Items()->Count(); ++i)
            if (box->Items()->Strings(i) != clear)
                entries << box->Items()->Strings(i);
        const String text = box->Text();
        if (!text.isEmpty() && !entries.contains(text) && text != clear)
            entries << text;
        for (int i = 0; i < entries.size(); ++i)
            s->SetSettingString(key + String::number(i), entries.at(i));
        s->SetSettingInteger(key + QStringLiteral("Count"), int(entries.size()));
    }
    s->EndUpdate();
}

void TfrmPrepareDownload::FormClose(TObject*, TCloseAction&) { Save(); }

void TfrmPrepareDownload::HistoryDropDown(TspSkinCustomComboBox* aBox)
{
    const String clear = ClearRecentText();
    TStrings* items = aBox->Items();
    if (items->Count() == 0 || items->Strings(items->Count() - 1) != clear)
        items->Add(clear);
}

void TfrmPrepareDownload::HistoryChange(TspSkinCustomComboBox* aBox)
{
    const int i = aBox->ItemIndex();
    TStrings* items = aBox->Items();
    if (i < 0 || i != items->Count() - 1 || items->Strings(i) != ClearRecentText())
        return;
    items->Clear();
    aBox->SetText(String());
}

void TfrmPrepareDownload::btnBrowseClick(TObject*)
{
    const String current = cbSaveto->Text();
    String chosen;
    if (BrowseFolderHook)
        chosen = BrowseFolderHook(QStringLiteral("Save to"), current);
    else
        chosen = QFileDialog::getExistingDirectory(Handle(), QStringLiteral("Save to"), current);
    if (chosen.isEmpty() || chosen == current)
        return;
    cbSaveto->SetText(chosen);
    TStrings* items = cbSaveto->Items();
    items->Insert(0, chosen);
    if (items->Count() > HistoryMax)
        items->Delete(HistoryMax);
}

void TfrmPrepareDownload::btnDownloadClick(TObject*)
{
    if (edtFileName->Text().trimmed().isEmpty()) {
        edtFileName->SetFocus();
        return;
    }
    const String location = cbSaveto->Text().trimmed();
    if (location.isEmpty()) {
        cbSaveto->SetFocus();
        return;
    }
    // "Has a drive" is "is absolute" here: a relative location would land wherever the program
    // happened to be started, so it is refused like a folder that cannot be created.
    if (QDir::isAbsolutePath(location)) {
        if (QFileInfo(location).isDir()) {
            SetModalResult(mrOk);
            return;
        }
        bool created = false;
        try {
            created = ForceDirectories(location);
        } catch (...) {
            created = false;
        }
        if (created) {
            SetModalResult(mrOk);
            return;
        }
    }
    ::ShowDownloadMessage(QStringLiteral("MsgBox.DirNotExists"), 19, TDownloadMessageKind::Error);
    cbSaveto->SetFocus();
}

String TfrmPrepareDownload::GetSaveToFullPath(const String& aTempExtName) const
{
    const String raw = edtFileName->Text();
    String name = SanitizeFileName(raw);
    // The cleaning answers "_" for a name that would be empty, "." or ".."; the media id stands in.
    const bool emptyName = name == QLatin1String("_") && !raw.contains(u'_');
    const qsizetype extLen = aTempExtName.length();
    const bool hasExt = !emptyName && name.length() >= extLen && name.right(extLen).toUpper() == aTempExtName.toUpper();
    String stem = withoutLeadingDots(hasExt ? name.left(name.length() - extLen) : name);
    const String ext = hasExt ? name.right(extLen) : aTempExtName;
    // Nothing but dots and blanks ("", ".", "..", ". .") is no name: the media id stands in.
    if (emptyName || stem.trimmed().isEmpty())
        stem = withoutLeadingDots(SanitizeFileName(FInfo.Id));
    if (stem.isEmpty())
        stem = QStringLiteral("_");
    stem = shortenStem(stem, ext);
    String location = cbSaveto->Text().trimmed();
    while (location.length() > 1 && location.endsWith(u'/'))
        location.chop(1);
    if (location != QLatin1String("/"))
        location += u'/';
    return location + stem + ext;
}
