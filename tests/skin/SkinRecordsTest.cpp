// The element records: every class's defaults from a key-less section, load(save(r)) == r for
// random records of every class, and the rules beside the tables.
#include "Components/skin/core/spSkinRecords.h"
#include <QRandomGenerator>
#include <gtest/gtest.h>
#include <memory>

namespace {
// Splits the text on line breaks and hands the lines to SetStrings, so the tests can write a skin
// as one literal. The returned pointer is the caller's own object, not a new one.
TMemIniFile* parse(TMemIniFile& ini, const QString& text)
{
    TStringList lines;
    for (const QString& l : text.split('\n'))
        lines.Add(l);
    ini.SetStrings(&lines);
    return &ini;
}

// Random values within what the format holds: no negative point or rectangle field, strings
// without line breaks or surrounding blanks.
void randomize(TspSkinFieldRecord* r, QRandomGenerator& rng)
{
    // Gives one to eight lower-case letters, since the upper bound of bounded(1, 9) is excluded. A
    // word is therefore never empty.
    auto word = [&]() {
        QString s;
        for (int i = 0, n = rng.bounded(1, 9); i < n; ++i)
            s += QChar(u'a' + rng.bounded(26));
        return s;
    };
    for (const TspField& f : r->Fields()) {
        // Ref gives the untyped address of the field inside this record, and Kind alone decides
        // the cast below. Each case must name the member's real type, or the write goes through a
        // wrong pointer. A new kind needs its own case, or its fields keep their constructor
        // values and go untested.
        void* p = f.Ref(r);
        switch (f.Kind) {
        case TspFieldKind::Integer: *static_cast<int*>(p) = int(rng.bounded(-100000, 100000)); break;
        case TspFieldKind::Color: *static_cast<TColor*>(p) = TColor(rng.generate()); break;
        // Two words with one blank between them test an inner blank while keeping the ends free of
        // blanks.
        case TspFieldKind::Text: *static_cast<QString*>(p) = word() + " " + word(); break;
        case TspFieldKind::Boolean: *static_cast<bool*>(p) = rng.bounded(2); break;
        // The four numbers are drawn independently from 0 to 499, so right may be smaller than
        // left. Loading and saving must keep such a rectangle as it is.
        case TspFieldKind::Rect: *static_cast<TRect*>(p) = TRect{rng.bounded(500), rng.bounded(500), rng.bounded(500), rng.bounded(500)}; break;
        case TspFieldKind::Point: *static_cast<TPoint*>(p) = TPoint{rng.bounded(500), rng.bounded(500)}; break;
        // Values 0 to 15 cover each combination of the four lowest style bits, including none.
        case TspFieldKind::FontStyles: *static_cast<TFontStyles*>(p) = rng.bounded(16); break;
        // For this and the enumerations below, the bound is the number of values to draw from,
        // starting at 0. It has to grow with the enumeration, or the added values are never tried.
        case TspFieldKind::Alignment: *static_cast<TAlignment*>(p) = TAlignment(rng.bounded(3)); break;
        case TspFieldKind::StretchType: *static_cast<TspStretchType*>(p) = TspStretchType(rng.bounded(3)); break;
        case TspFieldKind::MorphKind: *static_cast<TMorphKind*>(p) = TMorphKind(rng.bounded(7)); break;
        case TspFieldKind::FramesPlacement: *static_cast<TFramesPlacement*>(p) = TFramesPlacement(rng.bounded(2)); break;
        case TspFieldKind::RegulatorKind: *static_cast<TRegulatorKind*>(p) = TRegulatorKind(rng.bounded(3)); break;
        case TspFieldKind::GaugeKind: *static_cast<TGaugeKind*>(p) = TGaugeKind(rng.bounded(2)); break;
        case TspFieldKind::Command: *static_cast<TStdCommand*>(p) = TStdCommand(rng.bounded(7)); break;
        // The field holds a pointer to a list, hence the double pointer. The record's existing
        // list is cleared and refilled in place, never replaced. With n from 0 to 3, the empty
        // list is tried too.
        case TspFieldKind::Lines: {
            auto* l = *static_cast<TStringList**>(p);
            l->Clear();
            for (int i = 0, n = rng.bounded(4); i < n; ++i)
                l->Add(word());
            break;
        }
        }
    }
    // Fields a rule rewrites take the value the rule gives.
    r->AfterLoad();
}

// Wraps the factory's raw pointer so that the caller owns the record. The flag must match the
// table the word came from. A word the factory does not know gives an empty pointer.
std::unique_ptr<TspSkinFieldRecord> make(bool control, const QString& word, const QString& name)
{
    if (control)
        return std::unique_ptr<TspSkinFieldRecord>(SpCreateControlRecord(word, name));
    return std::unique_ptr<TspSkinFieldRecord>(SpCreateObjectRecord(word, name));
}

// Picks the class that declares LoadFromFile by a run-time cast. A record that is no control must
// be a TspDataSkinObject, because the second cast is used without a null check.
void load(TspSkinFieldRecord* r, TCustomIniFile* ini)
{
    if (auto* c = dynamic_cast<TspDataSkinControl*>(r))
        c->LoadFromFile(ini);
    else
        dynamic_cast<TspDataSkinObject*>(r)->LoadFromFile(ini);
}

void save(TspSkinFieldRecord* r, TCustomIniFile* ini)
{
    if (auto* c = dynamic_cast<TspDataSkinControl*>(r))
        c->SaveToFile(ini);
    else
        dynamic_cast<TspDataSkinObject*>(r)->SaveToFile(ini);
}
}  // namespace

TEST(SkinRecords, EveryClassHasItsWordAndKeyLessDefaults)
{
    // The counts are fixed here on purpose: adding or dropping a type word makes this test fail
    // until the number is changed too.
    EXPECT_EQ(SpControlWords().size(), 33);
    EXPECT_EQ(SpObjectWords().size(), 16);
    TMemIniFile empty{QString()};
    for (bool control : {true, false})
        for (const QString& w : control ? SpControlWords() : SpObjectWords()) {
            // Both records get the same name, so only the load can make them differ.
            auto fresh = make(control, w, "rec");
            auto loaded = make(control, w, "rec");
            // This must stop the test and not just report, because the next lines dereference both
            // pointers.
            ASSERT_TRUE(fresh && loaded) << w.toStdString();
            load(loaded.get(), &empty);
            // The constructor's values and the table's defaults are the same set.
            EXPECT_TRUE(SpSameFields(fresh.get(), loaded.get())) << w.toStdString();
            // The writer takes the first matching class in table order: the word comes back.
            if (control)
                EXPECT_EQ(SpControlWord(static_cast<TspDataSkinControl*>(loaded.get())), w);
            else
                EXPECT_EQ(SpObjectWord(static_cast<TspDataSkinObject*>(loaded.get())), w);
        }
    TspDataSkinButtonControl b("b");
    // Two fields are moved off their defaults before the load. Finding "Arial" and 255 afterwards
    // shows that a missing key resets the field and does not leave the old value standing.
    b.FontName = "x";
    b.GlowLayerAlphaBlendValue = 1;
    b.LoadFromFile(&empty);
    EXPECT_EQ(b.FontName, "Arial");
    EXPECT_EQ(b.FontHeight, 14);
    EXPECT_EQ(b.AnimateInterval, 25);
    EXPECT_EQ(b.GlowLayerAlphaBlendValue, 255);
    EXPECT_EQ(b.PictureIndex, -1);
    EXPECT_EQ(b.GlowLayerPictureIndex, -1);
    TspDataSkinListBox l("l");
    l.LoadFromFile(&empty);
    EXPECT_EQ(l.BothScrollBarName, "bothhscrollbar");
    EXPECT_EQ(TspDataSkinStdLabelControl("s").ActiveFontColor, 16711680);
    EXPECT_EQ(TspDataSkinBitLabel("x").TransparentColor, 0xFF00FF);
    EXPECT_EQ(TspDataSkinControlBar("c").ItemOffset1, 3);
    // The hint window starts at 12 and reads 14 from a skin without the key.
    TspDataSkinHintWindow hint;
    // Here the constructor and a load without keys disagree, so a SpSameFields comparison like the
    // one in the loop would fail for this record.
    EXPECT_EQ(hint.FontHeight, 12);
    hint.LoadFromFile(&empty);
    EXPECT_EQ(hint.FontHeight, 14);
    TspSkinColors colours;
    EXPECT_EQ(colours.cBtnFace(), 0);
    colours.SetColorsToDefault();
    EXPECT_EQ(colours.cBtnFace(), clBtnFace);
    EXPECT_EQ(colours.c3DDkShadow(), cl3DDkShadow);
    // A load without keys puts 0 back over the system colour. SetColorsToDefault therefore has no
    // lasting effect if a load follows it.
    colours.LoadFromFile(&empty);
    EXPECT_EQ(colours.cBtnFace(), 0);
}

TEST(SkinRecords, RandomRecordsOfEveryClassSurviveTheirText)
{
    // The fixed seed repeats the same values on each run, so a failure can be reproduced from its
    // word and round. A new field or class shifts all values drawn after it.
    QRandomGenerator rng(2024);
    for (int round = 0; round < 20; ++round)
        for (bool control : {true, false})
            for (const QString& w : control ? SpControlWords() : SpObjectWords()) {
                auto r = make(control, w, "item" + QString::number(round));
                randomize(r.get(), rng);
                TMemIniFile ini{QString()};
                // Plants a key in the record's own section before the save. It must be gone
                // afterwards, which shows that saving replaces the section and does not merge into
                // it.
                ini.WriteString(r.get() == nullptr ? "" : (control ? static_cast<TspDataSkinControl*>(r.get())->IDName
                                                                   : static_cast<TspDataSkinObject*>(r.get())->IDName),
                                "stale", "1");
                save(r.get(), &ini);
                // The data passes through plain text lines into a second ini object, so the reload
                // depends on the text form alone and not on what the first object holds in memory.
                TMemIniFile back{QString()};
                TStringList text;
                ini.GetStrings(&text);
                back.SetStrings(&text);
                EXPECT_FALSE(back.ValueExists("item" + QString::number(round), "stale")) << "the section is erased first";
                // The name must be the same as before, since it selects the section to read.
                auto again = make(control, w, "item" + QString::number(round));
                load(again.get(), &back);
                EXPECT_TRUE(SpSameFields(r.get(), again.get())) << w.toStdString() << " round " << round;
            }
    // The single records and the colours too.
    for (int round = 0; round < 20; ++round) {
        TspDataSkinPopupWindow p, p2;
        TspDataSkinLayerFrame f, f2;
        TspDataSkinHintWindow h, h2;
        TspSkinColors c, c2;
        // The list type is spelled out because the four addresses have different pointer types and
        // could not be deduced to one.
        for (TspSkinFieldRecord* r : std::initializer_list<TspSkinFieldRecord*>{&p, &f, &h, &c})
            randomize(r, rng);
        // All four records share one ini, and loading starts only after the last save. A save that
        // damaged another record's section would show up in the comparisons.
        TMemIniFile ini{QString()};
        p.SaveToFile(&ini);
        f.SaveToFile(&ini);
        h.SaveToFile(&ini);
        c.SaveToFile(&ini);
        p2.LoadFromFile(&ini);
        f2.LoadFromFile(&ini);
        h2.LoadFromFile(&ini);
        c2.LoadFromFile(&ini);
        EXPECT_TRUE(SpSameFields(&p, &p2));
        EXPECT_TRUE(SpSameFields(&f, &f2));
        EXPECT_TRUE(SpSameFields(&h, &h2));
        EXPECT_TRUE(SpSameFields(&c, &c2));
    }
}

TEST(SkinRecords, RulesBesideTheTables)
{
    TMemIniFile ini{QString()};
    // Each section is named after the record built from it further down, so [ud] feeds the record
    // constructed with "ud". A section and its checks must be changed together.
    parse(ini, "[ud]\nlefttoppoint=3,4\nrightbottompoint=9,9\nclientrect=1,1,5,5\nleftstretch=1\n"
               "[fc0]\nframescount=0\nframesplacement=vertical\n[fcn]\nframescount=-3\n"
               "[max]\nhint=Maximize\ncommand=cmmaximize\n[close]\nhint=Maximize\ncommand=cmclose\n"
               "[roll]\nhint=Roll Up\ncommand=cmrollup\n[own]\nhint=Maximize\ncommand=cmmaximize\nrestorehint=Back\n"
               "[tray1]\ncommand=minimizetotray\n[tray2]\ncommand=cmminimizetotray\n"
               "[mi]\ncheckimagerect=1,2,3,4\nradioimagerect=5,6,7,8\nactiveradioimagerect=9,9,10,10\narrowimagerect=1,1,2,2\n"
               "[user]\nhint=Hello\nactivepictureindex=3\nskinrect=1,2,3,4\nrollup=1\ncursorindex=2\n"
               "[tb]\nmorphing=1\n[an]\nmorphing=1\nhint=Minimize\ncommand=cmminimize\ncountframes=-4\n[bl]\nmorphing=1\n"
               "[btn]\ndisableskinrsect=1,2,3,4\n[cap]\nreflactioncolor=77\nREFLACTIONACTIVECOLOR=78\n"
               "[mmi]\nunenabledfontcolor=99\n[reg]\nkind=rkhorizontal\n[reg2]\nkind=round\n[g]\nkind=vertical\n");
    TspDataSkinUpDownControl ud("ud");
    ud.LoadFromFile(&ini);
    // The section gives 3,4 and 9,9 and 1,1,5,5, yet the points and the client rectangle come out
    // as zeros. LeftStretch from the same section is kept.
    EXPECT_EQ(ud.LTPoint, (TPoint{0, 0}));
    EXPECT_EQ(ud.RBPoint, (TPoint{0, 0}));
    EXPECT_EQ(ud.ClRect, (TRect{0, 0, 0, 0}));
    EXPECT_TRUE(ud.LeftStretch);
    // Values set after the load are also written as zeros, so the rule holds for saving as well as
    // for loading.
    ud.LTPoint = {5, 5};
    ud.ClRect = {1, 2, 3, 4};
    TMemIniFile out{QString()};
    ud.SaveToFile(&out);
    EXPECT_EQ(out.ReadString("ud", "lefttoppoint", ""), "0,0");
    EXPECT_EQ(out.ReadString("ud", "clientrect", ""), "0,0,0,0");

    for (const char* s : {"fc0", "fcn"}) {
        TspDataSkinFrameGauge g(s);
        g.LoadFromFile(&ini);
        // Counts of 0 and -3 are both raised to 1.
        EXPECT_EQ(g.FramesCount, 1) << s;
    }
    TspDataSkinAnimateControl fc("fc0");
    fc.LoadFromFile(&ini);
    EXPECT_EQ(fc.FramesPlacement, fpVertical);

    // The command decides the restore hint, not the hint text: "max" and "close" share the hint
    // "Maximize", but only "max" gets "Restore". A restorehint key in the section wins, as "own"
    // shows with "Back". Both spellings of the tray command load as the same value.
    struct Hint { const char* section; const char* restore; TStdCommand command; };
    for (const Hint& h : {Hint{"max", "Restore", cmMaximize}, Hint{"close", "", cmClose}, Hint{"roll", "Restore", cmRollUp},
                          Hint{"own", "Back", cmMaximize}, Hint{"tray1", "", cmMinimizeToTray}, Hint{"tray2", "", cmMinimizeToTray}}) {
        TspDataSkinStdButton b(h.section);
        b.LoadFromFile(&ini);
        EXPECT_EQ(b.RestoreHint, h.restore) << h.section;
        EXPECT_EQ(b.Command, h.command) << h.section;
    }
    TMemIniFile cmd{QString()};
    TspDataSkinStdButton tray("t");
    tray.Command = cmMinimizeToTray;
    tray.SaveToFile(&cmd);
    // Saving uses the spelling with the cm prefix, though loading accepts both.
    EXPECT_EQ(cmd.ReadString("t", "command", ""), "cmminimizetotray");

    TspDataSkinMenuItem mi("mi");
    mi.LoadFromFile(&ini);
    // An active rectangle without its own key takes the plain one, so 1,2,3,4 is copied from
    // checkimagerect. The radio image has its own key, and 9,9,10,10 wins over 5,6,7,8.
    EXPECT_EQ(mi.ActiveCheckImageRect, (TRect{1, 2, 3, 4}));
    EXPECT_EQ(mi.ActiveRadioImageRect, (TRect{9, 9, 10, 10}));
    EXPECT_EQ(mi.ActiveArrowImageRect, (TRect{1, 1, 2, 2}));

    TspDataUserObject user("user");
    user.LoadFromFile(&ini);
    // The section does hold a hint and an activepictureindex, but this class ignores them and the
    // fields keep "" and -1.
    EXPECT_EQ(user.Hint, "");
    EXPECT_EQ(user.ActivePictureIndex, -1);
    EXPECT_EQ(user.SkinRect, (TRect{1, 2, 3, 4}));
    EXPECT_TRUE(user.RollUp);
    EXPECT_EQ(user.CursorIndex, 2);
    TMemIniFile userOut{QString()};
    user.SaveToFile(&userOut);
    TStringList keys;
    userOut.ReadSection("user", &keys);
    // Three keys are written in all, so a field added to this class's output changes the count.
    EXPECT_EQ(keys.Count(), 3);

    TspDataSkinTrackBar tb("tb");
    tb.LoadFromFile(&ini);
    // The section asks for morphing=1, but the track bar, and likewise the animate and bit label
    // records below, end up with it off.
    EXPECT_FALSE(tb.Morphing);
    TspDataSkinAnimate an("an");
    an.LoadFromFile(&ini);
    EXPECT_FALSE(an.Morphing);
    EXPECT_EQ(an.RestoreHint, "Restore");
    EXPECT_EQ(an.CountFrames, -4);  // no lower bound here
    TspDataSkinBitLabel bl("bl");
    bl.LoadFromFile(&ini);
    EXPECT_FALSE(bl.Morphing);

    // The keys as the format spells them.
    TspDataSkinButton btn("btn");
    btn.LoadFromFile(&ini);
    EXPECT_EQ(btn.DisableSkinRect, (TRect{1, 2, 3, 4}));
    TspDataSkinCaption cap("cap");
    cap.LoadFromFile(&ini);
    EXPECT_EQ(cap.ReflectionColor, 77);
    // The key is in capitals in the text above and is still found, so key lookup ignores case.
    EXPECT_EQ(cap.ReflectionActiveColor, 78);
    TspDataSkinMainMenuItem mmi("mmi");
    mmi.LoadFromFile(&ini);
    EXPECT_EQ(mmi.UnEnabledFontColor, 99);
    TspDataSkinFrameRegulatorObject reg("reg"), reg2("reg2");
    reg.LoadFromFile(&ini);
    reg2.LoadFromFile(&ini);
    EXPECT_EQ(reg.Kind, rkHorizontal);
    // The word "round" without the rk prefix loads as rkVertical, while the gauge below does
    // accept "vertical" without a prefix.
    EXPECT_EQ(reg2.Kind, rkVertical);
    TspDataSkinGauge g("g");
    g.LoadFromFile(&ini);
    EXPECT_EQ(g.Kind, gkVertical);

    // Type words are exact: Button is none; a "mainmenubarbutton" is written back as itself.
    EXPECT_EQ(SpCreateControlRecord("Button", "x"), nullptr);
    EXPECT_EQ(SpCreateControlRecord("", "x"), nullptr);
    std::unique_ptr<TspDataSkinObject> mbb(SpCreateObjectRecord("mainmenubarbutton", "m"));
    // Word to record and back must give the same word, or a saved skin would be reopened with a
    // different class.
    EXPECT_EQ(SpObjectWord(mbb.get()), "mainmenubarbutton");
    std::unique_ptr<TspDataSkinControl> menu(SpCreateControlRecord("menubutton", "m"));
    EXPECT_EQ(SpControlWord(menu.get()), "menubutton");
}
