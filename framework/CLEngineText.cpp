// TCLEngine: texts by key, message boxes with show-again memory, service-page addresses with the
// program's identification query, and opening them in the web browser.
#include "Components/skin/SkinData.h"
#include "Components/skin/spMessages.h"
#include "framework/CLEngine.h"
#include "framework/core/CLMultiLang.h"
#include "framework/core/CLSettings.h"
#include "framework/core/uCommonFunc.h"
#include "framework/core/vrq_WinVersion.h"
#include "platform/win/Shell.h"
#include <QLocale>
#include <QVariant>

// Resolves text keys through the language store, shows the resulting texts in one shared message
// box, and builds and opens service-page addresses. ShowPage passes a page name through GetURL,
// which appends GetURLParam's query to web addresses, and ShowPageByURL hands the result to the
// browser. Failures come back through ReportOpenFailure, which uses ShowMessageEx and therefore
// GetMessageText. The language store and the box are held by guarded pointers, so the text lookups
// check the store on each call and the box is recreated when it is gone.
std::function<QTime()> TCLEngine::URLParamClock;

namespace {
// Query values: form-encoded with lower-case hexadecimal digits.
String encodeQueryValue(const String& value)
{
    return String::fromLatin1(EncodeFormValue(value, THexCase::Lower));
}

// The Windows language id (primary language | sub-language << 10) of a locale; the service reads
// it as the system's default language. Unknown languages give LANG_NEUTRAL with SUBLANG_DEFAULT.
unsigned short languageIdOf(const QLocale& locale)
{
    struct Entry { QLocale::Language lang; QLocale::Territory territory; unsigned short id; };
    // Each id already contains its sub-language: Spanish in Spain is 0x0A | (3 << 10) = 0x0C0A.
    static const Entry exact[] = {
        {QLocale::English, QLocale::UnitedStates, 0x0409}, {QLocale::English, QLocale::UnitedKingdom, 0x0809},
        {QLocale::English, QLocale::Australia, 0x0C09},    {QLocale::English, QLocale::Canada, 0x1009},
        {QLocale::Chinese, QLocale::China, 0x0804},        {QLocale::Chinese, QLocale::Taiwan, 0x0404},
        {QLocale::Chinese, QLocale::HongKong, 0x0C04},     {QLocale::Portuguese, QLocale::Brazil, 0x0416},
        {QLocale::Portuguese, QLocale::Portugal, 0x0816},  {QLocale::Spanish, QLocale::Spain, 0x0C0A},
        {QLocale::Spanish, QLocale::Mexico, 0x080A},       {QLocale::French, QLocale::Canada, 0x0C0C},
        {QLocale::German, QLocale::Austria, 0x0C07},       {QLocale::German, QLocale::Switzerland, 0x0807},
    };
    struct Primary { QLocale::Language lang; unsigned short id; };
    static const Primary primary[] = {
        {QLocale::Arabic, 0x01}, {QLocale::Bulgarian, 0x02}, {QLocale::Catalan, 0x03}, {QLocale::Chinese, 0x04},
        {QLocale::Czech, 0x05}, {QLocale::Danish, 0x06}, {QLocale::German, 0x07}, {QLocale::Greek, 0x08},
        {QLocale::English, 0x09}, {QLocale::Spanish, 0x0A}, {QLocale::Finnish, 0x0B}, {QLocale::French, 0x0C},
        {QLocale::Hebrew, 0x0D}, {QLocale::Hungarian, 0x0E}, {QLocale::Icelandic, 0x0F}, {QLocale::Italian, 0x10},
        {QLocale::Japanese, 0x11}, {QLocale::Korean, 0x12}, {QLocale::Dutch, 0x13}, {QLocale::NorwegianBokmal, 0x14},
        {QLocale::Polish, 0x15}, {QLocale::Portuguese, 0x16}, {QLocale::Romanian, 0x18}, {QLocale::Russian, 0x19},
        {QLocale::Croatian, 0x1A}, {QLocale::Slovak, 0x1B}, {QLocale::Swedish, 0x1D}, {QLocale::Thai, 0x1E},
        {QLocale::Turkish, 0x1F}, {QLocale::Indonesian, 0x21}, {QLocale::Ukrainian, 0x22}, {QLocale::Slovenian, 0x24},
        {QLocale::Vietnamese, 0x2A},
    };
    // The "C" locale is Qt's American English.
    if (locale.language() == QLocale::C)
        return 0x0409;
    // Pairs of language and territory must be tried first, because the language-only search below
    // would match them too: Swiss German gives 0x0807 here but would give 0x0407 there.
    for (const Entry& e : exact)
        if (e.lang == locale.language() && e.territory == locale.territory())
            return e.id;
    // The territory is ignored from here on and sub-language 1 is assumed, so German in Germany
    // becomes 0x07 | 0x0400 = 0x0407, and Irish English becomes 0x0409.
    for (const Primary& p : primary)
        if (p.lang == locale.language())
            return static_cast<unsigned short>(p.id | (1u << 10));
    return 0x0400;
}
}  // namespace

String TCLEngine::GetLibString(const String& strName)
{
    String v;
    // The pointer is tested before GetProp runs; when the lookup fails, whatever v holds is
    // dropped.
    if (!FLanguageData || !FLanguageData->GetProp(QStringLiteral("LibRes"), String(), strName, v))
        return String();
    return v;
}

String TCLEngine::GetAppString(const String& strName)
{
    String v;
    if (!FLanguageData || !FLanguageData->GetProp(QStringLiteral("AppRes"), String(), strName, v))
        return String();
    return v;
}

String TCLEngine::GetLibStringEx(const String& strName, const QStringList& values)
{
    // An unknown key arrives here as an empty text; the bracketed key name is supplied only by
    // GetMessageText.
    return FormatBraces(GetLibString(strName), values);
}

String TCLEngine::GetAppStringEx(const String& strName, const QStringList& values)
{
    return FormatBraces(GetAppString(strName), values);
}

void TCLEngine::GetLangSection(const String& strSection, TStrings* list)
{
    // Without a store or a list nothing happens, so the caller's list keeps its contents.
    if (FLanguageData && list)
        FLanguageData->GetSectionStrings(strSection, list);
}

String TCLEngine::AppName()
{
    const String name = FLanguageData ? FLanguageData->GetAppName() : String();
    // An empty name from the store counts as none, so a language file without a name falls through
    // to the setting.
    if (!name.isEmpty())
        return name;
    return GetCLSettings()->GetSettingString(QStringLiteral("App.Name"));
}

String TCLEngine::GetMessageText(const String& strName, bool bLib)
{
    TCLEngine* engine = GetCLEngine();
    // Uses the engine returned by GetCLEngine, not a particular instance, and works before one
    // exists: the text is then empty and the marker below is returned.
    const String text = !engine ? String() : bLib ? engine->GetLibString(strName) : engine->GetAppString(strName);
    if (!text.isEmpty())
        return text;
    // An empty translation is treated like a missing one. With bLib false, "MsgBox.OpenFailed"
    // then reads "[AppRes]MsgBox.OpenFailed", which keeps the message identifiable.
    return (bLib ? QStringLiteral("[LibRes]") : QStringLiteral("[AppRes]")) + strName;
}

TspSkinMessage* TCLEngine::MessageDlg()
{
    // The box belongs to the engine's owner when there is one. If that owner destroys it, the
    // guarded pointer turns null and the next call creates another.
    if (!FMessageDlg)
        FMessageDlg = new TspSkinMessage(Owner() ? Owner() : this);
    // Set on each call because the box outlives a single message, while the engine's skin store
    // may have been replaced or destroyed since.
    FMessageDlg->SetSkinData(SkinData());
    FMessageDlg->SetCtrlSkinData(SkinData());
    return FMessageDlg;
}

int TCLEngine::ShowMessageEx(const String& strName, const QStringList& values, int iShowAgainID, int kind,
                             unsigned buttons, int iDefaultResult, bool bLib)
{
    const String text = FormatBraces(GetMessageText(strName, bLib), values);
    TCLSettings* settings = GetCLSettings();
    // A suppressed message returns before any box is touched. A nonzero iDefaultResult takes
    // precedence over the remembered answer; pass 0 to get the answer stored below.
    if (iShowAgainID != 0 && !settings->GetMessageShowAgainFlag(iShowAgainID))
        return iDefaultResult != 0 ? iDefaultResult : settings->GetMessageShowAgainResult(iShowAgainID);

    TspSkinMessage* box = MessageDlg();
    box->SetShowAgainFlag(iShowAgainID != 0);
    // The box is shared by successive messages, so the value left by the previous one must be
    // reset, or this message could be silenced without the user choosing it.
    box->SetShowAgainFlagValue(true);
    const int answer = box->MessageDlg2(text, AppName(), static_cast<TMsgDlgType>(kind), buttons, 0);
    // The answer is stored together with the cleared flag, since later calls with this id and no
    // default result return it instead of asking.
    if (iShowAgainID != 0 && !box->ShowAgainFlagValue()) {
        settings->SetMessageShowAgainFlag(iShowAgainID, false);
        settings->SetMessageShowAgainResult(iShowAgainID, answer);
    }
    return answer;
}

int TCLEngine::ShowErrorMessage(const String& strError, const String& strErrorParam, bool bLib)
{
    // Id 0 means the error is shown each time and nothing is remembered; strErrorParam fills
    // "{1}".
    return ShowMessageEx(strError, QStringList{strErrorParam}, 0, mtError, MsgDlgBtn(mbOK), 0, bLib);
}

String TCLEngine::GetURL(const String& strPage, bool bAddParams)
{
    TCLSettings* settings = GetCLSettings();
    String value = settings->GetSettingString(QStringLiteral("URL.") + strPage);
    // A value made only of blanks counts as unset and leads to the redirect address.
    if (!value.trimmed().isEmpty()) {
        static const QLatin1String exePath("%exepath%");
        if (value.contains(exePath, Qt::CaseInsensitive)) {
            // The folder is inserted before the slashes are turned, so its own backslashes are
            // converted as well: with the folder C:\App, "%EXEPATH%\res\help.html" becomes
            // "C:/App/res/help.html". Addresses without the placeholder keep their backslashes.
            value.replace(exePath, GetAppFolder(), Qt::CaseInsensitive);
            // Settings name local pages the Windows way ("%EXEPATH%\res\help.html").
            value.replace(u'\\', u'/');
        }
    } else {
        value = settings->GetSettingString(QStringLiteral("URL.Redirect"));
    }
    // The prefix test also covers https; a local page is returned without a query even when
    // parameters were requested.
    if (bAddParams && value.startsWith(QLatin1String("http"), Qt::CaseInsensitive))
        return AddURLParam(value, QStringLiteral("ACTION=") + strPage + u'&' + GetURLParam());
    return value;
}

String TCLEngine::GetURLParam()
{
    TCLSettings* settings = GetCLSettings();
    // The token is seconds and milliseconds, five digits: 12:34:03.007 gives "03007". It repeats
    // every minute, so it is no unique id.
    const QTime now = URLParamClock ? URLParamClock() : QTime::currentTime();
    String q = encodeQueryValue(now.toString(QStringLiteral("sszzz")));

    String pid = settings->GetSettingString(QStringLiteral("App.PID"));
    if (pid.isEmpty())
        pid = settings->GetSettingString(QStringLiteral("App.MagicWord"));
    q += QStringLiteral("&PID=") + encodeQueryValue(pid);
    q += QStringLiteral("&LANG=") + encodeQueryValue(settings->GetSettingString(QStringLiteral("Language")));
    q += QStringLiteral("&DAY=") + String::number(settings->GetRunDays());
    q += QStringLiteral("&RUNTIME=") + String::number(settings->RunTimes());
    // Padded to eight upper-case hexadecimal digits, so leading zeros survive: the number
    // 0x201000A is sent as "0201000A".
    q += QStringLiteral("&VER=")
         + String::number(IPStrToInt(settings->GetSettingString(QStringLiteral("App.Ver"))), 16).toUpper().rightJustified(8, u'0');
    q += QStringLiteral("&SVER=") + String::number(settings->GetSettingInteger(QStringLiteral("App.SubVer")));

    TWindowsTypeEx version;
    GetWindowsTypeEx(version);
    // The separators stay when the service pack is empty: major 10 and minor 0 give "10_0_".
    q += QStringLiteral("&WVER=")
         + encodeQueryValue(String::number(version.OSVersion.Major) + u'_' + String::number(version.OSVersion.Minor) + u'_'
                            + version.ServicePack);
    // Sent in decimal, unlike VER: 0x0409 goes out as 1033.
    q += QStringLiteral("&WLANG=") + String::number(languageIdOf(QLocale()));

    String channel;
    RegReadString(HKEY_LOCAL_MACHINE, QStringLiteral("Software\\") + settings->GetSettingString(QStringLiteral("App.RegPath")),
                  QStringLiteral("CHL"), channel, QStringLiteral("unknow"));
    channel.remove(u'"');
    // Keeps what follows the last backslash or colon, whichever comes later: "C:\setup\abc" gives
    // "abc". Both searches return -1 when neither occurs, and the text then stays whole.
    const int cut = std::max(channel.lastIndexOf(u'\\'), channel.lastIndexOf(u':'));
    if (cut >= 0)
        channel = channel.mid(cut + 1);
    q += QStringLiteral("&CHL=") + encodeQueryValue(WideToHex(channel, int(channel.size())));
    return q;
}

bool TCLEngine::ShowPage(const String& strPage, const std::function<void()>& aFailed)
{
    return ShowPageByURL(GetURL(strPage, true), aFailed);
}

bool TCLEngine::ShowPageByURL(const String& strURL, const std::function<void()>& aFailed)
{
    // The handler can run from the event loop after this method has returned, so it holds a
    // guarded pointer and its own copy of aFailed.
    QPointer<TCLEngine> self(this);
    Shell::OpenFailureWatch watch([self, aFailed](const String& target, const String& why) {
        if (aFailed)
            aFailed();
        // Tested after aFailed, which still runs when the engine has already been destroyed.
        if (self)
            self->ReportOpenFailure(target, why);
    });
    // True means only that nothing has failed yet; a later failure still reaches the handler,
    // which is why the watch is set up before this call.
    if (OpenURLInBrowser(strURL))
        return true;
    // A count above zero means the handler has already called aFailed and shown the box; repeating
    // it here would report one failure twice.
    if (watch.ReportedAtOnce() == 0) {
        // Refused before any opener was asked.
        if (aFailed)
            aFailed();
        if (strURL.trimmed().isEmpty())
            ReportOpenFailure(QStringLiteral("The page"), QStringLiteral("no address is set for it"));
        else
            ReportOpenFailure(strURL, QStringLiteral("its address is neither a web address nor a page inside the "
                                                     "program's folder"));
    }
    return false;
}

void TCLEngine::ReportOpenFailure(const String& aTarget, const String& aWhy)
{
    if (aWhy.isEmpty())
        ShowMessageEx(QStringLiteral("MsgBox.NoDesktopOpener"), {}, 0, mtError, MsgDlgBtn(mbOK), 0, false);
    else
        // "&" would mark the next letter as a shortcut in the box's text.
        ShowMessageEx(QStringLiteral("MsgBox.OpenFailed"), {Shell::ShownTarget(aTarget).replace(u'&', QStringLiteral("&&")), aWhy},
                      0, mtError, MsgDlgBtn(mbOK), 0, false);
}

void TCLEngine::WebBeforeNavigate2(TObject* /*ASender*/, QObject* /*pDisp*/, QVariant& URL, QVariant& /*Flags*/,
                                   QVariant& /*TargetFrameName*/, QVariant& /*PostData*/, QVariant& /*Headers*/,
                                   bool& Cancel)
{
    const String url = URL.toString();
    // Other addresses return with Cancel untouched, so the view follows them normally.
    if (!url.startsWith(QLatin1String("zolt:"), Qt::CaseInsensitive))
        return;
    TStringList query;
    ParseQueryString(url, &query, true);
    const String page = query.Values(QStringLiteral("PAGE"));
    // "zolt:PAGE=help" opens the service page "help"; without a PAGE value nothing opens.
    if (!page.isEmpty())
        ShowPage(page);
    // Set whether or not a page was opened, so the view stays on its current content.
    Cancel = true;
}
