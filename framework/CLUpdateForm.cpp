/*
 * Requests a text reply from the update address and turns it into setting changes and an outcome
 * for the user. StartUpdate stores its flags and starts sdDownload; sdDownloadDoneString or
 * sdDownloadError later clears FUpdating and either fills FInfo and FURL and posts
 * WM_CL_UPDATE_SHOW, which WndProc routes to showResult, or closes the window. Setting changes
 * pass through CLUpdateModifyRefusal first. The flags must be set before the request starts
 * because the reply handlers read them, and a cancel clears FUpdating so that a late reply changes
 * no service settings.
 */
#include "framework/CLUpdateForm.h"
#include "Components/skin/SkinCtrls.h"
#include "Components/skin/SkinExCtrls.h"
#include "Components/skin/SkinForm.h"
#include "framework/CLEngine.h"
#include "framework/CLForm.h"
#include "framework/core/CLSettings.h"
#include "framework/core/DebugTrace.h"
#include "framework/core/ServiceLimits.h"
#include "framework/core/SingleDownloader.h"
#include "framework/core/uCommonFunc.h"
#include "platform/gui/ExtCtrls.h"
#include "platform/gui/core/Graphics.h"
#include "platform/gui/core/WinApi.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/Strings.h"
#include "platform/win/Shell.h"
#include "platform/rtl/ScopeGuard.h"
#include <QRegularExpression>
#include <cmath>

namespace {
// Shows the result once the request component has finished its completion handling.
constexpr UINT WM_CL_UPDATE_SHOW = WM_USER + 2;
// Floor for the "Update.DelaySeconds" setting: 0 or 2 still gives 5 seconds to read the result,
// while 12 stays 12.
constexpr int kMinDelaySeconds = 5;
const QLatin1String kModifyPrefix("__MODIFY__.");
const QLatin1String kTraceTag("CLUpdate");

void trace(const String& msg) { GetDebugTracer()->LogMsgWithTag(msg, kTraceTag); }

TCLSettings* settings() { return GetCLSettings(); }

// The framework text, or its built-in English when no language store has it (an engine without a
// language store, or none at all).
String libText(const String& key, const String& english, const QStringList& values = {})
{
    TCLEngine* e = GetCLEngine();
    // Reading the name refreshes what the language store puts in place of "{AppName}"; a window
    // may be created before anything else has read it.
    const String appName = e ? e->AppName() : settings()->GetSettingString(QStringLiteral("App.Name"));
    String text = e ? (values.isEmpty() ? e->GetLibString(key) : e->GetLibStringEx(key, values)) : String();
    if (!text.isEmpty())
        return text;
    text = english;
    // The application name goes in before the numbered values, so a value that happens to contain
    // "{AppName}" is not rewritten by this replacement.
    text.replace(QStringLiteral("{AppName}"), appName, Qt::CaseInsensitive);
    return FormatBraces(text, values);
}

bool startsWithNoCase(const String& s, const char* prefix)
{
    return s.startsWith(QLatin1String(prefix), Qt::CaseInsensitive);
}

// One name=value line of the reply; names compare without regard to case, the first line wins.
struct ReplyLine {
    String name;
    String value;
};

// Cuts the reply at CRLF, CR or LF and each line at its first '='. The name is trimmed but the
// value is kept as sent: "a = b=c" gives the name "a" and the value " b=c", so callers trim where
// spaces matter.
QList<ReplyLine> splitReply(const String& reply)
{
    QList<ReplyLine> lines;
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
    for (const String& line : reply.split(breaks, Qt::SkipEmptyParts)) {
        const int eq = line.indexOf(u'=');
        // An index of 0 means an empty name and -1 no '=' at all; both kinds of line are dropped.
        if (eq <= 0)
            continue;
        lines.append({line.left(eq).trimmed(), line.mid(eq + 1)});
    }
    return lines;
}

// Leaves the value untouched when the name is missing, so callers pass in an empty string and go
// on with it.
bool findValue(const QList<ReplyLine>& lines, const char* name, String* value)
{
    for (const ReplyLine& l : lines)
        if (l.name.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) {
            *value = l.value;
            return true;
        }
    return false;
}

TspSkinPanel* makePanel(TfrmCLUpdateForm* form, TWinControl* parent, const char* name, TAlign align, int height)
{
    auto* p = new TspSkinPanel(form);
    p->SetName(QString::fromLatin1(name));
    p->SetParent(parent);
    p->SetAlign(align);
    p->SetHeight(height);
    p->SetCaption(String());
    return p;
}

TspSkinButton* makeButton(TfrmCLUpdateForm* form, TWinControl* parent, const char* name, const String& caption,
                          int left, int top)
{
    auto* b = new TspSkinButton(form);
    b->SetName(QString::fromLatin1(name));
    b->SetParent(parent);
    b->SetTabStop(true);
    b->SetCaption(caption);
    b->SetBounds(left, top, 80, 26);
    b->SetAnchors(akRight | akTop);
    return b;
}
}  // namespace

namespace {
bool holdsControl(const String& s)
{
    for (const QChar c : s) {
        // The Unicode category catches the separators U+2028 and U+2029 as well as the ASCII
        // controls.
        const QChar::Category cat = c.category();
        if (cat == QChar::Other_Control || cat == QChar::Separator_Line || cat == QChar::Separator_Paragraph)
            return true;
    }
    return false;
}

// A name for the trace: control characters shown as \xNN, a long name cut.
String traceName(const String& key)
{
    String out;
    // The cut counts characters of the key, not of the output: an ESC grows to the four characters
    // \x1b, and U+2028 to \x2028, as the width of 2 is only a minimum.
    for (const QChar c : key.left(KMaxUpdateModifyKey)) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line
            || c.category() == QChar::Separator_Paragraph)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    if (key.size() > KMaxUpdateModifyKey)
        out += QStringLiteral("...");
    return out;
}
}  // namespace

// The first failed check supplies the reason. Lengths come first so that the later scans run on
// bounded text; then control characters, the list of permitted names, and last the number and
// address rules that depend on which name it is.
String CLUpdateModifyRefusal(const String& strKey, const String& strValue)
{
    if (strKey.size() > KMaxUpdateModifyKey)
        return QStringLiteral("name of %1 characters, at most %2").arg(strKey.size()).arg(KMaxUpdateModifyKey);
    if (strValue.size() > KMaxUpdateModifyValue)
        return QStringLiteral("value of %1 characters, at most %2").arg(strValue.size()).arg(KMaxUpdateModifyValue);
    // They would reach setting.dat as they are (a NUL cuts the file's line, an ESC reaches a terminal).
    if (holdsControl(strKey) || holdsControl(strValue))
        return QStringLiteral("control character");
    const String key = strKey.trimmed();
    // A name with spaces around it is refused and not trimmed, because applyModifyLine stores the
    // name exactly as received. splitReply trims the whole name, but "__MODIFY__. URL.x" still
    // leaves a space once the prefix is cut off.
    if (key.isEmpty() || key != strKey)
        return QStringLiteral("not a service key");
    // A further service setting needs an entry here, or one of the prefixes below, before a reply
    // can change it.
    static const char* const exactKeys[] = {
        "SearchKeyURL", "DownloadURL", "categories_count",
        // the stream resolver's settings
        "GetMethod", "GetInfoURL", "WatchURL", "FLVGetVideoURI", "WatchPattern", "WatchPattern2", "FLVSplitStr",
        "FLVNeedDecode", "FLVURLFormat",
    };
    bool allowed = false;
    for (const char* k : exactKeys)
        allowed = allowed || key.compare(QLatin1String(k), Qt::CaseInsensitive) == 0;
    // Something must follow the prefix: "URL." alone is refused, "URL.x" passes.
    for (const char* prefix : {"URL.", "Pattern.", "c_", "Update."})
        allowed = allowed || (startsWithNoCase(key, prefix) && key.size() > int(qstrlen(prefix)));
    if (!allowed)
        return QStringLiteral("not a service key");
    // Counts decide how much the category views build: a huge one from the network cost minutes
    // and gigabytes. Only numbers a page can show are taken.
    auto countWithin = [&strValue](int limit) {
        // toInt clears ok for empty text, for trailing letters such as "12x" and for numbers
        // beyond int, so none of these is taken as a count of 0.
        bool ok = false;
        const int n = strValue.trimmed().toInt(&ok);
        return ok && n >= 0 && n <= limit;
    };
    if (key.compare(QLatin1String("categories_count"), Qt::CaseInsensitive) == 0)
        return countWithin(KMaxServiceCategories) ? String() : QStringLiteral("count out of range");
    if (key.compare(QLatin1String("c_pages"), Qt::CaseInsensitive) == 0)
        return countWithin(KMaxServiceCategoryPages) ? String() : QStringLiteral("count out of range");
    static const QRegularExpression categoryKey(QStringLiteral("^c_(\\d+)_"), QRegularExpression::CaseInsensitiveOption);
    // "c_12_name" yields the index 12. Indexes start at 0, so the highest one accepted is
    // KMaxServiceCategories - 1, and a run of digits too long for int is refused through ok. A
    // "c_" name without a number and a second underscore skips this check.
    if (const QRegularExpressionMatch m = categoryKey.match(key); m.hasMatch()) {
        bool ok = false;
        const int index = m.captured(1).toInt(&ok);
        if (!ok || index >= KMaxServiceCategories)
            return QStringLiteral("category out of range");
    }
    // Addresses from the network are fetched and handed to the desktop later: web addresses only.
    const bool holdsAddress = startsWithNoCase(key, "URL.") || key.endsWith(QLatin1String("URL"), Qt::CaseInsensitive)
                              || key.endsWith(QLatin1String("URI"), Qt::CaseInsensitive);
    // The endings are compared without regard to case, so a category key such as "c_3_url" falls
    // under this rule as well as "GetInfoURL" and "FLVGetVideoURI".
    if (holdsAddress && !Shell::IsWebUrl(strValue.trimmed()))
        return QStringLiteral("not a web address");
    return String();
}

bool CLUpdateMayModify(const String& strKey, const String& strValue)
{
    return CLUpdateModifyRefusal(strKey, strValue).isEmpty();
}

// Creates the controls with placeholder English captions, then connects the downloader, the timer
// and the buttons. FormCreate comes last because it writes texts and settings into controls that
// must exist by then.
TfrmCLUpdateForm::TfrmCLUpdateForm(TComponent* AOwner) : TForm(AOwner)
{
    SetName(QStringLiteral("frmCLUpdateForm"));
    SetBorderStyle(bsDialog);
    SetBorderIcons(biSystemMenu);
    SetPosition(poMainFormCenter);
    SetKeyPreview(true);
    SetClientWidth(373);
    SetClientHeight(325);

    pnLogo = new TPanel(this);
    pnLogo->SetName(QStringLiteral("pnLogo"));
    pnLogo->SetParent(this);
    pnLogo->SetBevelOuter(bvNone);
    pnLogo->SetAlign(alTop);
    pnLogo->SetHeight(65);
    pnLogo->SetCaption(String());
    imgLogo = new TspSkinLinkImage(this);
    imgLogo->SetName(QStringLiteral("imgLogo"));
    imgLogo->SetParent(pnLogo);
    imgLogo->SetAlign(alClient);

    pnProcess = makePanel(this, this, "pnProcess", alTop, 64);
    pnProcess->SetVisible(false);
    lbProcess = new TspSkinStdLabel(this);
    lbProcess->SetName(QStringLiteral("lbProcess"));
    lbProcess->SetParent(pnProcess);
    lbProcess->SetBounds(20, 24, 240, 16);
    lbProcess->SetCaption(QStringLiteral("Connecting..."));
    // 373 - 16 - 80 = 277: the 80-pixel button ends 16 pixels short of the right edge of the
    // 373-pixel client area.
    btnCancelProcess = makeButton(this, pnProcess, "btnCancelProcess", QStringLiteral("&Cancel"), 373 - 16 - 80, 19);

    pnOK = makePanel(this, this, "pnOK", alBottom, 44);
    btnOK2 = makeButton(this, pnOK, "btnOK2", QStringLiteral("&OK"), 373 - 16 - 80, 9);
    // Stays disabled until showResult has an outcome to confirm.
    btnOK2->SetEnabled(false);
    btnOK2->SetDefault(true);

    pnOkCancel = makePanel(this, this, "pnOkCancel", alBottom, 44);
    // 189 here: the button ends at 269, which leaves 8 pixels before btnCancel at 277.
    btnOK = makeButton(this, pnOkCancel, "btnOK", QStringLiteral("&OK"), 373 - 16 - 80 - 8 - 80, 9);
    btnOK->SetEnabled(false);
    btnOK->SetDefault(true);
    btnCancel = makeButton(this, pnOkCancel, "btnCancel", QStringLiteral("&Cancel"), 373 - 16 - 80, 9);

    // The height is what the logo and one button row leave of the client area: 325 - 65 - 44 =
    // 216.
    pnInfo = makePanel(this, this, "pnInfo", alClient, 216);
    lbInfo = new TspSkinTextLabel(this);
    lbInfo->SetName(QStringLiteral("lbInfo"));
    lbInfo->SetParent(pnInfo);
    // A fixed box: the texts range from one line to the network error's paragraph.
    lbInfo->SetAutoSize(false);
    lbInfo->SetWordWrap(true);
    lbInfo->SetBounds(20, 16, 333, 136);
    lbInfo->Lines()->SetText(QStringLiteral("Connecting..."));
    lblTimer = new TspSkinStdLabel(this);
    lblTimer->SetName(QStringLiteral("lblTimer"));
    lblTimer->SetParent(pnInfo);
    lblTimer->SetBounds(20, 158, 333, 16);
    lblTimer->SetCaption(QStringLiteral("This window will close in {1} sec(s)..."));
    lblTimer->SetVisible(false);
    cbAutoCheckUpdate = new TspSkinCheckRadioBox(this);
    cbAutoCheckUpdate->SetName(QStringLiteral("cbAutoCheckUpdate"));
    cbAutoCheckUpdate->SetParent(pnInfo);
    cbAutoCheckUpdate->SetTabStop(true);
    cbAutoCheckUpdate->SetBounds(20, 182, 333, 20);

    spSkinForm1 = new TspSkinForm(this);
    spSkinForm1->SetName(QStringLiteral("spSkinForm1"));
    // A fixed dialog: close and the system menu, no minimise, maximise or roll-up.
    spSkinForm1->SetBorderIcons(biSystemMenu);
    CLForm1 = new TCLForm(this);
    CLForm1->SetName(QStringLiteral("CLForm1"));
    CLForm1->SetRuntimeSetSkinData(true);
    CLForm1->SetRuntimeSetLanguageData(true);

    sdDownload = new TSingleDownloader(this);
    sdDownload->SetName(QStringLiteral("sdDownload"));
    sdDownload->SetAcceptTypes(QStringLiteral("*/*"));
    sdDownload->SetHttpCharset(KAnsi);
    sdDownload->OnDoneString = [this](TObject* s, const String& r) { sdDownloadDoneString(s, r); };
    sdDownload->OnError = [this](TObject* s) { sdDownloadError(s); };

    tmrTimer = new TTimer(this);
    tmrTimer->SetName(QStringLiteral("tmrTimer"));
    tmrTimer->SetEnabled(false);
    // Five ticks a second keep the displayed countdown close to the clock. The remaining time is
    // computed from FStartTime and not from counted ticks, so a delayed tick does not lengthen it.
    tmrTimer->SetInterval(200);
    tmrTimer->SetOnTimer([this](TObject* s) { tmrTimerTimer(s); });

    btnOK->OnClick = [this](TObject* s) { btnOKClick(s); };
    btnOK2->OnClick = [this](TObject* s) { btnOK2Click(s); };
    // Shares the handler of btnOK2 because cancelling here has to abort the running request, which
    // btnCancelClick does not do.
    btnCancelProcess->OnClick = [this](TObject* s) { btnOK2Click(s); };
    btnCancel->OnClick = [this](TObject* s) { btnCancelClick(s); };
    // The focused control receives the key release; the window acts on Esc wherever it happens.
    for (TWinControl* c : std::initializer_list<TWinControl*>{btnOK, btnOK2, btnCancel, btnCancelProcess, cbAutoCheckUpdate})
        c->OnKeyUp = [this](TObject*, int& Key, TShiftState Shift) { KeyUp(Key, Shift); };

    Created();
    FormCreate();
}

// Fills in texts, logo and stored choices once the controls exist. The texts go through libText,
// so the window is also usable without an engine.
void TfrmCLUpdateForm::FormCreate()
{
    TCLSettings* s = settings();

    if (!PlaceFormLogo(this, pnLogo, imgLogo, GetAppPath() + QStringLiteral("res/images/update.png")))
        imgLogo->SetVisible(false);

    SetCaption(libText(QStringLiteral("TfrmCLUpdateForm.Caption"), QStringLiteral("Update {AppName}")));
    btnOK->SetCaption(libText(QStringLiteral("btnOk.Caption"), QStringLiteral("&Ok")));
    btnOK2->SetCaption(btnOK->Caption());
    btnCancel->SetCaption(libText(QStringLiteral("btnCancel.Caption"), QStringLiteral("&Cancel")));
    cbAutoCheckUpdate->SetCaption(
        libText(QStringLiteral("cbAutoCheckUpdate.Caption"), QStringLiteral("&Automatically Check Update")));
    lbInfo->Lines()->SetText(libText(QStringLiteral("Update.Connecting"), QStringLiteral("Connecting Update Server...")));

    // While the reply is awaited, only the row with the disabled btnOK2 is left; showResult picks
    // the row that fits the outcome.
    pnOkCancel->SetVisible(false);
    // Hiding the box goes together with storeAutoCheck, which leaves the stored choice alone under
    // the same setting.
    if (s->GetSettingBool(QStringLiteral("Update.NoAutoCheck")))
        cbAutoCheckUpdate->SetVisible(false);
    if (s->GetSettingBool(QStringLiteral("Update.AutoCheck")))
        cbAutoCheckUpdate->SetChecked(true);

    FDelaySeconds = std::max(kMinDelaySeconds, s->GetSettingInteger(QStringLiteral("Update.DelaySeconds")));
}

// Stores what the reply handlers need, arranges the layout, starts the request and then shows the
// window if asked to. With neither AShowModal nor AShowConnecting the window is not shown here,
// and the Visible() tests in the handlers then keep "latest already" and network errors silent.
void TfrmCLUpdateForm::StartUpdate(bool AShowModal, bool AShowConnecting, bool ADoUpdate, bool AProcess, bool AAutoClose)
{
    FStartTime = 0;
    FShowModal = AShowModal;
    FShowConnecting = AShowConnecting;
    FDoUpdate = ADoUpdate;
    FProcess = AProcess;
    FAutoClose = AAutoClose;
    FUpdating = true;

    TCLEngine* e = GetCLEngine();
    const String url = e ? e->GetURL(QStringLiteral("Update"), true) : String();
    trace(QStringLiteral("Update URL : ") + url);

    if (AProcess) {
        pnOK->SetVisible(false);
        pnOkCancel->SetVisible(false);
        pnLogo->SetVisible(false);
        pnInfo->SetVisible(false);
        SetBorderStyle(bsNone);
        pnProcess->SetAlign(alTop);
        pnProcess->SetVisible(true);
        // The window shrinks to the progress panel, which is 64 pixels high as built, now that the
        // other panels are hidden.
        SetClientHeight(pnProcess->Height());
    }

    sdDownload->SetURL(url);
    // Has to come before ShowModal, which returns only when the window closes; a request placed
    // after it would start too late.
    sdDownload->GetString();

    if (AShowModal)
        ShowModal();
    else if (AShowConnecting)
        Show();
}

// Only arms the countdown: the zero start time tells the first tick to take the current time, so
// the seconds run from that tick and calling this again restarts them.
void TfrmCLUpdateForm::StartAutoClose()
{
    FStartTime = 0;
    tmrTimer->SetEnabled(true);
}

// A refused line costs only itself: it leaves a trace entry, with its name escaped and cut by
// traceName, and the caller goes on with the next line.
void TfrmCLUpdateForm::applyModifyLine(const String& strKey, const String& strValue)
{
    const String refusal = CLUpdateModifyRefusal(strKey, strValue);
    if (!refusal.isEmpty()) {
        trace(QStringLiteral("Update Modify refused : ") + traceName(strKey) + QStringLiteral(" (") + refusal + u')');
        return;
    }
    settings()->SetSettingString(strKey, strValue);
}

void TfrmCLUpdateForm::sdDownloadDoneString(TObject* /*Sender*/, const String& strResult)
{
    trace(QStringLiteral("Update Net : ") + strResult);
    TCLSettings* s = settings();
    // Written before the reply is checked, so a cancelled or invalid reply also counts as the last
    // check. A failed request ends in sdDownloadError, which leaves the date alone.
    s->SetSettingFloat(QStringLiteral("Update.LastDate"), Now());
    // btnOK2Click and Esc clear FUpdating, so a reply that still arrives after them stops here,
    // before its lines are applied.
    if (!FUpdating)
        return;

    const QList<ReplyLine> lines = splitReply(strResult);
    String magic;
    // A reply without the product word is not ours (a proxy's page, a wrong service).
    const bool valid = findValue(lines, "magicword", &magic)
                       && magic.trimmed().compare(s->GetSettingString(QStringLiteral("App.MagicWord")).trimmed(),
                                                  Qt::CaseInsensitive) == 0;
    bool show = false;
    if (valid) {
        {
            // The scope object spans all modify lines and ends with this block, before
            // "Update.Times" is written.
            const auto update = UpdateScope(*s);
            int modifyLines = 0;
            // Modify lines are applied in reply order, so of two accepted lines for the same
            // setting the later one stays. This differs from findValue, where the first line wins.
            for (const ReplyLine& l : lines) {
                if (!l.name.startsWith(kModifyPrefix, Qt::CaseInsensitive))
                    continue;
                // Counting goes on past the limit so that the trace can tell how many were
                // dropped: 515 lines give 3 after the first 512.
                if (++modifyLines <= KMaxUpdateModifyLines)
                    applyModifyLine(l.name.mid(kModifyPrefix.size()), l.value);
            }
            if (modifyLines > KMaxUpdateModifyLines)
                trace(QStringLiteral("Update Modify refused : %1 lines after the first %2")
                          .arg(modifyLines - KMaxUpdateModifyLines)
                          .arg(KMaxUpdateModifyLines));
        }
        // Counts valid replies, whether or not the caller asked for the result. It runs after the
        // modify lines, so a reply that sets "Update.Times" to 10 leaves 11.
        s->SetSettingInteger(QStringLiteral("Update.Times"), s->GetSettingInteger(QStringLiteral("Update.Times")) + 1);

        if (FDoUpdate) {
            String result;
            findValue(lines, "Result", &result);
            result = result.trimmed();
            // A new version is announced even when the window is hidden, as showResult then shows
            // it. "0" is reported only in a visible window, and other results show nothing and
            // lead to Close.
            if (result == QLatin1String("1")) {
                String info, page;
                findValue(lines, "info", &info);
                findValue(lines, "page", &page);
                FInfo = info;
                // The page is handed to the desktop: web addresses only.
                FURL = Shell::IsWebUrl(page.trimmed()) ? page.trimmed() : String();
                show = true;
            } else if (result == QLatin1String("0") && Visible()) {
                FInfo = libText(QStringLiteral("Update.LastVersionAlready"),
                                QStringLiteral("Your {AppName} is the latest version already."));
                FURL.clear();
                show = true;
            }
        }
    }
    FUpdating = false;
    // An invalid reply is worded like a failed connection, and only for a user who is looking at
    // the window; a silent check just closes.
    if (!valid && FDoUpdate && Visible()) {
        FInfo = libText(QStringLiteral("Update.NetError"), QStringLiteral("Can't connect to {AppName} Update Server."));
        FURL.clear();
        show = true;
    }
    if (show)
        PostMessage(Handle(), WM_CL_UPDATE_SHOW);
    else
        Close();
}

void TfrmCLUpdateForm::sdDownloadError(TObject* /*Sender*/)
{
    FUpdating = false;
    // The check at start is silent: its reason (an answer that never ended, say) goes to the trace.
    trace(QStringLiteral("Update Net Error ! (") + sdDownload->LastError() + u')');
    if (FDoUpdate && Visible()) {
        FInfo = libText(QStringLiteral("Update.NetError"), QStringLiteral("Can't connect to {AppName} Update Server."));
        FURL.clear();
        PostMessage(Handle(), WM_CL_UPDATE_SHOW);
    } else {
        Close();
    }
}

void TfrmCLUpdateForm::WndProc(TMessage& Message)
{
    if (Message.Msg == WM_CL_UPDATE_SHOW) {
        showResult();
        return;
    }
    TForm::WndProc(Message);
}

// Turns FInfo and FURL into the visible outcome. Both must be set before WM_CL_UPDATE_SHOW is
// posted, since the message itself carries no data.
void TfrmCLUpdateForm::showResult()
{
    lbInfo->Lines()->SetText(FInfo);
    // FURL selects the button row: with a page, OK opens it and Cancel declines; without one, a
    // single OK closes the window.
    const bool withPage = !FURL.isEmpty();
    pnOkCancel->SetVisible(withPage);
    btnCancel->SetVisible(withPage);
    pnOK->SetVisible(!withPage);
    btnOK->SetEnabled(true);
    btnOK2->SetEnabled(true);
    // A check started hidden becomes visible only at this point, once there is something to tell.
    if (!Visible())
        Show();
    if (FAutoClose)
        StartAutoClose();
}

void TfrmCLUpdateForm::tmrTimerTimer(TObject* /*Sender*/)
{
    if (FStartTime == 0)
        FStartTime = Now();
    // Date differences are in days, so the factor is 86400 seconds. The small addition keeps a
    // whole second that rounding has turned into 2.9999999 from being floored to 2.
    const int s = int(std::floor((Now() - FStartTime) * (MSecsPerDay / 1000.0) + 1e-6));
    const String left = String::number(FDelaySeconds - s);
    // No English text is passed in, so an empty result means the language store has none and the
    // built-in sentence is used.
    String text = libText(QStringLiteral("lblTimer.Caption"), String(), {left});
    if (text.isEmpty())
        text = FormatBraces(QStringLiteral("This window will close in {1} sec(s)..."), {left});
    lblTimer->SetCaption(text);
    lblTimer->SetVisible(true);
    // A delayed tick can skip the exact second, hence >= and not ==. The timer is stopped before
    // Close so that it does not go on ticking for a closed window.
    if (s >= FDelaySeconds) {
        tmrTimer->SetEnabled(false);
        Close();
    }
}

// Saves the check box for both OK buttons and the progress Cancel. When "Update.NoAutoCheck" is
// set the box is hidden, so its state is not the user's choice and must not overwrite the setting.
void TfrmCLUpdateForm::storeAutoCheck()
{
    TCLSettings* s = settings();
    if (!s->GetSettingBool(QStringLiteral("Update.NoAutoCheck")))
        s->SetSettingBool(QStringLiteral("Update.AutoCheck"), cbAutoCheckUpdate->Checked());
}

// Reached from the row that showResult displays only when FURL is filled, and FURL has passed the
// web address test by then. Without an engine the address goes to the browser directly.
void TfrmCLUpdateForm::btnOKClick(TObject* /*Sender*/)
{
    storeAutoCheck();
    if (TCLEngine* e = GetCLEngine())
        e->ShowPageByURL(FURL);
    else
        OpenURLInBrowser(FURL);
    Close();
}

// Serves both as confirmation and as cancel of a running request. Abort and the cleared FUpdating
// belong together: the first stops the transfer, the second makes the handler ignore a reply that
// still comes through.
void TfrmCLUpdateForm::btnOK2Click(TObject* /*Sender*/)
{
    sdDownload->Abort();
    FUpdating = false;
    storeAutoCheck();
    Close();
}

// Closes without storeAutoCheck, so a changed check box is not saved.
void TfrmCLUpdateForm::btnCancelClick(TObject* /*Sender*/) { Close(); }

// Runs for the window and, through their OnKeyUp handlers, for the focusable controls. Esc stops
// the request as btnOK2Click does, but does not save the check box; a modal window is ended
// through its modal result.
void TfrmCLUpdateForm::KeyUp(int& Key, TShiftState Shift)
{
    if (Key == VK_ESCAPE) {
        sdDownload->Abort();
        FUpdating = false;
        if (Modal())
            SetModalResult(mrCancel);
        // Key is a reference, so the zero tells the caller that the key has been used up; a second
        // pass through this method would no longer see Esc.
        Key = 0;
        return;
    }
    TForm::KeyUp(Key, Shift);
}
