/*
 * Checks the Format function by tables: one of format strings with their exact output, one of bad
 * calls with their exact error text. Arguments travel as variants, so the type of each value
 * matters as much as its number. The last tests cover the variadic form and exceptions whose
 * message is built through the same formatting.
 */
#include "RtlTestUtil.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/SysUtils.h"
#include <gtest/gtest.h>

namespace {
struct FormatCase {
    const char* fmt;
    QVariantList args;
    QString expected;
};

struct ErrorCase {
    const char* fmt;
    QVariantList args;
    QString message;
};

// Gives v0 to v(n-1), so numbered(17) ends at v16, the argument that the index 16 picks.
QVariantList numbered(int n)
{
    QVariantList args;
    for (int i = 0; i < n; ++i)
        args << QString("v%1").arg(i);
    return args;
}
}  // namespace

TEST(Format, ProducesTheClassLibraryText)
{
    // An explicit index also moves the position for what follows: "%s?%16:s&%s" takes v0, v16 and
    // then v17. A star takes its number from the arguments, so "%-*.*d|" with 6, 3, 4 pads 4 to
    // "004" and fills to width 6. Halves round away from zero (2.5 gives 3), and in %e the
    // precision counts all digits, so "%.3e" gives -1.23E+004. In %x the width of the argument's
    // type decides how many F digits -1 yields.
    const std::vector<FormatCase> cases = {
        {"%s", {"abc"}, "abc"},
        {"%s", {QString::fromUtf8("中文😀")}, QString::fromUtf8("中文😀")},
        {"%d", {42}, "42"},
        {"%d", {-7}, "-7"},
        {"%d", {qlonglong(-9000000000)}, "-9000000000"},
        {"%d", {4294967295u}, "4294967295"},
        {"%.2d", {5}, "05"},
        {"%.2d", {-5}, "-05"},
        {"%.2d", {123}, "123"},
        {"%0:s%1:s", {"a", "b"}, "ab"},
        {"%1:s %s", {"a", "b", "c"}, "b c"},
        {"%1:s %0:s %s", {"a", "b"}, "b a b"},
        {"%-5s|", {"ab"}, "ab   |"},
        {"%5s|", {"ab"}, "   ab|"},
        {"%0:-4d|", {7}, "7   |"},
        {"%.3s", {"abcdef"}, "abc"},
        {"%*d", {5, 42}, "   42"},
        {"%-*.*d|", {6, 3, 4}, "004   |"},
        {"%x", {255}, "FF"},
        {"%2.2x", {10}, "0A"},
        {"%8.8x", {-1}, "FFFFFFFF"},
        {"%x", {qlonglong(-1)}, "FFFFFFFFFFFFFFFF"},
        {"%u", {-1}, "4294967295"},
        {"%s%x.%s", {"sg", 0xABCDE, "tmp"}, "sgABCDE.tmp"},
        {"%%", {}, "%"},
        {"100%% %s", {"done"}, "100% done"},
        {"%f", {1.5}, "1.50"},
        {"%.1f", {0.25}, "0.3"},
        {"%.0f", {2.5}, "3"},
        {"%.2f", {-0.001}, "0.00"},
        {"%e", {1.5}, "1.50000000000000E+000"},
        {"%.3e", {-12345.0}, "-1.23E+004"},
        {"%g", {0.1}, "0.1"},
        {"%g", {1e20}, "1E20"},
        {"%n", {1234567.891}, "1,234,567.89"},
        {"%m", {-1234.5}, "-1,234.50"},
        {"%s '%s'(%d/$%2.2x)", {"Char:", QChar(u'A'), 65, 65}, "Char: 'A'(65/$41)"},
        {"%s", {QByteArray("caf\xC3\xA9")}, QString::fromUtf8("café")},
        {"%p", {QVariant::fromValue(reinterpret_cast<void*>(quintptr(0x1234ABCD)))}, "000000001234ABCD"},
        {"%16:s", numbered(17), "v16"},
        {"%s?%16:s&%s", numbered(18), "v0?v16&v17"},
        {"no specifiers", {"unused"}, "no specifiers"},
    };
    for (const auto& c : cases) {
        // The try sits inside the loop so that a row that raises is reported by its format and the
        // remaining rows still run.
        try {
            EXPECT_EQ(Format(c.fmt, c.args), c.expected) << c.fmt;
        } catch (const Exception& e) {
            ADD_FAILURE() << c.fmt << " raised " << e.what();
        }
    }
}

TEST(Format, BadFormatsAndMissingArgumentsRaiseConvertError)
{
    // A named variable, because the table keeps only a pointer into it. The expected message
    // quotes just the first 31 characters of this format.
    const QByteArray longFmt = "0123456789012345678901234567890123456789 %d";
    // Two errors are told apart. Running out of arguments is one: in "%*d" with only 5, the star
    // uses it up and no value remains. A wrong type is the other, and nothing is converted
    // silently: %d refuses 1.5 and %f refuses the integer 1.
    const std::vector<ErrorCase> cases = {
        {"%s", {}, "No argument for format '%s'"},
        {"%s %s", {"a"}, "No argument for format '%s %s'"},
        {"%3:s", {"a", "b", "c"}, "No argument for format '%3:s'"},
        {"%1:s %s", {"a", "b"}, "No argument for format '%1:s %s'"},
        {"%*d", {5}, "No argument for format '%*d'"},
        {"%d", {"x"}, "Format '%d' invalid or incompatible with argument"},
        {"%d", {1.5}, "Format '%d' invalid or incompatible with argument"},
        {"%f", {1}, "Format '%f' invalid or incompatible with argument"},
        {"%s", {7}, "Format '%s' invalid or incompatible with argument"},
        {"%s", {true}, "Format '%s' invalid or incompatible with argument"},
        {"%p", {"x"}, "Format '%p' invalid or incompatible with argument"},
        {"%q", {1}, "Format '%q' invalid or incompatible with argument"},
        {"abc%", {}, "Format 'abc%' invalid or incompatible with argument"},
        {"%*d", {"w", 1}, "Format '%*d' invalid or incompatible with argument"},
        {longFmt.constData(), {"x"}, "Format '0123456789012345678901234567890' invalid or incompatible with argument"},
    };
    for (const auto& c : cases) {
        try {
            const QString r = Format(c.fmt, c.args);
            ADD_FAILURE() << c.fmt << " gave " << r.toStdString();
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), c.message) << c.fmt;
        }
    }
}

TEST(Format, VariadicFormTakesPlainValues)
{
    const Int64 big = 5000000000;
    int x = 0;
    EXPECT_EQ(Format("%s=%d,%d", "n", big, 3u), "n=5000000000,3");
    EXPECT_EQ(Format("%s", QString("q")), "q");
    // The address changes from run to run, so only its fixed length of 16 digits can be checked.
    EXPECT_EQ(Format("%p", &x).size(), 16);
    EXPECT_THROW(Format("%d %d", 1), EConvertError);
}

TEST(Format, ExceptionsTakeFormattedMessages)
{
    try {
        throw CreateFmt<EFOpenError>("Cannot open file \"%s\". %s (%d)", {"/x/y.ini", "No such file", 2});
    } catch (const Exception& e) {
        // The exception is caught by reference to its base, so the cast can show that CreateFmt
        // returned the requested class and not a plain Exception.
        EXPECT_NE(dynamic_cast<const EFOpenError*>(&e), nullptr);
        EXPECT_EQ(e.Message(), "Cannot open file \"/x/y.ini\". No such file (2)");
        EXPECT_STREQ(e.what(), "Cannot open file \"/x/y.ini\". No such file (2)");
    }
    // A message format without its argument raises the conversion error, not a half-built message.
    EXPECT_THROW(CreateFmt<EFOpenError>("Cannot open %s", {}), EConvertError);
}
