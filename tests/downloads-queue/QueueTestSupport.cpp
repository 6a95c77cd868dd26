/*
 * Collects queue events in vectors for later comparison, and replaces the stream resolver with a
 * double that logs ids and can answer inside the call.
 */
#include "QueueTestSupport.h"

#include <QCoreApplication>

void QueueRecorder::Attach(TMultiDownloader& q)
{
    // The handlers capture this recorder's address, so it must outlive any event the queue can
    // still raise.
    q.OnStateChanged = [this](TObject*, int index, EDownloadState s) { states.push_back({index, s}); };
    q.OnFinishedEvent = [this](TObject*, int index, const String& f, const String& text, Int64 n) {
        finished.push_back({index, f, text, n});
    };
    q.OnProgress = [this](TObject*, int index, Int64 total, Int64 readed) { progress.push_back({index, total, readed}); };
}

std::vector<int> QueueRecorder::StatesOf(int index) const
{
    std::vector<int> out;
    // Reports (0,3), (1,3), (0,4) give {3, 4} for index 0.
    for (const State& s : states)
        if (s.index == index)
            out.push_back(int(s.state));
    return out;
}

TFakeResolver::TFakeResolver() { Instances().append(this); }
TFakeResolver::~TFakeResolver() { Instances().removeAll(this); }

void TFakeResolver::Resolve(const String& aYoutubeID)
{
    if (OnBeforeGet)
        OnBeforeGet(nullptr);
    Ids.append(aYoutubeID);
    // Only a null string withholds the answer; an empty, non-null one is still delivered.
    if (!AnswerAtOnce.isNull() && OnURIGot)
        OnURIGot(AnswerAtOnce, -1);
}

QVector<TFakeResolver*>& TFakeResolver::Instances()
{
    static QVector<TFakeResolver*> list;
    return list;
}

void TFakeResolver::Install()
{
    SetDownloadResolverFactory([] { return std::make_unique<TFakeResolver>(); });
}

void TFakeResolver::Uninstall()
{
    SetDownloadResolverFactory(nullptr);
}
