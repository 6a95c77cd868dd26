// The skins the program ships: each ".skn" in the program folder's skins/ is read through the
// skin store and must hold every record the program's windows look up by name (collected from the
// sources), the records those records name in turn, readable text and visible state changes.
#include "Components/skin/SkinData.h"
#include "Components/skin/SkinForm.h"
#include "platform/gui/Menus.h"
#include "tools/skins/SkinGen.h"
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QVector3D>
#include "platform/rtl/Streams.h"
#include <gtest/gtest.h>
#include <memory>

namespace {

QString skinsFolder() { return QStringLiteral(QUILLORY_TEST_PROGRAM_DIR "/skins"); }

// The names the program's sources look up: controls by their SkinDataName (and the look-ups of
// the control list), frame objects by the look-ups of the object list.
struct LookedUp {
    QSet<QString> Controls, Objects;
};

LookedUp namesInSources()
{
    LookedUp out;
    static const QRegularExpression literal(QStringLiteral("QStringLiteral\\(\"([^\"]+)\"\\)"));
    const QString root = QStringLiteral(QUILLORY_TEST_SOURCE_DIR);
    for (const char* folder : {"Components", "app", "framework"}) {
        QDirIterator it(root + u'/' + QLatin1String(folder), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (!f.open(QIODevice::ReadOnly))
                continue;
            for (const QString& line : QString::fromUtf8(f.readAll()).split(u'\n')) {
                QSet<QString>* into = nullptr;
                if (line.contains(QLatin1String("SkinDataName")) || line.contains(QLatin1String("GetControlIndex(")))
                    into = &out.Controls;
                else if (line.contains(QLatin1String("->GetIndex(QStringLiteral")))
                    into = &out.Objects;
                if (!into)
                    continue;
                for (auto m = literal.globalMatch(line); m.hasNext();)
                    into->insert(m.next().captured(1));
            }
        }
    }
    return out;
}

// Looked up by the skinned forms, the menus, the menu bar, the page control and the check boxes
// through names that are not literal on one line with the look-up.
const char* const kControls[] = {"checkbox", "radiobox", "tab", "mainmenubar", "combobox", "listbox", "edit",
                                 "buttonedit", "spinedit", "hupdown", "vupdown", "vscrollbar", "hscrollbar",
                                 "bothhscrollbar", "statusbar", "panel", "gauge", "hsplitter", "vsplitter",
                                 "menuheader", "label", "stdlabel", "bevel", "button", "resizebutton", "editbutton",
                                 "combobutton", "listview", "toolbutton"};
const char* const kObjects[] = {"menuitem", "MAINMENUITEM", "mainmenubaritem", "caption", "closebutton", "maxbutton",
                                "minbutton", "rollupbutton", "sysmenubutton"};

std::unique_ptr<TspSkinData> load(const QString& File)
{
    auto sd = std::make_unique<TspSkinData>();
    sd->LoadFromCompressedFile(File);
    return sd;
}

template <class R>
R* control(TspSkinData* SD, const QString& Name)
{
    return dynamic_cast<R*>(SD->CtrlList.value(SD->GetControlIndex(Name)));
}
template <class R>
R* object(TspSkinData* SD, const QString& Name)
{
    return dynamic_cast<R*>(SD->ObjectList.value(SD->GetIndex(Name)));
}

QImage picture(TspSkinData* SD, int Index)
{
    return Index >= 0 && Index < SD->FActivePictures.size() ? SD->FActivePictures[Index]->Image() : QImage();
}

QColor colourOf(TColor C) { return QColor(C & 0xFF, (C >> 8) & 0xFF, (C >> 16) & 0xFF); }

// The colour in the middle of a rectangle of a picture (what text there is drawn on).
QColor middle(const QImage& Img, const TRect& R)
{
    return QColor(Img.pixel((R.Left + R.Right) / 2, (R.Top + R.Bottom) / 2));
}

// The mean colour of a rectangle, as the sum of the three channel means.
QVector3D mean(const QImage& Img, const TRect& R)
{
    double r = 0, g = 0, b = 0;
    int n = 0;
    for (int y = R.Top; y < R.Bottom; ++y)
        for (int x = R.Left; x < R.Right; ++x, ++n) {
            const QRgb p = Img.pixel(x, y);
            r += qRed(p);
            g += qGreen(p);
            b += qBlue(p);
        }
    return n ? QVector3D(float(r / n), float(g / n), float(b / n)) : QVector3D();
}

bool inside(const QImage& Img, const TRect& R)
{
    return R.Left >= 0 && R.Top >= 0 && R.Right <= Img.width() && R.Bottom <= Img.height() && R.Width() > 0 &&
           R.Height() > 0;
}

class ShippedSkin : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(skingen::ThemeByName(QString::fromLatin1(GetParam()), &Theme));
        File = skinsFolder() + u'/' + skingen::SkinFileName(Theme);
        ASSERT_TRUE(QFile::exists(File)) << qPrintable(File);
        SD = load(File);
        ASSERT_FALSE(SD->Empty) << qPrintable(File);
    }
    skingen::Theme Theme;
    QString File;
    std::unique_ptr<TspSkinData> SD;
};

TEST(ShippedSkins, TheSkinsFolderHoldsTheThreeSkinsUnderTheirFileNames)
{
    QStringList expected;
    for (const QString& name : skingen::ThemeNames()) {
        skingen::Theme t;
        ASSERT_TRUE(skingen::ThemeByName(name, &t));
        expected << skingen::SkinFileName(t);
    }
    expected.sort();
    EXPECT_EQ(QDir(skinsFolder()).entryList({QStringLiteral("*.skn")}, QDir::Files, QDir::Name), expected);
    // One skin leaves the frame to the window manager, the others draw it.
    EXPECT_EQ(expected.filter(QStringLiteral(".nsf.skn")).size(), 1);
}

TEST(ShippedSkins, TheSourcesLookUpNamesTheScanFinds)
{
    // The scan itself must see the look-ups, or the name checks below would pass on nothing.
    const LookedUp names = namesInSources();
    for (const char* n : {"button", "checkbox", "vscrollbar", "hsplitter", "resizebutton", "menuheader", "stdlabel"})
        EXPECT_TRUE(names.Controls.contains(QString::fromLatin1(n))) << n;
}

TEST_P(ShippedSkin, HoldsEveryRecordTheWindowsLookUpByName)
{
    const LookedUp names = namesInSources();
    QSet<QString> controls = names.Controls, objects = names.Objects;
    for (const char* n : kControls)
        controls.insert(QString::fromLatin1(n));
    for (const char* n : kObjects)
        objects.insert(QString::fromLatin1(n));
    // The popup menus look the item up in either spelling; this skin carries the lower-case one.
    objects.remove(QStringLiteral("MENUITEM"));
    for (const QString& n : controls)
        EXPECT_GE(SD->GetControlIndex(n), 0) << "control " << qPrintable(n);
    for (const QString& n : objects)
        EXPECT_GE(SD->GetIndex(n), 0) << "object " << qPrintable(n);
}

TEST_P(ShippedSkin, NamesGivenInsideRecordsLeadToRecordsOfTheRightKind)
{
    auto* bar = control<TspDataSkinMainMenuBar>(SD.get(), QStringLiteral("mainmenubar"));
    ASSERT_TRUE(bar);
    EXPECT_TRUE(object<TspDataSkinMainMenuItem>(SD.get(), bar->MenuBarItem)) << qPrintable(bar->MenuBarItem);
    for (const String& b : {bar->CloseButton, bar->MinButton, bar->MaxButton, bar->SysMenuButton})
        EXPECT_TRUE(object<TspDataSkinStdButton>(SD.get(), b)) << qPrintable(b);
    auto* combo = control<TspDataSkinComboBox>(SD.get(), QStringLiteral("combobox"));
    ASSERT_TRUE(combo);
    EXPECT_TRUE(control<TspDataSkinListBox>(SD.get(), combo->ListBoxName));
    auto* list = control<TspDataSkinListBox>(SD.get(), QStringLiteral("listbox"));
    ASSERT_TRUE(list);
    for (const String& s : {list->VScrollBarName, list->HScrollBarName, list->BothScrollBarName})
        EXPECT_TRUE(control<TspDataSkinScrollBarControl>(SD.get(), s)) << qPrintable(s);
    auto* tab = control<TspDataSkinTabControl>(SD.get(), QStringLiteral("tab"));
    ASSERT_TRUE(tab);
    EXPECT_TRUE(control<TspDataSkinUpDownControl>(SD.get(), tab->UpDown));
    EXPECT_TRUE(control<TspDataSkinPanelControl>(SD.get(), SD->StatusBarName));
    EXPECT_TRUE(object<TspDataSkinMainMenuItem>(SD.get(), QStringLiteral("MAINMENUITEM")));
    EXPECT_TRUE(object<TspDataSkinMenuItem>(SD.get(), QStringLiteral("menuitem")));
    EXPECT_TRUE(object<TspDataSkinCaption>(SD.get(), QStringLiteral("caption")));
}

TEST_P(ShippedSkin, CaptionButtonsHaveTheirOwnPicturesAndMaximiseAndRollUpARestoreLook)
{
    struct Row {
        const char* Name;
        TStdCommand Command;
        bool Restore;
    };
    for (const Row& r : {Row{"closebutton", cmClose, false}, Row{"minbutton", cmMinimize, false},
                         Row{"sysmenubutton", cmSysMenu, false}, Row{"maxbutton", cmMaximize, true},
                         Row{"rollupbutton", cmRollUp, true}}) {
        SCOPED_TRACE(r.Name);
        auto* b = object<TspDataSkinStdButton>(SD.get(), QString::fromLatin1(r.Name));
        ASSERT_TRUE(b);
        EXPECT_EQ(b->Command, r.Command);
        EXPECT_TRUE(b->SkinRectInAPicture);
        const QImage img = picture(SD.get(), b->ActivePictureIndex);
        EXPECT_TRUE(inside(img, b->SkinRect));
        EXPECT_TRUE(inside(img, b->InActiveSkinRect));
        if (r.Command != cmSysMenu) {
            EXPECT_TRUE(inside(img, b->ActiveSkinRect));
            EXPECT_TRUE(inside(img, b->DownRect));
        }
        if (r.Restore) {
            ASSERT_TRUE(inside(img, b->RestoreRect));
            // The restore look is another glyph, not the same picture.
            EXPECT_NE(img.copy(QRect(b->SkinRect.Left, b->SkinRect.Top, b->SkinRect.Width(), b->SkinRect.Height())),
                      img.copy(QRect(b->RestoreRect.Left, b->RestoreRect.Top, b->RestoreRect.Width(),
                                     b->RestoreRect.Height())));
        }
    }
}

TEST_P(ShippedSkin, FrameHasRoundedCornersFromTheMaskAndAMenuPlace)
{
    const QImage frame = SD->FPicture->Image(), mask = SD->FMask->Image();
    ASSERT_FALSE(frame.isNull());
    ASSERT_EQ(mask.size(), frame.size());
    ASSERT_FALSE(SD->FInActivePicture->Image().isNull());
    EXPECT_NE(SD->FInActivePicture->Image(), frame);
    auto black = [&](int x, int y) { return (mask.pixel(x, y) & 0xFFFFFF) == 0; };
    EXPECT_FALSE(black(0, 0));
    EXPECT_FALSE(black(frame.width() - 1, 0));
    EXPECT_TRUE(black(frame.width() / 2, 0));
    EXPECT_TRUE(black(frame.width() / 2, frame.height() / 2));
    EXPECT_TRUE(black(0, frame.height() / 2));
    EXPECT_GT(SD->MainMenuRect.Width(), 0);
    EXPECT_GT(SD->MainMenuRect.Height(), 0);
    EXPECT_GT(SD->ClRect.Width(), 0);
}

TEST_P(ShippedSkin, CaptionNeverCoversTheFrameMenu)
{
    // A press on the caption's place moves the window: over the menu's place no menu would open.
    // The caption's place ends in the frame's middle part (it keeps its width at any window
    // width) and the menu's place begins after it; the menu's place holds the main window's four
    // items and the caption's the program's title.
    auto* cap = object<TspDataSkinCaption>(SD.get(), QStringLiteral("caption"));
    ASSERT_TRUE(cap);
    const TRect menu = SD->MainMenuRect;
    EXPECT_GT(cap->SkinRect.Right, SD->LTPoint.X);
    EXPECT_LT(cap->SkinRect.Right, SD->RTPoint.X);
    EXPECT_LE(cap->SkinRect.Right, menu.Left);
    EXPECT_GE(menu.Width(), 172);
    EXPECT_GE(cap->SkinRect.Width(), 150);
}

// A press anywhere on the caption band that no button or menu item covers moves the window (the
// caption's hit code), at every window width; the main window's four menu items and its buttons
// keep their presses.
TEST_P(ShippedSkin, EveryFreePartOfTheCaptionMovesTheWindow)
{
    if (!Theme.FrameSkinned) {
        EXPECT_TRUE(File.endsWith(QStringLiteral(".nsf.skn"))) << "the window manager draws and moves this frame";
        return;
    }
    for (const int width : {300, 500, 800, 1280}) {
        TForm form;
        form.SetBounds(0, 0, width, 400);
        auto* sf = new TspSkinForm(&form);
        sf->SetBorderIcons(biSystemMenu | biMinimize);
        auto* menu = new TMainMenu(&form);
        for (const char* caption : {"&File", "&View", "&Tools", "&Help"}) {
            auto* top = new TMenuItem(menu);
            top->SetCaption(QString::fromLatin1(caption));
            auto* sub = new TMenuItem(menu);
            sub->SetCaption(QStringLiteral("Item"));
            top->Add(sub);
            menu->Items()->Add(top);
        }
        sf->SetMainMenu(menu);
        sf->SetSkinData(SD.get());
        form.Show();
        ASSERT_EQ(form.Width(), width);
        // The menu items take their places when the frame is painted.
        TBitmap frame(width, 400);
        sf->PaintNCSkin(frame.Canvas()->Handle(), true);
        // From the caption's left end to the last caption button (the places of the buttons this
        // window hides are free too).
        const TRect band = Rect(sf->NewCaptionRect.Left, sf->NewCaptionRect.Top, sf->NewButtonsRect.Right,
                                sf->NewCaptionRect.Bottom);
        const int y = (band.Top + band.Bottom) / 2;
        int wrong = 0, firstWrong = -1, free = 0;
        for (int x = band.Left; x < band.Right; ++x) {
            bool covered = false;
            for (TspActiveSkinObject* o : sf->ObjectList)
                covered = covered
                          || (!dynamic_cast<TspSkinCaptionObject*>(o) && o->Enabled && o->Visible
                              && FramePtIn(o->ObjectRect, Point(x, y)));
            free += covered ? 0 : 1;
            const int want = covered ? 19 : HTCAPTION;
            if (sf->SkinHitTest(Point(x, y)) != want && wrong++ == 0)
                firstWrong = x;
        }
        EXPECT_EQ(wrong, 0) << "width " << width << ": first wrong at x " << firstWrong << " of " << band.Left
                            << ".." << band.Right;
        // Right of the menu and left of the buttons the caption is free and moves the window.
        EXPECT_GT(free, width / 4) << "width " << width;
        sf->SetMainMenu(nullptr);
    }
}

TEST_P(ShippedSkin, FrameMenuItemsComposeEveryLookFromTheirPictureAndRestOnTheCaptionBand)
{
    // An item takes its normal, hot and pressed looks from its own picture: the normal one must
    // be the caption band it is drawn on (rows as in the frame picture at the menu's place), the
    // others must lie in that picture too, wide enough for the two unscaled ends and a middle.
    auto* mm = object<TspDataSkinMainMenuItem>(SD.get(), QStringLiteral("MAINMENUITEM"));
    ASSERT_TRUE(mm);
    const QImage img = picture(SD.get(), mm->ActivePictureIndex);
    for (const TRect& r : {mm->SkinRect, mm->ActiveSkinRect, mm->DownRect}) {
        ASSERT_TRUE(inside(img, r));
        EXPECT_GT(r.Width(), mm->ItemLO + mm->ItemRO);
    }
    const QImage frame = SD->FPicture->Image();
    const int column = (SD->MainMenuRect.Left + SD->MainMenuRect.Right) / 2;
    ASSERT_TRUE(inside(frame, Rect(column, SD->MainMenuRect.Top, column + 1, SD->MainMenuRect.Top + mm->SkinRect.Height())));
    for (int y = 0; y < mm->SkinRect.Height(); ++y)
        for (int x = 0; x < mm->SkinRect.Width(); ++x) {
            const QRgb band = frame.pixel(column, SD->MainMenuRect.Top + y) & 0xFFFFFF;
            const QRgb item = img.pixel(mm->SkinRect.Left + x, mm->SkinRect.Top + y) & 0xFFFFFF;
            ASSERT_EQ(item, band) << "at " << x << "," << y << " of the normal look";
        }
}

TEST_P(ShippedSkin, TheGeneratorsContrastCheckRanAndPassed)
{
    int pairs = 0;
    double lowest = 0;
    ASSERT_TRUE(skingen::ParseSummary(SD->SkinComments, &pairs, &lowest)) << qPrintable(SD->SkinComments);
    EXPECT_GT(pairs, 40);
    EXPECT_GE(lowest, skingen::kMinContrast);
}

TEST_P(ShippedSkin, TextOfEveryStateIsReadableOnItsPicture)
{
    // Measured here again, on the pictures as the store read them.
    struct Row {
        QString Where;
        TColor Text;
        TRect Rect;
        int Picture;
    };
    QList<Row> rows;
    for (const char* n : {"button", "resizebutton", "toolbutton"}) {
        auto* b = control<TspDataSkinButtonControl>(SD.get(), QString::fromLatin1(n));
        ASSERT_TRUE(b) << n;
        rows << Row{QString::fromLatin1(n), b->FontColor, b->SkinRect, b->PictureIndex}
             << Row{QString::fromLatin1(n) + QStringLiteral(" hot"), b->ActiveFontColor, b->ActiveSkinRect, b->PictureIndex}
             << Row{QString::fromLatin1(n) + QStringLiteral(" pressed"), b->DownFontColor, b->DownSkinRect, b->PictureIndex}
             << Row{QString::fromLatin1(n) + QStringLiteral(" disabled"), b->DisabledFontColor, b->DisabledSkinRect,
                    b->PictureIndex};
    }
    auto* m = object<TspDataSkinMenuItem>(SD.get(), QStringLiteral("menuitem"));
    ASSERT_TRUE(m);
    rows << Row{QStringLiteral("menuitem"), m->FontColor, m->SkinRect, m->ActivePictureIndex}
         << Row{QStringLiteral("menuitem active"), m->ActiveFontColor, m->ActiveSkinRect, m->ActivePictureIndex}
         << Row{QStringLiteral("menuitem disabled"), m->UnEnabledFontColor, m->SkinRect, m->ActivePictureIndex};
    auto* l = control<TspDataSkinListBox>(SD.get(), QStringLiteral("listbox"));
    ASSERT_TRUE(l);
    rows << Row{QStringLiteral("listbox item"), l->FontColor, l->SItemRect, l->PictureIndex}
         << Row{QStringLiteral("listbox selected"), l->ActiveFontColor, l->ActiveItemRect, l->PictureIndex};
    auto* e = control<TspDataSkinEditControl>(SD.get(), QStringLiteral("edit"));
    ASSERT_TRUE(e);
    rows << Row{QStringLiteral("edit"), e->FontColor, e->SkinRect, e->PictureIndex};
    auto* t = control<TspDataSkinTabControl>(SD.get(), QStringLiteral("tab"));
    ASSERT_TRUE(t);
    rows << Row{QStringLiteral("tab"), t->FontColor, t->TabRect, t->PictureIndex}
         << Row{QStringLiteral("tab selected"), t->ActiveFontColor, t->ActiveTabRect, t->PictureIndex}
         << Row{QStringLiteral("tab hot"), t->MouseInFontColor, t->MouseInTabRect, t->PictureIndex};
    auto* bi = object<TspDataSkinMainMenuItem>(SD.get(), QStringLiteral("mainmenubaritem"));
    ASSERT_TRUE(bi);
    rows << Row{QStringLiteral("menu bar item"), bi->FontColor, bi->SkinRect, bi->ActivePictureIndex}
         << Row{QStringLiteral("menu bar item hot"), bi->ActiveFontColor, bi->ActiveSkinRect, bi->ActivePictureIndex}
         << Row{QStringLiteral("menu bar item pressed"), bi->DownFontColor, bi->DownRect, bi->ActivePictureIndex};
    auto* cap = object<TspDataSkinCaption>(SD.get(), QStringLiteral("caption"));
    ASSERT_TRUE(cap);
    for (const Row& r : rows) {
        SCOPED_TRACE(qPrintable(r.Where));
        const QImage img = picture(SD.get(), r.Picture);
        ASSERT_TRUE(inside(img, r.Rect));
        EXPECT_GE(skingen::ContrastRatio(colourOf(r.Text), middle(img, r.Rect)), skingen::kMinContrast);
    }
    // The caption text and the frame menu items on the caption band of both frame pictures.
    auto* mm = object<TspDataSkinMainMenuItem>(SD.get(), QStringLiteral("MAINMENUITEM"));
    ASSERT_TRUE(mm);
    const TRect band = SD->CaptionRect;
    for (const QImage& frame : {SD->FPicture->Image(), SD->FInActivePicture->Image()}) {
        const QColor under = middle(frame, band);
        EXPECT_GE(skingen::ContrastRatio(colourOf(cap->ActiveFontColor), under), skingen::kMinContrast);
        EXPECT_GE(skingen::ContrastRatio(colourOf(cap->FontColor), under), skingen::kMinContrast);
        EXPECT_GE(skingen::ContrastRatio(colourOf(mm->FontColor), under), skingen::kMinContrast);
    }
}

TEST_P(ShippedSkin, HotAndPressedLooksDifferVisiblyFromTheNormalOne)
{
    auto differ = [](const QImage& Img, const TRect& A, const TRect& B) {
        const QVector3D d = mean(Img, A) - mean(Img, B);
        return std::abs(d.x()) + std::abs(d.y()) + std::abs(d.z());
    };
    constexpr float kVisible = 24;  // summed channel difference of the mean colours
    for (const char* n : {"button", "resizebutton", "toolbutton", "editbutton", "combobutton"}) {
        SCOPED_TRACE(n);
        auto* b = control<TspDataSkinButtonControl>(SD.get(), QString::fromLatin1(n));
        ASSERT_TRUE(b);
        const QImage img = picture(SD.get(), b->PictureIndex);
        EXPECT_GT(differ(img, b->SkinRect, b->ActiveSkinRect), kVisible);
        EXPECT_GT(differ(img, b->SkinRect, b->DownSkinRect), kVisible);
        EXPECT_GT(differ(img, b->ActiveSkinRect, b->DownSkinRect), kVisible);
    }
    auto* m = object<TspDataSkinMenuItem>(SD.get(), QStringLiteral("menuitem"));
    ASSERT_TRUE(m);
    EXPECT_GT(differ(picture(SD.get(), m->ActivePictureIndex), m->SkinRect, m->ActiveSkinRect), kVisible);
    auto* t = control<TspDataSkinTabControl>(SD.get(), QStringLiteral("tab"));
    ASSERT_TRUE(t);
    EXPECT_GT(differ(picture(SD.get(), t->PictureIndex), t->TabRect, t->MouseInTabRect), kVisible / 2);
    for (const char* n : {"vscrollbar", "hscrollbar"}) {
        SCOPED_TRACE(n);
        auto* s = control<TspDataSkinScrollBarControl>(SD.get(), QString::fromLatin1(n));
        ASSERT_TRUE(s);
        const QImage img = picture(SD.get(), s->PictureIndex);
        const TRect up = Rect(s->SkinRect.Left + s->UpButtonRect.Left, s->SkinRect.Top + s->UpButtonRect.Top,
                              s->SkinRect.Left + s->UpButtonRect.Right, s->SkinRect.Top + s->UpButtonRect.Bottom);
        EXPECT_GT(differ(img, up, s->ActiveUpButtonRect), kVisible / 2);
        EXPECT_GT(differ(img, up, s->DownUpButtonRect), kVisible);
    }
    auto* close = object<TspDataSkinStdButton>(SD.get(), QStringLiteral("closebutton"));
    ASSERT_TRUE(close);
    const QImage img = picture(SD.get(), close->ActivePictureIndex);
    EXPECT_GT(differ(img, close->SkinRect, close->ActiveSkinRect), kVisible);
    EXPECT_GT(differ(img, close->ActiveSkinRect, close->DownRect), kVisible);
}

TEST_P(ShippedSkin, IsWhatTheGeneratorDrawsNow)
{
    // A stale file (or a packer that changed what it read) shows as a difference in the image.
    TspSkinData fresh;
    skingen::ContrastCheck check;
    skingen::BuildSkin(Theme, &fresh, &check);
    TspCompressedStoredSkin a, b;
    a.LoadFromSkinData(&fresh);
    b.LoadFromSkinData(SD.get());
    QByteArray ia, ib;
    {
        TMemoryStream sa, sb;
        a.DeCompressToStream(&sa);
        b.DeCompressToStream(&sb);
        ia = sa.Bytes();
        ib = sb.Bytes();
    }
    ASSERT_EQ(ia.size(), ib.size());
    qsizetype at = 0;
    while (at < ia.size() && ia[at] == ib[at])
        ++at;
    EXPECT_EQ(at, ia.size()) << "first difference at byte " << at << ": "
                             << ia.mid(std::max<qsizetype>(0, at - 40), 120).toStdString() << "\n versus \n"
                             << ib.mid(std::max<qsizetype>(0, at - 40), 120).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Skins, ShippedSkin, ::testing::Values("Default", "Midnight", "Paper"));

}  // namespace
