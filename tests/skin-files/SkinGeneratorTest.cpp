// The skin generator's contrast check and its output.
#include "Components/skin/SkinData.h"
#include "platform/rtl/Streams.h"
#include "tools/skins/SkinGen.h"
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {
using namespace skingen;

// Each expected ratio has two decimals, so the comparison allows 0.01 either way. Black and white
// stand in the table in both orders because the ratio must not depend on which colour is the text.
TEST(SkinContrast, RatiosFollowTheLuminanceFormula)
{
    struct Case {
        const char *A, *B;
        double Ratio;
    };
    // Reference points of the formula: the extremes, equal colours, and the greys on both sides of 4.5.
    for (const Case& c : {Case{"#000000", "#ffffff", 21.0}, Case{"#ffffff", "#000000", 21.0},
                          Case{"#3669a1", "#3669a1", 1.0}, Case{"#777777", "#ffffff", 4.48},
                          Case{"#767676", "#ffffff", 4.54}, Case{"#ff0000", "#ffffff", 4.0}}) {
        SCOPED_TRACE(std::string(c.A) + " on " + c.B);
        EXPECT_NEAR(ContrastRatio(QColor(QLatin1String(c.A)), QColor(QLatin1String(c.B))), c.Ratio, 0.01);
    }
}

// Of the three pairs only "grey" (#777777 on white, about 4.48) is under the minimum; "edge"
// (#767676, about 4.54) is just above it and must not be reported.
TEST(SkinContrast, TheCheckNamesEveryPairBelowTheMinimumAndSummarisesTheLowest)
{
    ContrastCheck check;
    check.Add(QStringLiteral("good"), QColor(Qt::black), QColor(Qt::white));
    check.Add(QStringLiteral("grey"), QColor(0x77, 0x77, 0x77), QColor(Qt::white));
    check.Add(QStringLiteral("edge"), QColor(0x76, 0x76, 0x76), QColor(Qt::white));
    const QStringList failures = check.Failures();
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures[0].startsWith(QLatin1String("grey:")));
    int pairs = 0;
    double lowest = 0;
    ASSERT_TRUE(ParseSummary(check.Summary(), &pairs, &lowest));
    EXPECT_EQ(pairs, 3);
    // The ratio is about 4.478, which two decimals can show as 4.47 or as 4.48; the tolerance of
    // 0.011 accepts both.
    EXPECT_NEAR(lowest, 4.47, 0.011);
    // Ordinary comment text must be refused and not read as a summary.
    EXPECT_FALSE(ParseSummary(QStringLiteral("Light and blue"), &pairs, &lowest));
}

TEST(SkinGenerator, EveryThemeBuildsAndPassesTheCheck)
{
    for (const QString& name : ThemeNames()) {
        SCOPED_TRACE(qPrintable(name));
        Theme t;
        ASSERT_TRUE(ThemeByName(name, &t));
        TspSkinData sd;
        ContrastCheck check;
        BuildSkin(t, &sd, &check);
        EXPECT_FALSE(sd.Empty);
        // A check with no pairs has no failures either, so the number of pairs is tested before
        // the empty failure list means anything.
        EXPECT_GT(check.Pairs().size(), 40);
        EXPECT_TRUE(check.Failures().isEmpty()) << qPrintable(check.Failures().join(u'\n'));
        EXPECT_TRUE(sd.SkinComments.endsWith(check.Summary()));
    }
    Theme none;
    EXPECT_FALSE(ThemeByName(QStringLiteral("default"), &none));  // names are exact
}

TEST(SkinGenerator, ATextColourTooCloseToItsBackgroundFailsTheCheck)
{
    struct Case {
        const char* What;
        // A pointer to member, so that each row can name the Theme colour it overwrites.
        QColor Theme::*Colour;
        const char* Where;  // a pair the failure must name
    };
    for (const Case& c : {Case{"button text", &Theme::ButtonText, "button"},
                          Case{"selection text", &Theme::SelectionText, "listbox selected"},
                          Case{"caption text", &Theme::CaptionText, "caption"},
                          Case{"hint text", &Theme::HintText, "hint"}}) {
        SCOPED_TRACE(c.What);
        Theme t;
        ASSERT_TRUE(ThemeByName(QStringLiteral("Default"), &t));
        // The colour of the background it is checked against, slightly changed.
        const QColor bg = c.Colour == &Theme::ButtonText ? t.ButtonBottom
                          : c.Colour == &Theme::SelectionText ? t.Selection
                          : c.Colour == &Theme::CaptionText ? t.CaptionBottom
                                                            : t.HintFace;
        // Ten percent lighter than the background leaves a ratio close to 1, far below the
        // minimum, whichever theme colour it is.
        t.*c.Colour = bg.lighter(110);
        TspSkinData sd;
        ContrastCheck check;
        BuildSkin(t, &sd, &check);
        const QStringList failures = check.Failures();
        // A failure starts with the name of its pair and a colon. The anchor and the colon keep
        // "caption" from matching a longer name that only contains it.
        EXPECT_FALSE(failures.filter(QRegularExpression(QStringLiteral("^") + QLatin1String(c.Where) + u':')).isEmpty())
            << qPrintable(failures.join(u'\n'));
    }
}

TEST(SkinGenerator, TheSameThemeGivesTheSameImage)
{
    // Each call starts from a new theme, store and check, so nothing carries over between the two
    // images. EXPECT_TRUE is used because ASSERT_TRUE returns no value and would not compile in a
    // lambda that returns bytes.
    auto image = [] {
        Theme t;
        EXPECT_TRUE(ThemeByName(QStringLiteral("Midnight"), &t));
        TspSkinData sd;
        ContrastCheck check;
        BuildSkin(t, &sd, &check);
        TspCompressedStoredSkin stored;
        stored.LoadFromSkinData(&sd);
        return stored.CompressedBytes();
    };
    const QByteArray first = image();
    // Two empty images would also be equal, so the first must hold something.
    EXPECT_FALSE(first.isEmpty());
    EXPECT_EQ(first, image());
}

}  // namespace
