// Proxies come from the environment: with http_proxy set, a request goes to the proxy in absolute
// form (the demo service answers such requests, so it stands in for the proxy here and its log
// shows which way each request went); no_proxy sends a host direct again.
#include "platform/inet/WinInet.h"
#include "support/DemoService.h"

#include <gtest/gtest.h>

namespace {
class ProxyFromEnvironment : public DemoServiceTest {
protected:
    void SetUp() override
    {
        DemoServiceTest::SetUp();
        for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "all_proxy", "ALL_PROXY", "no_proxy",
                                 "NO_PROXY"}) {
            saved.append({name, qgetenv(name)});
            had.append(qEnvironmentVariableIsSet(name));
            qunsetenv(name);
        }
    }
    void TearDown() override
    {
        for (int i = 0; i < saved.size(); ++i) {
            if (had[i])
                qputenv(saved[i].first, saved[i].second);
            else
                qunsetenv(saved[i].first);
        }
        DemoServiceTest::TearDown();
    }

    QByteArray fetch(const QString& url, bool* ok)
    {
        TInternetSession session;
        TInternetRequest r(session);
        *ok = r.Send(url);
        QByteArray body, block(INTERNET_BLOCK_SIZE, '\0');
        for (Int64 n; *ok && (n = r.Read(block.data(), block.size())) != 0;) {
            if (n < 0) {
                *ok = false;
                break;
            }
            body.append(block.constData(), n);
        }
        return body;
    }

    QList<QPair<const char*, QByteArray>> saved;
    QList<bool> had;
};
}  // namespace

TEST_F(ProxyFromEnvironment, HttpProxyCarriesTheRequestAndNoProxyBypassesIt)
{
    ASSERT_TRUE(service && service->isRunning());
    const QString direct = service->baseUrl() + QStringLiteral("/dl?v=direct");
    struct Case {
        const char* name;
        QByteArray httpProxy, noProxy;
        QString url;
        QString loggedPath;  // absolute form: it came through the proxy
        QByteArray body;
    };
    const QByteArray proxy = service->baseUrl().toLatin1();
    const Case cases[] = {
        {"no proxy set", {}, {}, direct, QStringLiteral("/dl?v=direct"), "queued direct"},
        {"proxy for a loopback address", proxy, {}, direct, direct, "queued direct"},
        // The target's name is never looked up here: only the proxy resolves it.
        {"proxy for a name", proxy, {}, QStringLiteral("http://media.quillory.invalid/dl?v=named"),
         QStringLiteral("http://media.quillory.invalid/dl?v=named"), "queued named"},
        {"host in no_proxy", proxy, "127.0.0.1", direct, QStringLiteral("/dl?v=direct"), "queued direct"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(service->reset());
        if (!c.httpProxy.isEmpty())
            qputenv("http_proxy", c.httpProxy);
        else
            qunsetenv("http_proxy");
        if (!c.noProxy.isEmpty())
            qputenv("no_proxy", c.noProxy);
        else
            qunsetenv("no_proxy");
        bool ok = false;
        EXPECT_EQ(fetch(c.url, &ok), c.body);
        EXPECT_TRUE(ok);
        const auto log = service->log();
        ASSERT_EQ(log.size(), 1);
        EXPECT_EQ(log[0].path, c.loggedPath);
    }
}
