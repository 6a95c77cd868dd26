#pragma once
// Helpers of the queue tests: waiting on the main thread's event loop, recording the queue's
// events, and a stream resolver double the tests answer by hand.
#include "downloads/MultiDownloader.h"
#include <QString>
#include <QVector>
#include <functional>
#include <vector>
#include "support/TransferThreads.h"
#include "support/Wait.h"

using testsupport::RunEventsFor;
using testsupport::WaitForThreads;
using testsupport::WaitUntil;

// Everything a queue reports, in order.
struct QueueRecorder {
    struct State { int index; EDownloadState state; };
    struct Finished { int index; QString fileName; QString text; Int64 length; };
    struct Progress { int index; Int64 total; Int64 readed; };
    std::vector<State> states;
    std::vector<Finished> finished;
    std::vector<Progress> progress;

    void Attach(TMultiDownloader& q);
    // The states reported for one position, in order.
    std::vector<int> StatesOf(int index) const;
};

// A resolver double: every instance is listed in Instances() while it lives; a test answers it
// through OnURIGot / OnBadResponse like the real resolver would, later on the main thread.
class TFakeResolver : public TDownloadResolver {
public:
    TFakeResolver();
    ~TFakeResolver() override;
    void Resolve(const String& aYoutubeID) override;
    void Cancel() override { ++Cancels; }
    void SetOnBeforeGet(const TNotifyEvent& Handler) override { OnBeforeGet = Handler; }

    QVector<QString> Ids;   // every id asked for
    int Cancels = 0;
    TNotifyEvent OnBeforeGet;
    // When set, Resolve answers at once with this URL (inside the call).
    QString AnswerAtOnce;

    static QVector<TFakeResolver*>& Instances();
    // Installs the double as the resolver of every task created from now on (and removes it again).
    static void Install();
    static void Uninstall();
};
