// Seeded mutation fuzz of the files the program reads at start besides skins: language files
// through the language store and the engine's merge into the skin's strings, and "setting.dat"
// through the settings store. No crash, no sanitizer report (run it under the asan preset), no load
// that never ends (the test's own time-out stops one), and what the stores read stays usable: a
// value written after a damaged file was read is read back. The slowest load is printed.
//
// QUILLORY_LOAD_FUZZ_CASES sets the number of cases per store (default 200: about 5 s each in
// the everyday build, 40 s under the sanitizers on a busy machine); QUILLORY_LOAD_FUZZ_SEED the
// seed (default 55).
#include "LangFixture.h"
#include "framework/core/CLMultiLangLan.h"
#include "framework/core/CLSettings.h"
#include "platform/rtl/Strings.h"
#include "support/QtPrint.h"
#include <QElapsedTimer>
#include <QFile>
#include <random>

namespace {

int envNumber(const char* name, int fallback)
{
    bool ok = false;
    const int v = qEnvironmentVariable(name).toInt(&ok);
    return ok && v > 0 ? v : fallback;
}

class Mutator {
public:
    explicit Mutator(quint32 seed) : m_rng(seed) {}
    int below(int n) { return n <= 0 ? 0 : int(m_rng() % unsigned(n)); }

    QByteArray mutate(QByteArray data, const QList<QByteArray>& tokens)
    {
        for (int r = 0, rounds = 1 + below(6); r < rounds; ++r) {
            const int size = int(data.size());
            const int pos = below(size + 1);
            switch (below(8)) {
            case 0:
                if (size > 0)
                    data[below(size)] = char(m_rng());
                break;
            case 1:
                data.insert(pos, tokens[below(int(tokens.size()))]);
                break;
            case 2:
                data.remove(pos, below(128));
                break;
            case 3:
                if (size > 0)
                    data.insert(pos, data.mid(below(size), below(512)));
                break;
            case 4:  // a long run: a text longer than any screen, or a long name
                data.insert(pos, QByteArray(1 + below(40000), "x=<\xC3\x28\r"[below(6)]));
                break;
            case 5:  // many short lines of one name in several letter cases
                for (int i = 0, n = below(3000); i < n; ++i)
                    data.insert(pos, i % 2 ? "NAME=a\n" : "name=\n");
                break;
            case 6:
                data.truncate(pos);
                break;
            default:
                if (size > 0)
                    data[below(size)] = char(data[below(size)] ^ (1 << below(8)));
                break;
            }
        }
        return data;
    }

private:
    std::mt19937 m_rng;
};

// The NUL token is made with its length: as a C string it was an empty token.
const QList<QByteArray> kTokens = {
    "[SkinRes]\n", "[AppRes]\n", "[LibRes]\n", "[Info]\n", "[TfrmMain]\n", "[setting]\n", "[", "]", "=", "\r", "\n",
    "\r\n", ";", "<BR>", "<SP>", "{AppName}", "{1}", "\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF", "\xC3", "\xE2\x82",
    "\xF0\x9F\x98\x80", QByteArray(1, '\0'), "Status.Ready=", "AppName=", "Skin=", "Language=", "MainForm.Height=2147483647\n",
    "Tpl.ResultFile=..\\..\\etc\\passwd\n", "lstMenu.Items=", "MSG_BTN_OK=", "Translator=",
};

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
}  // namespace

TEST_F(LangTest, FuzzLanguageFilesThroughTheStoreAndTheEngine)
{
    const int cases = envNumber("QUILLORY_LOAD_FUZZ_CASES", 200);
    const quint32 seed = quint32(envNumber("QUILLORY_LOAD_FUZZ_SEED", 55));
    Mutator m(seed);
    const QByteArray builtIn = CLBuiltInEnglishText().toUtf8();
    TCLMultiLangData store;
    TfrmMain form(&store, true, [](TCLEngine* e) { e->SkinData()->SetResourceStrData(new TspResourceStrData(e->Owner())); });
    qint64 slowest = 0;
    for (int i = 0; i < cases; ++i) {
        const QByteArray bytes = m.mutate(builtIn, kTokens);
        writeProgramFile(QStringLiteral("lang/F%1.lan").arg(i % 2), bytes);
        QElapsedTimer timer;
        timer.start();
        // Through the engine: the store loads the file, every window is translated, [SkinRes] is
        // merged into the skin's strings.
        form.CLEngine->SetLanguage(QStringLiteral("F%1").arg(i % 2));
        TStringList lines;
        for (const char* section : {"Info", "BasicRes", "SkinRes", "LibRes", "AppRes", "TfrmMain"})
            store.GetSectionStrings(QString::fromLatin1(section), &lines);
        const String ready = form.CLEngine->GetAppString(QStringLiteral("Status.Ready"));
        const qint64 took = timer.elapsed();
        slowest = std::max(slowest, took);
        // Texts are cut where they are read; the store keeps working after any file.
        EXPECT_LE(ready.size(), 8192) << "case " << i;
        store.LangCurrentData()->SetProp(QStringLiteral("AppRes"), String(), QStringLiteral("Fuzz.Check"), QStringLiteral("ok"));
        String back;
        ASSERT_TRUE(store.GetProp(QStringLiteral("AppRes"), String(), QStringLiteral("Fuzz.Check"), back)) << "case " << i;
        EXPECT_EQ(back, "ok") << "case " << i;
    }
    std::printf("language fuzz: %d cases, seed %u, slowest load %lld ms\n", cases, seed, static_cast<long long>(slowest));
}

TEST_F(LangTest, FuzzSettingFilesThroughTheSettingsStore)
{
    const int cases = envNumber("QUILLORY_LOAD_FUZZ_CASES", 200);
    const quint32 seed = quint32(envNumber("QUILLORY_LOAD_FUZZ_SEED", 55)) + 1;
    Mutator m(seed);
    // A setting.dat as the program writes it, to start from.
    GetCLSettings()->SetSettingstring("Skin", "Blue");
    GetCLSettings()->SetSettingstring("Language", "German");
    GetCLSettings()->SetSettingstring("MainForm.Height", "600");
    GetCLSettings()->SetSettingstring("keywordCount", "3");
    GetCLSettings()->SetMessageShowAgainFlag(4, false);
    const QString file = sandbox.ConfigHome() + "/LangTest/setting.dat";
    const QByteArray start = readFile(file);
    ASSERT_FALSE(start.isEmpty());
    FreeCLSettings();
    qint64 slowest = 0;
    for (int i = 0; i < cases; ++i) {
        const QByteArray bytes = m.mutate(start, kTokens);
        {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(bytes);
        }
        QElapsedTimer timer;
        timer.start();
        TCLSettings* s = GetCLSettings();
        for (const char* key : {"Skin", "Language", "MainForm.Height", "keywordCount", "App.Name", "RunTimes"})
            s->GetSettingString(QString::fromLatin1(key));
        s->GetSettingInteger(QStringLiteral("MainForm.Height"));
        s->GetMessageShowAgainFlag(4);
        s->SetSettingstring(QStringLiteral("Fuzz.Check"), QStringLiteral("value %1").arg(i));
        const qint64 took = timer.elapsed();
        slowest = std::max(slowest, took);
        // What was written reaches the file and is read back by a new store.
        FreeCLSettings();
        EXPECT_EQ(GetCLSettings()->GetSettingString(QStringLiteral("Fuzz.Check")), QStringLiteral("value %1").arg(i))
            << "case " << i << ": " << bytes.toHex().left(400).toStdString();
        FreeCLSettings();
    }
    std::printf("settings fuzz: %d cases, seed %u, slowest load %lld ms\n", cases, seed, static_cast<long long>(slowest));
}
