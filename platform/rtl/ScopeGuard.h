#pragma once
// The undo half of a paired call (BeginUpdate/EndUpdate, a flag raised for the length of a call,
// an event that must be set however a routine ends) runs when the scope ends, on the normal path
// and on an exception alike.
#include <exception>
#include <utility>

template <class F>
class TScopeExit {
public:
    explicit TScopeExit(F action) : FAction(std::move(action)), FUncaught(std::uncaught_exceptions()) {}
    TScopeExit(const TScopeExit&) = delete;
    TScopeExit& operator=(const TScopeExit&) = delete;

    // An undo that throws on the normal path reports its exception to the caller, as the paired
    // call written out would. While an exception is already on its way a second one would end
    // the program, and the first says more about what went wrong: the second is dropped.
    ~TScopeExit() noexcept(false)
    {
        if (std::uncaught_exceptions() > FUncaught) {
            try {
                FAction();
            } catch (...) {
            }
        } else {
            FAction();
        }
    }

private:
    F FAction;
    int FUncaught;
};

// BeginUpdate now, EndUpdate when the scope ends: `const auto update = UpdateScope(*Strings);`.
template <class T>
[[nodiscard]] auto UpdateScope(T& target)
{
    target.BeginUpdate();
    return TScopeExit([&target] { target.EndUpdate(); });
}
