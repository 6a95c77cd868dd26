// The download dialog and the enqueueing: what the dialog proposes, what it refuses, what it
// remembers, and the task it queues.
#include "DlJobSupport.h"

#include "app/core/CenterViewSearch.h"
#include "app/core/PageRender.h"
#include "app/core/ResultScraper.h"
#include "app/core/uMainDownload.h"
#include "app/uPrepareDownload.h"
#include "Components/skin/SkinBoxCtrls.h"
#include "Components/skin/SkinCtrls.h"
#include "Components/skin/SkinData.h"
#include "Components/skin/SkinForm.h"
#include "Components/skin/spFrameObjects.h"
#include "Components/skin/SkinEdits.h"
#include "Components/skin/SkinExCtrls.h"
#include "downloads/ID3v2.h"
#include "downloads/MultiDownloader.h"
#include "framework/CLEngine.h"
#include "framework/core/CLMultiLang.h"
#include "framework/core/CLSettings.h"
#include "platform/gui/StdCtrls.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/Strings.h"
#include "platform/gui/core/WinApi.h"
#include "support/Scoped.h"
#include "support/XInput.h"
#include "tools/skins/SkinContrast.h"

#include <QCoreApplication>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QWindow>
#include <QHash>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

namespace {

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dj::Home();
        ASSERT_TRUE(folder.isValid());
        GetCLSettings()->SetSettingString("DownloadURL", "http://127.0.0.1:1/download?v=");
        current.GetQVInfo();
        current.QVInfo->Clear();
        current.QVInfo->Add("SearchKeyURL=http://127.0.0.1:1/s?q=");
        current.QVInfo->Add("DownloadURL=http://127.0.0.1:1/download?v=");
        job = std::make_unique<TDownloadJob>(nullptr, &queue, &current);
        messages.clear();
        skinnedBox = DownloadMessageBox();
        DownloadMessageBox() = [this](const String& name, int, TDownloadMessageKind, const QStringList&) {
            messages << name;
        };
    }
    void TearDown() override
    {
        DownloadMessageBox() = skinnedBox;
        TfrmPrepareDownload::BrowseFolderHook = nullptr;
    }
    // Answers the dialog the way aAnswer does (its modal result).
    void answerDialog(std::function<int(TfrmPrepareDownload*)> aAnswer) { AttachDownloadDialog(job.get(), std::move(aAnswer)); }
    // The full path the dialog makes for a file name typed into it (media id "vid123").
    QString savePathFor(const QString& field)
    {
        TfrmPrepareDownload dialog;
        TUrlInfo info;
        info.Id = "vid123";
        info.Title = "x";
        dialog.SetInfo(info);
        dialog.cbSaveto->SetText(folder.path() + "/");
        dialog.edtFileName->SetText(field);
        return dialog.GetSaveToFullPath(".mp3");
    }
    // A queued task (not started) with the given value list.
    void queueTask(const QString& id, const QString& savePath, const QString& tempPath)
    {
        ASSERT_TRUE(queue.Append("http://127.0.0.1:1/download?v=" + id, tempPath, true, KYouTube, ""));
        TUrlInfo info;
        info.Id = id;
        info.SavePath = savePath;
        info.TempPath = tempPath;
        SetTaskValues(info, queue.DownloadList()->GetItem(queue.DownloadList()->ItemCount() - 1)->Comment());
    }

    QTemporaryDir folder;
    TMultiDownloader queue;
    TCurrentInfo current;
    std::unique_ptr<TDownloadJob> job;
    QStringList messages;
    TDownloadMessageBox skinnedBox;
};

TEST_F(DialogTest, TextOfTheLabelsAndTheCheckBoxIsDrawnInTheEnginesSkin)
{
    // The dark shipped skin: a label or check box that keeps its own colours shows a grey
    // plate or dark text on the dark window.
    TForm host;
    auto* engine = new TCLEngine(&host);
    TspSkinData sd;
    sd.LoadFromCompressedFile(QStringLiteral(QUILLORY_TEST_PROGRAM_DIR "/skins/Midnight.skn"));
    ASSERT_FALSE(sd.Empty);
    engine->SetSkinData(&sd);
    ASSERT_EQ(GetCLEngine(), engine);

    TfrmPrepareDownload dialog;
    dialog.Show();
    QCoreApplication::processEvents();
    // The window with its skinned frame; the client starts where the frame picture's does.
    const QImage img = dialog.Handle()
                           ->grab()
                           .toImage()
                           .convertToFormat(QImage::Format_RGB32)
                           .copy(sd.ClRect.Left, sd.ClRect.Top, dialog.ClientWidth(), dialog.ClientHeight());
    ASSERT_EQ(img.size(), QSize(dialog.ClientWidth(), dialog.ClientHeight()));
    // The window's own background: left of the labels, between them.
    const QRgb face = img.pixel(4, dialog.lbFileName->Top() + 8) & 0xFFFFFF;
    EXPECT_LT(qGray(face), 96) << "the dialog itself wears the dark skin";
    struct Row {
        const char* Name;
        TControl* Control;
    };
    for (const Row& r : {Row{"lbFileName", dialog.lbFileName}, Row{"lbSaveTo", dialog.lbSaveTo},
                         Row{"lblRate", dialog.lblRate}, Row{"cbAutoRename", dialog.cbAutoRename}}) {
        SCOPED_TRACE(r.Name);
        ASSERT_TRUE(r.Control->Visible());
        // Every pixel is either the window's background or text readable on it; the text is there.
        double best = 1;
        int plate = 0;
        for (int y = r.Control->Top(); y < r.Control->Top() + r.Control->Height(); ++y)
            for (int x = r.Control->Left(); x < r.Control->Left() + r.Control->Width(); ++x) {
                const QRgb p = img.pixel(x, y) & 0xFFFFFF;
                best = std::max(best, skingen::ContrastRatio(QColor(p), QColor(face)));
                plate += qGray(p) > 150 && qGray(p) < 230;  // the platform's grey button face
            }
        EXPECT_GE(best, skingen::kMinContrast) << "no readable text on the skin's background";
        EXPECT_LT(plate, r.Control->Width() * r.Control->Height() / 4) << "a grey plate under the text";
    }
    // Inside the folder box the text stands on the box's own dark field, readable: a field the
    // platform filled white under the skin's light text cannot be read.
    {
        dialog.cbSaveto->SetText(QStringLiteral("/home/someone/Music"));
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        const QImage all = dialog.Handle()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QImage box = all.copy(sd.ClRect.Left + dialog.cbSaveto->Left(), sd.ClRect.Top + dialog.cbSaveto->Top(),
                                    dialog.cbSaveto->Width() - 24, dialog.cbSaveto->Height());
        QHash<QRgb, int> count;
        for (int y = 3; y < box.height() - 3; ++y)
            for (int x = 3; x < box.width(); ++x)
                ++count[box.pixel(x, y) & 0xFFFFFF];
        QRgb field = 0;
        for (auto it = count.cbegin(); it != count.cend(); ++it)
            if (it.value() > count.value(field, -1))
                field = it.key();
        EXPECT_LT(qGray(field), 96) << "the box's field wears the dark skin, not " << std::hex << field;
        double best = 1;
        for (int y = 3; y < box.height() - 3; ++y)
            for (int x = 3; x < box.width(); ++x)
                best = std::max(best, skingen::ContrastRatio(QColor(box.pixel(x, y)), QColor(field)));
        EXPECT_GE(best, skingen::kMinContrast) << "the folder's text is readable on the box's field";
    }
    // Nor does its frame offer caption buttons but close.
    int buttons = 0;
    for (TspActiveSkinObject* o : dialog.spSkinForm1->ObjectList)
        if (auto* b = dynamic_cast<TspSkinStdButtonObject*>(o)) {
            ++buttons;
            if (b->Command != cmClose) {
                EXPECT_FALSE(b->Visible) << qPrintable(b->IDName);
            }
        }
    EXPECT_GT(buttons, 0) << "the skin's caption buttons are built (and hidden)";
    dialog.Hide();
}

struct TitleCase {
    const char* Name;
    const char* Link;      // an in-page link as the result page writes it
    QString FileName;      // proposed file name
    QString Title;         // title field
};

// The dialog translates as the other windows do: a language's [TfrmPrepareDownload] texts show in
// it, the bitrate list included. A line of the list the language leaves empty keeps its built-in
// text, lines beyond the four are no entries, and the entry chosen stays chosen; a language loaded
// while the dialog is open applies too.
TEST_F(DialogTest, TheDialogTakesItsTextsAndItsBitrateListFromTheLanguage)
{
    TForm host;
    auto* store = new TCLMultiLangData(&host);
    auto* engine = new TCLEngine(&host);
    engine->SetLanguageData(store);
    ASSERT_EQ(GetCLEngine(), engine);
    auto writeLanguage = [this](const char* name, const QByteArray& text) {
        const QString path = folder.path() + "/" + name + ".lan";
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return path;
    };
    store->LoadCurrentFromFile(writeLanguage("Deutsch", "[Info]\nLanguage=Deutsch\n[TfrmPrepareDownload]\n"
                                                        "frmPrepareDownload.Caption=MP3 laden\n"
                                                        "lblRate.Caption=Bitrate:\nbtnCancel.Caption=&Abbrechen\n"
                                                        "cbbRate.Items=64 kbit/s<BR><BR>192 kbit/s<BR>320 kbit/s<BR>"
                                                        "512 kbit/s<BR>1024 kbit/s<BR>\n"));
    const auto restore = testsupport::OnScopeExit([] { GetCLSettings()->SetSettingInteger(QStringLiteral("MusicBitrate"), 0); });
    GetCLSettings()->SetSettingInteger(QStringLiteral("MusicBitrate"), 2);
    TfrmPrepareDownload dialog;
    EXPECT_EQ(dialog.Caption(), QString("MP3 laden"));
    EXPECT_EQ(dialog.lblRate->Caption(), QString("Bitrate:"));
    EXPECT_EQ(dialog.btnCancel->Caption(), QString("&Abbrechen"));
    EXPECT_EQ(dialog.lbFileName->Caption(), QString("File Name"));  // no text in the language
    EXPECT_EQ(dialog.cbbRate->Items()->Text(),
              QString("64 kbit/s\n128kps\n192 kbit/s\n320 kbit/s\n").replace("\n", "\r\n"));
    EXPECT_EQ(dialog.cbbRate->ItemIndex(), 2);
    EXPECT_EQ(BitrateOfIndex(dialog.cbbRate->ItemIndex(), 0), 192);

    // Another language while the dialog is open: its list, the same entry chosen.
    dialog.cbbRate->SetItemIndex(3);
    store->LoadCurrentFromFile(writeLanguage("Short", "[Info]\nLanguage=Short\n[TfrmPrepareDownload]\n"
                                                      "cbbRate.Items=niedrig<BR>mittel<BR>\n"));
    EXPECT_EQ(dialog.cbbRate->Items()->Text(), QString("niedrig\nmittel\n192kps\n320kps\n").replace("\n", "\r\n"));
    EXPECT_EQ(dialog.cbbRate->ItemIndex(), 3);
}

TEST_F(DialogTest, LinkTitleReachesTheFieldsDecodedOnce)
{
    const TitleCase cases[] = {
        {"twice encoded blanks", "xqv:ACTION=Download&ID=abc&TITLE=Artist%2520-%2520Song", "Artist - Song.mp3", "Artist - Song"},
        {"plus and percent stay", "xqv:ACTION=Download&ID=abc&TITLE=AC%252BDC%2520100%2525", "AC+DC 100%.mp3", "AC+DC 100%"},
        {"the page's text is not decoded again", "xqv:ACTION=Download&ID=abc&TITLE=Rock%2520%2526amp%253B%2520Roll",
         "Rock &amp; Roll.mp3", "Rock &amp; Roll"},
        {"no title", "xqv:ACTION=Download&ID=abc", "undefined.mp3", "undefined"},
    };
    for (const TitleCase& c : cases) {
        const TLinkInfo link = DecodeLink(QString::fromLatin1(c.Link));
        ASSERT_EQ(link.Info.Action, UA_DOWNLOAD) << c.Name;
        TfrmPrepareDownload dialog;
        dialog.SetInfo(link.Info);
        EXPECT_EQ(dialog.edtFileName->Text(), c.FileName) << c.Name;
        EXPECT_EQ(dialog.edtTitle->Text(), c.Title) << c.Name;
    }
}

TEST_F(DialogTest, LongTitleShowsTagFieldsAndTheBalloonLater)
{
    GetCLSettings()->SetSettingBool("ShowMp3TagEdit", false);
    TfrmPrepareDownload dialog;
    ASSERT_FALSE(dialog.TagEditShown());
    const int hiddenHeight = dialog.ClientHeight();
    TUrlInfo info;
    info.Title = QString(40, u'x');
    dialog.SetInfo(info);
    EXPECT_EQ(dialog.edtTitle->Text().length(), 30);
    EXPECT_EQ(dialog.edtFileName->Text(), QString(40, u'x') + ".mp3");
    EXPECT_TRUE(dialog.TagEditShown());
    EXPECT_TRUE(dialog.edtTitle->Visible());
    EXPECT_EQ(dialog.ClientHeight(), hiddenHeight + 90);
    EXPECT_TRUE(GetCLSettings()->GetSettingBool("ShowMp3TagEdit"));
    EXPECT_TRUE(dialog.LastBalloon().Text.isEmpty()) << "the balloon waits for the timer";
    ASSERT_TRUE(WaitUntil([&] { return !dialog.LastBalloon().Text.isEmpty(); }, 5000));
    EXPECT_EQ(dialog.LastBalloon().Text, "No more than 30 characters.");
    EXPECT_EQ(dialog.LastBalloon().Duration, 5000);
    EXPECT_EQ(dialog.LastBalloon().At.X, dialog.Left() + dialog.edtTitle->Left() + 20);
    EXPECT_EQ(dialog.LastBalloon().At.Y, dialog.Top() + dialog.edtTitle->Top() + 33);
    EXPECT_FALSE(dialog.tmHint->Enabled());

    // A short title shows no balloon, and hiding the fields shrinks the dialog again.
    TfrmPrepareDownload shortOne;
    TUrlInfo s;
    s.Title = "Song";
    shortOne.SetInfo(s);
    RunEventsFor(700);
    EXPECT_TRUE(shortOne.LastBalloon().Text.isEmpty());
    dialog.btnHideTagEdit->OnClick(nullptr);
    EXPECT_EQ(dialog.ClientHeight(), hiddenHeight);
    EXPECT_FALSE(dialog.edtTitle->Visible());
    EXPECT_TRUE(dialog.btnShowTagEdit->Visible());
}

TEST_F(DialogTest, FileNameFollowsArtistAndTitleUntilTypedInto)
{
    TfrmPrepareDownload dialog;
    TUrlInfo info;
    info.Title = "Old";
    dialog.SetInfo(info);
    dialog.cbArtist->SetText("ABC");
    dialog.edtTitle->SetText("Song");
    EXPECT_EQ(dialog.edtFileName->Text(), "ABC-Song.mp3");
    dialog.cbArtist->SetText("");
    EXPECT_EQ(dialog.edtFileName->Text(), "Song.mp3") << "no dash without an artist";

    // One key typed into the file name field: it no longer follows.
    QWidget* w = dialog.edtFileName->Handle();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x");
    QCoreApplication::sendEvent(w, &press);
    EXPECT_TRUE(dialog.FileNameModified());
    const QString typed = dialog.edtFileName->Text();
    dialog.edtTitle->SetText("Other");
    dialog.cbArtist->SetText("XYZ");
    EXPECT_EQ(dialog.edtFileName->Text(), typed);
}

struct PathCase {
    const char* Name;
    QString Field;
    QString Expected;  // file name part of the full path
};

TEST_F(DialogTest, SaveToFullPathCleansTheNameAndKeepsItInItsFolder)
{
    const PathCase cases[] = {
        {"upper-case extension kept", "Song.MP3", "Song.MP3"},
        {"extension added", "Song", "Song.mp3"},
        {"forbidden characters removed", "a:b?.mp3", "ab.mp3"},
        {"apostrophe removed", "Don't Stop", "Dont Stop.mp3"},
        {"apostrophes only", "''.mp3", "vid123.mp3"},
        {"separators and parents", "../../etc/passwd", "etcpasswd.mp3"},
        // A leading dot would hide the song on Linux (and give it the shape of a temporary file).
        {"leading dot", ".hidden song", "hidden song.mp3"},
        {"leading dots and blanks", ". . .hidden.MP3", "hidden.MP3"},
        {"a temporary file's shape", ".quillory-convert-abc123", "quillory-convert-abc123.mp3"},
        {"dots inside and at the end stay", "a.b..", "a.b...mp3"},
        {"dot with upper-case extension", ".MP3", "vid123.MP3"},
        {"parent only", "..", "vid123.mp3"},
        {"dot with extension", "..mp3", "vid123.mp3"},
        {"nothing left", "?*:", "vid123.mp3"},
        {"blank", "   ", "vid123.mp3"},
    };
    for (const PathCase& c : cases) {
        const QString full = savePathFor(c.Field);
        EXPECT_EQ(full, folder.path() + "/" + c.Expected) << c.Name;
        EXPECT_EQ(QFileInfo(full).absolutePath(), QFileInfo(folder.path()).absoluteFilePath()) << c.Name;
    }
}

// A title longer than the file system takes (NAME_MAX is 255 bytes) is shortened here, at a whole
// character, so the file can be written; before, the task failed after its whole download.
TEST_F(DialogTest, ANameLongerThanTheFileSystemTakesIsShortened)
{
    const struct {
        const char* Name;
        QString Field;
    } cases[] = {
        {"300 letters", QString(300, u'x') + ".mp3"},
        {"300 two-byte letters", QString(300, QChar(0x00E9))},
        {"300 three-byte letters", QString(300, QChar(0x6708)) + ".mp3"},
        {"150 four-byte letters", QString::fromUcs4(std::u32string(150, U'\U0001F3B5').c_str(), 150)},
    };
    for (const auto& c : cases) {
        const QString full = savePathFor(c.Field);
        const QString name = QFileInfo(full).fileName();
        EXPECT_LE(name.toUtf8().size(), 220) << c.Name;
        EXPECT_GT(name.toUtf8().size(), 200) << c.Name << ": shortened, not emptied";
        EXPECT_TRUE(name.endsWith(".mp3")) << c.Name;
        EXPECT_TRUE(c.Field.startsWith(name.chopped(4))) << c.Name << ": cut at a whole character";
        QFile file(full);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << c.Name << ": " << file.errorString().toStdString();
        file.remove();
    }
}

TEST_F(DialogTest, FixFileNameSkipsFilesAndQueuedPaths)
{
    const QString song = folder.path() + "/Song.mp3";
    QFile f(song);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    queueTask("a", folder.path() + "/(1)Song.mp3", folder.path() + "/a.mtd");
    EXPECT_EQ(job->FixFileName(song), folder.path() + "/(2)Song.mp3");
    EXPECT_EQ(job->FixFileName(folder.path() + "/Free.mp3"), folder.path() + "/Free.mp3");
    EXPECT_TRUE(job->IsSavePathQueued(folder.path() + "/(1)Song.mp3"));
    EXPECT_FALSE(job->IsSavePathQueued(folder.path() + "/(1)song.mp3")) << "exact comparison";
    // A temporary name that a queued task already uses as its file is taken too.
    EXPECT_EQ(job->FixFileName(folder.path() + "/a.mtd"), folder.path() + "/(1)a.mtd");
}

// A path is queued when a task's "SavePath" value is that path: not when another value of the task
// holds it, and only the first "SavePath" line counts (name lookup without regard to case).
TEST_F(DialogTest, QueuedPathIsTheSavePathValueOnly)
{
    struct Case {
        const char* Name;
        QStringList Values;  // the task's value list
        QString Asked;
        bool Queued;
    };
    const QList<Case> cases = {
        {"the value itself", {"Title=x", "SavePath=/m/a.mp3"}, "/m/a.mp3", true},
        {"name in other letter case", {"savepath=/m/a.mp3"}, "/m/a.mp3", true},
        {"another key holds the path", {"TempPath=/m/a.mp3", "SavePath=/m/b.mp3"}, "/m/a.mp3", false},
        {"only the first SavePath line counts", {"SavePath=/m/b.mp3", "SavePath=/m/a.mp3"}, "/m/a.mp3", false},
        {"the path ends a longer value", {"SavePath=/x/m/a.mp3"}, "/m/a.mp3", false},
        {"a value with '=' in it", {"SavePath=/m/a=b.mp3"}, "/m/a=b.mp3", true},
        {"its end after '=' is not the value", {"SavePath=/m/a=b.mp3"}, "b.mp3", false},
        {"an empty path, an empty value", {"SavePath="}, "", true},
        {"an empty path, no SavePath: it reads as empty", {"Title=x"}, "", true},
        {"an empty path, another SavePath", {"SavePath=/m/a.mp3", "Title="}, "", false},
        {"letter case of the path counts", {"SavePath=/m/A.mp3"}, "/m/a.mp3", false},
        {"a line that ends in the path without '=' before it", {"Title:/m/a.mp3", "SavePath=/m/b.mp3"}, "/m/a.mp3",
         false},
        {"the path with a longer name", {"SavePathX=/m/a.mp3"}, "/m/a.mp3", false},
        {"the whole line is the path", {"/m/a.mp3", "SavePath=/m/b.mp3"}, "/m/a.mp3", false},
        {"the path is the line after '='", {"=/m/a.mp3"}, "/m/a.mp3", false},
        {"a name equal to SavePath without its letters", {"\u017FAVEPATH=/m/a.mp3"}, "/m/a.mp3", true},
        {"a blank after the name", {"SavePath =/m/a.mp3"}, "/m/a.mp3", false},
    };
    for (const Case& c : cases) {
        queue.DownloadList()->ClearAll();
        ASSERT_TRUE(queue.Append("http://127.0.0.1:1/download?v=x", folder.path() + "/x.mtd", true, KYouTube, ""));
        queue.DownloadList()->GetItem(0)->Comment()->SetText(c.Values.join('\n'));
        EXPECT_EQ(job->IsSavePathQueued(c.Asked), c.Queued) << c.Name;
    }
    // A value list with a separator of its own is read by its own rule.
    TStringList* values = queue.DownloadList()->GetItem(0)->Comment();
    values->SetNameValueSeparator(u':');
    values->SetText("SavePath:/m/a.mp3\nTitle=/m/b.mp3");
    EXPECT_TRUE(job->IsSavePathQueued("/m/a.mp3"));
    EXPECT_FALSE(job->IsSavePathQueued("/m/b.mp3"));
}

// The look-up reads only lines as long as "SavePath=" and the path: it relies on a name that the
// lists take for "SavePath" being as many UTF-16 units long, which holds when no character outside
// the basic plane equals one of its letters.
TEST(SavePathNames, NoCharacterOutsideTheBasicPlaneEqualsALetterOfTheName)
{
    const QString letters = "SavePath";
    for (char32_t c = 0x10000; c <= 0x10FFFF; ++c) {
        const QString ch = QString::fromUcs4(&c, 1);
        for (QChar letter : letters)
            if (AnsiCompareText(ch, QString(letter)) == 0)
                ADD_FAILURE() << "U+" << std::hex << unsigned(c) << " equals " << letter.toLatin1();
    }
}

// The position of the first task with a path follows the list through edits of the tasks' values,
// removals, moves and tasks read back from the list file.
TEST_F(DialogTest, TheTaskOfAPathFollowsTheListThroughChanges)
{
    const QString a = folder.path() + "/a.mp3", b = folder.path() + "/b.mp3", c = folder.path() + "/c.mp3";
    TDownloadList* list = queue.DownloadList();
    queueTask("a", a, folder.path() + "/a.mtd");
    queueTask("b", b, folder.path() + "/b.mtd");
    queueTask("c", c, folder.path() + "/c.mtd");
    struct Step {
        const char* What;
        std::function<void()> Act;
        QList<int> Expected;  // the positions of a, b and c
    };
    const Step steps[] = {
        {"as queued", [] {}, {0, 1, 2}},
        {"the first task removed", [&] { list->RemoveByIndex(0); }, {-1, 0, 1}},
        {"the two left swapped", [&] { list->Exchange(0, 1); }, {-1, 1, 0}},
        {"a value edited after the task was queued", [&] { list->GetItem(0)->Comment()->SetValues("SavePath", a); },
         {0, 1, -1}},
        {"two tasks with one path: the first counts", [&] { list->GetItem(1)->Comment()->SetValues("SavePath", a); },
         {0, -1, -1}},
        {"a line put in place of the value", [&] { list->GetItem(0)->Comment()->SetStrings(5, "SavePath=" + c); },
         {1, -1, 0}},
        {"the value deleted", [&] { list->GetItem(1)->Comment()->SetValues("SavePath", QString()); }, {-1, -1, 0}},
        {"the list written and read back", [&] {
             const QString file = folder.path() + "/downloadlist.sav";
             list->SaveToFile(file);
             list->ClearAll();
             list->LoadFromFile(file);
         }, {-1, -1, 0}},
        {"a task read back edited", [&] { list->GetItem(1)->Comment()->SetValues("SavePath", b); }, {-1, 1, 0}},
        {"all removed", [&] { list->ClearAll(); }, {-1, -1, -1}},
    };
    for (const Step& st : steps) {
        st.Act();
        const QList<int> got = {job->GetIdxBySavePath(a), job->GetIdxBySavePath(b), job->GetIdxBySavePath(c)};
        EXPECT_EQ(got, st.Expected) << st.What;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(job->IsSavePathQueued(QStringList{a, b, c}[i]), st.Expected[i] >= 0) << st.What << " " << i;
    }
}

TEST_F(DialogTest, OkChecksTheLocation)
{
    struct Case {
        const char* Name;
        QString Location;
        QString FileName;
        bool Closes;
        QStringList Messages;
    };
    const Case cases[] = {
        {"existing folder", folder.path(), "Song.mp3", true, {}},
        {"creatable absolute folder", folder.path() + "/New/Folder", "Song.mp3", true, {}},
        {"relative folder", "relative/folder", "Song.mp3", false, {"MsgBox.DirNotExists"}},
        {"uncreatable folder", "/proc/no/such", "Song.mp3", false, {"MsgBox.DirNotExists"}},
        {"empty file name", folder.path(), "", false, {}},
        {"empty location", "", "Song.mp3", false, {}},
    };
    for (const Case& c : cases) {
        messages.clear();
        TfrmPrepareDownload dialog;
        dialog.cbSaveto->SetText(c.Location);
        dialog.edtFileName->SetText(c.FileName);
        dialog.btnDownloadClick(nullptr);
        EXPECT_EQ(dialog.ModalResult() == mrOk, c.Closes) << c.Name;
        EXPECT_EQ(messages, c.Messages) << c.Name;
    }
    EXPECT_TRUE(QDir(folder.path() + "/New/Folder").exists());
    EXPECT_FALSE(QDir("relative").exists());
}

TEST_F(DialogTest, EleventhBrowsedFolderDropsTheOldest)
{
    int n = 0;
    TfrmPrepareDownload::BrowseFolderHook = [&](const String& title, const String&) {
        EXPECT_EQ(title, "Save to");
        return folder.path() + "/f" + QString::number(n++);
    };
    {
        TfrmPrepareDownload dialog;
        for (int i = 0; i < 11; ++i)
            dialog.btnBrowseClick(nullptr);
        TStrings* items = dialog.cbSaveto->Items();
        ASSERT_EQ(items->Count(), 10);
        EXPECT_EQ(items->Strings(0), folder.path() + "/f10");
        EXPECT_EQ(items->Strings(9), folder.path() + "/f1");
        EXPECT_EQ(dialog.cbSaveto->Text(), folder.path() + "/f10");
        // The same folder again changes nothing.
        n = 10;
        dialog.btnBrowseClick(nullptr);
        EXPECT_EQ(items->Count(), 10);
        EXPECT_EQ(items->Strings(1), folder.path() + "/f9");
        dialog.Save();
    }
    EXPECT_EQ(GetCLSettings()->GetSettingInteger("SaveToCount"), 10);
    EXPECT_EQ(GetCLSettings()->GetSettingString("SaveTo0"), folder.path() + "/f10");
    EXPECT_EQ(GetCLSettings()->GetSettingString("MusicSaveTo"), folder.path() + "/f10");
    TfrmPrepareDownload again;
    EXPECT_EQ(again.cbSaveto->Items()->Count(), 10);
    EXPECT_EQ(again.cbSaveto->Text(), folder.path() + "/f10");
}

TEST_F(DialogTest, ClearEntryEmptiesArtistAndAlbumHistories)
{
    {
        TfrmPrepareDownload dialog;
        dialog.cbArtist->SetText("Artist One");
        dialog.cbAlbum->SetText("Album One");
        dialog.Save();
    }
    ASSERT_EQ(GetCLSettings()->GetSettingInteger("ArtistCount"), 1);
    for (const bool artist : {true, false}) {
        TfrmPrepareDownload dialog;
        TspSkinCustomComboBox* box = artist ? dialog.cbArtist : dialog.cbAlbum;
        ASSERT_EQ(box->Items()->Count(), 1);
        dialog.HistoryDropDown(box);
        dialog.HistoryDropDown(box);
        ASSERT_EQ(box->Items()->Count(), 2) << "the clear entry is added once";
        EXPECT_EQ(box->Items()->Strings(1), "- Clear -");
        box->SetItemIndex(1);
        EXPECT_EQ(box->Text(), "");
        EXPECT_EQ(box->Items()->Count(), 0);
        dialog.Save();
        EXPECT_EQ(GetCLSettings()->GetSettingInteger(artist ? "ArtistCount" : "AlbumCount"), 0);
    }
    // An opened list whose clear entry was not chosen remembers only the real entries.
    {
        TfrmPrepareDownload dialog;
        dialog.cbArtist->SetText("Kept");
        dialog.HistoryDropDown(dialog.cbArtist);
        dialog.Save();
    }
    EXPECT_EQ(GetCLSettings()->GetSettingInteger("ArtistCount"), 1);
    EXPECT_EQ(GetCLSettings()->GetSettingString("Artist0"), "Kept");
}

TEST_F(DialogTest, DownloadQueuesTheTaskWithItsValuesInOrder)
{
    GetCLSettings()->SetSettingString("TemporaryDir", folder.path() + "/tmp");
    queue.SetMaxTasks(0);  // nothing starts: the test looks at the queued tasks only
    QStringList scripts;
    job->OnExecResultScript = [&](TObject*, const String& code) { scripts << code; };
    struct Answer {
        QString Folder, FileName, Artist, Album;
        int RateIndex;
    };
    Answer answer;
    answerDialog([&](TfrmPrepareDownload* d) {
        d->cbSaveto->SetText(answer.Folder);
        d->cbArtist->SetText(answer.Artist);
        d->cbAlbum->SetText(answer.Album);
        d->edtFileName->SetText(answer.FileName);
        if (answer.RateIndex >= 0)
            d->cbbRate->SetItemIndex(answer.RateIndex);
        d->btnDownloadClick(nullptr);
        d->Close();
        return int(d->ModalResult());
    });
    TUrlInfo info;
    info.Action = UA_DOWNLOAD;
    info.Id = "vid1";
    info.SC_Key = "test song";
    info.Title = "Song";
    info.Long = 215;
    info.PId = 3;
    info.Popularity = "12";
    answer = {folder.path() + "/one", "Song.mp3", "Artist", "Album", -1};
    QDir().mkpath(answer.Folder);
    job->Download(info);
    ASSERT_EQ(queue.DownloadList()->ItemCount(), 1);
    TDownloadItem* task = queue.DownloadList()->GetItem(0);
    EXPECT_EQ(task->URL(), "http://127.0.0.1:1/download?v=vid1");
    const QString temp = folder.path() + "/tmp/Song.mp3.mtd";
    EXPECT_EQ(task->FileName(), temp);
    EXPECT_EQ(GetCLSettings()->GetSettingString("TemporaryDir"), folder.path() + "/tmp");
    TStringList* values = task->Comment();
    ASSERT_EQ(values->Count(), 14);
    const QStringList expected = {"Action=2", "Id=vid1", "SC_Key=test song", "Title=Song", "Long=215",
                                  "SavePath=" + answer.Folder + "/Song.mp3", "Page=0", "ConvertType=mp3",
                                  "Popularity=12", "PId=3", "TempPath=" + temp, "Artist=Artist", "Album=Album",
                                  "Bitrate=64"};
    for (int i = 0; i < 14; ++i)
        EXPECT_EQ(values->Strings(i), expected.at(i)) << i;
    EXPECT_EQ(scripts, (QStringList{"ShowDIcon(3);", TDownloadJob::TaskStateScript("vid1", KReady)}));
    EXPECT_TRUE(messages.isEmpty());

    // The same file name into another folder (another media): its own temporary name, both queued.
    info.Id = "vid2";
    answer = {folder.path() + "/two", "Song.mp3", "", "", 2};
    job->Download(info);
    ASSERT_EQ(queue.DownloadList()->ItemCount(), 2);
    TStringList* second = queue.DownloadList()->GetItem(1)->Comment();
    EXPECT_EQ(second->Values("SavePath"), answer.Folder + "/Song.mp3");
    EXPECT_EQ(second->Values("TempPath"), folder.path() + "/tmp/(1)Song.mp3.mtd");
    EXPECT_EQ(second->Values("Bitrate"), "192");
    EXPECT_TRUE(messages.isEmpty());

    // The same media again once the tasks have started: the queue refuses it and says so; the
    // page marks it, and then shows what the task the queue kept does (it is under way, not
    // waiting in the queue).
    queue.SetMaxTasks(5);
    queue.Resume();
    job->Download(info);
    EXPECT_EQ(queue.DownloadList()->ItemCount(), 2);
    EXPECT_EQ(messages, QStringList{"MsgBox.TaskExists"});
    ASSERT_EQ(scripts.size(), 6);
    EXPECT_EQ(scripts[4], "ShowDIcon(3);");
    const EDownloadState kept = queue.DownloadList()->GetItem(1)->DownloadState();
    EXPECT_NE(kept, KReady);
    EXPECT_TRUE(scripts[5].startsWith("if(window.ShowDState)ShowDState(\"vid2\"")) << scripts[5].toStdString();
    EXPECT_FALSE(scripts[5].contains("queued")) << scripts[5].toStdString();

    // Cancel queues nothing.
    answerDialog([](TfrmPrepareDownload* d) {
        d->Close();
        return int(mrCancel);
    });
    info.Id = "vid3";
    job->Download(info);
    EXPECT_EQ(queue.DownloadList()->ItemCount(), 2);
}

// The whole road of a title: the page shows it, the result page links it, the dialog proposes it,
// the task and the file carry it, the tags hold it. Tag-like text and a shown "&amp;" stay what the
// user saw; only what a file name cannot hold leaves the file name.
TEST_F(DialogTest, TheTitleTheUserSawIsTheTitleTheFileAndTagGet)
{
    const QString page = QStringLiteral(
        "<div class=\"r\" data-id=\"hall\">\n<a class=\"t\" href=\"/watch?v=hall\">Live at the &lt;Hall&gt; (2009)</a>\n"
        "<span class=\"d\">1:02:03</span> <span class=\"v\">12 views</span>\n</div>\n"
        "<div class=\"r\" data-id=\"tom\">\n<a class=\"t\" href=\"/watch?v=tom\">Tom &amp;amp; Jerry</a>\n"
        "<span class=\"d\">3:05</span>\n</div>\n"
        "<div class=\"r\" data-id=\"rlo\">\n<a class=\"t\" href=\"/watch?v=rlo\">Song&#x202E;gpj.mp3 &#7; x</a>\n"
        "<span class=\"d\">3:05</span>\n</div>\n"
        // An emoji across the title field's 30 characters.
        "<div class=\"r\" data-id=\"fire\">\n<a class=\"t\" href=\"/watch?v=fire\">Top 40 Summer Party Mix 2024 \U0001F525 Remix</a>\n"
        "<span class=\"d\">3:05</span>\n</div>\n"
        // Control characters as they stand in the service's page (not as references): a NUL among them.
        "<div class=\"r\" data-id=\"nul\">\n<a class=\"t\" href=\"/watch?v=nul\">Nul@Song\x01\tTab\x7f</a>\n"
        "<span class=\"d\">3:05</span>\n</div>\n").replace(u'@', QChar(0));
    TResultPatterns patterns;
    patterns.Entry = QStringLiteral("<div class=\"r\"(.*)</div>");
    patterns.Id = QStringLiteral("data-id=\"([^\"]+)\"");
    patterns.Title = QStringLiteral("<a class=\"t\" href=\"[^\"]*\">(.*)</a>");
    patterns.Duration = QStringLiteral("<span class=\"d\">([^<]*)</span>");
    patterns.Popularity = QStringLiteral("<span class=\"v\">([^<]*) views?</span>");
    patterns.Pages = QStringLiteral("<a class=\"pg\" href=\"[^\"]*\">(\\d+)</a>");
    TStringList results;
    ScrapeResultPage(page, patterns, &results, [] { return 1; });
    const QString html = RenderResultPage(QStringLiteral(QUILLORY_TEST_SOURCE_DIR "/res/res/result_en.html"), &results,
                                          folder.path() + "/", 1);
    // The result page shows what the service's page showed.
    EXPECT_TRUE(html.contains("Live at the &lt;Hall&gt; (2009)"));
    EXPECT_TRUE(html.contains("Tom &amp;amp; Jerry"));

    GetCLSettings()->SetSettingString("TemporaryDir", folder.path() + "/tmp");
    queue.SetMaxTasks(0);
    const QString music = folder.path() + "/music";
    QDir().mkpath(music);
    answerDialog([&](TfrmPrepareDownload* d) {
        d->cbSaveto->SetText(music);
        d->btnDownloadClick(nullptr);
        d->Close();
        return int(d->ModalResult());
    });
    const QRegularExpression download(QStringLiteral("href=\"(xqv:ACTION=Download[^\"]*)\""));
    struct Expected {
        QString Title, FileName, Long;
        QString Field;  // what the dialog's Title field keeps (30 characters, none cut in half)
    };
    const Expected expected[] = {
        {"Live at the <Hall> (2009)", "Live at the Hall (2009).mp3", "3723", "Live at the <Hall> (2009)"},
        {"Tom &amp; Jerry", "Tom &amp; Jerry.mp3", "185", "Tom &amp; Jerry"},
        // The page's control character vanished when its text was read; the override stays in the
        // title (it is what the page showed) but not in the file name, which it would disguise.
        {QString::fromUtf8("Song\u202Egpj.mp3  x"), "Songgpj.mp3  x.mp3", "185", QString::fromUtf8("Song\u202Egpj.mp3  x")},
        {QString::fromUtf8("Top 40 Summer Party Mix 2024 \U0001F525 Remix"),
         QString::fromUtf8("Top 40 Summer Party Mix 2024 \U0001F525 Remix.mp3"), "185", "Top 40 Summer Party Mix 2024 "},
        // Gone as they are gone from the page; the tab shows as a blank.
        {"NulSong Tab", "NulSong Tab.mp3", "185", "NulSong Tab"},
    };
    int n = 0;
    for (auto it = download.globalMatch(html); it.hasNext(); ++n) {
        ASSERT_LT(n, 5);
        const Expected& e = expected[n];
        SCOPED_TRACE(e.FileName.toStdString());
        // The browser hands the link over with its attribute's references undone.
        const TLinkInfo link = DecodeLink(it.next().captured(1).replace("&amp;", "&"));
        ASSERT_EQ(link.Info.Action, UA_DOWNLOAD);
        EXPECT_EQ(link.Info.Title, e.Title);
        job->Download(link.Info);
        ASSERT_EQ(queue.DownloadList()->ItemCount(), n + 1);
        const TUrlInfo values = GetTaskValues(queue.DownloadList()->GetItem(n)->Comment());
        EXPECT_EQ(values.Title, e.Field);
        EXPECT_EQ(values.SavePath, music + "/" + e.FileName);
        EXPECT_EQ(QString::number(values.Long), e.Long);
        // The tag gets the same title.
        const QString mp3 = music + "/tagged.mp3";
        ASSERT_TRUE(dj::MakeMedia({"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "libmp3lame", mp3}));
        ASSERT_TRUE(WriteMp3Tags(mp3, values.Title, "Artist", "Album"));
        TID3v2 v2;
        ASSERT_TRUE(v2.ReadFromFile(mp3));
        EXPECT_EQ(v2.Title(), e.Field.trimmed());
        // Every reader finds the title whole: no half character, no string after a NUL.
        EXPECT_EQ(dj::MutagenTags(mp3).value("title").toString(), e.Field.trimmed());
        QFile::remove(mp3);
    }
    EXPECT_EQ(n, 5);
}

} // namespace

// Title clicked, then left by Tab for Album, where the user types: Title looks as it did before it
// had the focus, though the pointer still rests on it. Its hot look is its focused one in the
// shipped skins, and it stayed, so two fields looked focused. Real input, pixels off the X server.
TEST_F(DialogTest, TitleLeftByTabLooksUnfocusedWhileAlbumIsTypedInThroughTheXServer)
{
    if (!testsupport::XTestWanted())
        GTEST_SKIP() << "QUILLORY_XTEST not set";
    TForm host;
    auto* engine = new TCLEngine(&host);
    TspSkinData sd;
    sd.LoadFromCompressedFile(QStringLiteral(QUILLORY_TEST_PROGRAM_DIR "/skins/Default.skn"));
    ASSERT_FALSE(sd.Empty);
    engine->SetSkinData(&sd);
    // The tag fields shown, as a user who opened them once finds them.
    const auto hidden = testsupport::OnScopeExit([] { GetCLSettings()->SetSettingBool(QStringLiteral("ShowMp3TagEdit"), false); });
    GetCLSettings()->SetSettingBool(QStringLiteral("ShowMp3TagEdit"), true);
    TfrmPrepareDownload dialog;
    ASSERT_TRUE(dialog.edtTitle->Visible());
    dialog.Show();
    ASSERT_TRUE(WaitUntil([&] { return dialog.Handle()->windowHandle() && dialog.Handle()->windowHandle()->isExposed(); }));
    TRect r;
    GetWindowRect(dialog.edtTitle->Handle(), r);
    const QRect title(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
    auto titleOnScreen = [&] {
        return QGuiApplication::primaryScreen()->grabWindow(0, title.x(), title.y(), title.width(), title.height()).toImage();
    };
    // The pointer on the dialog's File Name label; Title as it is before it has the focus.
    TRect label;
    GetWindowRect(dialog.Handle(), label);
    testsupport::MoveTo(Point(label.Left + dialog.lbFileName->Left() + 4, label.Top + dialog.lbFileName->Top() + 4));
    QImage rest;
    ASSERT_TRUE(WaitUntil([&] {
        const QImage now = titleOnScreen();
        const bool same = now == rest;
        rest = now;
        return same && !dialog.edtTitle->Focused();
    }));

    testsupport::ClickAt(Point(title.x() + title.width() / 2, title.y() + title.height() / 2));
    ASSERT_TRUE(WaitUntil([&] { return dialog.edtTitle->Focused(); }));
    ASSERT_TRUE(WaitUntil([&] { return titleOnScreen() != rest; })) << "the focused Title looks as it did unfocused";
    testsupport::PressKeys(QStringLiteral("Tab"));
    testsupport::PressKeys(QStringLiteral("Tab"));
    testsupport::TypeText(QStringLiteral("Tides"));
    ASSERT_TRUE(WaitUntil([&] { return dialog.cbAlbum->Text() == QStringLiteral("Tides"); }))
        << dialog.cbAlbum->Text().toStdString();
    EXPECT_FALSE(dialog.edtTitle->Focused());
    EXPECT_TRUE(WaitUntil([&] { return titleOnScreen() == rest; }, 10000))
        << "Title keeps its focused look while Album is typed in";
    // The pointer moving on it again makes it hot again.
    testsupport::MoveTo(Point(title.x() + title.width() / 2 + 20, title.y() + title.height() / 2));
    EXPECT_TRUE(WaitUntil([&] { return titleOnScreen() != rest; })) << "Title stays cold under the moving pointer";
}
