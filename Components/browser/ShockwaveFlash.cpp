#include "Components/browser/ShockwaveFlash.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QUrl>
#include <QUrlQuery>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineView>

TShockwaveFlash::TShockwaveFlash(TComponent* AOwner) : THostedWB(AOwner)
{
    SetSilent(true);
    // A plug-in movie never took the keyboard when it loaded; the page standing in for it would,
    // at start and with every command frame, and the keys typed into the keyword box meanwhile
    // (Enter among them) would land in the player.
    FCanGrabFocus = false;
    // A preview starts from a click in another view; the movie must be free to start sound itself.
    // The movie is a local page that plays a stream from the network.
    if (View() && View()->page()) {
        QWebEngineSettings* settings = View()->page()->settings();
        settings->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
    }
    OnBeforeNavigate2 = [this](TObject*, QObject*, QVariant& URL, QVariant&, QVariant&, QVariant&, QVariant&,
                               bool& Cancel) { beforeNavigate(URL, Cancel); };
    OnDocumentComplete = [this](TObject*, QObject*, const QVariant&) { pageLoaded(); };
}

TShockwaveFlash::~TShockwaveFlash() { *FAlive = false; }

void TShockwaveFlash::SetMovie(const String& v)
{
    FMovie = v;
    FMovieReady = false;
    if (v.isEmpty() || !QFileInfo(v).isFile())
        return;
    // The page's relative links resolve beside the movie file.
    SetBaseFolder(QFileInfo(v).absolutePath());
    LoadFromFile(v);
}

void TShockwaveFlash::SetMenu(bool v)
{
    FMenu = v;
    if (View())
        View()->setContextMenuPolicy(v ? Qt::DefaultContextMenu : Qt::NoContextMenu);
}

String TShockwaveFlash::SetVariableScript(const String& name, const String& value)
{
    // Both texts go in as JSON strings: quotes, backslashes, line breaks and markup stay data.
    QByteArray args = QJsonDocument(QJsonArray{name, value}).toJson(QJsonDocument::Compact);
    args = args.mid(1, args.size() - 2);
    return QStringLiteral("if(window.FlashSetVariable)FlashSetVariable(") + String::fromUtf8(args) +
           QStringLiteral(");");
}

void TShockwaveFlash::SetVariable(const String& name, const String& value)
{
    if (!FMovieReady) {
        FPendingVariables.append({name, value});
        return;
    }
    ExecScript(SetVariableScript(name, value));
}

void TShockwaveFlash::pageLoaded()
{
    QWebEnginePage* page = View() ? View()->page() : nullptr;
    if (!page)
        return;
    // The blank page that comes first also completes; only the movie defines FlashSetVariable.
    TShockwaveFlash* self = this;
    page->runJavaScript(QStringLiteral("typeof window.FlashSetVariable === 'function'"),
                          QWebEngineScript::MainWorld, [self, alive = FAlive](const QVariant& ready) {
                              if (!*alive || !ready.toBool() || self->FMovieReady)
                                  return;
                              self->FMovieReady = true;
                              const auto pending = std::exchange(self->FPendingVariables, {});
                              for (const auto& p : pending)
                                  self->ExecScript(SetVariableScript(p.first, p.second));
                          });
}

bool TShockwaveFlash::ParseFSCommandURL(const String& url, String& command, String& args)
{
    static const QString prefix = QStringLiteral("xqv:FSCommand?");
    if (!url.startsWith(prefix, Qt::CaseInsensitive))
        return false;
    const QUrlQuery query(url.mid(prefix.size()));
    command = query.queryItemValue(QStringLiteral("command"), QUrl::FullyDecoded);
    args = query.queryItemValue(QStringLiteral("args"), QUrl::FullyDecoded);
    return true;
}

bool TShockwaveFlash::ParsePlayStateURL(const String& url, String& state)
{
    static const QString prefix = QStringLiteral("xqv:PlayerState?");
    state.clear();
    if (!url.startsWith(prefix, Qt::CaseInsensitive))
        return false;
    const String value = QUrlQuery(url.mid(prefix.size())).queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
    static const QStringList known = {QStringLiteral("playing"), QStringLiteral("paused"), QStringLiteral("failed"),
                                      QStringLiteral("stopped")};
    if (known.contains(value))
        state = value;
    return true;
}

void TShockwaveFlash::beforeNavigate(const QVariant& URL, bool& Cancel)
{
    const String url = URL.toString();
    String command, args, state;
    if (ParsePlayStateURL(url, state)) {
        Cancel = true;
        if (!state.isEmpty() && OnPlayState)
            OnPlayState(this, state);
        return;
    }
    if (ParseFSCommandURL(url, command, args)) {
        Cancel = true;
        if (OnFSCommand)
            OnFSCommand(this, command, args);
        return;
    }
    // The movie stays where it is: only the blank page and local files load.
    const String scheme = QUrl(url).scheme().toLower();
    Cancel = scheme != QLatin1String("about") && scheme != QLatin1String("file");
}
