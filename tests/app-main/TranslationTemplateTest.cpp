// The translators' template (docs/translation-template.lan) against the windows that translate:
// every window that owns a translator has its section there, and every text of that section is one
// the window has, as it shows it in English.
#include "MainFixture.h"

#include "app/uCenterView.h"
#include "app/uMain.h"
#include "app/uSettings.h"
#include "framework/CLEngine.h"
#include "framework/core/CLMultiLang.h"
#include "framework/core/CLMultiLangLan.h"
#include "platform/gui/Forms.h"

#include <QFile>
#include <QSet>
#include <memory>

class TranslationTemplateTest : public MainWindowFixture {};

namespace {
// The texts a translator collects from its window, in a store of their own.
TStringList* collected(TCLMultiLang* translator, TCLMultiLangData* engineData)
{
    TCLMultiLangData scratch;
    scratch.ExcludeProps()->Assign(engineData->ExcludeProps());
    scratch.SetExcludeEmptyProp(engineData->ExcludeEmptyProp());
    scratch.SetExcludeNumberEndProps(engineData->ExcludeNumberEndProps());
    scratch.SetExcludeWithAction(engineData->ExcludeWithAction());
    scratch.ClearCurrentAllForm();
    translator->SetLanguageData(&scratch);
    translator->UpdateData();
    auto* texts = new TStringList;
    scratch.LangCurrentData()->GetSectionStrings(translator->FormSection(), texts);
    translator->SetLanguageData(engineData);
    return texts;
}
}  // namespace

TEST_F(TranslationTemplateTest, TheTemplateHoldsASectionForEveryWindowThatTranslates)
{
    makeWindow();
    TfrmSettings settings(nullptr, nullptr);
    TCLEngine* engine = GetCLEngine();
    ASSERT_NE(engine, nullptr);
    QFile f(QStringLiteral(QUILLORY_SOURCE_DIR) + "/docs/translation-template.lan");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    TCLMultiLangLan tpl;
    tpl.LoadFromString(QString::fromUtf8(f.readAll()));

    // The translators of every window there is: the main window, its central view, the options.
    QList<TCLMultiLang*> translators;
    for (int i = 0; i < Screen->FormCount(); ++i) {
        TCustomForm* form = Screen->Forms(i);
        for (int c = 0; c < form->ComponentCount(); ++c)
            if (auto* t = dynamic_cast<TCLMultiLang*>(form->Components(c)))
                translators << t;
    }
    QSet<QString> sections;
    for (TCLMultiLang* t : translators)
        sections << t->FormSection();
    for (const char* known : {"TfrmMain", "TfrmCenterView", "TfrmSettings"})
        ASSERT_TRUE(sections.contains(QString::fromLatin1(known))) << known << " was not found translating";

    for (TCLMultiLang* t : translators) {
        const QString section = t->FormSection();
        SCOPED_TRACE(section.toStdString());
        TStringList inTemplate;
        tpl.GetSectionStrings(section, &inTemplate);
        EXPECT_GT(inTemplate.Count(), 0) << "the template has no section [" << section.toStdString() << "]";
        std::unique_ptr<TStringList> has(collected(t, engine->LanguageData()));
        ASSERT_GT(has->Count(), 0);
        for (int i = 0; i < inTemplate.Count(); ++i) {
            const QString key = inTemplate.Names(i);
            EXPECT_GE(has->IndexOfName(key), 0) << key.toStdString() << " is no text of the window";
            if (has->IndexOfName(key) >= 0) {
                EXPECT_EQ(inTemplate.ValueFromIndex(i).toStdString(), has->Values(key).toStdString()) << key.toStdString();
            }
        }
    }
}
