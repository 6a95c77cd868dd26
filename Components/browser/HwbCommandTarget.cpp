// THostedWB's window procedure and command target: the messages of its window (the keys the
// document reflects, WM_COMMAND with the document window's menu numbers, close and visibility),
// the standard command group (ExecWB, QueryStatusWB) and the editing commands over it.
#include "Components/browser/HostedWB.h"
#include "Components/browser/private/HwbPage.h"
#include "Components/browser/private/HwbShared.h"
#include "platform/gui/Forms.h"
#include <QAction>
#include <QWebEngineScript>
#include <utility>

using namespace hwb;

namespace {
// The window's command to put a shortcut to the page on the desktop.
constexpr WPARAM kCreateShortcutCommand = 284;

// The document window's commands (its menu's numbers) that are the engine's page actions.
constexpr std::pair<int, QWebEnginePage::WebAction> kServerCommands[] = {
    {15, QWebEnginePage::Copy},          {16, QWebEnginePage::Cut},       {26, QWebEnginePage::Paste},
    {29, QWebEnginePage::Redo},          {31, QWebEnginePage::SelectAll}, {43, QWebEnginePage::Undo},
    {2139, QWebEnginePage::ViewSource},  {2282, QWebEnginePage::Back},    {2283, QWebEnginePage::Forward},
    {2300, QWebEnginePage::Reload},
};
// Declared ahead because QueryStatusWB calls it before the definition further down; the reopened
// unnamed namespace is the same one.
bool StandardCommandAction(int cmdID, QWebEnginePage::WebAction& action);
}  // namespace

// Gives a reflected key to the handler and tells whether the handler swallowed it by leaving the
// key at 0. The scan code is bits 16 to 23 of LParam: 0x001C0001 gives 0x1C. A changed key goes
// back into WParam, so the later steps work with the new one.
bool THostedWB::ReflectedKey(const TKeyHandler& handler, TMessage& Message)
{
    if (!handler)
        return false;
    auto key = std::uint16_t(Message.WParam);
    handler(this, key, std::uint16_t((Message.LParam >> 16) & 0xFF), KeyDataToShiftState(Message.LParam));
    Message.WParam = key;
    if (key != 0)
        return false;
    Message.Result = 1;
    return true;
}

void THostedWB::WndProc(TMessage& Message)
{
    // Each handler called below may destroy the component. The guarded pointer turns null then,
    // and the procedure must return before it touches a member again.
    QPointer<THostedWB> self(this);
    bool pass = true;
    switch (Message.Msg) {
    case WM_CLOSE:
        if (OnCloseQuery) {
            bool canClose = true;
            OnCloseQuery(this, canClose);
            pass = canClose;
        }
        break;
    case CN_KEYDOWN:
    case CN_SYSKEYDOWN:
        // A swallowed key skips the inherited procedure and PassedMessage but still gets to
        // OnMessage. Its WParam is 0 by now, so the Enter step below ignores it too.
        pass = !ReflectedKey(OnKeyDown, Message);
        break;
    case CN_KEYUP:
    case CN_SYSKEYUP:
        pass = !ReflectedKey(OnKeyUp, Message);
        break;
    default:
        break;
    }
    if (!self)
        return;
    if (pass) {
        TCustomHostedWB::WndProc(Message);
        if (!self)
            return;
        PassedMessage(Message);
        if (!self)
            return;
    }
    // Enter goes on to the page (a form submits). Without the message handler it is first one of
    // the form's dialog keys (its default button); one the form answers never reaches the page.
    if (Message.Msg == CN_KEYDOWN && Message.WParam == VK_RETURN) {
        if (EnableMessageHandler)
            Message.Result = 0;
        else if (TCustomForm* form = GetParentForm(this); form && Message.Result == 0) {
            // A nonzero answer means the form used the key, and Result 1 marks it handled. The
            // form may have closed and destroyed the component meanwhile, hence the check after
            // it.
            if (form->Perform(CM_DIALOGKEY, WPARAM(VK_RETURN), Message.LParam) != 0)
                Message.Result = 1;
            if (!self)
                return;
        }
    }
    if (OnMessage) {
        // Only the low byte of Result counts as handled: 0x100 reads as not handled. With a
        // handler set, Result leaves this step as 0 or 1, which is why the WM_GETDLGCODE answer is
        // written last.
        bool handled = (Message.Result & 0xFF) != 0;
        OnMessage(this, Message, handled);
        if (!self)
            return;
        Message.Result = handled ? 1 : 0;
    }
    // A button press in a child window reaches its parent as WM_PARENTNOTIFY, with the position in
    // LParam. The message carries no modifier keys, so they are read from the keyboard state,
    // where a negative value means the key is down.
    if (OnClick && Message.Msg == WM_PARENTNOTIFY && (Message.WParam == WM_LBUTTONDOWN || Message.WParam == WM_RBUTTONDOWN)) {
        const bool left = Message.WParam == WM_LBUTTONDOWN;
        TShiftState shift = left ? ssLeft : ssRight;
        if (GetKeyState(VK_SHIFT) < 0)
            shift |= ssShift;
        if (GetKeyState(VK_CONTROL) < 0)
            shift |= ssCtrl;
        if (GetKeyState(VK_MENU) < 0)
            shift |= ssAlt;
        OnClick(this, left ? mbLeft : mbRight, shift, XFromLParam(Message.LParam), YFromLParam(Message.LParam));
    }
    // The component wants the character messages (a dialog holding it leaves them to the page).
    if (Message.Msg == WM_GETDLGCODE)
        Message.Result = DLGC_WANTCHARS;
}

// Runs after the inherited procedure, for messages no handler held back. The cases below use
// Handle(), so a component without a window or one being destroyed is left alone.
void THostedWB::PassedMessage(TMessage& Message)
{
    if (!HandleAllocated() || FDestroying)
        return;
    switch (Message.Msg) {
    case WM_CLOSE:
        // The window procedure's default: the component's own window closes (one of its own, not
        // one inside a form, which closes its form instead).
        if (Handle()->isWindow())
            Handle()->hide();
        return;
    case WM_COMMAND:
        // The window's command to put a shortcut to the page on the desktop.
        if (Message.LParam == 0 && (Message.WParam & 0xFFFF) == kCreateShortcutCommand) {
            CreateDesktopShortcut();
            Message.Result = 0;
            return;
        }
        // LParam is 0 for a menu or accelerator command and holds the control's handle otherwise.
        // The command is the low word of WParam: 0x000108FC gives 0x08FC, which is 2300, Reload.
        if (Message.LParam == 0 && Page())
            for (const auto& [command, action] : kServerCommands)
                if (command == int(Message.WParam & 0xFFFF)) {
                    // The page gets the command number before the action starts, so it is in place
                    // when the reload begins.
                    if (action == QWebEnginePage::Reload)
                        Page()->SetReloadCommand(command);
                    Page()->triggerAction(action);
                    Message.Result = 0;
                    return;
                }
        return;
    case WM_SHOWWINDOW: {
        // The window's own visibility, not that of a parent window that hides it with its children.
        const bool shown = !Handle()->isHidden();
        if (shown == FWindowVisible)
            return;
        // Stored before the calls below, so a nested WM_SHOWWINDOW with the same state returns
        // early and OnVisible runs once per change.
        FWindowVisible = shown;
        TCustomHostedWB::SetVisible(shown);
        if (OnVisible)
            OnVisible(this, shown);
        return;
    }
    default:
        return;
    }
}

// Sends the number through the window's own messages, so 2300 takes the same path as the menu
// command. LParam 0 is what PassedMessage expects of a menu command.
void THostedWB::InvokeIEServerCommand(int Cmd)
{
    if (HandleAllocated())
        Perform(WM_COMMAND, WPARAM(Cmd & 0xFFFF), 0);
}

// Returns OLECMDF flags, or 0 for an unknown command or when no document is there. Page actions
// report their live enabled and checked state; the commands in the switch are reported as enabled
// whenever a document exists.
Cardinal THostedWB::QueryStatusWB(int cmdID)
{
    if (!Page() || !Document())
        return 0;
    QWebEnginePage::WebAction action{};
    if (StandardCommandAction(cmdID, action)) {
        const QAction* a = Page()->action(action);
        return OLECMDF_SUPPORTED | (a->isEnabled() ? OLECMDF_ENABLED : 0) | (a->isChecked() ? OLECMDF_LATCHED : 0);
    }
    switch (cmdID) {
    case OleCmd::Delete:
    case OleCmd::Zoom:
    case OleCmd::GetZoomRange:
    case OleCmd::OpticalZoom:
    case OleCmd::OpticalGetZoomRange:
    case OleCmd::SaveAs:
    case OleCmd::Print:
    case OleCmd::PrintPreview:
    case OleCmd::PageSetup:
    case OleCmd::Properties:
        return OLECMDF_SUPPORTED | OLECMDF_ENABLED;
    default:
        return 0;
    }
}

namespace {
// True means the command was accepted and started, not that it changed anything: page actions and
// scripts give no result back here.
bool commandOk(THostedWB* wb, int command)
{
    QVariant out;
    return wb->InvokeCMD(false, command, OleCmd::ExecOptDoDefault, {}, out) == S_OK;
}
}  // namespace

bool THostedWB::Cut() { return commandOk(this, OleCmd::Cut); }
bool THostedWB::Copy() { return commandOk(this, OleCmd::Copy); }
bool THostedWB::Paste() { return commandOk(this, OleCmd::Paste); }
bool THostedWB::Undo() { return commandOk(this, OleCmd::Undo); }
bool THostedWB::Redo() { return commandOk(this, OleCmd::Redo); }
bool THostedWB::SelectAll() { return commandOk(this, OleCmd::SelectAll); }
bool THostedWB::ClearSelection() { return commandOk(this, OleCmd::ClearSelection); }
bool THostedWB::Delete() { return commandOk(this, OleCmd::Delete); }
bool THostedWB::PasteSpecial() { return commandOk(this, OleCmd::PasteSpecial); }

namespace {
// The standard commands that are the engine's page actions.
bool StandardCommandAction(int cmdID, QWebEnginePage::WebAction& action)
{
    static const std::pair<int, QWebEnginePage::WebAction> actions[] = {
        {OleCmd::Cut, QWebEnginePage::Cut},
        {OleCmd::Copy, QWebEnginePage::Copy},
        {OleCmd::Paste, QWebEnginePage::Paste},
        {OleCmd::PasteSpecial, QWebEnginePage::PasteAndMatchStyle},
        {OleCmd::Undo, QWebEnginePage::Undo},
        {OleCmd::Redo, QWebEnginePage::Redo},
        {OleCmd::SelectAll, QWebEnginePage::SelectAll},
        {OleCmd::ClearSelection, QWebEnginePage::Unselect},
        {OleCmd::Refresh, QWebEnginePage::Reload},
        {OleCmd::Stop, QWebEnginePage::Stop},
    };
    // On no match, action keeps its old value, so callers must test the result first.
    for (const auto& [command, a] : actions)
        if (command == cmdID) {
            action = a;
            return true;
        }
    return false;
}
}  // namespace

// InvokeIE chooses the command set that Value1 belongs to: the HtmlCmd numbers when true, the
// OleCmd numbers otherwise. Value2 is the execution option and matters only to Print and
// PageSetup. Without a page or document nothing runs.
HRESULT THostedWB::InvokeCMD(bool InvokeIE, int Value1, int Value2, const QVariant& vaIn, QVariant& vaOut)
{
    if (!Page() || !Document())
        return E_UNEXPECTED;
    if (InvokeIE) {
        switch (Value1) {
        case HtmlCmd::Find:
            ShowFindDialog();
            return S_OK;
        case HtmlCmd::ViewSource:
            ViewPageSourceHtml();
            return S_OK;
        default:
            return OLECMDERR_E_NOTSUPPORTED;
        }
    }
    if (QWebEnginePage::WebAction action{}; StandardCommandAction(Value1, action)) {
        Page()->triggerAction(action);
        return S_OK;
    }
    const bool prompt = Value2 != OleCmd::ExecOptDontPromptUser;
    switch (Value1) {
    case OleCmd::Delete:
        // Runs in a script world apart from the page's own, so the page's scripts cannot replace
        // the function it calls.
        Page()->runJavaScript(QStringLiteral("document.execCommand('delete')"), QWebEngineScript::ApplicationWorld);
        return S_OK;
    case OleCmd::Zoom:
        // One command both sets and reads: an invalid vaIn leaves the zoom as it is, and vaOut
        // gets the value in force afterwards.
        if (vaIn.isValid())
            SetZoom(vaIn.toInt());
        vaOut = Zoom();
        return S_OK;
    case OleCmd::GetZoomRange:
        vaOut = kZoomRange;
        return S_OK;
    case OleCmd::OpticalZoom:
        if (vaIn.isValid())
            SetZoomPercent(vaIn.toInt());
        vaOut = ZoomPercent();
        return S_OK;
    case OleCmd::OpticalGetZoomRange:
        vaOut = kZoomPercentRange;
        return S_OK;
    case OleCmd::SaveAs:
        return SaveDialogEx() ? S_OK : E_FAIL;
    case OleCmd::Print: {
        // ExecOptDontPromptUser makes prompt false and so HideSetup true, for this call only; the
        // owner's setting is put back afterwards.
        const bool hide = std::exchange(PrintOptions.HideSetup, !prompt);
        Print();
        PrintOptions.HideSetup = hide;
        return S_OK;
    }
    case OleCmd::PrintPreview:
        PrintPreview();
        return S_OK;
    case OleCmd::PageSetup: {
        const bool hide = std::exchange(PrintOptions.HideSetup, !prompt);
        PrintSetup();
        PrintOptions.HideSetup = hide;
        return S_OK;
    }
    case OleCmd::Properties:
        ShowPageProperties();
        return S_OK;
    default:
        return OLECMDERR_E_NOTSUPPORTED;
    }
}
