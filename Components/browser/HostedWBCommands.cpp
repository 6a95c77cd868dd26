// THostedWB's convenience commands: documents and their text, scrolling, search, frames, printing,
// forms, pictures, mail, folders, proxy and page properties.
#include "Components/browser/HostedWB.h"
#include "Components/browser/private/HwbPage.h"
#include "Components/browser/private/HwbShared.h"
#include "Components/browser/private/HwbView.h"
#include "Components/browser/MediaStream.h"
#include "Components/browser/HwbEngine.h"
#include "Components/browser/HwbLibs.h"
#include "Components/browser/HwbMapiMail.h"
#include "Components/browser/HwbTools.h"
#include "platform/gui/ExtCtrls.h"
#include "platform/gui/Forms.h"
#include "platform/gui/core/Graphics.h"
#include "platform/rtl/Convert.h"
#include "platform/rtl/IniFiles.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/TextEncoding.h"
#include "platform/win/Registry.h"
#include "platform/win/Shell.h"
#include "platform/win/ShellClients.h"
#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkProxy>
#include <QLocale>
#include <QPrintDialog>
#include <QPageSetupDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPaintEngine>
#include <QWindow>
#include <QNetworkCookie>
#include <QWebEngineCookieStore>
#include <QWebEngineHistory>
#include <QWebEngineHttpRequest>
#include <QWebEngineSettings>
#include <QWebEngineFindTextResult>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <algorithm>
#include <memory>
#include <utility>

using namespace hwb;

HWND THostedWB::GetIEHandle(THwb* WebBrowser, const String& ClassName)
{
    if (!WebBrowser || !WebBrowser->HandleAllocated())
        return nullptr;
    auto firstChild = [](QWidget* w) -> QWidget* {
        for (QObject* o : w->children())
            if (auto* c = qobject_cast<QWidget*>(o); c && !c->isWindow())
                return c;
        return nullptr;
    };
    for (QWidget* w = firstChild(WebBrowser->Handle()); w; w = firstChild(w))
        if (QString::localeAwareCompare(GetWindowClassStr(w), ClassName) == 0)
            return w;
    return nullptr;
}

bool THostedWB::VariantIsObject(const QVariant& Value)
{
    return Value.metaType().flags().testFlag(QMetaType::PointerToQObject);
}

void THostedWB::Client2HostWin(int& CX, int& CY)
{
    const TCustomForm* form = GetParentForm(this);
    if (!form)
        return;
    CX += form->ClientWidth() - Width();
    CY += form->ClientHeight() - Height();
}

bool THostedWB::Modified()
{
    // Set once the complete document reports something to undo; a new document clears it.
    if (!FModified && ReadyState() == 4 && DocumentLoaded() && IsCommandEnabled(QStringLiteral("Undo")))
        FModified = true;
    return FModified;
}

void THostedWB::SetZoomPercent(int value)
{
    if (value == FZoomPercent)
        return;
    // The engine's zoom range is 25 % to 500 %.
    FZoomPercent = std::clamp(value, 25, 500);
    if (Page())
        Page()->setZoomFactor(FZoomPercent / 100.0);
    if (OnZoomPercentChange)
        OnZoomPercentChange(this, Cardinal(Page() ? qRound(Page()->zoomFactor() * 100) : FZoomPercent));
}

int THostedWB::SearchNextText(const String& Value, TSearchDirection Direction, bool AutoSelect)
{
    if (Value.compare(FSearchText, Qt::CaseInsensitive) != 0) {
        FSearchText = Value;
        FHTMLChar = 0;
    }
    if (Value.isEmpty() || !Document() || !Page())
        return 1;
    // The search walks the document from the last hit (kept in the page), never wrapping around:
    // the caret is put where the walk goes on, the page's find selects the next hit, and without
    // AutoSelect the reader's own selection comes back. The page's find scrolls the hit into view.
    const bool up = Direction == TSearchDirection::sdUp;
    int move = 0;  // characters the start moves before the search
    if (FHTMLChar != 0) {
        if (FHTMLChar == 1 + int(Direction))
            move = up ? -1 : 1;
    } else if (FLastSearchDirection != Direction) {
        move = FLastSearchDirection == TSearchDirection::sdDown ? -1 : 1;
    }
    const String script = QStringLiteral(
        "(function(text,up,autoSelect,hadHit,move){"
        "var sel=window.getSelection();if(!sel||!document.body)return false;"
        "var saved=sel.rangeCount?sel.getRangeAt(0).cloneRange():null;"
        "var start=document.createRange();"
        "if(hadHit&&window.__hwbSearchHit){start=window.__hwbSearchHit.cloneRange();start.collapse(true);}"
        "else{start.selectNodeContents(document.body);start.collapse(!up);}"
        "sel.removeAllRanges();sel.addRange(start);"
        "for(var i=0;i<Math.abs(move);i++)sel.modify('move',move>0?'forward':'backward','character');"
        "var found=false;try{found=window.find(text,false,up,false,false,false,false);}catch(e){}"
        "if(found&&sel.rangeCount){window.__hwbSearchHit=sel.getRangeAt(0).cloneRange();}"
        "else{window.__hwbSearchHit=null;found=false;}"
        "if(!found||!autoSelect){sel.removeAllRanges();if(saved)sel.addRange(saved);}"
        "return found;})(%1,%2,%3,%4,%5)")
                             .arg(jsStringLiteral(Value), up ? QStringLiteral("true") : QStringLiteral("false"),
                                  AutoSelect ? QStringLiteral("true") : QStringLiteral("false"),
                                  FHTMLChar != 0 ? QStringLiteral("true") : QStringLiteral("false"))
                             .arg(move);
    QPointer<QObject> self(this);
    const bool found = EvaluateHostScript(script).toBool();
    if (!self || FDestroying)
        return 1;
    int result;
    if (found) {
        result = 4;
        FHTMLChar = 1 + int(Direction);
    } else {
        result = 1;
        FHTMLChar = 0;
        if (FLastSearchDirection == Direction)
            result |= 2;
    }
    FLastSearchDirection = Direction;
    return result;
}

// ------------------------------------------------------------------------------------------------
// THostedWB: convenience commands

TDocDesignMode TCustomHostedWB::DocDesignMode()
{
    if (!Document())
        return TDocDesignMode::ddmUnknown;
    const String mode = EvaluateHostScript(QStringLiteral("document.designMode")).toString().toLower();
    if (mode == QLatin1String("on"))
        return TDocDesignMode::ddmOn;
    if (mode == QLatin1String("off"))
        return TDocDesignMode::ddmOff;
    if (mode == QLatin1String("inherit"))
        return TDocDesignMode::ddmInherit;
    return TDocDesignMode::ddmUnknown;
}

void TCustomHostedWB::SetDocDesignMode(TDocDesignMode value)
{
    if (!Document() || !Page() || value == TDocDesignMode::ddmUnknown)
        return;
    // The engine knows only "on" and "off"; inheriting from no parent is off.
    Page()->runJavaScript(value == TDocDesignMode::ddmOn ? QStringLiteral("document.designMode='on'")
                                                         : QStringLiteral("document.designMode='off'"),
                          QWebEngineScript::ApplicationWorld);
}

HRESULT THostedWB::SaveToStream(QIODevice* AStream)
{
    Wait();
    if (!DocumentLoaded() || !AStream)
        return S_FALSE;
    return AStream->write(DocumentSource().toUtf8()) >= 0 ? S_OK : E_FAIL;
}

String THostedWB::DocumentSourceText()
{
    Wait();
    if (!DocumentLoaded() || !Page())
        return {};
    auto answer = std::make_shared<TAsyncAnswer<String>>();
    Page()->toPlainText([answer](const QString& text) { answer->Set(text); });
    waitForAnswer(answer, this, 30000);
    return answer->value;
}

void THostedWB::ViewPageSourceHtml()
{
    if (Page() && DocumentLoaded())
        Page()->triggerAction(QWebEnginePage::ViewSource);
}

void THostedWB::ViewPageSourceText()
{
    const String text = DocumentSourceText();
    if (DocumentLoaded())
        QMessageBox::information(View(), LocationName(), text);
}

bool THostedWB::SaveDialog()
{
    QVariant out;
    return InvokeCMD(false, OleCmd::SaveAs, OleCmd::ExecOptDoDefault, {}, out) == S_OK;
}

bool THostedWB::GetDocument()
{
    Wait();
    return DocumentLoaded();
}

void THostedWB::Refresh2(int Level)
{
    // REFRESH_COMPLETELY: nothing from the cache.
    if (Page() && Level == 3)
        Page()->triggerAction(QWebEnginePage::ReloadAndBypassCache);
    else
        Refresh();
}

void THostedWB::ViewPageSourceHtmlToStrings(QStringList& AStrings)
{
    AStrings = DocumentSource().split(QLatin1Char('\n'));
}

void THostedWB::ViewPageSourceTextToStrings(QStringList& AStrings)
{
    AStrings = DocumentSourceText().split(QLatin1Char('\n'));
}

void THostedWB::ViewPageLinksToStrings(QStringList& LinksList)
{
    LinksList.clear();
    Wait();
    if (DocumentLoaded()) {
        // The page's links and those of every frame the page may read.
        const QVariant links = EvaluateHostScript(QStringLiteral(
            "(function(){var out=[];function walk(d){if(!d||!d.body||d.body.tagName!=='BODY')return;"
            "for(var i=0;i<d.links.length;i++)out.push(d.links[i].href);"
            "for(var f=0;f<window.frames.length;f++){try{if(window.frames[f].document!==d)walk(window.frames[f].document);}catch(e){}}}"
            "walk(document);return out;})()"));
        LinksList = links.toStringList();
    }
    if (LinksList.isEmpty())
        LinksList << QStringLiteral("No Links found in the page body");
}

String THostedWB::GetCookie()
{
    return DocumentLoaded() ? EvaluateHostScript(QStringLiteral("document.cookie")).toString() : String();
}

void THostedWB::SetHTMLCode(const QStringList& value)
{
    FHTMLCode = value;
    if (HTMLCodeIsAddress(FHTMLCode))
        Go(FHTMLCode.front());
    else
        LoadFromStrings(FHTMLCode);
}

String THostedWB::GetCharactersSet()
{
    return DocumentLoaded() ? EvaluateHostScript(QStringLiteral("document.characterSet")).toString() : String();
}

void THostedWB::SetCharactersSet(const String& Value)
{
    if (!Page())
        return;
    // A page that declares no character set is decoded with the engine's default encoding.
    Page()->settings()->setDefaultTextEncoding(Value);
    if (!DocumentLoaded())
        return;
    // A page that declares its own keeps it against the default: its bytes are read again and
    // shown with the chosen set as their type's character set, which outranks the page's own
    // declaration. The page's address stays its base, so its links and pictures still resolve.
    const QUrl url = Page()->url();
    // The answer to a POST is read again with the POST's method and body, not as another page.
    if (FHasShownPost && FShownPost.Url.adjusted(QUrl::RemoveFragment) == url.adjusted(QUrl::RemoveFragment)) {
        const TFormSubmit post = FShownPost;
        ShowWithoutMetaCharset(url, &post, Value);
        return;
    }
    QByteArray bytes;
    if ((url.isLocalFile() || Shell::IsWebUrl(url.toString())) && ReadAddress(url, bytes)) {
        LoadHtmlAt(bytes, QStringLiteral("text/html;charset=") + Value, url);
        return;
    }
    Page()->triggerAction(QWebEnginePage::ReloadAndBypassCache);
}

String THostedWB::GetSelectedText(bool ReturnAsHTML, bool bOnlyTopLevel)
{
    if (!DocumentLoaded() || ReadyState() != 4)
        return {};
    // The top document, or the frame the reader is in.
    const THwbFrame frame = bOnlyTopLevel ? THwbFrame{{}, true} : GetActiveFrame();
    return EvaluateInFrame(frame,
                           QStringLiteral("if(d.readyState!=='complete')return '';var s=w.getSelection();"
                                          "if(!s||s.rangeCount===0||s.type==='None')return '';") +
                               (ReturnAsHTML ? QStringLiteral("if(s.isCollapsed)return '';var x=d.createElement('div');"
                                                              "x.appendChild(s.getRangeAt(0).cloneContents());return x.innerHTML;")
                                             : QStringLiteral("return s.toString();")))
        .toString();
}

int THostedWB::GetSelLength(bool bOnlyTopLevel)
{
    return int(GetSelectedText(false, bOnlyTopLevel).size());
}

String THostedWB::GetWordAtCursor(int X, int Y)
{
    if (!DocumentLoaded())
        return {};
    return EvaluateHostScript(QStringLiteral(
                              "(function(x,y){var r=document.caretRangeFromPoint(x,y);if(!r)return '';"
                              "var t=r.startContainer.textContent||'',i=r.startOffset,a=i,b=i;"
                              "while(a>0&&/\\w/.test(t[a-1]))a--;while(b<t.length&&/\\w/.test(t[b]))b++;"
                              "return t.substring(a,b);})(%1,%2)")
                              .arg(X)
                              .arg(Y))
        .toString()
        .trimmed();
}

bool THostedWB::IsCommandEnabled(const String& sCmdId)
{
    if (!DocumentLoaded())
        return false;
    return EvaluateHostScript(QStringLiteral("(function(){try{return document.queryCommandEnabled(%1);}catch(e){return false;}})()")
                              .arg(jsStringLiteral(sCmdId)))
        .toBool();
}

QVariant THostedWB::QueryCommandValue(const String& sCmdId)
{
    if (!DocumentLoaded())
        return false;
    return EvaluateHostScript(QStringLiteral("(function(){try{return document.queryCommandValue(%1);}catch(e){return false;}})()")
                              .arg(jsStringLiteral(sCmdId)));
}

bool THostedWB::AddHtmlToAboutBlank(const String& text)
{
    // The engine shows no markup written after "about:"; the text becomes the document instead.
    LoadFromWideString(text);
    return true;
}

void THostedWB::GoNoHistory(const String& URL)
{
    // The engine gives every page it is asked to load an entry of the back and forward list; a
    // page the current document is replaced by (location.replace) takes the current entry over.
    // The replacement is asked from the host's own script world, which the page's scripts cannot
    // change or stop. A document that may not lead to the address (a local file from a page that
    // is not one) and a view without a page of its own yet load it as any navigation.
    const QUrl url = UrlFromText(URL);
    const QUrl current = Page() ? Page()->url() : QUrl();
    const bool replace = Page() && DocumentLoaded() && current.isValid() && current.scheme() != QLatin1String("about")
                         && (!url.isLocalFile() || current.isLocalFile());
    if (!replace)
        Navigate(URL);
    else {
        ++FLoadSerial;
        FReadyState = 1;
        BeforeLoad();
        Page()->SetHostReplace(url);
        Page()->runJavaScript(QStringLiteral("location.replace(%1)").arg(jsStringLiteral(url.toString(QUrl::FullyEncoded))),
                              QWebEngineScript::ApplicationWorld);
    }
    Wait();
    if (Page())
        Page()->profile()->clearVisitedLinks({UrlFromText(URL)});
}

void THostedWB::GoWithQueryDetails(const String& Url, const String& Query)
{
    if (!Page())
        return;
    QWebEngineHttpRequest request(UrlFromText(Url + Query), QWebEngineHttpRequest::Post);
    request.setHeader("Content-Type", "application/x-www-form-urlencoded");
    request.setPostData(QByteArrayLiteral("version=current&name=myname\r\n"));
    ++FLoadSerial;
    FReadyState = 1;
    BeforeLoad();
    Page()->load(request);
}

void THostedWB::GoDownloadFile(const String& URL)
{
    if (Page())
        Page()->download(UrlFromText(URL));
}

bool THostedWB::ReadAddress(const QUrl& url, QByteArray& bytes)
{
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    if (reply->error() != QNetworkReply::NoError)
        return false;
    bytes = reply->readAll();
    return true;
}

bool THostedWB::DownloadFile(const String& SourceFile, const String& DestFile)
{
    QByteArray bytes;
    if (!ReadAddress(UrlFromText(SourceFile), bytes))
        return false;
    QFile f(DestFile);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(bytes) == bytes.size() && f.flush();
}

void THostedWB::GoDownloadMaskedFile(const String& SourceFile, const String& TargetFile, bool Notify)
{
    const bool ok = DownloadFile(SourceFile, TargetFile);
    if (!Notify)
        return;
    if (ok)
        QMessageBox::information(View(), QStringLiteral("Download successful."),
                                 QStringLiteral("Downloading: ") + SourceFile + QLatin1Char('\n') + QStringLiteral("To: ") +
                                     TargetFile + QLatin1Char('\n') + QStringLiteral("was successfully finished."));
    else
        QMessageBox::critical(View(), QStringLiteral("Downloading Error!!"),
                              QStringLiteral("An error ocurred while downloading the file.") + SourceFile);
}

void THostedWB::OpenIEBrowserWithAddress()
{
    const QUrl url(LocationURL());
    if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
        Shell::OpenDocument(url.toString());
}


namespace {
// Scroll scripts work on the page's scrolling element; a page without one answers -1 or false.
const char* kScrollingElement = "(document.scrollingElement||document.documentElement||document.body)";
}  // namespace

void THostedWB::ScrollToTop() { ScrollToPosition(0, 0); }

void THostedWB::ScrollToBottom()
{
    if (DocumentLoaded())
        EvaluateHostScript(QStringLiteral("try{window.scrollBy(0,document.body.scrollHeight);}catch(e){} true"));
}

void THostedWB::ScrollToPosition(int X, int Y)
{
    if (DocumentLoaded())
        EvaluateHostScript(QStringLiteral("try{window.scrollTo(%1,%2);}catch(e){} true").arg(X).arg(Y));
}

void THostedWB::ScrollToID(int ID) { ScrollToIDEx(QString::number(ID)); }

void THostedWB::ScrollToIDEx(const String& ID)
{
    if (DocumentLoaded())
        EvaluateHostScript(QStringLiteral("try{var e=document.getElementById(%1);if(e){var r=e.getBoundingClientRect();"
                                      "window.scrollBy(r.left,r.top);}}catch(x){} true")
                           .arg(jsStringLiteral(ID)));
}

bool THostedWB::HScrollBarVisible()
{
    return DocumentLoaded() &&
           EvaluateHostScript(QStringLiteral("(function(){var e=%1;return !!e&&e.scrollWidth>e.clientWidth;})()")
                              .arg(QLatin1String(kScrollingElement)))
               .toBool();
}

bool THostedWB::VScrollBarVisible()
{
    return DocumentLoaded() &&
           EvaluateHostScript(QStringLiteral("(function(){var e=%1;return !!e&&e.scrollHeight>e.clientHeight;})()")
                              .arg(QLatin1String(kScrollingElement)))
               .toBool();
}

int THostedWB::HScrollBarPosition()
{
    if (!DocumentLoaded())
        return -1;
    const QVariant v = EvaluateHostScript(QStringLiteral("(function(){var e=%1;return e?Math.round(e.scrollLeft):-1;})()")
                                          .arg(QLatin1String(kScrollingElement)));
    return v.isValid() ? v.toInt() : -1;
}

int THostedWB::VScrollBarPosition()
{
    if (!DocumentLoaded())
        return -1;
    const QVariant v = EvaluateHostScript(QStringLiteral("(function(){var e=%1;return e?Math.round(e.scrollTop):-1;})()")
                                          .arg(QLatin1String(kScrollingElement)));
    return v.isValid() ? v.toInt() : -1;
}

bool THostedWB::SearchString(const String& strText)
{
    Wait();
    if (!DocumentLoaded() || strText.isEmpty() || !Page())
        return false;
    auto answer = std::make_shared<TAsyncAnswer<int>>();
    Page()->findText(strText, {}, [answer](const QWebEngineFindTextResult& r) { answer->Set(r.numberOfMatches()); });
    waitForAnswer(answer, this, 10000);
    return answer->value > 0;
}

bool THostedWB::SearchText(const String& Value, int iPos)
{
    Wait();
    if (!DocumentLoaded() || Value.isEmpty())
        return false;
    // The body's text is its text nodes in document order (not those of scripts and style
    // sheets); the hit becomes the window's selection and its top the top of the view.
    const String script = QStringLiteral(
        "(function(v,pos){var b=document.body;if(!b)return false;"
        "var it=document.createTreeWalker(b,NodeFilter.SHOW_TEXT,{acceptNode:function(t){"
        "return /^(SCRIPT|STYLE|NOSCRIPT|TEMPLATE)$/.test(t.parentNode.nodeName)?NodeFilter.FILTER_REJECT:"
        "NodeFilter.FILTER_ACCEPT;}}),nodes=[],text='',n;"
        "while((n=it.nextNode())){nodes.push({n:n,at:text.length});text+=n.data;}"
        "var at=text.toLowerCase().indexOf(v.toLowerCase(),Math.max(0,pos));if(at<0)return false;"
        "function point(i,end){for(var k=nodes.length-1;k>=0;k--){var s=nodes[k].at;"
        "if(end?(s<i):(s<=i&&i<s+nodes[k].n.data.length))return [nodes[k].n,i-s];}return [b,0];}"
        "var r=document.createRange(),s=point(at,false),e=point(at+v.length,true);"
        "r.setStart(s[0],s[1]);r.setEnd(e[0],e[1]);"
        "var sel=window.getSelection();sel.removeAllRanges();sel.addRange(r);"
        "window.scrollTo(window.scrollX,window.scrollY+r.getBoundingClientRect().top);return true;})(%1,%2)")
                              .arg(jsStringLiteral(Value))
                              .arg(iPos);
    return EvaluateHostScript(script).toBool();
}

int THostedWB::Zoom()
{
    return Page() ? ZoomStepFromFactor(Page()->zoomFactor()) : 2;
}

void THostedWB::SetZoom(int value)
{
    if (Page())
        Page()->setZoomFactor(ZoomStepFactor(ClampToRange(value, kZoomRange)));
}

namespace {
// Processes events until `thread` ended (or is gone), the time-out passed or `owner` is destroyed.
// The thread's last steps may need this thread's events (a quit posted here), so it is not joined
// before its "finished" arrived.
void waitForThreadEnd(const QPointer<QThread>& thread, QObject* owner, int timeoutMs)
{
    if (!thread || thread == QThread::currentThread())
        return;
    auto finished = std::make_shared<TAsyncAnswer<bool>>();
    const QMetaObject::Connection ended = QObject::connect(
        thread, &QThread::finished, owner, [finished] { finished->Set(true); }, Qt::QueuedConnection);
    const QMetaObject::Connection gone = QObject::connect(thread, &QObject::destroyed, owner, [finished] {
        if (!finished->done)
            finished->Set(false);
    });
    if (!thread->isFinished())
        waitForAnswer(finished, owner, timeoutMs);
    QObject::disconnect(ended);
    QObject::disconnect(gone);
    // Past "finished" the thread only tidies up its own objects.
    if (thread && finished->value)
        thread->wait(QDeadlineTimer(5000));
}

// The thread an engine object lives on. Its class comes from a library built without type
// information, which the sanitizer's type check of a member call cannot read, so that check is
// off here (the call is QObject's own).
__attribute__((no_sanitize("vptr"))) QThread* engineObjectThread(const QObject* o) { return o->thread(); }
}  // namespace

bool THostedWB::PrintOn(QPrinter* printer)
{
    if (!View() || !DocumentLoaded())
        return false;
    auto answer = std::make_shared<TAsyncAnswer<bool>>();
    // The engine paints on a thread of its own, and that thread reports the end of the print before
    // it has closed the page's PDF document. That library is not made for two threads at
    // once: a print begun right after another one (a preview that draws again, the next job)
    // crashed in it now and then. So the wait goes on until the painting thread has ended too. The
    // view's own slot that reports the end runs for the worker's signal; this context is not the
    // view, so the view's sender is still that worker here.
    auto painter = std::make_shared<QPointer<QThread>>();
    QMetaObject::Connection c =
        QObject::connect(View(), &QWebEngineView::printFinished, this, [this, answer, painter](bool ok) {
            if (QObject* worker = static_cast<THwbView*>(View())->SignalSender()) {
                if (QThread* t = engineObjectThread(worker); t != thread())
                    *painter = t;
            }
            answer->Set(ok);
        });
    View()->print(printer);
    waitForAnswer(answer, this, 120000);
    QObject::disconnect(c);
    waitForThreadEnd(*painter, this, 30000);
    return answer->value;
}

namespace {
void preparePrinter(QPrinter& printer, const TPrintOptions& options)
{
    if (options.Enabled)
        printer.setPageLayout(PageLayoutFromPrintOptions(options));
}

// The engine prints a page as a picture rasterised at the printer's resolution. At the 1200 dpi
// of a high-resolution printer one A4 page is some 140 million pixels and takes seconds, which a
// page on screen does not need: the preview window's pages are drawn at 150 dpi, and a print
// started from that window gets the printer's own resolution back.
constexpr int kPreviewDpi = 150;

QPrinter* atPreviewResolution(QPrinter* p, int printDpi)
{
    const bool onScreen = p->paintEngine() && p->paintEngine()->type() == QPaintEngine::Picture;
    p->setResolution(onScreen ? kPreviewDpi : printDpi);
    return p;
}
}  // namespace

void THostedWB::Print()
{
    Wait();
    if (!DocumentLoaded())
        return;
    QPrinter printer(QPrinter::HighResolution);
    preparePrinter(printer, PrintOptions);
    if (!PrintOptions.HideSetup) {
        QPrintDialog dialog(&printer, View());
        if (dialog.exec() != QDialog::Accepted)
            return;
    }
    PrintOn(&printer);
}

void THostedWB::PrintPreview()
{
    PrintPreviewExtended(1);   // shown normally
}

void THostedWB::PrintSetup() { PageSetup(false); }

void THostedWB::PageSetup(bool UsePrintOptions)
{
    Wait();
    QPrinter printer(QPrinter::HighResolution);
    // The dialog opens filled in with the print options' page; its answer becomes their page.
    const bool fill = UsePrintOptions && PrintOptions.Enabled;
    if (fill)
        printer.setPageLayout(PageLayoutFromPrintOptions(PrintOptions));
    if (PrintOptions.HideSetup)
        return;
    QPageSetupDialog dialog(&printer, View());
    if (dialog.exec() != QDialog::Accepted || !fill)
        return;
    const QPageLayout layout = printer.pageLayout();
    PrintOptions.Orientation = layout.orientation() == QPageLayout::Landscape ? TPrintOrientationOption::poLandScape
                                                                              : TPrintOrientationOption::poPortrait;
    const QMarginsF m = layout.margins(PrintOptions.Measure == TMeasure::mUS ? QPageLayout::Inch : QPageLayout::Millimeter);
    PrintOptions.Margins = {m.left(), m.right(), m.top(), m.bottom()};
}

void THostedWB::PrintWithOptions()
{
    PageSetup(true);
    Print();
}

bool THostedWB::PrintToPdf(const String& FileName, int timeoutMs)
{
    Wait();
    if (!DocumentLoaded() || !Page())
        return false;
    auto answer = std::make_shared<TAsyncAnswer<bool>>();
    QMetaObject::Connection c = QObject::connect(Page(), &QWebEnginePage::pdfPrintingFinished, Page(),
                                                 [answer, FileName](const QString& path, bool ok) {
                                                     if (path == FileName)
                                                         answer->Set(ok);
                                                 });
    Page()->printToPdf(FileName, PageLayoutFromPrintOptions(PrintOptions));
    waitForAnswer(answer, this, timeoutMs);
    QObject::disconnect(c);
    return answer->value && QFileInfo(FileName).size() > 0;
}

namespace {
// The engine empties the HTTP cache after clearHttpCache() has returned, and once it is empty it
// gives the profile a fresh network state (the off-the-record profile's cookie jar goes with the
// old one). A request under way when the old state goes is never answered, and nothing reports
// the end. So a marker cookie is written before the clear and written again, one round after the
// other, until a round lands in a jar that did not hold the last one: the fresh state is serving
// from then on, and a page asked for after that is answered. The rounds are paced so that the
// engine's own work for the clear gets its turn; the wait ends early when `owner` is destroyed.
void clearHttpCacheAndWait(QWebEngineProfile* profile, QObject* owner)
{
    static bool running = false;
    if (running)  // asked again from an event of a running clear: that clear covers it
        return;
    if (!profile->isOffTheRecord()) {
        // A profile with its own storage keeps its cookies over the new state: no mark to find.
        profile->clearHttpCache();
        return;
    }
    running = true;
    QWebEngineCookieStore* store = profile->cookieStore();
    const QUrl origin(QStringLiteral("http://cache-clear.invalid/"));
    static const QByteArray name = QByteArrayLiteral("cache-clear-mark");
    struct TRounds {
        int sent = 0;
        int answered = -1;        // the last round the jar reported written
        int removed = -1;         // the mark the jar let go of for the round being reported
        bool cleared = false;
        bool fresh = false;
        int ticksWaiting = 0;
    };
    auto rounds = std::make_shared<TRounds>();
    QEventLoop loop;
    const auto removedConn = QObject::connect(store, &QWebEngineCookieStore::cookieRemoved, &loop,
                                              [rounds](const QNetworkCookie& c) {
                                                  if (c.name() == name)
                                                      rounds->removed = c.value().toInt();
                                              });
    const auto addedConn = QObject::connect(store, &QWebEngineCookieStore::cookieAdded, &loop,
                                            [rounds, &loop](const QNetworkCookie& c) {
                                                if (c.name() != name)
                                                    return;
                                                const int round = c.value().toInt();
                                                // The old jar always held the round before; a jar
                                                // that held nothing, or another mark, is new.
                                                if (rounds->cleared && round > 0 && rounds->removed != rounds->answered)
                                                    rounds->fresh = true;
                                                rounds->answered = std::max(rounds->answered, round);
                                                rounds->removed = -1;
                                                if (rounds->fresh)
                                                    loop.quit();
                                            });
    QTimer pace;
    QObject::connect(&pace, &QTimer::timeout, &loop, [&] {
        if (!rounds->cleared) {
            if (rounds->answered < 0)
                return;
            profile->clearHttpCache();
            rounds->cleared = true;
        }
        // A round the old state took with it is never reported: after a while the next one goes.
        if (rounds->answered < rounds->sent && ++rounds->ticksWaiting < 30)
            return;
        rounds->ticksWaiting = 0;
        store->setCookie(QNetworkCookie(name, QByteArray::number(++rounds->sent)), origin);
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(owner, &QObject::destroyed, &loop, &QEventLoop::quit);
    store->setCookie(QNetworkCookie(name, QByteArray::number(0)), origin);
    pace.start(10);
    deadline.start(30000);
    loop.exec();
    QObject::disconnect(removedConn);
    QObject::disconnect(addedConn);
    if (!rounds->cleared)
        profile->clearHttpCache();
    store->deleteCookie(QNetworkCookie(name, QByteArray::number(rounds->sent)), origin);
    running = false;
}
}  // namespace

void THostedWB::ClearCache()
{
    if (Page())
        clearHttpCacheAndWait(Page()->profile(), this);
}

void THostedWB::ClearHistory()
{
    if (!Page())
        return;
    Page()->profile()->clearAllVisitedLinks();
    Page()->history()->clear();
}

bool THostedWB::FillForm(const String& FieldName, const String& Value, int ElementNr)
{
    if (!DocumentLoaded())
        return false;
    return EvaluateHostScript(QStringLiteral(
                              "(function(name,value,nr){var all=document.getElementsByName(name);"
                              "var e=all.length>1?all[nr]:all[0];if(!e)return false;"
                              "var t=e.tagName;if(t!=='INPUT'&&t!=='SELECT'&&t!=='TEXTAREA')return false;"
                              "e.value=value;return true;})(%1,%2,%3)")
                              .arg(jsStringLiteral(FieldName), jsStringLiteral(Value))
                              .arg(ElementNr))
        .toBool();
}

String THostedWB::GetFieldValue(const String& FieldName)
{
    if (!DocumentLoaded())
        return {};
    return EvaluateHostScript(QStringLiteral("(function(name){for(var f=0;f<document.forms.length;f++){"
                                         "var e=document.forms[f].elements[name];if(e&&e.value!==undefined)return String(e.value);}"
                                         "return '';})(%1)")
                              .arg(jsStringLiteral(FieldName)))
        .toString();
}

bool THostedWB::GetBmpFromBrowser(const String& FileName)
{
    if (!DocumentLoaded() || !View())
        return false;
    return View()->grab().toImage().save(FileName, "BMP");
}

bool THostedWB::GetJpegFromBrowser(const String& FileName, int SourceHeight, int SourceWidth, int TargetHeight,
                                   int TargetWidth)
{
    if (!DocumentLoaded() || !View() || TargetHeight <= 0 || TargetWidth <= 0)
        return false;
    const QImage source = View()->grab(QRect(0, 0, SourceWidth, SourceHeight)).toImage();
    return source.scaled(TargetWidth, TargetHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .save(FileName, "JPG");
}

bool THostedWB::GetThumbnail(TImage* Image)
{
    if (!Image || !DocumentLoaded() || !View() || Image->Width() <= 0 || Image->Height() <= 0)
        return false;
    TBitmap bitmap;
    bitmap.SetImage(View()->grab().toImage().scaled(Image->Width(), Image->Height(), Qt::IgnoreAspectRatio,
                                                    Qt::SmoothTransformation));
    Image->Picture()->SetGraphic(&bitmap);
    return true;
}

bool THostedWB::OpenDialog()
{
    const String file = QFileDialog::getOpenFileName(View(), QStringLiteral("Browser - Open Dialog"), String(),
                                                     OpenDialogFilter());
    if (file.isEmpty())
        return false;
    return Go(QUrl::fromLocalFile(file).toString());
}

bool THostedWB::SaveDialogEx(const String& AFilter, const String& ATitle)
{
    const String file = QFileDialog::getSaveFileName(
        View(), ATitle.isEmpty() ? QStringLiteral("Browser - Save Dialog") : ATitle, String(),
        AFilter.isEmpty() ? SaveDialogFilter() : QtFileFilter(AFilter));
    return !file.isEmpty() && SaveToFile(file) == S_OK;
}

bool THostedWB::SavePageTextDialog()
{
    Wait();
    if (!DocumentLoaded())
        return false;
    String file = QFileDialog::getSaveFileName(View(), QStringLiteral("Web Site Text"), QStringLiteral("WebSiteText.txt"),
                                               QtFileFilter(QStringLiteral("Text file|*.txt|Word file|*.doc")));
    if (file.isEmpty())
        return false;
    if (QFileInfo(file).suffix().isEmpty())
        file += QStringLiteral(".txt");
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(DocumentSourceText().toUtf8()) >= 0;
}

int THostedWB::SaveImagesDialog()
{
    Wait();
    if (!DocumentLoaded())
        return 0;
    const String folder = QFileDialog::getExistingDirectory(View(), QStringLiteral("Save Images"));
    if (folder.isEmpty())
        return 0;
    const QStringList sources =
        EvaluateHostScript(QStringLiteral("Array.prototype.map.call(document.images, function(i){ return i.src; })"))
            .toStringList();
    const String target = folder + QStringLiteral("/Images");
    int saved = 0;
    for (const String& source : sources) {
        const QUrl url(source);
        if (!IsSavedPictureUrl(url) || !QDir().mkpath(target))
            continue;
        if (DownloadFile(source, target + u'/' + url.fileName()))
            ++saved;
    }
    return saved;
}

bool THostedWB::SendPageInMailAsAttachment(TComponent* aOwner, const String& FileName, const String& Subject,
                                           const String& Body)
{
    if (SaveToFile(FileName) != S_OK)
        return false;
    auto* mail = new THwbMapiMail(aOwner);
    mail->Subject = Subject;
    mail->Body = Body;
    mail->SetAttachments({FileName});
    mail->EditDialog = true;
    return mail->Send();
}

bool THostedWB::SendURLInMail()
{
    auto* mail = new THwbMapiMail(nullptr);
    mail->Subject = LocationName();
    mail->Body = LocationURL();
    mail->EditDialog = true;
    return mail->Send();
}

bool THostedWB::CreateNewMail() { return Shell::OpenDocument(QStringLiteral("mailto:?subject=&body=")); }

int THostedWB::SearchAndHighlight(const String& AText, bool ScrollIntoView, TColor cForeColor, TColor cbackColor)
{
    Wait();
    if (!DocumentLoaded() || AText.isEmpty())
        return 0;
    // Text nodes are split around each occurrence and the occurrence wrapped in a coloured span,
    // in the page and in every frame document the page may read.
    return EvaluateHostScript(
               QStringLiteral(
                   "(function(text,fg,bg,scroll){var first=null,count=0,low=text.toLowerCase();"
                   "function mark(d){if(!d||!d.body)return;var w=d.createTreeWalker(d.body,NodeFilter.SHOW_TEXT,null),nodes=[],n;"
                   "while((n=w.nextNode())){var p=n.parentNode&&n.parentNode.nodeName;if(p!=='SCRIPT'&&p!=='STYLE')nodes.push(n);}"
                   "nodes.forEach(function(node){var i;while(node&&(i=node.data.toLowerCase().indexOf(low))>=0){"
                   "var hit=node.splitText(i);node=hit.splitText(text.length);var s=d.createElement('span');"
                   "s.style.color=fg;s.style.backgroundColor=bg;hit.parentNode.replaceChild(s,hit);s.appendChild(hit);"
                   "if(!first)first=s;count++;}});}"
                   "mark(document);for(var f=0;f<window.frames.length;f++){try{mark(window.frames[f].document);}catch(e){}}"
                   "if(scroll&&first)first.scrollIntoView();return count;})(%1,%2,%3,%4)")
                   .arg(jsStringLiteral(AText), jsStringLiteral(ToQColor(cForeColor).name()),
                        jsStringLiteral(ToQColor(cbackColor).name()),
                        ScrollIntoView ? QStringLiteral("true") : QStringLiteral("false")))
        .toInt();
}

int THostedWB::SearchAndHighlight(const String& AText, const String& ACaption, bool ScrollIntoView,
                                  TColor cForeColor, TColor cbackColor, int /*Flags*/, const String& APrompt)
{
    bool ok = false;
    const String text = QInputDialog::getText(View(), ACaption, APrompt, QLineEdit::Normal, AText, &ok);
    if (!ok || text.isEmpty())
        return 0;
    return SearchAndHighlight(text, ScrollIntoView, cForeColor, cbackColor);
}

QVariant THostedWB::ExecScriptEx(const String& MethodName, const QVariantList& ParamValues)
{
    QJsonArray args;
    for (int i = 0; i < ParamValues.size(); ++i) {
        const QVariant& v = ParamValues.at(i);
        switch (v.typeId()) {
        case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
        case QMetaType::Bool: case QMetaType::Double: case QMetaType::Float: case QMetaType::QString:
        case QMetaType::QChar:
            args.append(QJsonValue::fromVariant(v.typeId() == QMetaType::QChar ? QVariant(v.toString()) : v));
            break;
        default:
            throw Exception(QStringLiteral("Unsupported type for Parameter with Index %1").arg(i));
        }
    }
    const QVariant answer = DocumentLoaded() ? EvaluateScript(QStringLiteral(
        "(function(name,args){var f=window[name];if(typeof f!=='function')return {missing:true};"
        "try{return {ok:1,value:f.apply(window,args)};}catch(e){return {error:String(e&&e.message||e),"
        "source:String(e&&e.name||'')};}})(%1,%2)")
                                                           .arg(jsStringLiteral(MethodName),
                                                                QString::fromUtf8(QJsonDocument(args).toJson(QJsonDocument::Compact))))
                                             : QVariant();
    const QVariantMap result = answer.toMap();
    if (!result.contains(QStringLiteral("ok")) && !result.contains(QStringLiteral("error")))
        throw Exception(QStringLiteral("This object does not support this method"));
    if (result.contains(QStringLiteral("error")))
        throw Exception(QStringLiteral("Method call unsuccessful. %1 (%2).")
                            .arg(result.value(QStringLiteral("error")).toString(),
                                 result.value(QStringLiteral("source")).toString()));
    return result.value(QStringLiteral("value"));
}

// ------------------------------------------------------------------------------------------------
// THostedWB: frames, reached through the page's script

namespace {
// The frame's window as a script expression from the top window.
String frameWindow(const QList<int>& path)
{
    String w = QStringLiteral("window");
    for (int n : path)
        w += QStringLiteral(".frames[%1]").arg(n);
    return w;
}
}  // namespace

QVariant THostedWB::EvaluateInFrame(const THwbFrame& frame, const String& body)
{
    if (!frame || !DocumentLoaded())
        return {};
    // A frame of another origin throws when its document is touched: it counts as not loaded.
    const QVariant v = EvaluateHostScript(QStringLiteral("(function(){try{var w=%1;var d=w&&w.document;"
                                                     "if(!d||!d.documentElement)return null;%2}catch(e){return null;}})()")
                                          .arg(frameWindow(frame.Path), body));
    return v.isNull() ? QVariant() : v;
}

int THostedWB::FrameCount()
{
    Wait();
    return FrameCountFromDocument(THwbFrame{{}, true});
}

int THostedWB::FrameCountFromDocument(const THwbFrame& SourceDoc)
{
    return EvaluateInFrame(SourceDoc, QStringLiteral("return w.frames.length;")).toInt();
}

THwbFrame THostedWB::GetFrame(int FrameNo) { return GetFrameFromDocument(THwbFrame{{}, true}, FrameNo); }

THwbFrame THostedWB::GetFrameFromDocument(const THwbFrame& SourceDoc, int FrameNo)
{
    if (FrameNo < 0 || !EvaluateInFrame(SourceDoc, QStringLiteral("return %1<w.frames.length;").arg(FrameNo)).toBool())
        return {};
    return THwbFrame{SourceDoc.Path + QList<int>{FrameNo}, true};
}

THwbFrame THostedWB::GetActiveFrame()
{
    if (!DocumentLoaded())
        return {};
    const QVariant path = EvaluateHostScript(QStringLiteral(
        "(function(){var path=[],w=window;for(;;){var d;try{d=w.document;}catch(e){break;}"
        "var a=d&&d.activeElement;if(!a||(a.tagName!=='IFRAME'&&a.tagName!=='FRAME'))break;"
        "var cw=a.contentWindow,i=-1;for(var k=0;k<w.frames.length;k++)if(w.frames[k]===cw){i=k;break;}"
        "if(i<0)break;try{if(!cw.document||!cw.document.documentElement)break;}catch(e){break;}"
        "path.push(i);w=cw;}return path;})()"));
    THwbFrame frame{{}, true};
    for (const QVariant& n : path.toList())
        frame.Path << n.toInt();
    return frame;
}

THwbFrame THostedWB::NavigateToFrame(const String& FrameList)
{
    THwbFrame frame{{}, true};
    for (const String& item : FrameList.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int n = item.trimmed().toInt(&ok);
        if (!ok || n < 0)
            return {};
        frame.Path << n;
    }
    // Every step needs a document that can be read.
    for (qsizetype i = 0; i <= frame.Path.size(); ++i)
        if (!EvaluateInFrame(THwbFrame{frame.Path.first(i), true}, QStringLiteral("return true;")).toBool())
            return {};
    return frame;
}

void THostedWB::RefreshFrame(int FrameNo)
{
    Wait();
    EvaluateInFrame(GetFrame(FrameNo), QStringLiteral("w.location.reload();return true;"));
}

HRESULT THostedWB::SaveFrameToStrings(int FrameNo, QStringList& AStrings)
{
    const QVariant html = EvaluateInFrame(GetFrame(FrameNo), QStringLiteral("return d.documentElement.outerHTML;"));
    if (!html.isValid())
        return S_FALSE;
    AStrings = html.toString().split(QLatin1Char('\n'));
    return S_OK;
}

HRESULT THostedWB::SaveFrameToStream(int FrameNo, QIODevice* AStream)
{
    QStringList lines;
    if (!AStream || SaveFrameToStrings(FrameNo, lines) != S_OK)
        return S_FALSE;
    const QByteArray bytes = lines.join(QLatin1Char('\n')).toUtf8();
    return AStream->write(bytes) == bytes.size() ? S_OK : E_FAIL;
}

HRESULT THostedWB::SaveFrameToFile(int FrameNo, const String& FileName)
{
    QStringList lines;
    if (SaveFrameToStrings(FrameNo, lines) != S_OK)
        return S_FALSE;
    QFile f(FileName);
    const QByteArray bytes = lines.join(QLatin1Char('\n')).toUtf8();
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        return E_FAIL;
    return S_OK;
}

HRESULT THostedWB::LoadFrameFromStrings(int FrameNo, const QStringList& AStrings)
{
    const String text = AStrings.join(QLatin1Char('\n')) + QLatin1Char('\n');
    return EvaluateInFrame(GetFrame(FrameNo),
                           QStringLiteral("d.open();d.write(%1);d.close();return true;").arg(jsStringLiteral(text)))
                   .toBool()
               ? S_OK
               : S_FALSE;
}

HRESULT THostedWB::LoadFrameFromStream(int FrameNo, QIODevice* AStream)
{
    if (!AStream)
        return S_FALSE;
    if (!AStream->isSequential())
        AStream->seek(0);
    return LoadFrameFromStrings(FrameNo, {DecodeTextFile(AStream->readAll())});
}

// ------------------------------------------------------------------------------------------------
// THostedWB: folders, desktop and system

String THostedWB::GetSpecialFolderPath(QWidget*, int CSIDL) { return ::GetSpecialFolderPath(CSIDL); }

void THostedWB::NavigateFolder(int CSIDL)
{
    const String path = ::GetSpecialFolderPath(CSIDL);
    if (!path.isEmpty() && QFileInfo(path).isDir())
        Go(path);
}

bool THostedWB::ExploreFolder(const String& Path)
{
    // Only a folder on this machine goes to the desktop, as a file address of its own.
    const QFileInfo folder(Path);
    if (Path.trimmed().isEmpty() || !folder.isDir())
        return false;
    return Shell::OpenDocument(QUrl::fromLocalFile(folder.absoluteFilePath()).toString(QUrl::FullyEncoded));
}

bool THostedWB::OpenClient(const String& Client) { return Shell::OpenClient(Client); }

bool THostedWB::CheckOnlineStatus() { return ::CheckOnlineStatus(); }

bool THostedWB::GetIPAndHostName(String& HostName, String& IPaddr, String& WSAErr)
{
    return ::GetIPAndHostName(HostName, IPaddr, WSAErr);
}

namespace {
String formSizeKey() { return QStringLiteral("\\SOFTWARE\\") + Application->Title() + QStringLiteral("\\FormSize"); }

String webPagesKey() { return QStringLiteral("\\SOFTWARE\\") + Application->Title() + QStringLiteral("\\WebPages"); }
}  // namespace

String THostedWB::GetLastVisitedPage()
{
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    if (!Application || !reg.OpenKeyReadOnly(webPagesKey()))
        return String();
    const String page = reg.ReadString(QStringLiteral("LastVisitedPage"));
    return page.contains(QLatin1Char('.')) ? page : String();
}

void THostedWB::SaveLastVisitedPage()
{
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    if (!Application || !reg.OpenKey(webPagesKey(), true))
        return;
    try {
        reg.WriteString(QStringLiteral("LastVisitedPage"), LocationURL());
    } catch (const Exception&) {
        // A store that cannot be written keeps the page it had.
    }
}

String THostedWB::URLFromFavorites(const String& dotURL)
{
    TIniFile ini(dotURL);
    return ini.ReadString(QStringLiteral("InternetShortcut"), QStringLiteral("URL"), String());
}

String THostedWB::CreateDesktopShortcut()
{
    const String url = LocationURL();
    const String desktop = ::GetSpecialFolderPath(Csidl::DesktopDirectory);
    if (!Document() || url.isEmpty() || desktop.isEmpty() || !QDir().mkpath(desktop))
        return String();
    // The entry is named after the page; characters a file name cannot hold become "_".
    String name = LocationName().trimmed();
    if (name.isEmpty())
        name = url;
    String file = name;
    for (QChar& c : file)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.isNull() || c.category() == QChar::Other_Control)
            c = QLatin1Char('_');
    file = file.left(120);
    String path = QDir(desktop).filePath(file + QStringLiteral(".desktop"));
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = QDir(desktop).filePath(file + QStringLiteral(" (%1).desktop").arg(n));
    // Desktop-entry values are one line each, with the escapes the format reads.
    auto value = [](String v) {
        v.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
        v.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
        v.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
        v.replace(QLatin1Char('\t'), QStringLiteral("\\t"));
        return v;
    };
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return String();
    f.write(QStringLiteral("[Desktop Entry]\nType=Link\nName=%1\nURL=%2\nIcon=text-html\n")
                .arg(value(name), value(url))
                .toUtf8());
    if (!f.flush())
        return String();
    f.close();
    f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
    return path;
}

TMeasure THostedWB::GetLocaleMeasure()
{
    return QLocale().measurementSystem() == QLocale::ImperialUSSystem ? TMeasure::mUS : TMeasure::mMetric;
}

bool THostedWB::SetProxy(const String& UserAgent, const String& Address)
{
    // "host:port" (or a proxy address with its scheme); port 80 when there is none.
    const String text = Address.trimmed();
    const QUrl u = QUrl::fromUserInput(text.contains(QLatin1String("://")) ? text : QStringLiteral("http://") + text);
    if (text.isEmpty())
        return SetProxy(UserAgent, String(), String(), String(), 0);
    if (!u.isValid() || u.host().isEmpty())
        return false;
    return SetProxy(UserAgent, u.host(), String(), String(), u.port(80));
}

bool THostedWB::SetProxy(const String& UserAgent, const String& Address, const String& UserName,
                         const String& Password, int Port)
{
    ProxySettings.UserAgent = UserAgent;
    const String host = Address.trimmed();
    if (host.isEmpty())
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    else if (Port <= 0 || Port > 65535)
        return false;
    else
        QNetworkProxy::setApplicationProxy(
            QNetworkProxy(QNetworkProxy::HttpProxy, host, quint16(Port), UserName, Password));
    FollowApplicationProxy();
    return true;
}

void THostedWB::FollowApplicationProxy()
{
    // The engine looks at the application's proxy again when it resolves the proxy of a request,
    // and goes by what it found from the request after that on. A request of its own, to a port of
    // this machine nobody listens on (refused at once), makes the next request of every view go the
    // new way.
    if (FDestroying)
        return;
    auto answer = std::make_shared<TAsyncAnswer<bool>>();
    auto* probe = new QWebEnginePage(QWebEngineProfile::defaultProfile(), this);
    QObject::connect(probe, &QWebEnginePage::loadFinished, probe, [answer](bool ok) { answer->Set(ok); });
    probe->load(QUrl(QStringLiteral("http://127.0.0.1:1/")));
    waitForAnswer(answer, this, 5000);
    probe->deleteLater();
}

bool THostedWB::RefreshProxy()
{
    const TProxySettings& p = ProxySettings;
    if (!p.UserName.isEmpty())
        return SetProxy(p.UserAgent, p.Address, p.UserName, p.Password, p.Port);
    if (p.Address.trimmed().isEmpty())
        return SetProxy(p.UserAgent, String());
    return SetProxy(p.UserAgent, p.Address + QLatin1Char(':') + QString::number(p.Port));
}

void THostedWB::SaveApplicationFormSize()
{
    TCustomForm* form = Application ? Application->MainForm() : nullptr;
    if (!form)
        return;
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    if (!reg.OpenKey(formSizeKey(), true))
        return;
    try {
        reg.WriteString(QStringLiteral("Left"), QString::number(form->Left()));
        reg.WriteString(QStringLiteral("Top"), QString::number(form->Top()));
        reg.WriteString(QStringLiteral("Width"), QString::number(form->Width()));
        reg.WriteString(QStringLiteral("Height"), QString::number(form->Height()));
        reg.WriteString(QStringLiteral("WindowState"), QString::number(int(form->WindowState())));
    } catch (const Exception&) {
        // A store that cannot be written keeps the last bounds; nothing else depends on them.
    }
}

bool THostedWB::RestoreApplicationFormSize()
{
    TCustomForm* form = Application ? Application->MainForm() : nullptr;
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    if (!form || !reg.OpenKeyReadOnly(formSizeKey()))
        return false;
    auto value = [&](const char* name, int fallback) {
        return StrToIntDef(reg.ReadString(QString::fromLatin1(name)), fallback);
    };
    const int width = value("Width", form->Width()), height = value("Height", form->Height());
    if (width <= 0 || height <= 0)
        return false;
    form->SetBounds(value("Left", form->Left()), value("Top", form->Top()), width, height);
    const int state = value("WindowState", 0);
    form->SetWindowState(state == 1 ? wsMinimized : state == 2 ? wsMaximized : wsNormal);
    return true;
}

// ------------------------------------------------------------------------------------------------
// THostedWB: find, page properties, print preview window

void THostedWB::ShowFindDialog()
{
    if (!DocumentLoaded() || !Page())
        return;
    bool ok = false;
    const String text = QInputDialog::getText(View(), QStringLiteral("Find"), QStringLiteral("Find what:"),
                                              QLineEdit::Normal, FSearchText, &ok);
    if (!ok || text.isEmpty() || !Page())
        return;
    SearchNextText(text, TSearchDirection::sdDown, true);
}

String THostedWB::PagePropertiesText()
{
    Wait();
    if (!DocumentLoaded())
        return {};
    const QVariantMap p = EvaluateHostScript(QStringLiteral(
        "({title:document.title,type:document.contentType,charset:document.characterSet,"
        "size:new Blob([document.documentElement.outerHTML]).size,modified:document.lastModified})")).toMap();
    const QUrl url(LocationURL());
    return QStringLiteral("Title: %1\nAddress: %2\nProtocol: %3\nType: %4\nCharacter set: %5\nSize: %6 bytes\nModified: %7")
        .arg(p.value(QStringLiteral("title")).toString(), url.toString(), url.scheme(),
             p.value(QStringLiteral("type")).toString(), p.value(QStringLiteral("charset")).toString(),
             QString::number(p.value(QStringLiteral("size")).toLongLong()), p.value(QStringLiteral("modified")).toString());
}

void THostedWB::ShowPageProperties()
{
    const String text = PagePropertiesText();
    if (!text.isEmpty())
        QMessageBox::information(View(), QStringLiteral("Properties"), text);
}

void THostedWB::PrintPreviewExtended(int nCMDShow)
{
    Wait();
    if (!DocumentLoaded())
        return;
    QPrinter printer(QPrinter::HighResolution);
    preparePrinter(printer, PrintOptions);
    QPrintPreviewDialog preview(&printer, View());
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview,
                     [this, dpi = printer.resolution()](QPrinter* p) { PrintOn(atPreviewResolution(p, dpi)); });
    // The show commands of the window system: 0 hide, 1 normal, 2 minimised, 3 maximised.
    switch (nCMDShow) {
    case 2:
    case 6:
    case 7:
        preview.setWindowState(Qt::WindowMinimized);
        break;
    case 3:
        preview.setWindowState(Qt::WindowMaximized);
        break;
    default:
        break;
    }
    if (nCMDShow != 0)
        preview.exec();
}

