/*
 * Sets up a search view against the demo service for each test and records what its events
 * deliver. A test starts a search, waits for rendered pages, then compares the recorded lists. The
 * settings need the running service and the view needs the current info, so they are created in
 * that order and released in reverse.
 */
#include "SearchFixture.h"

#include "platform/rtl/Strings.h"

void SearchFixture::SetUp()
{
    DemoServiceTest::SetUp();
    // A fatal assertion leaves only the function it is in, so without this check the code below
    // would go on without a service.
    if (HasFatalFailure())
        return;
    env = std::make_unique<SearchTestEnv>(service.get(), extraSettings());
    current = std::make_unique<TCurrentInfo>();
    view = std::make_unique<TCenterViewSearch>(nullptr, current.get());
    view->SetProgramPath(env->programDir());
    // The one entry without a view count gets a fixed digit, so the pages can be compared.
    view->SetRandomDigit([] { return 3; });
    view->OnLoadHtml = [this](TObject*, TCenterViewSearch::TSearchView v, const QString& html) { pages.append({v, html}); };
    view->OnNavigate = [this](TObject*, TCenterViewSearch::TSearchView, const QString& u) { navigations << u; };
    view->OnShowMessage = [this](TObject*, const QString& key, const QString&) { messages << key; };
    view->OnSetKeyword = [this](TObject*, const QString& k) { keywordBox << k; };
    view->OnAddKeywordHistory = [this](TObject*, const QString& k) { history << k; };
    view->OnShowPage = [this](TObject*, TCenterViewSearch::TSearchView v) {
        shownPages << (v == TCenterViewSearch::svResult ? QStringLiteral("Result") : QStringLiteral("Categories"));
    };
    view->OnDownload = [this](TObject*, const TUrlInfo& i) { downloads << i; };
}

void SearchFixture::TearDown()
{
    // The view was given a raw pointer to current, so it goes first.
    view.reset();
    current.reset();
    env.reset();
    DemoServiceTest::TearDown();
}

bool SearchFixture::waitPages(int count)
{
    // Counts all pages held, not those since this call.
    return WaitUntil([this, count] { return pages.size() >= count; });
}

QStringList SearchFixture::requested(const QString& prefix) const
{
    QStringList out;
    for (const auto& r : service->log(prefix))
        out << r.path;
    return out;
}

QStringList SearchFixture::searchResultLines() const
{
    QStringList out;
    if (TStrings* l = view->SearchResult()) {
        for (int i = 0; i < l->Count(); ++i)
            out << l->Strings(i);
    }
    return out;
}
