#pragma once
// Changes a test makes to the process (environment variables, production hooks) undone by
// destructors, so that a failing ASSERT, which leaves the test body early, leaves nothing set for
// the next case of the same program.
#include "platform/rtl/ScopeGuard.h"

#include <QByteArray>
#include <QString>
#include <utility>
#include <vector>

namespace testsupport {

// Sets and unsets environment variables; every one it touched gets its former value (or its
// absence) back when the guard ends, the last change undone first.
class ScopedEnv {
public:
    ScopedEnv() = default;
    ScopedEnv(const char* name, const QByteArray& value) { Set(name, value); }
    ScopedEnv(const char* name, const QString& value) { Set(name, value); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv() { Restore(); }

    void Set(const char* name, const QByteArray& value);
    void Set(const char* name, const QString& value) { Set(name, value.toUtf8()); }
    void Unset(const char* name);
    // Undoes every change now (the guard may be used again afterwards).
    void Restore();

private:
    void Remember(const char* name);
    struct Saved {
        QByteArray name;
        bool wasSet;
        QByteArray value;
    };
    std::vector<Saved> FSaved;
};

// Gives a hook variable (a std::function, a function pointer, any assignable value) a value for
// the length of the scope and puts the former one back at its end.
template <class T>
class ScopedValue {
public:
    template <class V>
    ScopedValue(T& target, V&& value) : FTarget(target), FOld(std::exchange(target, std::forward<V>(value)))
    {
    }
    ScopedValue(const ScopedValue&) = delete;
    ScopedValue& operator=(const ScopedValue&) = delete;
    ~ScopedValue() { FTarget = std::move(FOld); }

private:
    T& FTarget;
    T FOld;
};

template <class T, class V>
ScopedValue(T&, V&&) -> ScopedValue<T>;

// For a hook that is set through a function: `auto undo = OnScopeExit([] { SetHook(nullptr); });`
template <class F>
[[nodiscard]] auto OnScopeExit(F action)
{
    return TScopeExit<F>(std::move(action));
}

}  // namespace testsupport
