// The settings loader fills the nine resolver properties from a key lookup.
#include "ResolverProbe.h"
#include "downloads/FLVGetSettings.h"
#include <QHash>
#include <gtest/gtest.h>

namespace {
// Runs the settings loader against a hash standing in for the settings store and checks how stored
// text becomes typed properties. Each row of the case table pairs a set of keys with the values
// expected after loading. For every row a new resolver is filled through the lookup, its getters
// are gathered into one value, and that value is compared field by field with the row's
// expectation.
struct Loaded {
    QString watchPattern, watchPattern2, splitStr, videoURI, watchURI, infoURI, urlFormat;
    bool needDecode;
    int method;
};

Loaded loaded(const TYoutubeFLVGet& f)
{
    // The values go in by position, so they must follow the field order of the struct: seven
    // strings, then the flag, then the number. Two swapped strings would still compile. The method
    // is compared as an int so that a number such as 7 can be checked too.
    return {f.YoutubeWatchPattern(), f.YoutubeWatchPattern2(), f.SplitStr(),       f.YoutubeGetVideoURI(),
            f.YoutubeWatchURI(),     f.YoutubeGetInfoURI(),    f.FLVURLFormat(),   f.NeedURLDecode(),
            int(f.Method())};
}

void expectLoaded(const Loaded& got, const Loaded& want, const char* name)
{
    // The expectations below don't stop at the first difference, so one bad case can print several
    // failures; the trace puts the case's name on each.
    SCOPED_TRACE(name);
    EXPECT_EQ(got.watchPattern, want.watchPattern);
    EXPECT_EQ(got.watchPattern2, want.watchPattern2);
    EXPECT_EQ(got.splitStr, want.splitStr);
    EXPECT_EQ(got.videoURI, want.videoURI);
    EXPECT_EQ(got.watchURI, want.watchURI);
    EXPECT_EQ(got.infoURI, want.infoURI);
    EXPECT_EQ(got.urlFormat, want.urlFormat);
    EXPECT_EQ(got.needDecode, want.needDecode);
    EXPECT_EQ(got.method, want.method);
}

const QHash<QString, QString> kFull = {
    {"WatchPattern", "var swfArgs = \\{(.*)\\};"},
    {"WatchPattern2", "flashvars=\"([^\"]*)\""},
    {"FLVSplitStr", ","},
    {"FLVNeedDecode", "1"},
    {"FLVGetVideoURI", "http://h:1/get_video?asv=3&video_id="},
    {"WatchURL", "http://h:1/watch?v="},
    {"GetInfoURL", "http://h:1/get_video_info?&video_id="},
    {"GetMethod", "2"},
    {"FLVURLFormat", "%0:s&sig=%16:s"},
};
const Loaded kFullLoaded = {"var swfArgs = \\{(.*)\\};", "flashvars=\"([^\"]*)\"", ",",
                            "http://h:1/get_video?asv=3&video_id=", "http://h:1/watch?v=",
                            "http://h:1/get_video_info?&video_id=", "%0:s&sig=%16:s", true, 2};

TEST(FLVGetSettings, LookupFillsEveryPropertyAndMissingOnesReadEmpty)
{
    struct Case {
        const char* name;
        QHash<QString, QString> values;
        Loaded want;
    } cases[] = {
        {"all nine", kFull, kFullLoaded},
        // A missing setting reads as empty, 0 or False: the built-in defaults do not survive.
        {"none", {}, {"", "", "", "", "", "", "", false, 0}},
        {"hexadecimal method, decode off", {{"GetMethod", "$1"}, {"FLVNeedDecode", "0"}}, {"", "", "", "", "", "", "", false, 1}},
        {"any non-zero integer is true", {{"FLVNeedDecode", "-3"}}, {"", "", "", "", "", "", "", true, 0}},
        {"text is not a number", {{"GetMethod", "two"}, {"FLVNeedDecode", "yes"}}, {"", "", "", "", "", "", "", false, 0}},
        // The method is kept in one byte: 258 is 2, 7 stays an unknown method.
        {"method in one byte", {{"GetMethod", "258"}}, {"", "", "", "", "", "", "", false, 2}},
        {"unknown method", {{"GetMethod", "7"}}, {"", "", "", "", "", "", "", false, 7}},
    };
    for (const Case& c : cases) {
        TYoutubeFLVGet flv;
        // A key the hash lacks gives an empty string, which is how a case leaves a setting out.
        // The resolver is new for each case, so no value can carry over from the row before.
        LoadFLVGetSettings(&flv, [&](const String& name) { return c.values.value(name); });
        expectLoaded(loaded(flv), c.want, c.name);
    }
}
}  // namespace
