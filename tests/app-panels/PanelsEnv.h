// A private user and program folder per test, a fresh settings store reading them, and an engine on a
// host window so that language texts and message boxes work as in the program.
#pragma once

#include "platform/rtl/Types.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QTemporaryDir>

#include <functional>

class TForm;
class TCLEngine;
class TCLMultiLangData;

class PanelsEnv {
public:
    // appRes: extra lines of the current language's [AppRes] section ("" = the built-in copy only).
    explicit PanelsEnv(const QByteArray& appRes = {});
    ~PanelsEnv();

    QString root() const { return m_dir.path() + QLatin1Char('/'); }
    TCLEngine* engine() const { return m_engine; }

private:
    QTemporaryDir m_dir;
    QList<QPair<QByteArray, QByteArray>> m_savedEnv;
    TForm* m_host = nullptr;
    TCLEngine* m_engine = nullptr;
    TCLMultiLangData* m_lang = nullptr;
};

// Runs the event loop until the predicate holds (true) or the limit passed (false). The limit only
// keeps a broken test from hanging.
bool WaitUntil(const std::function<bool()>& predicate, int timeoutMs = 20000);
void PumpFor(int ms);
