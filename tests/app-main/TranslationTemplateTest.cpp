// The translators' template (docs/translation-template.lan) against the windows that translate,
// both ways: every window that owns a translator has its section there; every text of that section
// is one the window has, as it shows it in English; and every text the window takes from a language
// (a published text it shows, or a key its translator reads for it) is in its section.
#include "MainFixture.h"

#include "app/uCenterView.h"
#include "app/uMain.h"
#include "app/uPrepareDownload.h"
#include "app/uSettings.h"
#include "framework/CLEngine.h"
#include "framework/core/CLMultiLang.h"
#include "framework/core/CLMultiLangLan.h"
#include "platform/gui/Forms.h"
#include "platform/gui/core/TypInfo.h"

#include <QFile>
#include <QMap>
#include <QSet>

class TranslationTemplateTest : public MainWindowFixture {};

namespace {
// Keys are matched as the language files match them: without regard to case.
QString keyOf(const QString& comp, const QString& prop) { return TCLMultiLangLan::MakeKey(comp, prop).toLower(); }

// The texts a translator collects from its window (key -> value), in a store of their own.
QMap<QString, QString> collected(TCLMultiLang* translator, TCLMultiLangData* engineData)
{
    TCLMultiLangData scratch;
    scratch.ExcludeProps()->Assign(engineData->ExcludeProps());
    scratch.SetExcludeEmptyProp(engineData->ExcludeEmptyProp());
    scratch.SetExcludeNumberEndProps(engineData->ExcludeNumberEndProps());
    scratch.SetExcludeWithAction(engineData->ExcludeWithAction());
    scratch.ClearCurrentAllForm();
    translator->SetLanguageData(&scratch);
    translator->UpdateData();
    TStringList texts;
    scratch.LangCurrentData()->GetSectionStrings(translator->FormSection(), &texts);
    translator->SetLanguageData(engineData);
    QMap<QString, QString> out;
    for (int i = 0; i < texts.Count(); ++i)
        out.insert(texts.Names(i).toLower(), texts.ValueFromIndex(i));
    return out;
}

// The keys of its own section a translator reads while it applies a language (the published texts
// and whatever its window's change handler reads beside them), each with whether it names a
// published property of the window or of one of its components.
QMap<QString, bool> readWhenApplied(TCLMultiLang* translator, TCLMultiLangData* data)
{
    QMap<QString, bool> keys;
    const QString section = translator->FormSection();
    TComponent* owner = translator->Owner();
    data->OnLookup = [&](const String& form, const String& comp, const String& prop) {
        if (form.compare(section, Qt::CaseInsensitive) != 0)
            return;
        TComponent* target = owner->Name() == comp ? owner : owner->FindComponent(comp);
        // A box's caption is its text: what the user typed or chose, no text of the design (as
        // ".Text", which the store's exclusions leave out).
        if (target && prop == QLatin1String("Caption") && GetPropInfo(target, QStringLiteral("Text")).has_value())
            return;
        keys.insert(keyOf(comp, prop), target && GetPropInfo(target, prop).has_value());
    };
    translator->ApplyData();
    data->OnLookup = nullptr;
    return keys;
}

// Texts of the main window the program writes while it runs, over whatever a language gave them:
// the window's caption and the tray icon's hint are the engine's title, the status label the status
// line's text.
const QSet<QString> kSetWhileRunning{QStringLiteral("frmmain.caption"), QStringLiteral("sptrayicon.hint"),
                                     QStringLiteral("lblstatus.caption")};

void findTranslators(TComponent* owner, QList<TCLMultiLang*>& out)
{
    for (int c = 0; c < owner->ComponentCount(); ++c) {
        TComponent* component = owner->Components(c);
        if (auto* t = dynamic_cast<TCLMultiLang*>(component))
            out << t;
        findTranslators(component, out);
    }
}
}  // namespace

TEST_F(TranslationTemplateTest, TheTemplateAndTheWindowsThatTranslateHoldTheSameTexts)
{
    makeWindow();
    TfrmSettings settings(nullptr, nullptr);
    TfrmPrepareDownload dialog(nullptr);
    TCLEngine* engine = GetCLEngine();
    ASSERT_NE(engine, nullptr);
    QFile f(QStringLiteral(QUILLORY_SOURCE_DIR) + "/docs/translation-template.lan");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    TCLMultiLangLan tpl;
    tpl.LoadFromString(QString::fromUtf8(f.readAll()));

    // The translators of every window there is and of the frames and dialogs they own.
    QList<TCLMultiLang*> translators;
    for (int i = 0; i < Screen->FormCount(); ++i)
        findTranslators(Screen->Forms(i), translators);
    QSet<QString> sections;
    for (TCLMultiLang* t : translators)
        sections << t->FormSection();
    for (const char* known : {"TfrmMain", "TfrmCenterView", "TfrmSettings", "TfrmDownloadList", "TfrmPrepareDownload"})
        ASSERT_TRUE(sections.contains(QString::fromLatin1(known))) << known << " was not found translating";

    for (TCLMultiLang* t : translators) {
        const QString section = t->FormSection();
        SCOPED_TRACE(section.toStdString());
        TStringList lines;
        tpl.GetSectionStrings(section, &lines);
        EXPECT_GT(lines.Count(), 0) << "the template has no section [" << section.toStdString() << "]";
        QMap<QString, QString> inTemplate;
        for (int i = 0; i < lines.Count(); ++i)
            inTemplate.insert(lines.Names(i).toLower(), lines.ValueFromIndex(i));
        const QMap<QString, QString> has = collected(t, engine->LanguageData());
        ASSERT_GT(has.size(), 0);
        const QMap<QString, bool> read = readWhenApplied(t, engine->LanguageData());
        ASSERT_GT(read.size(), 0);

        // Template -> window: a text the window has, as it shows it, or one its translator reads.
        for (auto it = inTemplate.cbegin(); it != inTemplate.cend(); ++it) {
            if (has.contains(it.key()))
                EXPECT_EQ(it.value().toStdString(), has.value(it.key()).toStdString()) << it.key().toStdString();
            else
                EXPECT_TRUE(read.contains(it.key())) << it.key().toStdString() << " is no text of the window";
        }
        // Window -> template: every key read that carries a text (a published property the window
        // shows with a text, or a key read for a text that is no published property).
        for (auto it = read.cbegin(); it != read.cend(); ++it) {
            const QString value = has.value(it.key());
            if (it.value() && (value.isEmpty() || value == QLatin1String("-")))
                continue;
            if (section == QLatin1String("TfrmMain") && kSetWhileRunning.contains(it.key()))
                continue;
            EXPECT_TRUE(inTemplate.contains(it.key())) << it.key().toStdString() << " (\"" << value.toStdString()
                                                       << "\") is applied from a language but missing from the template";
        }
    }
}
