// The skin's interface strings: the built-in lines in their order and the look-up rules.
#include "Components/skin/SkinData.h"
#include <QFile>
#include <gtest/gtest.h>

TEST(SkinStrings, BuiltInLinesInTheirOrder)
{
    QFile f(QString(QUILLORY_TEST_SOURCE_DIR) + "/tests/skin/golden/resource_strings.txt");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QStringList golden = QString::fromUtf8(f.readAll()).split('\n');
    golden.removeAll(QString());
    TspResourceStrData strings;
    QStringList lines;
    for (int i = 0; i < strings.ResStrings()->Count(); ++i)
        lines << strings.ResStrings()->Strings(i);
    EXPECT_EQ(lines.size(), 121);
    EXPECT_EQ(lines, golden);
    EXPECT_EQ(strings.CharSet(), 1);
}

TEST(SkinStrings, LookUpRules)
{
    TspResourceStrData strings;
    struct Case { const char* key; const char* value; };
    for (const Case& c : {Case{"msg_btn_ok", "OK"}, Case{"MSG_BTN_OK", "OK"}, Case{"no_such_key", ""},
                          Case{"FLV_LOOKIN", "Look in: "}, Case{"FIND_REPLACE_ALL", "Replace All"}})
        EXPECT_EQ(strings.GetResStr(c.key), c.value) << c.key;
    TStringList own;
    own.Add("A=b=c");
    own.Add("a=second");
    own.Add("EMPTY=");
    strings.SetResStrings(&own);
    EXPECT_EQ(strings.GetResStr("a"), "b=c");  // the first line, the whole rest after the first "="
    EXPECT_EQ(strings.GetResStr("MI_CLOSECAPTION"), "");  // the built-in lines are not kept alongside
    EXPECT_EQ(strings.GetResStr("empty"), "");
    strings.SetResStr("a", "new");
    EXPECT_EQ(strings.GetResStr("A"), "new");
    EXPECT_EQ(strings.ResStrings()->Count(), 3);
}
