/*
 * Records what a resolver reports and loads its settings for a test. The recorder fills string
 * lists from the two result handlers, while the settings helper swaps the shipped address for the
 * caller's.
 */
#include "ResolverProbe.h"
#include "downloads/FLVGetSettings.h"
#include "support/DemoService.h"
#include <QHash>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

// The handlers capture this, so the recorder must outlive the resolver's last report.
void ResolverReports::attach(TYoutubeFLVGet& flv)
{
    flv.OnURIGot = [this](const String& aURL, int aBestFMT) {
        uris << aURL;
        all << QStringLiteral("URI %1 %2").arg(aURL).arg(aBestFMT);
    };
    flv.OnBadResponse = [this](const String& aMsg) {
        bads << aMsg;
        all << QStringLiteral("BAD ") + aMsg;
    };
}

void applyDemoSettings(TYoutubeFLVGet& flv, const QString& baseUrl)
{
    QHash<QString, QString> values;
    for (const auto& kv : DemoService::shippedSettings())
        values.insert(kv.first, kv.second);
    LoadFLVGetSettings(&flv, [&](const String& name) {
        return QString(values.value(name)).replace(QStringLiteral("http://127.0.0.1:18475"), baseUrl);
    });
}
