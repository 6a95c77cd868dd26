// TCLForm: a framework window's components get the engine's skin store and language store.
#include "LangFixture.h"
#include "framework/CLForm.h"
#include "support/QtPrint.h"

namespace {
// Builds a small framework window and checks which stores its components hold once it is
// constructed. The constructor sets the three switches on CLForm and creates the components before
// it calls Created(), so both tests can read the results straight away. One test runs with a main
// window's engine present, the other with none.
class TfrmCLAboutForm : public TForm {
public:
    TfrmCLAboutForm(bool skin, bool language, bool formProps, TspSkinData* ownStore)
    {
        SetName("frmCLAboutForm");
        // Both values differ from what the form properties give (no scrolling, poMainFormCenter),
        // so a change shows.
        SetAutoScroll(true);
        SetPosition(poDesigned);
        CLForm = new TCLForm(this);
        CLForm->SetRuntimeSetSkinData(skin);
        CLForm->SetRuntimeSetLanguageData(language);
        CLForm->SetRunTimeSetFormProperties(formProps);
        btnOk = new TspSkinButton(this);
        btnOk->SetName("btnOk");
        btnOwn = new TspSkinButton(this);
        btnOwn->SetName("btnOwn");
        btnOwn->SetSkinData(ownStore);
        CLMultiLang = new TCLMultiLang(this);
        CLMultiLang->SetName("CLMultiLang");
        Created();
    }
    TCLForm* CLForm;
    TspSkinButton* btnOk;
    TspSkinButton* btnOwn;
    TCLMultiLang* CLMultiLang;
};
}  // namespace

TEST_F(LangTest, FrameworkWindowTakesTheEngineStores)
{
    TCLMultiLangData store;
    TfrmMain main(&store, true);
    ASSERT_EQ(GetCLEngine(), main.CLEngine);
    // Declared before the loop so that it outlives each window whose btnOwn points to it.
    TspSkinData own;
    struct Case { bool skin, language, formProps; };
    const Case cases[] = {{true, true, true}, {true, false, false}, {false, true, false}, {false, false, false}};
    for (const Case& c : cases) {
        // Counted before the window exists: with language on, the count goes from 1 to 2,
        // otherwise it stays 1.
        const int clients = store.ClientCount();
        TfrmCLAboutForm about(c.skin, c.language, c.formProps, &own);
        EXPECT_EQ(about.btnOk->SkinData(), c.skin ? main.spSkinData : nullptr);
        EXPECT_EQ(about.btnOwn->SkinData(), &own);  // an assigned store stays
        EXPECT_EQ(about.CLMultiLang->LanguageData(), c.language ? &store : nullptr);
        EXPECT_EQ(store.ClientCount(), clients + (c.language ? 1 : 0));
        EXPECT_EQ(about.Position(), c.formProps ? poMainFormCenter : poDesigned);
        EXPECT_EQ(about.AutoScroll(), !c.formProps);
    }
    EXPECT_EQ(store.ClientCount(), 1);  // the about windows unregistered when they went
}

TEST_F(LangTest, FrameworkWindowWithoutAnEngineKeepsItsDesign)
{
    ASSERT_EQ(GetCLEngine(), nullptr);
    // Skin and language are switched on, so the null stores below come from the absent engine.
    TfrmCLAboutForm about(true, true, false, nullptr);
    EXPECT_EQ(about.btnOk->SkinData(), nullptr);
    EXPECT_EQ(about.CLMultiLang->LanguageData(), nullptr);
}
