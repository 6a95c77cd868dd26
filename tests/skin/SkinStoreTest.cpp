// The skin store: look-ups, the broadcast to every form, the load envelope seen from the
// handlers, folder/image/".skn" loads and writes, failing loads that keep the current skin, and
// the cursors of a skin folder.
#include "Components/skin/SkinData.h"
#include "Components/skin/SkinForm.h"
#include "Components/skin/core/spSkinZip.h"
#include "platform/gui/Forms.h"
#include "skin/fixture/SkinFixture.h"
#include <QCursor>
#include <QDir>
#include <QPixmap>
#include <QRandomGenerator>
#include <QFile>
#include <QFileInfo>
#include <QWidget>
#include <QTemporaryDir>
#include <QtEndian>
#include "platform/rtl/Clock.h"
#include <gtest/gtest.h>
#include <memory>

namespace {
// One message as a form received it. The store's flags are copied at that moment because they
// change between the messages of a single load.
struct Seen {
    QString form;
    UINT msg;
    bool empty, changing;
    WPARAM wparam;
    LPARAM lparam;
};

// Writes the skin messages it receives to a list shared by several forms, which makes the order
// between forms visible. The list belongs to the test and has to outlive the form.
class RecordingForm : public TForm {
public:
    RecordingForm(const QString& name, QList<Seen>* log) : TForm(nullptr), FLog(log) { SetName(name); }
    // Lets a test act in the middle of a broadcast, for instance by freeing another form.
    std::function<void(UINT)> OnSkinMessage;
    void WndProc(TMessage& m) override
    {
        // Message numbers inside the range that are not listed here pass without an entry. WParam
        // is read as a store only for the listed ones, so a message that carries something else
        // there must not be added.
        if (m.Msg >= WM_SKINCHANGING && m.Msg <= WM_LAYEREDBORDERSCHANGED &&
            (m.Msg <= WM_SKINCHANGEEND || m.Msg == WM_SKINRESSTRCHANGED || m.Msg == WM_SKINNABLEFORMCHANGED ||
             m.Msg == WM_LAYEREDBORDERSCHANGED)) {
            auto* sd = reinterpret_cast<TspSkinData*>(m.WParam);
            // The entry is made before the handler and the inherited processing run, so it shows
            // the store as it was on arrival.
            FLog->append({Name(), m.Msg, sd->Empty, sd->ChangeSkinDataProcess, m.WParam, m.LParam});
            if (OnSkinMessage)
                OnSkinMessage(m.Msg);
        }
        TForm::WndProc(m);
    }
    QList<Seen>* FLog;
};

// Built on the source directory given at compile time, so the files are found whatever the working
// directory of the run.
QString goldenPath(const char* name) { return QString(QUILLORY_TEST_SOURCE_DIR) + "/tests/skin/golden/" + name; }

// Gives the names in the order of delivery and keeps repeats: a form told twice is listed twice,
// which is how the tests count messages.
QStringList formsOf(const QList<Seen>& log, UINT msg)
{
    QStringList out;
    for (const Seen& s : log)
        if (s.msg == msg)
            out << s.form;
    return out;
}

// Every test gets a fixture object and thus a temporary directory of its own, removed at the end.
// folder() is just a path below it; the directory itself appears when BuildSkinFolder writes the
// skin.
class SkinStoreTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString folder() const { return dir.path() + "/skin"; }
};
}  // namespace

// A look-up compares the whole name with its case, returns the first of several equal names and
// gives -1 when there is none.
TEST_F(SkinStoreTest, LookUpsAreExactAndTakeTheFirstMatch)
{
    TspSkinData sd;
    // Two records of different types share one name, so index 0 shows that the order in the list
    // decides.
    sd.CtrlList << new TspDataSkinButtonControl("button") << new TspDataSkinPanelControl("button");
    sd.ObjectList << new TspDataSkinCaption("cap");
    sd.AddSkinArea("zone", TRect{1, 2, 3, 4});
    sd.AddSkinArea("zone", TRect{5, 6, 7, 8});
    EXPECT_EQ(sd.GetControlIndex("button"), 0);
    EXPECT_EQ(sd.GetControlIndex("Button"), -1);
    EXPECT_EQ(sd.GetControlIndex("butto"), -1);
    EXPECT_EQ(sd.GetIndex("cap"), 0);
    EXPECT_EQ(sd.GetIndex("CAP"), -1);
    EXPECT_EQ(sd.GetAreaIndex("zone"), 0);
    EXPECT_EQ(sd.GetAreaIndex("none"), -1);
    // With nothing loaded, index 0 is already out of range, and that raises an error instead of
    // passing silently.
    EXPECT_THROW(sd.DeleteBitMap(0), EListError);
}

// Without layered borders the store's owner is told first and the rest follow in the order they
// were made. With them the owner loses its lead: the order is that of creation, or the reverse
// once the layer frame has a picture.
TEST_F(SkinStoreTest, BroadcastOrderFollowsTheLayeredBorders)
{
    QList<Seen> log;
    auto* a = new RecordingForm("a", &log);
    auto* owner = new RecordingForm("owner", &log);
    auto* c = new RecordingForm("c", &log);
    // The layer window exists during the broadcasts but records nothing, so the expected orders
    // name the three forms alone.
    auto* layer = new TspFormLayerWindow(nullptr);
    // The store is given the form named owner as its component owner, which is what the broadcast
    // uses to find the form to tell first.
    auto* sd = new TspSkinData(owner);
    struct Case { bool layered; int layerPicture; QStringList order; };
    const Case cases[] = {
        {false, -1, {"owner", "a", "c"}},
        {false, 0, {"owner", "a", "c"}},
        {true, -1, {"a", "owner", "c"}},
        {true, 0, {"c", "owner", "a"}},
    };
    for (const Case& k : cases) {
        sd->SetShowLayeredBorders(k.layered);
        sd->LayerFrame->PictureIndex = k.layerPicture;
        // Emptied after the options are set, because changing ShowLayeredBorders sends a message
        // of its own.
        log.clear();
        sd->SendSkinDataMessage(WM_SKINCHANGED);
        EXPECT_EQ(formsOf(log, WM_SKINCHANGED), k.order) << k.layered << " " << k.layerPicture;
        for (const Seen& s : log) {
            // WParam carries the address of the sending store, by which a form can tell several
            // stores apart; LParam is the same 1000 for every form.
            EXPECT_EQ(s.wparam, WPARAM(sd));
            EXPECT_EQ(s.lparam, 1000);
        }
    }
    delete layer;
    delete a;
    delete c;
    delete owner;
}

TEST_F(SkinStoreTest, OptionsAndStringsSendTheirMessageOnlyOnAChange)
{
    QList<Seen> log;
    RecordingForm f("f", &log);
    TspSkinData sd;
    // Both options are on from the start, so switching them on again is no change and stays
    // silent.
    sd.SetSkinnableForm(true);
    sd.SetShowLayeredBorders(true);
    EXPECT_TRUE(log.isEmpty());
    sd.SetSkinnableForm(false);
    sd.SetShowLayeredBorders(false);
    EXPECT_EQ(formsOf(log, WM_SKINNABLEFORMCHANGED), QStringList{"f"});
    EXPECT_EQ(formsOf(log, WM_LAYEREDBORDERSCHANGED), QStringList{"f"});
    TspResourceStrData strings;
    sd.SetResourceStrData(&strings);
    // Going back to null is a change too and sends a second message. It also leaves the store
    // without a pointer to strings, which is declared later and so destroyed before the store.
    sd.SetResourceStrData(nullptr);
    EXPECT_EQ(formsOf(log, WM_SKINRESSTRCHANGED), (QStringList{"f", "f"}));
    log.clear();
    // While the component is loading, the option changes without telling the forms.
    sd.Include(csLoading);
    sd.SetSkinnableForm(true);
    EXPECT_TRUE(log.isEmpty());
    sd.Exclude(csLoading);
    // Clearing an empty store still sends the three messages.
    sd.ClearSkin();
    EXPECT_EQ(formsOf(log, WM_SKINCHANGING), QStringList{"f"});
    EXPECT_EQ(formsOf(log, WM_SKINCHANGED), QStringList{"f"});
    EXPECT_EQ(formsOf(log, WM_SKINCHANGEEND), QStringList{"f"});
}

// Follows one folder load from its three messages to the pictures, records, form data and cursors
// it leaves behind, then loads the folder again to show that the result is repeatable.
TEST_F(SkinStoreTest, FolderLoadEnvelopeContentAndCursors)
{
    const QString ini = skinfixture::BuildSkinFolder(folder());
    QList<Seen> log;
    RecordingForm f("f", &log);
    TspSkinData sd;
    sd.LoadFromFile(ini);
    ASSERT_FALSE(sd.Empty);
    struct State { UINT msg; bool empty, changing; };
    // A fatal check, since the loop below indexes the first three entries.
    ASSERT_EQ(log.size(), 3);
    // At the first message the store is still empty and marked as changing. At the second the skin
    // is in place but the mark remains, and only the last message finds the change finished.
    const State states[] = {{WM_SKINCHANGING, true, true}, {WM_SKINCHANGED, false, true}, {WM_SKINCHANGEEND, false, false}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(log[i].msg, states[i].msg);
        EXPECT_EQ(log[i].empty, states[i].empty) << i;
        EXPECT_EQ(log[i].changing, states[i].changing) << i;
    }
    // Pictures: the origin is in each pixel.
    ASSERT_EQ(sd.FPicture->Width(), skinfixture::kFrameW);
    // The conversion gives every pixel full opacity, so the comparison does not depend on how the
    // picture stores its fourth byte.
    const QImage frame = sd.FPicture->Image().convertToFormat(QImage::Format_RGB32);
    // The samples run from (0, 0) to (63, 47). As a pixel's colour depends on its place, a picture
    // stored upside down or shifted would not match.
    for (auto [x, y] : {std::pair{0, 0}, {10, 3}, {63, 47}, {30, 20}, {60, 44}})
        EXPECT_EQ(frame.pixel(x, y), skinfixture::FramePixel(x, y)) << x << "," << y;
    EXPECT_EQ(sd.FPicture->PixelFormat(), pf24bit);
    ASSERT_EQ(sd.FActivePictures.size(), 3);
    EXPECT_EQ(sd.FActivePictures[1]->PixelFormat(), pf32bit);
    // Compared with its alpha, unlike the frame: a 32-bit picture has to keep its transparency
    // through the load.
    EXPECT_EQ(sd.FActivePictures[1]->Image().pixel(7, 3), skinfixture::AlphaPixel(7, 3));
    EXPECT_EQ(sd.FActivePictures[2]->Width(), 16);  // the JPEG
    // Names and pictures run side by side, so the name at index 2 belongs to the picture at index
    // 2.
    EXPECT_EQ(sd.FActivePicturesNames->Strings(2), "photo.jpg");
    EXPECT_FALSE(sd.FMask->Empty());
    // A picture the skin does not give is an empty object, not a null pointer, so it can be asked
    // directly.
    EXPECT_TRUE(sd.FRollUpPicture->Empty());
    // Records and their rules.
    EXPECT_EQ(sd.SkinName, "Fixture");
    EXPECT_EQ(sd.CtrlList.size(), 5);
    // value() gives null for the index -1 of a failed look-up, and the cast gives null for a
    // record of another type. The check that follows therefore catches both.
    auto* button = dynamic_cast<TspDataSkinButtonControl*>(sd.CtrlList.value(sd.GetControlIndex("button")));
    ASSERT_TRUE(button);
    EXPECT_TRUE(button->Morphing);
    EXPECT_EQ(button->MorphKind, mkPush);
    EXPECT_TRUE(dynamic_cast<TspDataSkinMenuButtonControl*>(sd.CtrlList.value(sd.GetControlIndex("menubutton"))));
    auto* updown = dynamic_cast<TspDataSkinUpDownControl*>(sd.CtrlList.value(sd.GetControlIndex("updown")));
    ASSERT_TRUE(updown);
    EXPECT_EQ(updown->LTPoint, (TPoint{0, 0}));
    auto* close = dynamic_cast<TspDataSkinStdButton*>(sd.ObjectList.value(sd.GetIndex("closebutton")));
    ASSERT_TRUE(close);
    EXPECT_EQ(close->Command, cmClose);
    auto* bar = dynamic_cast<TspDataSkinMainMenuBarButton*>(sd.ObjectList.value(sd.GetIndex("menubarclose")));
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->RestoreHint, "Restore");
    EXPECT_EQ(sd.AreaList.value(sd.GetAreaIndex("gripzone"))->AreaRect, (TRect{50, 38, 64, 48}));
    EXPECT_EQ(sd.SkinColors()->cBtnFace(), 12632256);
    EXPECT_EQ(sd.SkinColors()->cHighLight(), 0);  // a key the skin lacks reads 0
    EXPECT_EQ(sd.HintWindow->FontHeight, 11);
    EXPECT_EQ(sd.LayerFrame->AlphaBlendValue, 200);
    EXPECT_EQ(sd.InActiveEffect, ieDarkness);
    EXPECT_EQ(sd.StretchType, spstVert);
    // [FORMINFO] with a mask: MaskRectArea grows to the client rectangle; a hit-test point with a
    // zero takes its corner point; the others are zero points too and take theirs.
    EXPECT_EQ(sd.MaskRectArea, (TRect{8, 6, 56, 42}));
    EXPECT_EQ(sd.HitTestLTPoint, (TPoint{8, 6}));
    EXPECT_EQ(sd.HitTestRBPoint, (TPoint{56, 42}));
    // Cursors: StartCursorIndex and +1 with their hotspots.
    EXPECT_EQ(sd.StartCursorIndex, 5);
    EXPECT_EQ(Screen->Cursors(5).hotSpot(), QPoint(3, 4));
    EXPECT_EQ(Screen->Cursors(6).hotSpot(), QPoint(1, 2));
    EXPECT_EQ(Screen->Cursors(5).pixmap().width(), 16);
    // The same folder again gives the same records in the same order.
    TspSkinData again;
    // BuildMode keeps the second load away from the screen's cursors, which the checks above have
    // just read.
    again.BuildMode = true;
    again.LoadFromFile(ini);
    // DescribeDifference returns an empty text when it finds the two stores equal, and otherwise
    // the failure message shows what differs.
    EXPECT_EQ(skinfixture::DescribeDifference(sd, again, true), "");
}

// Cursors reach the screen only through a folder load outside BuildMode. Neither a load in
// BuildMode nor one from a compressed image may touch them.
TEST_F(SkinStoreTest, BuildModeAndImageLoadsRegisterNoCursors)
{
    const QString ini = skinfixture::BuildSkinFolder(folder());
    TMemIniFile edit(ini);
    // The screen's cursors are shared by all tests of the process, so a number is chosen that the
    // fixture's own start of 5 does not occupy.
    edit.WriteInteger("CURSORS", "startcursorindex", 40);
    // The changes live in memory until UpdateFile writes them; without it the load below would
    // still read the old number from disk.
    edit.UpdateFile();
    TspSkinData build;
    build.BuildMode = true;
    build.LoadFromFile(ini);
    // A number with nothing registered reads as the arrow with no pixmap, and that is how the
    // tests recognise a free one.
    EXPECT_EQ(Screen->Cursors(40).shape(), Qt::ArrowCursor);
    EXPECT_TRUE(Screen->Cursors(40).pixmap().isNull());
    TspCompressedStoredSkin image;
    image.LoadFromSkinData(&build);
    TspSkinData fromImage;
    // Set by hand before the load, so a load that registered cursors from this number would show
    // at 40.
    fromImage.StartCursorIndex = 40;
    fromImage.LoadCompressedStoredSkin(&image);
    EXPECT_FALSE(fromImage.Empty);
    EXPECT_TRUE(Screen->Cursors(40).pixmap().isNull());
    EXPECT_EQ(fromImage.FCursorsNames->Count(), 0);
}

// Two kinds of bad folder leave the current skin alone: one that lacks a needed section is passed
// over without an error, one with unreadable content throws. In both cases no form hears anything.
TEST_F(SkinStoreTest, IncompleteFoldersAndFailingLoadsKeepTheSkin)
{
    const QString ini = skinfixture::BuildSkinFolder(folder());
    QList<Seen> log;
    RecordingForm f("f", &log);
    TspSkinData sd;  // reads the cursor files too
    sd.LoadFromFile(ini);
    ASSERT_FALSE(sd.Empty);
    // A second store with the same skin serves as the reference, since sd itself is the target of
    // each failing load.
    TspSkinData before;
    before.BuildMode = true;
    before.LoadFromFile(ini);
    const QByteArray original = [&] { QFile r(ini); r.open(QIODevice::ReadOnly); return r.readAll(); }();
    // The truncation matters when the new text is shorter, or the end of the old one would remain.
    // A failed ASSERT in here leaves the lambda alone, not the test.
    auto rewrite = [&](const QByteArray& text) {
        QFile w(ini);
        ASSERT_TRUE(w.open(QIODevice::WriteOnly | QIODevice::Truncate));
        w.write(text);
    };
    struct Case { const char* what; QByteArray text; std::function<void()> damage; bool throws; };
    // replace() leaves the text as it is when the pattern is not found, so these patterns must
    // match the text of BuildSkinFolder byte for byte, line ends included. A pattern that no
    // longer fits would load a whole skin and show up as messages in the log.
    const Case cases[] = {
        {"no [SKINCONTROLS] keys", QByteArray(original).replace("[SKINCONTROLS]\ncount=5\n0=button:button\n1=panel:panel\n"
                                                                "2=menubutton:menubutton\n3=updown:updown\n4=statusbar:panel\n", "[SKINCONTROLS]\n"), nullptr, false},
        {"no [VERSION]", QByteArray(original).replace("[VERSION]", "[VERSIONX]"), nullptr, false},
        {"a rectangle without a digit", QByteArray(original).replace("skinrect=0,0,16,8\nlefttoppoint", "skinrect=a,b,c,d\nlefttoppoint"), nullptr, true},
        {"a picture that does not decode", original, [&] { QFile w(folder() + "/controls.bmp"); w.open(QIODevice::WriteOnly); w.write("BMgarbage"); }, true},
        {"a missing picture", original, [&] { QFile::remove(folder() + "/glow.bmp"); }, true},
    };
    for (const Case& c : cases) {
        // The folder is written anew for each case, then the text, then the damage. In another
        // order a removed picture would carry over to the next case, or the damage would be
        // undone.
        skinfixture::BuildSkinFolder(folder());
        rewrite(c.text);
        if (c.damage)
            c.damage();
        log.clear();
        if (c.throws)
            EXPECT_ANY_THROW(sd.LoadFromFile(ini)) << c.what;
        else
            EXPECT_NO_THROW(sd.LoadFromFile(ini)) << c.what;
        // An empty log means that everything that can fail happens before WM_SKINCHANGING is sent,
        // so forms never see a change begin that does not finish.
        EXPECT_TRUE(log.isEmpty()) << c.what;
        EXPECT_FALSE(sd.Empty) << c.what;
        EXPECT_EQ(skinfixture::DescribeDifference(sd, before, true), "") << c.what;
    }
}

// A store written to a folder and read back has to match the first one. A picture name that leads
// out of the folder must stop the write.
TEST_F(SkinStoreTest, StoreToDiskGivesTheSameSkinBackAndRefusesEscapingNames)
{
    const QString ini = skinfixture::BuildSkinFolder(folder());
    TspSkinData sd;
    sd.BuildMode = true;
    sd.LoadFromFile(ini);
    const QString out = dir.path() + "/copy/";
    // The target folder is made here, and its path ends in a slash so that a file name can be put
    // straight behind it.
    QDir().mkpath(out);
    sd.StoreToDisk(out);
    // Every picture is BMP data, ".jpg" names included.
    QFile jpg(out + "photo.jpg");
    ASSERT_TRUE(jpg.open(QIODevice::ReadOnly));
    EXPECT_TRUE(jpg.read(2) == "BM");
    // The section the store does not know stays in the folder's own file, not in the copy.
    TspSkinData back;
    back.BuildMode = true;
    back.LoadFromFile(out + "skin.ini");
    EXPECT_EQ(skinfixture::DescribeDifference(sd, back, false), "");
    // The name is exchanged in place so that names and pictures still match one to one. Joined to
    // the target, "../evil.bmp" would land beside the copy folder, and that is the path checked
    // last.
    sd.FActivePicturesNames->Delete(0);
    sd.FActivePicturesNames->Insert(0, "../evil.bmp");
    EXPECT_THROW(sd.StoreToDisk(out), ESkinDataError);
    EXPECT_FALSE(QFile::exists(dir.path() + "/evil.bmp"));
}

// Takes the skin from the folder to a store, to a ".skn" file and to a store again, and by a
// second way straight from the folder to an image. Either way has to end in the same skin.
TEST_F(SkinStoreTest, FolderToSknToStoreEqualsTheFolder)
{
    const QString ini = skinfixture::BuildSkinFolder(folder());
    TspSkinData fromFolder;
    fromFolder.BuildMode = true;
    fromFolder.LoadFromFile(ini);
    const QString skn = dir.path() + "/fixture.skn";
    fromFolder.SaveToCompressedFile(skn);
    TspSkinData fromFile;
    fromFile.LoadFromCompressedFile(skn);
    // An image carries no cursor names.
    EXPECT_EQ(skinfixture::DescribeDifference(fromFolder, fromFile, false), "");
    // Sampled at a second place in the picture with alpha, to show that transparency survives the
    // packing as well.
    EXPECT_EQ(fromFile.FActivePictures[1]->Image().pixel(15, 7), skinfixture::AlphaPixel(15, 7));
    // The image built straight from the folder (foreign sections and comments travel) loads the same.
    TspCompressedStoredSkin direct;
    direct.LoadFromIniFile(ini);
    TspSkinData fromDirect;
    fromDirect.LoadCompressedStoredSkin(&direct);
    EXPECT_EQ(skinfixture::DescribeDifference(fromFolder, fromDirect, false), "");
    TMemoryStream inflated;
    // The image built from the folder holds the text itself, not a text made anew from the
    // records, and so it keeps a section and a comment that no record represents.
    direct.DeCompressToStream(&inflated);
    EXPECT_TRUE(inflated.Bytes().contains("[MYTOOL]"));
    EXPECT_TRUE(inflated.Bytes().contains("; a comment line"));
    // The stored form: bytes out and in again.
    TspCompressedStoredSkin copy;
    // Passing the data through the property and back must not alter a byte, since this is the form
    // in which an image is kept inside another component's stream.
    copy.SetCompressedData(direct.CompressedData());
    EXPECT_EQ(copy.CompressedBytes(), direct.CompressedBytes());
    // An empty image makes no file.
    TspCompressedStoredSkin empty;
    empty.SaveToCompressFile(dir.path() + "/none.skn");
    EXPECT_FALSE(QFile::exists(dir.path() + "/none.skn"));
}

// A skin file checked in a store of its own is taken over whole, with the messages of a load, and
// only the store that takes it tells the windows.
TEST_F(SkinStoreTest, ACheckedReadIsTakenOverWithTheMessagesOfALoad)
{
    const QString ini = skinfixture::BuildSkinFolder(folder());
    TspSkinData fromFolder;
    fromFolder.BuildMode = true;
    fromFolder.LoadFromFile(ini);
    const QString skn = dir.path() + "/fixture.skn";
    fromFolder.SaveToCompressedFile(skn);
    // Created after the file is written, so the log starts with the read.
    QList<Seen> log;
    RecordingForm f("f", &log);
    TspSkinData read;
    // Reading alone fills the store without a message, which leaves the caller free to inspect the
    // result before any form repaints.
    read.ReadCompressedFile(skn);
    ASSERT_FALSE(read.Empty);
    EXPECT_TRUE(log.isEmpty());
    TspSkinData sd;
    sd.LoadFromReadStore(read);
    EXPECT_EQ(skinfixture::DescribeDifference(fromFolder, sd, false), "");
    // The content is moved, not copied: the store that was read is empty afterwards and has no
    // pictures left to free.
    EXPECT_TRUE(read.Empty);
    EXPECT_EQ(read.FActivePictures.size(), 0);
    // Entries are picked by WParam, the sending store, so the three expected messages are those of
    // sd.
    QList<UINT> told;
    for (const Seen& s : log)
        if (s.wparam == WPARAM(&sd))
            told << s.msg;
    EXPECT_EQ(told, (QList<UINT>{WM_SKINCHANGING, WM_SKINCHANGED, WM_SKINCHANGEEND}));
    // A read that found no skin changes nothing.
    log.clear();
    // Nothing was read into this store, so it is still empty, and taking it over must not clear
    // the skin already shown.
    TspSkinData none;
    sd.LoadFromReadStore(none);
    EXPECT_TRUE(log.isEmpty());
    EXPECT_EQ(skinfixture::DescribeDifference(fromFolder, sd, false), "");
}

TEST_F(SkinStoreTest, GoldenSknFiles)
{
    const QString ini = skinfixture::BuildSkinFolder(folder());
    QList<Seen> log;
    RecordingForm f("f", &log);
    TspSkinData sd;
    sd.BuildMode = true;
    sd.LoadFromFile(ini);
    TspSkinData before;
    before.BuildMode = true;
    before.LoadFromFile(ini);
    // Drops what the loads above sent, so any later entry belongs to a refused file.
    log.clear();
    // Version 4 and a truncated image: refused with the reason, nothing sent, nothing changed.
    for (const char* name : {"version4.skn", "truncated.skn"}) {
        // Written out instead of using EXPECT_THROW because the text of the error is examined too;
        // reaching the line after the load counts as a failure.
        try {
            sd.LoadFromCompressedFile(goldenPath(name));
            ADD_FAILURE() << name << " loaded";
        } catch (const ESkinDataError& e) {
            EXPECT_FALSE(e.Message().isEmpty());
        }
        EXPECT_TRUE(log.isEmpty()) << name;
        EXPECT_EQ(skinfixture::DescribeDifference(sd, before, true), "") << name;
    }
    // Kind 0 restores only the picture and the mask; bytes after the zlib end are ignored.
    for (const char* name : {"kind0.skn", "trailing.skn"}) {
        TspSkinData k;
        k.LoadFromCompressedFile(goldenPath(name));
        ASSERT_FALSE(k.Empty) << name;
        EXPECT_EQ(k.FPicture->Width(), 3);
        // The masks on both sides leave the alpha byte out, so only the colour is compared.
        EXPECT_EQ(k.FPicture->Image().pixel(2, 1) & 0xFFFFFF, qRgb(80, 50, 10) & 0xFFFFFF);
        EXPECT_EQ(k.FMask->Image().pixel(0, 0) & 0xFFFFFF, qRgb(0, 0, 200) & 0xFFFFFF);
        EXPECT_TRUE(k.FInActivePicture->Empty());
        EXPECT_TRUE(k.FRollUpPicture->Empty());
        EXPECT_EQ(k.BorderW, 3);
        EXPECT_EQ(k.SkinName, "Golden");
        ASSERT_EQ(k.CtrlList.size(), 1);
        // The records come through as well, so the text part of the file was read along with the
        // two pictures.
        EXPECT_EQ(k.CtrlList[0]->SkinRect, (TRect{1, 2, 3, 4}));
    }
    // Version 3 reads like version 2.
    QFile g(goldenPath("kind0.skn"));
    ASSERT_TRUE(g.open(QIODevice::ReadOnly));
    QByteArray v3 = g.readAll();
    // The version is a little-endian number of four bytes at the start, and for values this small
    // changing its first byte is enough.
    v3[0] = 3;
    const QString v3path = dir.path() + "/v3.skn";
    QFile w(v3path);
    ASSERT_TRUE(w.open(QIODevice::WriteOnly));
    w.write(v3);
    // Closed before the load so that the buffered bytes are in the file when the store opens it.
    w.close();
    TspSkinData k3;
    k3.LoadFromCompressedFile(v3path);
    EXPECT_FALSE(k3.Empty);
    EXPECT_EQ(k3.BorderW, 3);
}

// The index and the list work together: a skin loads when the chosen item holds an image, and an
// empty item, an index outside the list or an unchanged index does nothing.
TEST_F(SkinStoreTest, SkinListIndexAndStoredSkin)
{
    const QString ini = skinfixture::BuildSkinFolder(folder());
    QList<Seen> log;
    RecordingForm f("f", &log);
    TspCompressedSkinList list;
    for (int i = 0; i < 3; ++i)
        list.Skins()->Add();
    // A new item is named after its place, so index 2 gives "spSkin2".
    EXPECT_EQ(list.Item(2)->Name(), "spSkin2");
    // Only the middle item gets an image. Item 0 stays empty so that setting the list, with the
    // index still at 0, has nothing to load.
    list.Item(1)->Skin()->LoadFromIniFile(ini);
    TspSkinData sd;
    sd.SetSkinList(&list);  // index 0 holds an empty image: nothing loads
    EXPECT_TRUE(log.isEmpty());
    sd.SetSkinIndex(5);  // outside the list: unchanged
    EXPECT_EQ(sd.SkinIndex(), 0);
    sd.SetSkinIndex(1);
    EXPECT_EQ(formsOf(log, WM_SKINCHANGEEND), QStringList{"f"});
    EXPECT_EQ(sd.SkinName, "Fixture");
    log.clear();
    sd.SetSkinIndex(1);  // the same index again does nothing
    EXPECT_TRUE(log.isEmpty());
    // The item's "Skin" stream form carries the ".skn" layout.
    const QByteArray stored = list.Item(1)->SkinData();
    // The first four bytes are the version, 2, in little-endian order. The length is given because
    // the literal contains zero bytes and would otherwise end at the first of them.
    EXPECT_EQ(stored.left(4), QByteArray("\x02\0\0\0", 4));
    TspCompressedSkinList other;
    // The second list must give the same bytes for item 1 as the first, so the images travel along
    // with the items.
    other.SetSkins(list.Skins());
    EXPECT_EQ(other.Item(1)->SkinData(), stored);
}

TEST_F(SkinStoreTest, AHandlerThatFreesAFormDuringTheBroadcastIsSafe)
{
    QList<Seen> log;
    // The order of creation matters: first is told before second and can delete it before its turn
    // comes.
    auto* first = new RecordingForm("first", &log);
    auto* second = new RecordingForm("second", &log);
    auto* third = new RecordingForm("third", &log);
    first->OnSkinMessage = [&](UINT msg) {
        // The pointer is cleared after the delete, so a further message cannot delete the form
        // twice.
        if (msg == WM_SKINCHANGING && second) {
            delete second;
            second = nullptr;
        }
    };
    TspSkinData sd;
    sd.ClearSkin();
    // The freed form is skipped and the one behind it is still reached, both in the message under
    // way and in the last one.
    EXPECT_EQ(formsOf(log, WM_SKINCHANGING), (QStringList{"first", "third"}));
    EXPECT_EQ(formsOf(log, WM_SKINCHANGEEND), (QStringList{"first", "third"}));
    delete first;
    delete third;
}

// Counts the progress reports of both directions on an image of many blocks. Inflating reports by
// the source it reads, deflating by the full buffers it writes, and neither count may depend on
// how the caller divides its reads or writes.
TEST_F(SkinStoreTest, ZlibProgressCountsThroughAWholeImage)
{
    // The test skin with a fourth active picture of noise, so that the image spans many blocks.
    const QString ini = skinfixture::BuildSkinFolder(folder());
    // Noise hardly compresses, so its 200 * 200 * 4 = 160000 bytes of pixels keep the image far
    // above ten blocks of 8192. The plain fixture pictures would shrink too much.
    QImage noise(200, 200, QImage::Format_ARGB32);
    // A fixed seed gives the same picture, and so the same counts, in every run.
    QRandomGenerator rng(26);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, rng.generate() | 0xFF000000u);
    {
        QFile f(folder() + "/noise.bmp");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(skinfixture::MakeBmp32(noise, false));
    }
    {
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        QByteArray text = f.readAll();
        // The line end is taken from the file itself, as the block searched for spans several
        // lines and must match exactly.
        const QByteArray eol = text.contains("\r\n") ? "\r\n" : "\n";
        const QByteArray was = "activepicturescount=3" + eol + "0=controls.bmp" + eol + "1=glow.bmp" + eol + "2=photo.jpg" + eol;
        ASSERT_TRUE(text.contains(was));
        text.replace(was, "activepicturescount=4" + eol + "0=controls.bmp" + eol + "1=glow.bmp" + eol + "2=photo.jpg" + eol
                              + "3=noise.bmp" + eol);
        // The file is emptied first, so the new text takes the place of the old instead of
        // following it.
        f.resize(0);
        f.write(text);
    }
    TspCompressedStoredSkin image;
    image.LoadFromIniFile(ini);
    const QByteArray packed = image.CompressedBytes();
    // Stops the test if the image is too small to prove anything about counting through many
    // blocks.
    ASSERT_GT(packed.size(), 10 * 8192);
    TMemoryStream whole;
    // The image's own unpacking in one go is the reference for the piecewise reading below.
    image.DeCompressToStream(&whole);

    // Inflating in the loader's 4096-byte reads: one report per 8192-byte block of the source,
    // however the reads fall.
    TMemoryStream src;
    src.WriteBuffer(packed.constData(), packed.size());
    src.SetPosition(0);
    int blocks = 0;
    QByteArray inflated;
    {
        TDecompressionStream d(&src);
        d.OnProgress = [&](TCustomZlibStream*) { ++blocks; };
        char buf[4096];
        // Read returns the bytes it delivered, which may be fewer than asked for, and 0 at the
        // end; only that many are appended.
        for (Int64 got; (got = d.Read(buf, sizeof buf)) > 0;)
            inflated.append(buf, int(got));
    }
    // Rounds up, because a last, partly filled block is reported too: 81921 bytes make 11 blocks,
    // not 10.
    EXPECT_EQ(blocks, int((packed.size() + 8191) / 8192));
    EXPECT_EQ(inflated, whole.Bytes());

    // Deflating the image in pieces of uneven sizes: one report per full 8192-byte output buffer,
    // none for what the end writes.
    TMemoryStream dest;
    int buffers = 0;
    Int64 beforeEnd = 0;
    {
        TCompressionStream c(TCompressionLevel::clMax, &dest);
        c.OnProgress = [&](TCustomZlibStream*) { ++buffers; };
        // The sizes run 1, 4, 13, 40, 121, 364, 1093, 3280, 2840 and so on. The remainder plus 1
        // lies between 1 and 7001, so the loop always moves on, and the last piece is cut to what
        // is left.
        for (qsizetype at = 0, step = 1; at < inflated.size(); at += step, step = step * 3 % 7001 + 1)
            c.Write(inflated.constData() + at, std::min<qsizetype>(step, inflated.size() - at));
        // Taken while the stream is still open. Up to here only full buffers have gone out, so the
        // size divided by 8192 is exactly their number.
        beforeEnd = dest.Size();
        EXPECT_EQ(buffers, int(beforeEnd / 8192));
    }
    // Leaving the block destroys the stream, which writes out the rest; the size grows but the
    // count of reports must not.
    EXPECT_GT(dest.Size(), beforeEnd);
    EXPECT_EQ(buffers, int(beforeEnd / 8192));
    EXPECT_GT(buffers, 10);
    // And the store loads the whole image, the noise picture included.
    TspSkinData store;
    // The image now holds the bytes deflated here in pieces, so the load proves that they form a
    // valid stream as well.
    image.SetCompressedBytes(dest.Bytes());
    store.LoadCompressedStoredSkin(&image);
    ASSERT_FALSE(store.Empty);
    ASSERT_EQ(store.FActivePictures.size(), 4);
    EXPECT_EQ(store.FActivePictures.at(3)->Image().pixel(17, 23), noise.pixel(17, 23));
}

// In the designer, setting a file name reads the file into the image and keeps the bare name. At
// run time, or while the component is still being loaded, the setter stores the text as given and
// builds nothing.
TEST_F(SkinStoreTest, FileNameSettersBuildOnlyWhileDesigned)
{
    const QString ini = skinfixture::BuildSkinFolder(folder());
    const QString skn = dir.path() + "/Fixture.skn";
    // Made from a folder of its own, apart from the one behind ini, so the two kinds of setter
    // have separate sources.
    skinfixture::BuildSkinFile(dir.path() + "/other", skn);
    // A setter, and where its text and its image are read back; the component state it runs in
    // is set on Holder.
    struct Setter {
        const char* what;
        QString path;
        std::function<void(TComponent* Holder, const QString&)> set;
        std::function<QString(TComponent* Holder)> name;
        std::function<bool(TComponent* Holder)> built;
    };
    // These casts are not checked. The holder's real type is chosen further down from the start of
    // the setter's description, so the text of a list item setter has to begin with "list".
    auto stored = [](TComponent* h) { return static_cast<TspCompressedStoredSkin*>(h); };
    auto item = [](TComponent* h) { return static_cast<TspCompressedSkinList*>(h)->Item(0); };
    const QList<Setter> setters = {
        {"stored skin FileName", ini, [&](TComponent* h, const QString& v) { stored(h)->SetFileName(v); },
         [&](TComponent* h) { return stored(h)->FileName(); }, [&](TComponent* h) { return !stored(h)->Empty(); }},
        {"stored skin CompressedFileName", skn, [&](TComponent* h, const QString& v) { stored(h)->SetCompressedFileName(v); },
         [&](TComponent* h) { return stored(h)->CompressedFileName(); }, [&](TComponent* h) { return !stored(h)->Empty(); }},
        {"list item FileName", ini, [&](TComponent* h, const QString& v) { item(h)->SetFileName(v); },
         [&](TComponent* h) { return item(h)->FileName(); }, [&](TComponent* h) { return !item(h)->Skin()->Empty(); }},
        {"list item CompressedFileName", skn, [&](TComponent* h, const QString& v) { item(h)->SetCompressedFileName(v); },
         [&](TComponent* h) { return item(h)->CompressedFileName(); }, [&](TComponent* h) { return !item(h)->Skin()->Empty(); }},
    };
    struct State { const char* what; TComponentState flags; bool builds; };
    // The last state shows that loading outweighs designing: with both flags set nothing is built.
    const QList<State> states = {
        {"run time", 0, false}, {"designing", csDesigning, true}, {"designing while loading", csDesigning | csLoading, false}};
    for (const Setter& s : setters) {
        for (const State& st : states) {
            std::unique_ptr<TComponent> holder;
            if (QString(s.what).startsWith("list")) {
                auto* list = new TspCompressedSkinList;
                // The list needs one item before the setter runs, as the item lambda reaches for
                // index 0.
                list->Skins()->Add();
                holder.reset(list);
            } else {
                holder.reset(new TspCompressedStoredSkin);
            }
            // Set before the setter is called, because the setter decides by this state whether to
            // build.
            holder->SetComponentState(st.flags);
            s.set(holder.get(), s.path);
            EXPECT_EQ(s.built(holder.get()), st.builds) << s.what << ", " << st.what;
            // After a build the directory is dropped and "Fixture.skn" remains; otherwise the full
            // path is still there. Either way the setter has kept the name.
            EXPECT_EQ(s.name(holder.get()), st.builds ? QFileInfo(s.path).fileName() : s.path) << s.what << ", " << st.what;
        }
    }
}

// Each setter loads its skin or tells the forms at once at run time, and does neither in the
// designer.
TEST_F(SkinStoreTest, StoreSettersLoadAndTellOnlyAtRunTime)
{
    const QString ini = skinfixture::BuildSkinFolder(folder());
    TspCompressedStoredSkin image;
    image.LoadFromIniFile(ini);
    TspCompressedSkinList list;
    list.Skins()->Add();
    list.Skins()->Add();
    // Item 0 stays empty. In the case that sets the list first, index 0 therefore loads nothing,
    // and the single message comes from the change to index 1.
    list.Item(1)->Skin()->LoadFromIniFile(ini);
    TspResourceStrData strings;
    struct Case { const char* what; std::function<void(TspSkinData&)> set; UINT message; };
    // List and index are tried in both orders, since whichever is set second has to start the
    // load.
    const QList<Case> cases = {
        {"CompressedStoredSkin", [&](TspSkinData& sd) { sd.SetCompressedStoredSkin(&image); }, WM_SKINCHANGEEND},
        {"SkinList with an index set", [&](TspSkinData& sd) { sd.SetSkinIndex(1); sd.SetSkinList(&list); }, WM_SKINCHANGEEND},
        {"SkinIndex with a list set", [&](TspSkinData& sd) { sd.SetSkinList(&list); sd.SetSkinIndex(1); }, WM_SKINCHANGEEND},
        {"ResourceStrData", [&](TspSkinData& sd) { sd.SetResourceStrData(&strings); }, WM_SKINRESSTRCHANGED},
    };
    for (const Case& c : cases) {
        for (bool designing : {false, true}) {
            QList<Seen> log;
            RecordingForm f("f", &log);
            TspSkinData sd;
            // The flag goes in before the setter runs; a store that had already loaded its skin
            // would prove nothing.
            if (designing)
                sd.Include(csDesigning);
            c.set(sd);
            EXPECT_EQ(formsOf(log, c.message), designing ? QStringList() : QStringList{"f"}) << c.what << " designing " << designing;
            // The case with the strings loads no skin, so only the others are asked for their
            // content.
            if (c.message == WM_SKINCHANGEEND) {
                EXPECT_EQ(sd.Empty, designing) << c.what << " designing " << designing;
                EXPECT_EQ(sd.SkinName, designing ? QString() : QString("Fixture")) << c.what;
            }
        }
    }
}

// The text of a ".skn" file has limits far above any real skin: a text beyond them, or one without
// the sections every skin has, is refused with the reason, before any window hears of it.
TEST_F(SkinStoreTest, SknTextsBeyondTheLimitsOrWithoutTheSectionsAreRefused)
{
    // The smallest text that is accepted: the sections a skin must have, with no picture and no
    // records. The cases below add to it or take a section away.
    const QByteArray base = "[VERSION]\r\nver=2\r\n[PICTURES]\r\npicture=\r\n[FORMINFO]\r\nbuttonsoffset=0\r\n"
                            "[SKINOBJECTS]\r\ncount=0\r\n[SKINCONTROLS]\r\ncount=0\r\n";
    // Writes n numbered areas under a matching count, which gives the section n + 1 keys in all.
    auto areas = [&](int n) {
        QByteArray text = base + "[SKINAREAS]\r\ncount=" + QByteArray::number(n) + "\r\n";
        for (int i = 0; i < n; ++i)
            text += QByteArray::number(i) + "=area" + QByteArray::number(i) + ":1,2,3,4\r\n";
        return text;
    };
    // Puts a ".skn" file together by hand, so that texts can be tried which no store would write:
    // eight bytes of head, then the packed picture part and text. The folder has to exist already,
    // and it does, because this is first called in the loop after BuildSkinFolder.
    auto skn = [&](const QByteArray& text) {
        QByteArray raw(4, '\0');        // kind 0
        raw += "\x01\x01";              // no frame picture, no mask
        raw += QByteArray(4, '\0');     // no active pictures
        TMemoryStream src, dst;
        raw += text;
        src.WriteBuffer(raw.constData(), raw.size());
        CompressStream(&src, &dst);
        QByteArray out(8, '\0');
        // The head holds the version 2 and then the length of the packed bytes, each as four bytes
        // in little-endian order.
        qToLittleEndian<qint32>(2, out.data());
        qToLittleEndian<qint32>(qint32(dst.Bytes().size()), out.data() + 4);
        const QString path = folder() + "/case.skn";
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(out + dst.Bytes());
        return path;
    };
    // A null refusal marks a text that must load, and only then does areaCount matter.
    struct Case { const char* what; QByteArray text; const char* refusal; int areaCount; };
    // 4 << 20 is 4194304, so the run of x alone fills the 4 MiB and the rest of the text goes
    // beyond them. The cases of 5000 and 5001 records stand on either side of the other limit.
    const Case cases[] = {
        {"only a byte-order mark", "\xEF\xBB\xBF", "The skin's text lacks the section [VERSION]", 0},
        {"no controls section", QByteArray(base).replace("[SKINCONTROLS]\r\ncount=0\r\n", ""),
         "The skin's text lacks the section [SKINCONTROLS]", 0},
        {"a text beyond 4 MiB", base + "[EXTRA]\r\na=" + QByteArray(4 << 20, 'x') + "\r\n",
         "The skin's text is larger than 4 MiB", 0},
        {"5001 records", areas(5001), "The skin lists 5001 records in [SKINAREAS], more than 5000", 0},
        {"5000 records", areas(5000), nullptr, 5000},
        // A count is taken up to the section's keys (its own line is one of them): not refused.
        {"a count above its keys", QByteArray(areas(3)).replace("count=3", "count=9000"), nullptr, 4},
    };
    const QString ini = skinfixture::BuildSkinFolder(folder());
    QList<Seen> log;
    RecordingForm f("f", &log);
    TspSkinData sd;
    sd.BuildMode = true;
    sd.LoadFromFile(ini);
    TspSkinData before;
    before.BuildMode = true;
    before.LoadFromFile(ini);
    for (const Case& c : cases) {
        log.clear();
        const QString path = skn(c.text);
        if (!c.refusal) {
            // Accepted texts go into a store of their own, so sd still holds the fixture's skin
            // when the next refused text is compared.
            TspSkinData loaded;
            loaded.LoadFromCompressedFile(path);
            EXPECT_FALSE(loaded.Empty) << c.what;
            EXPECT_EQ(loaded.AreaList.size(), c.areaCount) << c.what;
            continue;
        }
        try {
            sd.LoadFromCompressedFile(path);
            ADD_FAILURE() << c.what << " loaded";
        } catch (const ESkinDataError& e) {
            // The refusal names the file, then the reason.
            EXPECT_EQ(e.Message(), QStringLiteral("The skin file \"%1\" cannot be loaded: %2").arg(path, QString::fromLatin1(c.refusal)))
                << c.what;
        }
        // The text is judged before the first message goes out, so a refused file leaves both the
        // forms and the current skin alone.
        EXPECT_TRUE(log.isEmpty()) << c.what;
        EXPECT_EQ(skinfixture::DescribeDifference(sd, before, true), "") << c.what;
    }
}

namespace {
// Replaces the whole file, and closes it on return, so a load that follows sees all the bytes. A
// failed ASSERT ends this function only; the test that called it runs on.
void put(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}
}  // namespace

// An animated cursor plays its steps on the clock: each step's frame for the step's length (its
// own rate, else the header's), round and round; a control that shows the cursor follows, and a
// plain cursor put at the number ends the play.
TEST_F(SkinStoreTest, AnimatedCursorsPlayTheirStepsOnTheClock)
{
    // The frames differ in width, 8 against 24, so the width of the pixmap tells which one is
    // showing.
    const QByteArray small = skinfixture::MakeCursorFile(8, 8, 1, 2), large = skinfixture::MakeCursorFile(24, 24, 7, 9);
    struct Case {
        const char* what;
        QByteArray file;
        QList<int> widths;  // of the steps, in order
        QList<int> ms;      // their lengths
    };
    // Rates count sixtieths of a second and the milliseconds are cut to whole numbers: 2 gives 33,
    // 5 gives 83 and 3 gives 50. In the third case one rate stands against two steps, so it is
    // ignored and the header's 3 gives 50 for both.
    const Case cases[] = {
        {"own rates, steps 0 1 0", skinfixture::MakeAnimatedCursorFile({small, large}, {0, 1, 0}, 60, {2, 5, 3}),
         {8, 24, 8}, {33, 83, 50}},
        {"the header's rate", skinfixture::MakeAnimatedCursorFile({large, small}, {}, 6), {24, 8}, {100, 100}},
        {"rates that do not match the steps: the header's", skinfixture::MakeAnimatedCursorFile({small, large}, {}, 3, {9}),
         {8, 24}, {50, 50}},
        {"a rate of 0: one sixtieth", skinfixture::MakeAnimatedCursorFile({small, large}, {}, 0), {8, 24}, {16, 16}},
    };
    // Cursors stay on the shared screen after a test, so every case takes two new numbers, away
    // from those of the other tests.
    int start = 400;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // In place before the load, so the cursor's timing runs on this clock from its first step.
        TManualClock clock;
        // The file is first read by itself, which separates a wrong step list from a fault in the
        // playing.
        const TSpCursorAnimation a = SpReadCursorAnimation(c.file);
        ASSERT_EQ(a.Steps.size(), c.widths.size());
        EXPECT_EQ(a.Ms, c.ms);
        const QString ini = skinfixture::BuildSkinFolder(folder());
        TMemIniFile edit(ini);
        edit.WriteInteger("CURSORS", "startcursorindex", start);
        edit.UpdateFile();
        // The animated data goes in under the name of the skin's second cursor, a ".cur" file, so
        // the content and not the extension decides how it is read.
        put(folder() + "/hand.cur", c.file);
        TspSkinData sd;
        ASSERT_NO_THROW(sd.LoadFromFile(ini));
        TForm form;
        static_cast<TControl&>(form).SetCursor(start + 1);
        // Two rounds of the steps.
        for (int i = 0; i < 2 * c.widths.size(); ++i) {
            const int step = i % c.widths.size();
            // The screen's entry and the cursor on the form's widget are checked apart, since a
            // control must be given the new frame at each step and not just the first.
            EXPECT_EQ(Screen->Cursors(start + 1).pixmap().width(), c.widths[step]) << "step " << i;
            EXPECT_EQ(form.Handle()->cursor().pixmap().width(), c.widths[step]) << "the form, step " << i;
            // Stops one millisecond before the step ends, when the frame must still stand, and
            // then adds the last one. In the first case the steps 0 1 0 also put two equal frames
            // side by side where the round begins again.
            clock.Advance(c.ms[step] - 1);
            EXPECT_EQ(Screen->Cursors(start + 1).pixmap().width(), c.widths[step]) << "too early, step " << i;
            clock.Advance(1);
        }
        // Puts the skin's plain first cursor, 16 wide, at the animated one's number, which has to
        // end the play.
        Screen->SetCursors(start + 1, Screen->Cursors(start));
        // A second is longer than a whole round of any case, so a timer still running would have
        // put one of its frames back by now.
        clock.Advance(1000);
        EXPECT_EQ(Screen->Cursors(start + 1).pixmap().width(), 16) << "a plain cursor still plays";
        start += 2;
    }
}

// An animated cursor loads (its first step's frame); a cursor file that cannot be read is left
// out, its number stays free, and the rest of the skin loads with the other cursors.
TEST_F(SkinStoreTest, AnimatedCursorsLoadAndUnreadableOnesAreLeftOut)
{
    // Byte 2 begins the type field of the file's header, where 1 means an icon and 2 a cursor. An
    // icon has no hot spot, so (0, 0) is expected for it.
    QByteArray icon = skinfixture::MakeCursorFile(12, 12, 5, 6);
    icon[2] = 1;  // the same picture as an icon: no hot spot
    struct Case {
        const char* what;
        std::function<void(const QString& hand)> write;
        int width;  // of cursor 1; 0 = left out
        QPoint hot;
    };
    // The first case plays its second frame first, so the width of 24 and the hot spot (7, 9) show
    // that the step list and not the order of the frames decides. An animation used as a frame of
    // another is left out like a damaged file.
    const Case cases[] = {
        {"animated, two frames, steps from the second",
         [](const QString& h) { put(h, skinfixture::MakeAnimatedCursorFile({skinfixture::MakeCursorFile(8, 8, 1, 2),
                                                                                skinfixture::MakeCursorFile(24, 24, 7, 9)},
                                                                               {1, 0})); },
         24, QPoint(7, 9)},
        {"animated without steps", [](const QString& h) { put(h, skinfixture::MakeAnimatedCursorFile({skinfixture::MakeCursorFile(8, 8, 1, 2)})); },
         8, QPoint(1, 2)},
        {"animated with icon frames", [&](const QString& h) { put(h, skinfixture::MakeAnimatedCursorFile({icon})); }, 12, QPoint(0, 0)},
        {"animated without frames", [](const QString& h) { put(h, skinfixture::MakeAnimatedCursorFile({})); }, 0, {}},
        {"animated, cut short", [](const QString& h) { put(h, skinfixture::MakeAnimatedCursorFile({skinfixture::MakeCursorFile(8, 8, 1, 2)}).left(40)); },
         0, {}},
        {"animated, nested", [](const QString& h) { put(h, skinfixture::MakeAnimatedCursorFile({skinfixture::MakeAnimatedCursorFile({skinfixture::MakeCursorFile(8, 8, 1, 2)})})); },
         0, {}},
        {"damaged", [](const QString& h) { put(h, "xx"); }, 0, {}},
        {"missing", [](const QString& h) { QFile::remove(h); }, 0, {}},
    };
    // Apart from the numbers of the other tests, whose cursors may still be registered on the
    // screen.
    int start = 300;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString ini = skinfixture::BuildSkinFolder(folder());
        TMemIniFile edit(ini);
        edit.WriteInteger("CURSORS", "startcursorindex", start);
        edit.UpdateFile();
        // Written after the folder, which has just put an intact file under this name.
        c.write(folder() + "/hand.cur");
        TspSkinData sd;
        EXPECT_NO_THROW(sd.LoadFromFile(ini));
        EXPECT_FALSE(sd.Empty);
        // Both names stay listed even when one file is left out, so the other cursor keeps its
        // number.
        EXPECT_EQ(sd.FCursorsNames->Count(), 2);
        // The first cursor has to arrive in every case, whatever is wrong with the second.
        EXPECT_EQ(Screen->Cursors(start).hotSpot(), QPoint(3, 4));
        EXPECT_EQ(Screen->Cursors(start).pixmap().width(), 16);
        const QCursor hand = Screen->Cursors(start + 1);
        if (c.width == 0) {
            EXPECT_TRUE(hand.pixmap().isNull());
        } else {
            EXPECT_EQ(hand.pixmap().width(), c.width);
            EXPECT_EQ(hand.hotSpot(), c.hot);
        }
        // Moves on by both numbers, as a left-out cursor could not be told from a loaded one if
        // the previous case's cursor were still at its place.
        start += 2;
    }
}
