#pragma once
// TfrmCenterView: the frame in the middle of the main window. A page control whose tabs are
// hidden (the program alone switches pages) holds the result page, the hot-songs page and the
// category page, each a browser view, and the advanced-search form. The window-free work
// (searching, scraping, rendering, link actions) is TCenterViewSearch's; this frame shows what it
// hands over and keeps the views from doing things of their own (reload and history keys,
// context menus).
#include "platform/gui/Forms.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QList>
#include <QPair>
#include <QStringList>
#include <functional>

class QObject;
class THostedWB;
class TCenterViewSearch;
class TCurrentInfo;
class TspSkinEdit;
class TspSkinButton;
class TspSkinComboBox;
class TspSkinStdLabel;
class QUrl;
class TspSkinPageControl;
class TspSkinTabSheet;
class TCLMultiLang;
class TControl;

class TfrmCenterView : public TForm {
    Q_OBJECT
public:
    // aCurrentInfo: the main window's current state (the frame does not own it).
    TfrmCenterView(TComponent* AOwner, TCurrentInfo* aCurrentInfo);
    ~TfrmCenterView() override;

    TspSkinPageControl* pcMain = nullptr;
    TspSkinTabSheet *tsResult = nullptr, *tsHome = nullptr, *tsCategory = nullptr, *tsAdv = nullptr;
    THostedWB *wbMain = nullptr, *wbHome = nullptr, *wbCategory = nullptr;
    TspSkinStdLabel *lblAdvTitle = nullptr, *lblArtist = nullptr, *lblTitle = nullptr, *lblAlbum = nullptr,
                    *lblEdition = nullptr;
    TspSkinEdit *edtArtist = nullptr, *edtTitle = nullptr, *edtAlbum = nullptr;
    TspSkinComboBox* cbbEdition = nullptr;
    TspSkinButton* btnAdvSearch = nullptr;
    // The frame's translator: section [TfrmCenterView] of the language store.
    TCLMultiLang* CLMultiLang1 = nullptr;

    // The built-in texts of the edition list, entry 0 ("search all editions") adding no edition.
    static const QStringList& BuiltInEditions();

    TCenterViewSearch* Search() const { return FSearch; }

    void SetActivePage(TspSkinTabSheet* aPage);
    void SetPageVisible(bool aVisible, TspSkinTabSheet* aPage);
    void ShowResult();
    void ShowAdvSearch();
    void ShowCategory();
    void ShowHotSongs();
    void ShowWelcome();
    void RefreshWelcom() { ShowWelcome(); }
    void ShowLoading();
    // The one entry point of every search (keyword box, search button, links).
    void SearchKeyword(const String& aKeyword, int aPage);

    // The addresses the navigations use.
    String WelcomeURL() const;
    String HotSongsURL() const;
    // What the result and category views may load: the top document from anywhere local, other
    // local files only from the program folder's res/, and web addresses only of the service
    // (scheme, host and port of its search, welcome and hot-songs addresses).
    bool LocalViewMayRequest(const QUrl& aUrl, bool aMainFrame) const;

    void pcMainChange(TObject* Sender);
    void wbMainRefresh(TObject* Sender, int CmdID, bool& Cancel);
    void btnAdvSearchClick(TObject* Sender);

    // The key filter shared by the three views: reload (F5, Ctrl+R) and history keys (Alt+Left,
    // Alt+Right, the browser back/forward keys) never reach the page. Backspace does (the engine
    // never goes back with it, and a page's input field needs it), as do letters.
    static bool BrowserKeyBlocked(int aVirtualKey, unsigned aShift);
    // Right clicks dropped so far by the message filter (for tests and the trace).
    int DroppedRightClicks() const { return FDroppedRightClicks; }
    // True when the message filter drops this event for this widget.
    bool ApplicationEvents1Message(QObject* aTarget, int aEventType, int aButton);

    std::function<void(TObject* Sender, TObject* aPageControl)> FOnPageChanged;
    TNotifyEvent FOnSearchEvent;

    // A click or a key of the user's in one of the browsers (the application's event filter reports
    // every one): the one program action (an "xqv:" link) it may lead to. The engine reports a page
    // script's navigation (location = ..., a link's click() from a timer) as a clicked link, like
    // the user's own; only our own record of the input tells them apart. One action per input,
    // taken within KUserInputMs of it (the time the engine itself keeps a user's activation).
    void noteUserInput(QObject* aTarget);

private:
    void FormCreate(TObject* Sender);
    // After every language the translator applied: the edition list and the captions take the
    // language's texts, or their built-in ones where it has none; the chosen edition stays chosen.
    void CLMultiLang1ChangeLanguage(TObject* Sender);
    void setupBrowser(THostedWB* wb);
    THostedWB* viewOf(int aView) const;
    void showFile(THostedWB* aView, const String& aFileName);
    String serviceURL(const String& aPage) const;

    bool takeUserInput(THostedWB* aBrowser);
    static constexpr int KUserInputMs = 5000;
    QHash<const THostedWB*, QDeadlineTimer> FUserInput;

    TCenterViewSearch* FSearch = nullptr;
    QObject* FAppFilter = nullptr;
    int FDroppedRightClicks = 0;
    // The chosen edition, which a new list of texts must not lose.
    int FEditionIndex = 0;
    // The captions as built, for a language that has none of its own.
    QList<QPair<TControl*, String>> FBuiltInCaptions;
};

// The frame while it exists (set by the main window's PlaceCenterView, cleared by FreeFrames).
extern TfrmCenterView* frmCenterView;
