#pragma once
// Test helpers for the stream resolver: a probe that opens the parsing steps, a recorder of the
// reports, and a wait that serves the event loop.
#include "downloads/YoutubeFLVGet.h"
#include "support/QtPrint.h"
#include <QStringList>
#include <functional>
#include "support/Wait.h"

using testsupport::RunEventsFor;
using testsupport::WaitUntil;

class TResolverProbe : public TYoutubeFLVGet {
public:
    using TYoutubeFLVGet::ParseEncodedFmtMap;
    using TYoutubeFLVGet::ParseFmtMap;
    using TYoutubeFLVGet::ParseResponse;
    using TYoutubeFLVGet::ResolvedURL;
    using TYoutubeFLVGet::WorkingLines;
};

// Every report of one resolver, in order: "URI <url> <fmt>" or "BAD <text>".
struct ResolverReports {
    QStringList all;
    QStringList uris;
    QStringList bads;
    void attach(TYoutubeFLVGet& flv);
    int count() const { return all.size(); }
};

// The resolver settings of the shipped const.dat, as the demo service of this port wants them.
void applyDemoSettings(TYoutubeFLVGet& flv, const QString& baseUrl);
