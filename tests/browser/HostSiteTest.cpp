// Host decisions of the browser view that need no page, driven through the container site alone.
#include "Components/browser/HostSite.h"
#include "platform/rtl/SysUtils.h"
#include <gtest/gtest.h>
#include <vector>

using UI = TUserInterfaceOption;

namespace {
// A site without a window or a page. It replaces the menu calls with counters, so a test can tell
// which menu was asked for and how often. self is the object that GetDropTarget and QueryService
// hand out, and the tests compare addresses with it.
struct Site : THostSite {
    QObject self;
    Site() : THostSite(nullptr, &self) {}
    int standardMenuShown = 0;
    int ownPopupShown = 0;
    bool hasPopup = false;
    // The answer of ShowStandardMenu; false plays a menu that could not be shown.
    bool standardMenuWorks = true;
    bool HasPopupMenu() const override { return hasPopup; }
    void PopupAtCursor() override { ++ownPopupShown; }
    bool ShowStandardMenu(Cardinal, QPoint, QObject*) override
    {
        ++standardMenuShown;
        return standardMenuWorks;
    }
};
}  // namespace

// Sets of interface options turn into one flag word, and GetHostInfo must report the same word.
// The flags add up: 0x4, 0x4000 and 0x40000 give 0x44004.
TEST(HostSite, UserInterfaceFlagWords)
{
    struct Case {
        TUserInterfaceOptions set;
        Cardinal word;
    };
    TUserInterfaceOptions all;
    // Relies on the named member being the last of the enumeration. A member added after it would
    // be left out of the full set.
    for (int i = 0; i <= int(UI::ForceUserActivationOnActiveXJava); ++i)
        all.Include(UI(i));
    const std::vector<Case> cases = {
        {{}, 0},
        {{UI::DontUse3DBorders, UI::EnablesFormsAutoComplete, UI::EnableThemes}, 0x4 + 0x4000 + 0x40000},
        {{UI::DisableTextSelect, UI::DisableHelpMenu, UI::DontUse3DBorders, UI::EnablesFormsAutoComplete,
          UI::EnableThemes},
         0x1 + 0x2 + 0x4 + 0x4000 + 0x40000},
        {{UI::ForceSameWindowNavigation}, 0x10000},
        {{UI::ForceUserActivationOnActiveXJava}, 0x20000000},
        // every member: 0x8000 belongs to none of them
        {all, 0x3FFF7FFF},
    };
    Site s;
    // The defaults must be read before the loop, which replaces the options with those of each
    // case.
    EXPECT_EQ(s.UserInterfaceValue(), 0x4000u + 0x40000u) << "constructor defaults";
    EXPECT_EQ(s.DownloadOptionValue(), 0x70u) << "constructor defaults";
    for (const Case& c : cases) {
        s.SetUserInterfaceOptions(c.set);
        EXPECT_EQ(s.UserInterfaceValue(), c.word) << std::hex << c.word;
        TDocHostUIInfo info;
        EXPECT_EQ(s.GetHostInfo(info), S_OK);
        EXPECT_EQ(info.dwFlags, c.word);
        EXPECT_EQ(info.dwDoubleClick, 0u);
    }
}

// The site fills the info structure first and calls its handler afterwards, so what the handler
// writes wins, here both the style sheet and the flags. TranslateUrl answers S_OK only when a
// handler gives a non-empty address; with no handler, or with an empty answer, it is S_FALSE.
TEST(HostSite, HostInfoStyleSheetAndNamespaces)
{
    Site s;
    s.HostCSS = QStringLiteral("body{color:red}");
    TDocHostUIInfo info;
    s.GetHostInfo(info);
    EXPECT_EQ(info.pchHostCss, s.HostCSS);
    EXPECT_TRUE(info.pchHostNS.isEmpty());
    s.OnGetHostInfo = [](TObject*, TDocHostUIInfo& i) {
        i.pchHostCss = QStringLiteral("from handler");
        i.dwFlags = 0x8;
    };
    s.GetHostInfo(info);
    EXPECT_EQ(info.pchHostCss, QStringLiteral("from handler"));
    EXPECT_EQ(info.dwFlags, 0x8u);

    String out;
    EXPECT_EQ(s.TranslateUrl(QStringLiteral("http://a/"), out), S_FALSE);
    s.OnTranslateUrl = [](TObject*, const String&, String& o) { o.clear(); };
    EXPECT_EQ(s.TranslateUrl(QStringLiteral("http://a/"), out), S_FALSE) << "an empty answer translates nothing";
    s.OnTranslateUrl = [](TObject*, const String& in, String& o) { o = in + QStringLiteral("x"); };
    EXPECT_EQ(s.TranslateUrl(QStringLiteral("http://a/"), out), S_OK);
    EXPECT_EQ(out, QStringLiteral("http://a/x"));
}

// The answer depends on the kind of menu asked for, the kinds that are disabled, the item filter
// and the owner's own popup. S_FALSE leaves the menu to the engine. S_OK means the site has dealt
// with it, either by showing a menu or by showing none.
TEST(HostSite, ContextMenuByKind)
{
    using M = TIEPopupMenu;
    struct Case {
        TIEPopupMenus disabled;
        bool filterItems;  // DisabledPopupMenuItems not empty
        bool ownPopup;
        Cardinal dwID;
        HRESULT result;
        TContextMenuAnswer answer;
    };
    // A disabled kind silences just its own number: rcmAnchor stops 5 but neither 4 nor 12, while
    // rcmAll stops 12 too. Disabling goes before filtering: with rcmImage disabled and a filter
    // set, kind 0 gets the custom menu but kind 1 gets none. In the rcmDefault row the owner's
    // popup still appears although kind 0 is disabled.
    const std::vector<Case> cases = {
        {{}, false, false, 0, S_FALSE, TContextMenuAnswer::EngineDefault},
        {{M::rcmAll}, false, false, 12, S_OK, TContextMenuAnswer::Suppressed},
        {{M::rcmAnchor}, false, false, 12, S_FALSE, TContextMenuAnswer::EngineDefault},
        {{M::rcmAnchor}, false, false, 5, S_OK, TContextMenuAnswer::Suppressed},
        {{M::rcmAnchor}, false, false, 4, S_FALSE, TContextMenuAnswer::EngineDefault},
        {{M::rcmDebug}, false, false, 9, S_OK, TContextMenuAnswer::Suppressed},
        {{M::rcmDefault}, false, true, 0, S_OK, TContextMenuAnswer::Suppressed},
        {{M::rcmImage}, true, false, 0, S_OK, TContextMenuAnswer::Custom},
        {{M::rcmImage}, true, false, 1, S_OK, TContextMenuAnswer::Suppressed},
    };
    for (const Case& c : cases) {
        Site s;
        s.DisabledPopupMenus = c.disabled;
        s.hasPopup = c.ownPopup;
        if (c.filterItems)
            s.DisabledPopupMenuItems.Include(TIEPopupMenuItem::rcsViewSource);
        TContextMenuAnswer answer{};
        EXPECT_EQ(s.ShowContextMenu(c.dwID, {}, nullptr, nullptr, &answer), c.result) << c.dwID;
        EXPECT_EQ(answer, c.answer) << c.dwID;
        // The owner's popup goes with the answer Suppressed, since the engine must not open its
        // own menu on top of it.
        EXPECT_EQ(s.ownPopupShown, c.ownPopup && c.answer == TContextMenuAnswer::Suppressed ? 1 : 0);
        EXPECT_EQ(s.standardMenuShown, c.answer == TContextMenuAnswer::Custom ? 1 : 0);
    }
    // A filtered menu that could not be shown answers S_FALSE; a handler's own answer stands.
    Site s;
    // The handler alone is enough to choose the filtered menu, as no item is disabled here.
    s.OnFilterPopupMenu = [](TObject*, Cardinal, QMenu*, QObject*) {};
    s.standardMenuWorks = false;
    EXPECT_EQ(s.ShowContextMenu(0, {}, nullptr, nullptr), S_FALSE);
    s.DisabledPopupMenus = {M::rcmAll};
    // Without this handler rcmAll would answer S_OK. The 42 shows that the handler's result is
    // returned as it is.
    s.OnShowContextMenu = [](TObject*, Cardinal, QPoint, QObject*, QObject*, HRESULT& r) { r = 42; };
    EXPECT_EQ(s.ShowContextMenu(0, {}, nullptr, nullptr), 42);
    EXPECT_EQ(THostSite::PopupMenuItemCommand(TIEPopupMenuItem::rcsRefresh), 2300);
    EXPECT_EQ(THostSite::PopupMenuItemCommand(TIEPopupMenuItem::rcsOpenLink), 2136);
}

// DisableCtrlShortcuts is a set of characters, each compared with the virtual key code. A key is
// swallowed only on key down and with Ctrl alone: Shift or Alt in addition lets it through, and so
// does the key up.
TEST(HostSite, CtrlShortcutMasking)
{
    struct Case {
        String shortcuts;
        Cardinal message;
        int vk;
        TShiftState shift;
        bool swallowed;
    };
    // Letter keys have the codes of capital letters, so a list with "n" never matches the N key,
    // while "NP5" covers the keys N, P and 5 one by one.
    const std::vector<Case> cases = {
        {"N", WM_KEYDOWN, 'N', ssCtrl, true},
        {"N", WM_KEYDOWN, 'N', ssCtrl | ssShift, false},
        {"N", WM_KEYDOWN, 'N', ssCtrl | ssAlt, false},
        {"N", WM_KEYDOWN, 'N', 0, false},
        {"N", WM_KEYUP, 'N', ssCtrl, false},
        {"n", WM_KEYDOWN, 'N', ssCtrl, false},
        {"", WM_KEYDOWN, 'N', ssCtrl, false},
        {"NP5", WM_KEYDOWN, '5', ssCtrl, true},
        {"NP5", WM_KEYDOWN, 'P', ssCtrl, true},
        {"NP5", WM_KEYDOWN, 'O', ssCtrl, false},
    };
    for (const Case& c : cases) {
        Site s;
        s.DisableCtrlShortcuts = c.shortcuts;
        QString masked;
        s.OnMaskedCtrlChar = [&](TObject*, QChar ch) { masked += ch; };
        const HRESULT r = s.TranslateAccelerator({c.message, c.vk, c.shift});
        EXPECT_EQ(r, c.swallowed ? S_OK : S_FALSE) << c.shortcuts.toStdString() << " " << c.vk;
        // A swallowed key is reported once through OnMaskedCtrlChar, and a key let through is not
        // reported at all.
        EXPECT_EQ(masked, c.swallowed ? QString(QChar(c.vk)) : QString());
    }
    // A key that is not masked goes to the owner's accelerator handler.
    Site s;
    bool asked = false;
    // The handler's flag decides the result: Q is marked as done and gives S_OK, W is not and
    // gives S_FALSE.
    s.OnTranslateAccelerator = [&](TObject*, const THwbKeyMsg& m, const QUuid&, Cardinal, bool& done) {
        asked = true;
        done = m.VirtualKey == 'Q';
    };
    EXPECT_EQ(s.TranslateAccelerator({WM_KEYDOWN, 'Q', ssCtrl}), S_OK);
    EXPECT_TRUE(asked);
    EXPECT_EQ(s.TranslateAccelerator({WM_KEYDOWN, 'W', ssCtrl}), S_FALSE);
}

TEST(HostSite, DropEffects)
{
    // The bits of Shift and Ctrl in the key state word. The effects are bits too: 1 is copy, 2 is
    // move and 4 is link.
    constexpr Cardinal SHIFT = 4, CTRL = 8;
    struct Case {
        Cardinal keys, allowed, effect;
    };
    // Shift asks for a move, Shift with Ctrl for a link, and otherwise a copy is wanted. If the
    // source does not allow the wish, the first allowed of copy, move and link is taken. So Shift
    // with 5 (copy and link) falls back to copy, no key with 6 (move and link) gives move, and
    // nothing allowed gives 0.
    const std::vector<Case> cases = {
        {0, 7, 1},          {SHIFT, 7, 2},     {SHIFT, 5, 1},        {SHIFT | CTRL, 7, 4},
        {SHIFT | CTRL, 3, 1}, {CTRL, 7, 1},    {0, 6, 2},            {0, 4, 4},
        {0, 0, 0},          {CTRL, 2, 2},      {SHIFT | CTRL, 4, 4}, {SHIFT, 2, 2},
    };
    for (const Case& c : cases) {
        // The argument works both ways: it brings the allowed effects in and takes the chosen one
        // out.
        Cardinal e = c.allowed;
        THostSite::DropEffect(c.keys, e);
        EXPECT_EQ(e, c.effect) << "keys " << c.keys << " allowed " << c.allowed;
    }
    // One function names both drop effects and result codes. Only listed values have a text: 7 has
    // one but 3, copy and move together, does not, and neither does 0x80040101, which lies between
    // two known codes.
    const std::vector<std::pair<Cardinal, const char*>> texts = {
        {0, "Drop target cannot accept the data."},
        {1, "Drag source should copy the data."},
        {2, "Drag source should remove the data."},
        {4, "Drag source should create a link to the original data."},
        {7, "operation was successful."},
        {0x40100, "The drag-and-drop operation was successful."},
        {0x40101, "The drag-and-drop operation was canceled."},
        {0x40102, "Successful completion. Restoring defaults."},
        {0x80004005, "Unexpected error occurred."},
        {0x80040100, "Failed to revoke a drop target that has not been registered."},
        {0x80040102, "Invalid handle returned in the hwnd parameter."},
        {0x8007000E, "Out of memory."},
        {3, "Unknown."},
        {0x80040101, "Unknown."},
    };
    for (const auto& [code, text] : texts)
        EXPECT_EQ(THostSite::dwEffectToStr(code), QString::fromLatin1(text)) << std::hex << code;
}

TEST(HostSite, DropTargetByHandlingType)
{
    Site s;
    // A marker that is not null and never dereferenced. When the target later equals self,
    // GetDropTarget must have written it.
    QObject* target = reinterpret_cast<QObject*>(1);
    EXPECT_EQ(s.GetDropTarget(target), E_NOTIMPL);
    s.SetDropHandlingType(TDragDropHandlingType::ddtMy);
    EXPECT_EQ(s.GetDropTarget(target), S_OK);
    EXPECT_EQ(target, &s.self);
    QObject other;
    // The ddtCustom type gets its target from this handler, so it is set before the type is
    // switched.
    s.OnGetDropTarget = [&](TObject*, QObject*& t) { t = &other; };
    s.SetDropHandlingType(TDragDropHandlingType::ddtCustom);
    EXPECT_EQ(s.GetDropTarget(target), S_OK);
    EXPECT_EQ(target, &other);
    // ddtNo still answers S_OK but clears the target, which held the address of other until now.
    s.SetDropHandlingType(TDragDropHandlingType::ddtNo);
    EXPECT_EQ(s.GetDropTarget(target), S_OK);
    EXPECT_EQ(target, nullptr);

    // Starts with every effect allowed, yet the handler sees 0: a drop is refused unless a handler
    // sets an effect.
    Cardinal effect = 7;
    int entered = 0;
    s.OnDragEnter = [&](TObject*, QObject*, Cardinal, QPoint, Cardinal& e, HRESULT&) {
        ++entered;
        EXPECT_EQ(e, 0u) << "the effect starts at none";
        e = 1;
    };
    EXPECT_EQ(s.DragEnter(nullptr, 0, {}, effect), S_OK);
    EXPECT_EQ(effect, 1u);
    // No OnDragOver handler is set, so the 1 left by DragEnter is put back to 0 instead of being
    // carried over.
    EXPECT_EQ(s.DragOver(0, {}, effect), S_OK);
    EXPECT_EQ(effect, 0u);
    EXPECT_EQ(entered, 1);
}

// Exec chooses by command group and number together. In the document host group 6041, 6042 and
// 2300 count as refresh commands and go to OnRefresh; the other rows go to OnCommandExec. The same
// number in another group is no refresh.
TEST(HostSite, CommandTargetDispatch)
{
    struct Case {
        QUuid group;
        Cardinal cmd;
        bool refreshHandler;
        bool cancel;
        HRESULT result;
        bool commandExecRaised;
    };
    const QUuid docHost = HwbCmdGroup::CGID_DocHostCommandHandler;
    // A refresh that its handler cancels answers S_OK, meaning it is dealt with. Not cancelled, or
    // without a handler, it answers OLECMDERR_E_NOTSUPPORTED. Even then OnCommandExec is not
    // raised.
    const std::vector<Case> cases = {
        {docHost, 6042, true, true, S_OK, false},
        {docHost, 6042, true, false, OLECMDERR_E_NOTSUPPORTED, false},
        {docHost, 6041, true, true, S_OK, false},
        {docHost, 2300, true, true, S_OK, false},
        {docHost, 2300, false, false, OLECMDERR_E_NOTSUPPORTED, false},
        {docHost, 6043, true, true, 7, true},
        {HwbCmdGroup::CGID_Explorer, 6042, true, true, 7, true},
        {QUuid(), 2300, true, true, 7, true},
    };
    for (const Case& c : cases) {
        Site s;
        int refreshes = 0, execs = 0;
        if (c.refreshHandler)
            s.OnRefresh = [&](TObject*, int, bool& cancel) {
                ++refreshes;
                cancel = c.cancel;
            };
        s.OnCommandExec = [&](TObject*, const QUuid&, Cardinal, Cardinal, const QVariant&, QVariant&, HRESULT& r) {
            ++execs;
            // A value picked to be recognised: a result of 7 can be traced to this handler.
            r = 7;
        };
        QVariant out;
        EXPECT_EQ(s.Exec(c.group, c.cmd, 0, {}, out), c.result) << c.cmd;
        EXPECT_EQ(execs, c.commandExecRaised ? 1 : 0) << c.cmd;
        EXPECT_EQ(refreshes, !c.commandExecRaised && c.refreshHandler ? 1 : 0) << c.cmd;
    }
    // Unload: handled by its handler, otherwise passed on.
    Site s;
    QVariant out;
    // Command 37 of the Explorer group is the unload. Without OnUnload it counts as not supported,
    // and with the handler the same call answers S_OK.
    EXPECT_EQ(s.Exec(HwbCmdGroup::CGID_Explorer, 37, 0, {}, out), OLECMDERR_E_NOTSUPPORTED);
    int unloads = 0;
    s.OnUnload = [&](TObject*) { ++unloads; };
    EXPECT_EQ(s.Exec(HwbCmdGroup::CGID_Explorer, 37, 0, {}, out), S_OK);
    EXPECT_EQ(unloads, 1);
}

// Command 39 raises OnPreRefresh only if more than 150 ms have passed since the last raise by
// whichever site. The test drives the time itself, so it neither sleeps nor depends on the speed
// of the machine.
TEST(HostSite, PreRefreshGateIsOneForTheProcess)
{
    Cardinal now = 1000;
    TPreRefreshGate::SetTickSource([&] { return now; });
    // The gate's state belongs to the process and may hold a raise from an earlier test. After a
    // reset the next command passes at once.
    TPreRefreshGate::Reset();
    Site a, b;
    int raisedA = 0, raisedB = 0;
    a.OnPreRefresh = [&](TObject*) { ++raisedA; };
    b.OnPreRefresh = [&](TObject*) { ++raisedB; };
    QVariant out;
    struct Step {
        Site* site;
        Cardinal advance;
        int totalA, totalB;
    };
    // The steps build on each other, and the totals are running sums. A gated command does not
    // restart the interval: b is held back at 1400 and passes at 1500, which is 200 ms after the
    // raise at 1300 but only 100 ms after its own last try. At 1650 the distance is exactly 150,
    // and at 1651 it is enough.
    const std::vector<Step> steps = {
        {&a, 0, 1, 0},    // first ever: passes
        {&a, 100, 1, 0},  // 100 ms later: gated
        {&a, 200, 2, 0},  // 300 ms after the last raise: passes
        {&b, 100, 2, 0},  // another view 100 ms later: the gate is shared
        {&b, 100, 2, 1},  // 200 ms after the last raise
        {&a, 150, 2, 1},  // exactly 150 ms is not "more than"
        {&a, 1, 3, 1},
    };
    for (const Step& st : steps) {
        // The clock moves first, so each step's command runs at the new time.
        now += st.advance;
        st.site->Exec(HwbCmdGroup::CGID_Explorer, 39, 0, {}, out);
        EXPECT_EQ(raisedA, st.totalA) << "at " << now;
        EXPECT_EQ(raisedB, st.totalB) << "at " << now;
    }
    // Wrap-around of the tick counter is an unsigned difference.
    now = 0xFFFFFFF0u;
    TPreRefreshGate::Reset();
    a.Exec(HwbCmdGroup::CGID_Explorer, 39, 0, {}, out);
    // The counter wraps to 0x10, and 0x10 minus 0xFFFFFFF0 is 0x20 in unsigned 32-bit arithmetic.
    // That is 32 ms, so the second command is gated and the total stays at 4: three from the steps
    // and one after the reset.
    now += 0x20;  // 32 ms later, past the wrap
    a.Exec(HwbCmdGroup::CGID_Explorer, 39, 0, {}, out);
    EXPECT_EQ(raisedA, 4);
    // The tick source refers to the local variable now, so it must be taken out before the test
    // returns. The reset then keeps the made-up times from gating later tests.
    TPreRefreshGate::SetTickSource(nullptr);
    TPreRefreshGate::Reset();
}

// Command 40 carries a script error as a map of properties. The action set on the site decides the
// answer, and OnScriptError sees the details as strings.
TEST(HostSite, ScriptErrorAnswer)
{
    const QVariantMap event = {{"errorline", 12}, {"errorCharacter", 3}, {"errorCode", 0},
                               {"errorMessage", "x is not defined"}, {"errorUrl", "file:///p.html"}};
    struct Case {
        TScriptErrorAction action;
        HRESULT result;
        QVariant out;
    };
    // eaContinue and eaCancel both answer S_OK and differ only in the output, true or false.
    // eaAskUser answers S_FALSE and leaves the output invalid.
    const std::vector<Case> cases = {
        {TScriptErrorAction::eaContinue, S_OK, true},
        {TScriptErrorAction::eaCancel, S_OK, false},
        {TScriptErrorAction::eaAskUser, S_FALSE, QVariant()},
    };
    for (const Case& c : cases) {
        Site s;
        s.ScriptErrorAction = c.action;
        QVariant out;
        EXPECT_EQ(s.Exec(HwbCmdGroup::CGID_DocHostCommandHandler, 40, 0, event, out), c.result);
        EXPECT_EQ(out, c.out);
    }
    // A handler that switches the action changes the next answer, not this one.
    Site s;
    s.ScriptErrorAction = TScriptErrorAction::eaAskUser;
    QStringList seen;
    s.OnScriptError = [&](TObject*, const String& line, const String& chr, const String& code, const String& msg,
                          const String& url, TScriptErrorAction& action) {
        seen << line << chr << code << msg << url;
        // The handler gets the site's own action by reference, so the change lasts. This call's
        // answer is still S_FALSE from eaAskUser, and only the next Exec answers S_OK with false.
        action = TScriptErrorAction::eaCancel;
    };
    QVariant out;
    EXPECT_EQ(s.Exec(HwbCmdGroup::CGID_DocHostCommandHandler, 40, 0, event, out), S_FALSE);
    EXPECT_FALSE(out.isValid());
    EXPECT_EQ(seen, (QStringList{"12", "3", "0", "x is not defined", "file:///p.html"}));
    EXPECT_EQ(s.Exec(HwbCmdGroup::CGID_DocHostCommandHandler, 40, 0, event, out), S_OK);
    EXPECT_EQ(out, QVariant(false));

    // An event object without one of the properties fails inside, never out of the callback.
    QVariantMap partial = event;
    partial.remove("errorUrl");
    // Called directly, DoScriptError lets the exception out. The second call below is there to
    // read the message, which names the missing property.
    EXPECT_THROW(s.DoScriptError(partial, out), Exception);
    try {
        s.DoScriptError(partial, out);
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("'errorUrl' is not supported."));
    }
    // Cleared so that the false checked below must come from this Exec call.
    out.clear();
    // Exec keeps the exception to itself and still answers by the action, which has been eaCancel
    // since the handler ran above.
    EXPECT_EQ(s.Exec(HwbCmdGroup::CGID_DocHostCommandHandler, 40, 0, partial, out), S_OK);
    EXPECT_EQ(out, QVariant(false));
}

// Ambient properties are read and written by number through Invoke. Numbers the site does not know
// go to OnInvoke, and with no such handler the answer is DISP_E_MEMBERNOTFOUND.
TEST(HostSite, AmbientProperties)
{
    Site s;
    QVariant v;
    EXPECT_EQ(s.Invoke(THostSite::DISPID_AMBIENT_DLCONTROL, THostSite::DISPATCH_PROPERTYGET, {}, &v), S_OK);
    EXPECT_EQ(v.toInt(), 0x70);
    EXPECT_EQ(s.Invoke(THostSite::DISPID_AMBIENT_USERMODE, THostSite::DISPATCH_PROPERTYGET, {}, &v), S_OK);
    EXPECT_EQ(v, QVariant(true));
    // The value written is taken as the design mode, while reading gives its opposite. So after
    // true is written, DesignMode() is true and the property reads false.
    EXPECT_EQ(s.Invoke(THostSite::DISPID_AMBIENT_USERMODE, THostSite::DISPATCH_PROPERTYPUT, {true}, nullptr), S_OK);
    EXPECT_TRUE(s.DesignMode());
    s.Invoke(THostSite::DISPID_AMBIENT_USERMODE, THostSite::DISPATCH_PROPERTYGET, {}, &v);
    EXPECT_EQ(v, QVariant(false));

    // User agent: only the view's own agent in internal mode is answered.
    s.FOnSetUserAgent = [&](String& ua) { return s.ProvideUserAgent(ua); };
    EXPECT_EQ(s.Invoke(THostSite::DISPID_AMBIENT_USERAGENT, THostSite::DISPATCH_PROPERTYGET, {}, &v),
              DISP_E_MEMBERNOTFOUND);
    s.SetUserAgent(QStringLiteral("Quillory/1"));
    s.SetUserAgentMode(TUserAgentMode::uaInternal);
    EXPECT_EQ(s.UserAgentInt(), QStringLiteral("Quillory/1"));
    EXPECT_EQ(s.Invoke(THostSite::DISPID_AMBIENT_USERAGENT, THostSite::DISPATCH_PROPERTYGET, {}, &v), S_OK);
    // The ambient answer has a CR LF added, which UserAgentInt() does not have.
    EXPECT_EQ(v.toString(), QStringLiteral("Quillory/1\r\n"));

    // In registry mode the agent is put in brackets after a fixed browser header, and
    // UserAgentRegSet() turns true. Going back to the default mode must undo both.
    s.SetUserAgentMode(TUserAgentMode::uaRegistry);
    EXPECT_EQ(s.UserAgentReg(),
              QStringLiteral("User-agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1)(Quillory/1)"));
    EXPECT_TRUE(s.UserAgentRegSet());
    s.SetUserAgentMode(TUserAgentMode::uaDefault);
    EXPECT_TRUE(s.UserAgentReg().isEmpty());
    EXPECT_FALSE(s.UserAgentRegSet());

    // Unknown members go to OnInvoke; an exception becomes DISP_E_EXCEPTION with its record.
    EXPECT_EQ(s.Invoke(1234, THostSite::DISPATCH_METHOD, {}, &v), DISP_E_MEMBERNOTFOUND);
    // Throws for one number and accepts the others, so the same handler shows both the failing and
    // the normal way.
    s.OnInvoke = [](TObject*, int id, Cardinal, const QVariantList&, QVariant*, HRESULT& r) {
        if (id == 1234)
            throw EConvertError(QStringLiteral("bad"));
        r = S_OK;
    };
    TExcepInfo info;
    EXPECT_EQ(s.Invoke(1234, THostSite::DISPATCH_METHOD, {}, &v, &info), DISP_E_EXCEPTION);
    // The record gets a fixed code, the class name of the exception as its source and the message
    // as its description.
    EXPECT_EQ(info.wCode, 9999);
    EXPECT_EQ(info.bstrSource, QStringLiteral("EConvertError"));
    EXPECT_EQ(info.bstrDescription, QStringLiteral("bad"));
    EXPECT_EQ(s.Invoke(1, THostSite::DISPATCH_METHOD, {}, &v), S_OK);
}

// A service is handed out only if the site can serve it: focus protection always, the others only
// while their handler is set. A refusal answers E_NOINTERFACE and clears the pointer.
TEST(HostSite, QueryServiceHandsOutTheSiteOnlyForItsServices)
{
    using Svc = THwbService;
    struct Case {
        Svc rsid, iid;
        bool authHandler, newWindowHandler, moveHandler;
        bool handedOut;
    };
    // The requested interface decides, not the service id: Other with Authentication is handed
    // out, while Authentication with Other is refused although the handler is set.
    const std::vector<Case> cases = {
        {Svc::FocusProtection, Svc::FocusProtection, false, false, false, true},
        {Svc::FocusProtection, Svc::Other, false, false, false, false},
        {Svc::NewWindowManager, Svc::NewWindowManager, false, false, false, false},
        {Svc::NewWindowManager, Svc::NewWindowManager, false, true, false, true},
        {Svc::Authentication, Svc::Authentication, true, false, false, true},
        {Svc::Authentication, Svc::Other, true, false, false, false},
        {Svc::Other, Svc::Authentication, true, false, false, true},
        {Svc::Authentication, Svc::Authentication, false, false, false, false},
        {Svc::WindowServices, Svc::WindowServices, false, false, true, true},
        {Svc::WindowServices, Svc::WindowServices, false, false, false, false},
        {Svc::DownloadManager, Svc::DownloadManager, false, false, false, false},
    };
    for (const Case& c : cases) {
        Site s;
        // The handlers are empty on purpose: QueryService looks only at whether one is set.
        if (c.authHandler)
            s.OnAuthenticate = [](TObject*, String&, String&, HRESULT&) {};
        if (c.newWindowHandler)
            s.OnEvaluateNewWindow = [](TObject*, const String&, const String&, const String&, const String&, bool,
                                       Cardinal, Cardinal, HRESULT&) {};
        if (c.moveHandler)
            s.OnMove = [](TObject*, int, int) {};
        // Starts as a marker that is not null, so a refusal has to clear it to pass the check
        // below.
        QObject* obj = reinterpret_cast<QObject*>(1);
        EXPECT_EQ(s.QueryService(c.rsid, c.iid, obj), c.handedOut ? S_OK : E_NOINTERFACE);
        EXPECT_EQ(obj, c.handedOut ? &s.self : nullptr);
    }
    // OnQueryService supplies what the site does not.
    Site s;
    QObject other;
    // Asked for a pair the site itself does not serve. The object the handler supplies turns the
    // refusal into S_OK.
    s.OnQueryService = [&](TObject*, Svc, Svc, QObject*& o) { o = &other; };
    QObject* obj = nullptr;
    EXPECT_EQ(s.QueryService(Svc::Other, Svc::Other, obj), S_OK);
    EXPECT_EQ(obj, &other);
    // Focus protection answers FCanGrabFocus, which the handler may change.
    bool allow = false;
    EXPECT_EQ(s.AllowFocusChange(allow), S_OK);
    EXPECT_TRUE(allow);
    s.OnAllowFocusChange = [](TObject*, bool& v) { v = false; };
    s.AllowFocusChange(allow);
    EXPECT_FALSE(allow);
    // Without handlers these three calls each have their own way of declining: E_FAIL, E_NOTIMPL
    // and S_FALSE.
    EXPECT_EQ(s.EvaluateNewWindow({}, {}, {}, {}, false, 0, 0), E_FAIL);
    EXPECT_EQ(s.Download({}, {}), E_NOTIMPL);
    EXPECT_EQ(s.OnZoomPercentChanged(120), S_FALSE);
}
