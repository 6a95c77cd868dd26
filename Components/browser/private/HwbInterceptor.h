#pragma once
// The request interceptor of a browser view's page.
#include <QWebEngineUrlRequestInterceptor>

class TCustomHostedWB;

// Per-page request interceptor: the owner's URL translation and its own user agent.
class THwbInterceptor : public QWebEngineUrlRequestInterceptor {
public:
    explicit THwbInterceptor(TCustomHostedWB* owner) : FOwner(owner) {}
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;

private:
    TCustomHostedWB* FOwner;
};
