#pragma once
// What the browser component's units share: the page's console marks of the window services, the
// reflected key messages with Alt, script literals and the wait for an asynchronous engine answer.
#include "platform/gui/core/Messages.h"
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLatin1String>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <memory>

namespace hwb {

// The key messages the document window reflects to the component, with Alt held too.
inline constexpr UINT CN_SYSKEYDOWN = UINT(CN_BASE) + UINT(WM_SYSKEYDOWN);
inline constexpr UINT CN_SYSKEYUP = UINT(CN_BASE) + UINT(WM_SYSKEYUP);

// A page's call of moveTo, moveBy, resizeTo or resizeBy, reported by the main-world stand-ins on
// the page's console as this mark, the kind (0 to 3) and the two arguments as the engine took them.
inline const QLatin1String kWindowServiceMark("quillory-window-service:");
inline const QLatin1String kWindowOpenMark("quillory-window-open:");
// A form the page submits, reported from the host's world on the page's console as this mark and
// the form's method, target address, encoding type, character set and text entries.
inline const QLatin1String kFormSubmitMark("quillory-form-submit:");
inline const QLatin1String kWindowNameMark("quillory-window-name:");

inline QString jsStringLiteral(const QString& text)
{
    QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}

// The answer of an asynchronous engine call (script result, page source, search result). The
// engine may call back after the caller stopped waiting (time-out, destruction) or while the page is
// being destroyed, so the callback and the caller share this state: the callback never writes into
// the caller's stack frame, which by then belongs to another call.
template <typename T>
struct TAsyncAnswer {
    T value{};
    bool done = false;
    QPointer<QEventLoop> loop;
    void Set(const T& v)
    {
        value = v;
        done = true;
        if (loop)
            loop->quit();
    }
};

template <typename T>
using TAsyncAnswerPtr = std::shared_ptr<TAsyncAnswer<T>>;

// Processes events until the answer arrived, the time-out passed or `owner` is destroyed. Answers
// true when the answer arrived.
template <typename T>
bool waitForAnswer(const TAsyncAnswerPtr<T>& answer, QObject* owner, int timeoutMs)
{
    if (answer->done)
        return true;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(owner, &QObject::destroyed, &loop, &QEventLoop::quit);
    answer->loop = &loop;
    deadline.start(timeoutMs);
    loop.exec();
    answer->loop = nullptr;
    return answer->done;
}

}  // namespace hwb
