// A demo service, a program folder of our own and a search view whose events are recorded.
#pragma once

#include "SearchTestEnv.h"
#include "app/core/CenterViewSearch.h"
#include "support/DemoService.h"

#include <memory>

class SearchFixture : public DemoServiceTest {
protected:
    struct Page {
        TCenterViewSearch::TSearchView view;
        QString html;
    };

    void SetUp() override;
    void TearDown() override;
    // Further settings for this test (key, value); they replace the service's.
    virtual QList<QPair<QString, QString>> extraSettings() const { return {}; }

    // Waits until `count` pages were rendered in all.
    bool waitPages(int count);
    QString url(const QString& pathAndQuery) const { return service->baseUrl() + pathAndQuery; }
    // The request paths the service saw, only those starting with the prefix.
    QStringList requested(const QString& prefix) const;
    QStringList searchResultLines() const;

    std::unique_ptr<SearchTestEnv> env;
    std::unique_ptr<TCurrentInfo> current;
    std::unique_ptr<TCenterViewSearch> view;
    QList<Page> pages;
    QStringList navigations, messages, keywordBox, history, shownPages;
    QList<TUrlInfo> downloads;
};
