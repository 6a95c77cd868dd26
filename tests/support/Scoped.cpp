/*
 * Records each variable's state before changing it, so that Restore can undo the changes.
 */
#include "support/Scoped.h"

#include <QtGlobal>

namespace testsupport {

void ScopedEnv::Remember(const char* name)
{
    // wasSet tells a variable set to empty from an absent one.
    FSaved.push_back({QByteArray(name), qEnvironmentVariableIsSet(name), qgetenv(name)});
}

void ScopedEnv::Set(const char* name, const QByteArray& value)
{
    Remember(name);
    qputenv(name, value);
}

void ScopedEnv::Unset(const char* name)
{
    Remember(name);
    qunsetenv(name);
}

void ScopedEnv::Restore()
{
    // Newest first: an absent variable set to 1, then 2, goes back to 1, then is unset.
    for (auto it = FSaved.rbegin(); it != FSaved.rend(); ++it) {
        if (it->wasSet)
            qputenv(it->name.constData(), it->value);
        else
            qunsetenv(it->name.constData());
    }
    FSaved.clear();
}

}  // namespace testsupport
