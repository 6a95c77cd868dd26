// Window timers on the clock service, and the keyboard state of the key message being handled.
#include "platform/gui/core/WinApi.h"
#include "platform/rtl/Clock.h"
#include <algorithm>
#include <map>
#include <memory>

namespace {
using Key = std::pair<HWND, UINT_PTR>;
std::map<Key, std::unique_ptr<TClockTimer>>& windowTimers()
{
    static std::map<Key, std::unique_ptr<TClockTimer>> t;
    return t;
}
}  // namespace

UINT_PTR SetTimer(HWND wnd, UINT_PTR id, UINT Elapse, void*)
{
    if (!wnd || !IsWindow(wnd))
        return 0;
    auto& slot = windowTimers()[Key(wnd, id)];
    if (!slot)
        slot = std::make_unique<TClockTimer>();
    slot->Start(std::max<UINT>(10, Elapse), [wnd, id] { SendMessage(wnd, WM_TIMER, WPARAM(id), 0); });
    return id == 0 ? 1 : id;
}

bool KillTimer(HWND wnd, UINT_PTR id)
{
    auto& timers = windowTimers();
    auto it = timers.find(Key(wnd, id));
    if (it == timers.end())
        return false;
    // Moved out first: stopping may run while the map is being walked by another kill.
    std::unique_ptr<TClockTimer> t = std::move(it->second);
    timers.erase(it);
    t->Stop();
    return true;
}

void KillWindowTimers(HWND wnd)
{
    auto& timers = windowTimers();
    for (auto it = timers.lower_bound(Key(wnd, 0)); it != timers.end() && it->first.first == wnd;)
        it = timers.erase(it);
}

// ---- keyboard state of the message being handled ----

namespace {
Qt::KeyboardModifiers& dispatchedModifiers()
{
    static Qt::KeyboardModifiers m;
    return m;
}
}  // namespace

void SetKeyStateFromModifiers(Qt::KeyboardModifiers mods) { dispatchedModifiers() = mods; }

short GetKeyState(int vk)
{
    const Qt::KeyboardModifiers m = dispatchedModifiers();
    bool down = false;
    switch (vk) {
    case VK_SHIFT: down = m & Qt::ShiftModifier; break;
    case VK_CONTROL: down = m & Qt::ControlModifier; break;
    case VK_MENU: down = m & Qt::AltModifier; break;
    default: return GetAsyncKeyState(vk);
    }
    return down ? short(0x8000) : short(0);
}
