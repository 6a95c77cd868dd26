#pragma once
// TShockwaveFlash: the preview movie control. There is no Flash player here: the control is a
// browser view that shows the movie file as an HTML page (an HTML5 audio player) and keeps the
// control's small interface: Movie, Menu, Loop, Quality, SetVariable and OnFSCommand.
//
// SetVariable(name, value) calls the page's FlashSetVariable(name, value) with both texts as JSON
// string arguments, so they arrive as data whatever they hold. Variables set before the page has
// loaded wait and are set in order once it has. The page sends a command by navigating a frame to
// "xqv:FSCommand?command=<percent-encoded>&args=<percent-encoded>"; that navigation is cancelled
// and becomes OnFSCommand. The page tells what it is doing ("playing", "paused", "failed",
// "stopped") by navigating a frame to "xqv:PlayerState?state=<state>", which becomes OnPlayState
// (never a command, so it never replaces one). The page cannot navigate anywhere else.
#include "Components/browser/HostedWB.h"
#include <QList>
#include <QPair>
#include <memory>

class TShockwaveFlash : public THostedWB {
    Q_OBJECT
    Q_PROPERTY(QString Movie READ Movie WRITE SetMovie)
    Q_PROPERTY(bool Menu READ Menu WRITE SetMenu)
    Q_PROPERTY(bool Loop READ Loop WRITE SetLoop)
    Q_PROPERTY(int Quality READ Quality WRITE SetQuality)
public:
    explicit TShockwaveFlash(TComponent* AOwner = nullptr);
    ~TShockwaveFlash() override;

    // The movie file; setting it loads the file when it exists. Reading it back gives the path.
    String Movie() const { return FMovie; }
    virtual void SetMovie(const String& v);
    // False: no context menu over the movie.
    bool Menu() const { return FMenu; }
    void SetMenu(bool v);
    // Kept for the control's interface; the page decides its own looping and quality.
    bool Loop() const { return FLoop; }
    void SetLoop(bool v) { FLoop = v; }
    int Quality() const { return FQuality; }
    void SetQuality(int v) { FQuality = v; }

    virtual void SetVariable(const String& name, const String& value);
    // True once the movie page has loaded and takes variables at once.
    bool MovieReady() const { return FMovieReady; }

    // (Sender, command, args)
    std::function<void(TObject* Sender, const String& command, const String& args)> OnFSCommand;

    // (Sender, state): "playing", "paused", "failed" or "stopped"; other words never arrive.
    std::function<void(TObject* Sender, const String& state)> OnPlayState;

    // The script that hands one variable to the page (exposed for tests of the escaping).
    static String SetVariableScript(const String& name, const String& value);
    // A navigation of the page: true when it is the page's command channel; fills command/args.
    static bool ParseFSCommandURL(const String& url, String& command, String& args);
    // A navigation of the page: true when it is the page's state channel; state is "" unless it
    // is one of the four known states.
    static bool ParsePlayStateURL(const String& url, String& state);

protected:
    String FMovie;

private:
    void pageLoaded();
    void beforeNavigate(const QVariant& URL, bool& Cancel);
    bool FMenu = true;
    bool FLoop = true;
    int FQuality = 1;
    bool FMovieReady = false;
    // Cleared when this movie goes: the page answers its pending probe while the engine part of
    // the control is being destroyed, after this class is gone.
    std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
    QList<QPair<String, String>> FPendingVariables;
};
