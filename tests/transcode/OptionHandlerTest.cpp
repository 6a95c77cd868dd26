// The engine's option handlers: one table of option lines per behaviour, each with the option state
// it must leave or the message it must fail with.
#include "TranscodeFixtures.h"
#include "Components/transcode/core/FFEncode.h"
#include "Components/transcode/core/FFmpeg.h"
#include "Components/transcode/core/FFmpegApi.h"
#include <QFile>
#include <QRegularExpression>
#include "Components/transcode/core/FFLog.h"
#include <gtest/gtest.h>
#include <functional>

// Reads the engine's option state (a friend of the engine).
struct TEngineOptionProbe {
    // Held by reference, so a probe must not outlive its engine. The tests build one as a
    // temporary around a local engine, and each read sees the engine's state at that moment.
    TCustomFFmpeg& e;
    bool AudioDisable() const { return e.Faudio_disable; }
    int AudioVolume() const { return e.Faudio_volume; }
    int SampleRate() const { return e.Faudio_sample_rate; }
    int AudioCopy() const { return e.Faudio_stream_copy; }
    QByteArray AudioCodec() const { return e.Faudio_codec_name; }
    QByteArray VideoCodec() const { return e.Fvideo_codec_name; }
    unsigned AudioTag() const { return e.Faudio_codec_tag; }
    const std::vector<TAVStreamMap>& Maps() const { return e.Fstream_maps; }
    const auto& MetaMaps() const { return e.Fmeta_data_maps; }
    const std::vector<TAVChapterMap>& ChapterMaps() const { return e.Fchapter_maps; }
    // In the tests this reads 1 while automatic copying is still on and drops to 0 once a
    // "map_meta_data" line names this kind of metadata. The next two accessors work the same way
    // for streams and chapters.
    int GlobalAutocopy() const { return e.Fmetadata_global_autocopy; }
    int StreamsAutocopy() const { return e.Fmetadata_streams_autocopy; }
    int ChaptersAutocopy() const { return e.Fmetadata_chapters_autocopy; }
    const std::vector<uint16_t>& IntraMatrix() const { return e.Fintra_matrix; }
    int Width() const { return e.Fframe_width; }
    int Height() const { return e.Fframe_height; }
    AVRational Rate() const { return e.Fframe_rate; }
    // Width divided by height, so 16:9 reads as about 1.7778. An engine whose aspect was not set
    // reads 0.
    float Aspect() const { return e.Fframe_aspect_ratio; }
    // Indexed by the number of input files opened so far, which is the slot the next input will
    // take. On a fresh engine that is slot 0. The index is unchecked, so the slot must exist
    // before this is called.
    const std::vector<double>& NextInputScale() const { return e.Finput_files_ts_scale[size_t(e.Fnb_input_files)]; }
    const std::vector<int>& StreamIds() const { return e.Fstreamid_map; }
    // With flags 0 av_dict_get matches the whole key without regard to case. A missing key comes
    // back as an empty string, so a caller cannot tell it from a key with an empty value.
    String Metadata(const char* key) const
    {
        AVDictionaryEntry* t = ff::av_dict_get(e.Fmetadata.get(), key, nullptr, 0);
        return t ? String::fromUtf8(t->value) : String();
    }
    float Qscale() const { return e.Fvideo_qscale; }
    int Pass() const { return e.Fdo_pass; }
    size_t VideoBsfs() const { return e.Fvideo_bitstream_filters.size(); }
    size_t AudioBsfs() const { return e.Faudio_bitstream_filters.size(); }
    QByteArray VstatsName() const { return e.Fvstats_filename; }
    QByteArray RcOverride() const { return e.Fvideo_rc_override_string; }
    int DcPrecision() const { return e.Fintra_dc_precision; }
    // -1 means no pixel format has been chosen, which is what "pix_fmt list" must leave behind.
    int PixFmt() const { return e.Fframe_pix_fmt; }
    int Channels() const { return e.Faudio_channels; }
    Int64 StartTime() const { return e.Fstart_time; }
    Int64 RecordingTime() const { return e.Frecording_time; }
    // Counts whole seconds since 1970, so 1970-01-01T00:00:10Z reads as 10. StartTime uses
    // microseconds instead, where 1.5 seconds is 1500000.
    Int64 RecordingTimestamp() const { return e.Frecording_timestamp; }
    float MuxPreload() const { return e.Fmux_preload; }
    float MuxMaxDelay() const { return e.Fmux_max_delay; }
    int ProgramId() const { return e.Fopt_programid; }
    QByteArray FormatName() const { return e.Flast_asked_format; }
    String VideoFilters() const { return e.Fvfilters; }
    // Whether the read time-out fires when the last read began AAgoUs microseconds ago.
    bool TimedOutAfter(Int64 AAgoUs) const
    {
        // Backdates the engine's last read instead of sleeping, so a 50 minute wait is tested at
        // once. The method is const, but it still writes to the engine, because constness does not
        // reach through the reference member.
        e.FLastRead = ff::av_gettime() - AAgoUs;
        return TCustomFFmpeg::ReadTimeoutInterrupt(&e);
    }
    // The option state a handler sets, as text (matrices by their first two entries).
    String Field(const String& n) const
    {
        // Floating values are formatted with up to six significant digits and no trailing zeros,
        // so 0.25 gives "0.25" and 60 gives "60". Expected texts in the tables have to be written
        // in that form.
        auto num = [](auto v) { return String::number(v); };
        auto flag = [](bool v) { return String(v ? "true" : "false"); };
        if (n == "ss") return num(e.Fstart_time);
        if (n == "itsoffset") return num(e.Finput_ts_offset);
        if (n == "dframes") return num(e.Fmax_frames[AVMEDIA_TYPE_DATA]);
        if (n == "vframes") return num(e.Fmax_frames[AVMEDIA_TYPE_VIDEO]);
        if (n == "aframes") return num(e.Fmax_frames[AVMEDIA_TYPE_AUDIO]);
        if (n == "vsync") return num(e.Fvideo_sync_method);
        if (n == "async") return num(e.Faudio_sync_method);
        if (n == "adrift_threshold") return num(e.Faudio_drift_threshold);
        if (n == "vglobal") return num(e.Fvideo_global_header);
        if (n == "copyts") return flag(e.Fcopy_ts);
        if (n == "copytb") return flag(e.Fcopy_tb);
        if (n == "shortest") return flag(e.Fopt_shortest);
        if (n == "dts_delta_threshold") return num(e.Fdts_delta_threshold);
        if (n == "programid") return num(e.Fopt_programid);
        if (n == "xerror") return flag(e.Fexit_on_error);
        if (n == "copyinkf") return num(e.Fcopy_initial_nonkeyframes);
        if (n == "intra") return flag(e.Fintra_only);
        if (n == "vn") return flag(e.Fvideo_disable);
        if (n == "vdt") return num(e.Fvideo_discard);
        if (n == "passlogfile") return String::fromLocal8Bit(e.Fpass_logfilename_prefix);
        if (n == "deinterlace") return flag(e.Fdo_deinterlace);
        if (n == "psnr") return flag(e.Fdo_psnr);
        if (n == "vstats_file") return String::fromLocal8Bit(e.Fvstats_filename);
        if (n == "vf") return e.Fvfilters;
        // The matrix is empty until the option is given. The size check keeps the two index reads
        // in bounds and lets the untouched state read as an empty text.
        if (n == "inter_matrix") return e.Finter_matrix.size() < 2 ? String() : num(e.Finter_matrix[0]) + "," + num(e.Finter_matrix[1]);
        if (n == "force_fps") return flag(e.Fforce_fps);
        if (n == "aq") return num(e.Faudio_qscale);
        if (n == "sn") return flag(e.Fsubtitle_disable);
        if (n == "vc") return num(e.Fvideo_channel);
        if (n == "tvstd") return String::fromLocal8Bit(e.Fvideo_standard);
        if (n == "isync") return flag(e.Finput_sync);
        if (n == "muxdelay") return num(e.Fmux_max_delay);
        if (n == "muxpreload") return num(e.Fmux_preload);
        if (n == "vlang") return e.Fvideo_language;
        if (n == "alang") return e.Faudio_language;
        if (n == "slang") return e.Fsubtitle_language;
        if (n == "vtag") return num(e.Fvideo_codec_tag);
        if (n == "stag") return num(e.Fsubtitle_codec_tag);
        if (n == "fs") return num(e.Flimit_filesize);
        // A mistyped field name yields this text both before and after the option is applied. It
        // then differs from the expected value, so the case fails instead of passing unnoticed.
        return "no such field";
    }
    Int64 DefaultVideoOption(const char* name) const
    {
        // av_opt_get_int leaves its output alone when it fails, so -1 comes back for an option the
        // codec context does not know. Index 0 is AVMEDIA_TYPE_VIDEO. These values live in
        // FFmpeg's own option context, not in fields of the engine, which is why they are asked
        // for by name.
        int64_t v = -1;
        ff::av_opt_get_int(e.FOptions.avcodec_opts[0].get(), name, 0, &v);
        return v;
    }
};

namespace {

using Check = std::function<void(const TEngineOptionProbe&)>;

// One table row. The texts are bare pointers, so a row built from a QByteArray needs that array to
// stay alive until Run returns. A null Expect suits rows where the message alone matters; when
// present, it also runs after a failure and can check what the earlier lines left behind.
struct OptionCase {
    const char* Name;
    std::vector<std::pair<const char*, const char*>> Lines;   // applied in order
    const char* Error;                                        // "" = every line succeeds
    Check Expect;
};

class OptionHandlerTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, because both the engines and the probe call
    // into the FFmpeg libraries.
    static void SetUpTestSuite() { ASSERT_TRUE(tc::LoadLibraries()); }

    // Applies the lines to a fresh engine; the last line's failure text, or "" when all succeed.
    static void Run(const std::vector<OptionCase>& cases, bool AHalt = true)
    {
        // Nothing is called on this encoder; what counts is its lifetime. It is built before the
        // first engine and destroyed after the last one, so it spans all the engines that come and
        // go in the loop.
        TFFEncoder keepLoaded;
        for (const OptionCase& c : cases) {
            // A new engine per row keeps options set by one row from reaching the next, so rows
            // can be added or reordered freely.
            TCustomFFmpeg e(4);
            // Decides what an unknown option does: with true it raises "Unrecognized option", with
            // false it is skipped and the following lines still apply.
            e.HaltOnInvalidOption = AHalt;
            String error;
            try {
                // The try encloses the whole loop, so the first line that throws ends the row and
                // later lines are not applied. An exception of a type other than Exception is not
                // caught here and fails the test.
                for (const auto& [n, v] : c.Lines)
                    e.SetExtOption(n, v);
            } catch (const Exception& x) {
                error = x.Message();
            }
            // A non-fatal check, so the state check below still runs when the message differs. The
            // row name is added to identify the row in the output.
            EXPECT_EQ(error, String(c.Error)) << c.Name;
            // Calling an empty std::function throws std::bad_function_call, so rows without a
            // state check must be skipped here.
            if (c.Expect)
                c.Expect(TEngineOptionProbe{e});
        }
    }
};

// Several rows apply an option twice, because the second value must either replace or keep the
// first. For example "ar" is first set to 22050, which differs from the default 44100, so a reset
// by "ar=0" would show. Likewise a codec name is set before "copy" to show that copying clears it.
TEST_F(OptionHandlerTest, FlagsNumbersAndCodecNames)
{
    // A flag is switched off by "0", while a word such as "no" still switches it on. A tag is four
    // letters, stored with the first letter in the lowest byte, or a number: "abcd" becomes
    // 0x64636261 ('a' is 0x61) and "85" becomes 85, while "abc" is neither and fails. For qscale,
    // 0 and 256 lie just outside the accepted range.
    Run({
        {"an without value is on", {{"an", ""}}, "", [](auto& p) { EXPECT_TRUE(p.AudioDisable()); }},
        {"an=0 is off", {{"an", "1"}, {"an", "0"}}, "", [](auto& p) { EXPECT_FALSE(p.AudioDisable()); }},
        {"an=no is on", {{"an", "no"}}, "", [](auto& p) { EXPECT_TRUE(p.AudioDisable()); }},
        {"vol accepts a negative value", {{"vol", "-5"}}, "", [](auto& p) { EXPECT_EQ(p.AudioVolume(), -5); }},
        {"ar=0 keeps the rate", {{"ar", "22050"}, {"ar", "0"}}, "", [](auto& p) { EXPECT_EQ(p.SampleRate(), 22050); }},
        {"ar not a number", {{"ar", "fast"}}, "'fast' is not a valid integer value", nullptr},
        {"acodec copy", {{"acodec", "libmp3lame"}, {"acodec", "copy"}}, "",
         [](auto& p) { EXPECT_EQ(p.AudioCopy(), 1); EXPECT_TRUE(p.AudioCodec().isEmpty()); }},
        {"acodec name", {{"acodec", "mp2"}}, "", [](auto& p) { EXPECT_EQ(p.AudioCodec(), "mp2"); EXPECT_EQ(p.AudioCopy(), 0); }},
        {"atag four letters", {{"atag", "abcd"}}, "", [](auto& p) { EXPECT_EQ(p.AudioTag(), 0x64636261u); }},
        {"atag number", {{"atag", "85"}}, "", [](auto& p) { EXPECT_EQ(p.AudioTag(), 85u); }},
        {"atag three letters", {{"atag", "abc"}}, "Assertion failed: tag parameter must be 4 chars or int value", nullptr},
        {"qscale 0", {{"qscale", "0"}}, "qscale must be > 0.0 and <= 255", nullptr},
        {"qscale 256", {{"qscale", "256"}}, "qscale must be > 0.0 and <= 255", nullptr},
        {"qscale 4.5", {{"qscale", "4.5"}}, "", [](auto& p) { EXPECT_FLOAT_EQ(p.Qscale(), 4.5f); }},
        {"pass 3", {{"pass", "3"}}, "pass number can be only 1 or 2", nullptr},
        {"pass 2", {{"pass", "2"}}, "", [](auto& p) { EXPECT_EQ(p.Pass(), 2); }},
        {"pix_fmt unknown", {{"pix_fmt", "bogus"}}, "Unknown pixel format requested: bogus", nullptr},
        {"pix_fmt list changes nothing", {{"pix_fmt", "list"}}, "", [](auto& p) { EXPECT_EQ(p.PixFmt(), -1); }},
        {"pix_fmt yuv422p", {{"pix_fmt", "yuv422p"}}, "", [](auto& p) { EXPECT_EQ(p.PixFmt(), int(AV_PIX_FMT_YUV422P)); }},
        {"sample_fmt unknown", {{"sample_fmt", "bogus"}}, "Invalid sample format \"bogus\"", nullptr},
        {"crop removed", {{"croptop", "8"}}, "Removed, use the crop filter instead", nullptr},
        {"pad removed", {{"padcolor", "000000"}}, "Removed, use the pad filter instead", nullptr},
        {"dc precision", {{"dc", "10"}}, "", [](auto& p) { EXPECT_EQ(p.DcPrecision(), 10); }},
        {"rc_override kept as text", {{"rc_override", "0,10,2/20,30,-50"}}, "",
         [](auto& p) { EXPECT_EQ(p.RcOverride(), "0,10,2/20,30,-50"); }},
        {"unknown option", {{"bogus", "1"}}, "Unrecognized option \"bogus\"", nullptr},
        {"bad value of a generic option", {{"g", "lots"}}, "Invalid value \"lots\" for option \"g\"", nullptr},
        {"t not a duration", {{"t", "soon"}}, "Invalid duration specification for t: soon", nullptr},
    });
}

// Each of these names sets one field of the option state, which the next file or stream takes.
TEST_F(OptionHandlerTest, EachNameSetsItsOwnField)
{
    struct Case {
        const char* Name;
        // An empty value is how a flag is given without an argument; it must turn the flag on.
        const char* Value;
        const char* Field;      // as TEngineOptionProbe::Field names it
        const char* Expected;
    };
    // The expected text shows any conversion. "ss" turns 1.5 seconds into 1500000 microseconds,
    // and "XVID" is packed first letter lowest into 0x44495658, which prints as 1145656920. "vf"
    // and "vfilters" are two names for one field. The inter matrix needs all 64 coefficients,
    // although two of them are compared.
    const Case cases[] = {
        {"ss", "1.5", "ss", "1500000"},
        {"itsoffset", "2", "itsoffset", "2000000"},
        {"dframes", "3", "dframes", "3"},
        {"vframes", "4", "vframes", "4"},
        {"aframes", "5", "aframes", "5"},
        {"vsync", "2", "vsync", "2"},
        {"async", "100", "async", "100"},
        {"adrift_threshold", "0.25", "adrift_threshold", "0.25"},
        {"vglobal", "2", "vglobal", "2"},
        {"copyts", "", "copyts", "true"},
        {"copytb", "", "copytb", "true"},
        {"shortest", "", "shortest", "true"},
        {"dts_delta_threshold", "60", "dts_delta_threshold", "60"},
        {"programid", "7", "programid", "7"},
        {"xerror", "", "xerror", "true"},
        {"copyinkf", "1", "copyinkf", "1"},
        {"intra", "", "intra", "true"},
        {"vn", "", "vn", "true"},
        {"vdt", "16", "vdt", "16"},
        {"passlogfile", "/tmp/stats", "passlogfile", "/tmp/stats"},
        {"deinterlace", "", "deinterlace", "true"},
        {"psnr", "", "psnr", "true"},
        {"vstats_file", "/tmp/vstats.log", "vstats_file", "/tmp/vstats.log"},
        {"vf", "hflip", "vf", "hflip"},
        {"vfilters", "vflip", "vf", "vflip"},
        {"inter_matrix", "17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32,33,34,35,36,37,38,39,40,41,42,43,44,45,46,47,48,"
                         "49,50,51,52,53,54,55,56,57,58,59,60,61,62,63,64,65,66,67,68,69,70,71,72,73,74,75,76,77,78,79,80",
         "inter_matrix", "17,18"},
        {"force_fps", "", "force_fps", "true"},
        {"aq", "3", "aq", "3"},
        {"sn", "", "sn", "true"},
        {"vc", "2", "vc", "2"},
        {"tvstd", "pal", "tvstd", "pal"},
        {"isync", "", "isync", "true"},
        {"muxdelay", "0.25", "muxdelay", "0.25"},
        {"muxpreload", "1.5", "muxpreload", "1.5"},
        {"vlang", "ger", "vlang", "ger"},
        {"alang", "fre", "alang", "fre"},
        {"slang", "spa", "slang", "spa"},
        {"vtag", "XVID", "vtag", "1145656920"},
        {"stag", "abcd", "stag", "1684234849"},
        {"fs", "123456", "fs", "123456"},
    };
    TFFEncoder keepLoaded;
    for (const Case& c : cases) {
        TCustomFFmpeg e(4);
        // An unknown name then throws, and nothing here catches it, so a renamed or dropped option
        // fails the test instead of being skipped.
        e.HaltOnInvalidOption = true;
        const String before = TEngineOptionProbe{e}.Field(c.Field);
        // Guards against an empty success: if the default already equalled the expected text, the
        // check after SetExtOption would pass even if the handler did nothing. A new row therefore
        // needs a value other than the default.
        ASSERT_NE(before.toStdString(), c.Expected) << c.Name << ": the default already";
        e.SetExtOption(c.Name, c.Value);
        EXPECT_EQ(TEngineOptionProbe{e}.Field(c.Field).toStdString(), c.Expected) << c.Name;
    }
}

// "loglevel" sets the logger's level (and FFmpeg's).
TEST_F(OptionHandlerTest, LoglevelSetsTheLoggersLevel)
{
    TFFEncoder keepLoaded;
    TCustomFFmpeg e(4);
    // The level belongs to the shared logger and to the FFmpeg library, not to this engine, so the
    // change outlasts the engine and the test.
    e.SetExtOption("loglevel", "error");
    EXPECT_EQ(FFLogger()->LogLevel(), llError);
    EXPECT_EQ(ff::av_log_get_level(), AV_LOG_ERROR);
    // A second level shows that the handler follows the word it is given, and it also leaves the
    // shared logger at info instead of error for whatever runs next.
    e.SetExtOption("loglevel", "info");
    EXPECT_EQ(FFLogger()->LogLevel(), llInfo);
}

TEST_F(OptionHandlerTest, UnknownOptionIsIgnoredWithoutHalt)
{
    // The "ar" line after the unknown one shows that processing goes on: the rate must be 8000 and
    // no message may be raised.
    Run({{"bogus ignored", {{"bogus", "1"}, {"ar", "8000"}}, "", [](auto& p) { EXPECT_EQ(p.SampleRate(), 8000); }}}, false);
}

TEST_F(OptionHandlerTest, FrameSizeRateAndAspect)
{
    // A size is given as width x height or as an abbreviation such as "qcif", which means 176x144.
    // A rate stays an exact fraction, so 30000/1001 is compared by numerator and denominator. The
    // 16:9 aspect is held as a float and compared to a double, hence the tolerance. In "4:0" the
    // zero divisor must be refused.
    Run({
        {"s", {{"s", "80x60"}}, "", [](auto& p) { EXPECT_EQ(p.Width(), 80); EXPECT_EQ(p.Height(), 60); }},
        {"s abbreviation", {{"s", "qcif"}}, "", [](auto& p) { EXPECT_EQ(p.Width(), 176); EXPECT_EQ(p.Height(), 144); }},
        {"s bad", {{"s", "big"}}, "Incorrect frame size", nullptr},
        {"r ntsc", {{"r", "30000/1001"}}, "", [](auto& p) { EXPECT_EQ(p.Rate().num, 30000); EXPECT_EQ(p.Rate().den, 1001); }},
        {"r bad", {{"r", "fast"}}, "Incorrect frame rate", nullptr},
        {"aspect 16:9", {{"aspect", "16:9"}}, "", [](auto& p) { EXPECT_NEAR(p.Aspect(), 16.0 / 9.0, 1e-6); }},
        {"aspect float", {{"aspect", "1.5"}}, "", [](auto& p) { EXPECT_FLOAT_EQ(p.Aspect(), 1.5f); }},
        {"aspect 4:0", {{"aspect", "4:0"}}, "Incorrect aspect ratio specification.", nullptr},
        {"aspect text", {{"aspect", "wide"}}, "Incorrect aspect ratio specification.", nullptr},
    });
}

TEST_F(OptionHandlerTest, StreamMetadataAndChapterMaps)
{
    // Map texts name the output side first and the input side second, except "map", which names
    // the input stream first and then the stream to sync to. "metadata" is split at the first
    // equals sign, so "title=A=B" stores "A=B" under "title". A text with no equals sign and one
    // with an empty key fail with different messages.
    Run({
        {"map with sync", {{"map", "0.1:0.0"}}, "", [](auto& p) {
             // A fatal check inside a lambda returns from the lambda alone. That is enough to
             // protect the index access below, and Run goes on with the next row.
             ASSERT_EQ(p.Maps().size(), 1u);
             const TAVStreamMap& m = p.Maps()[0];
             // "0.1:0.0" reads as file 0, stream 1, synced to file 0, stream 0.
             EXPECT_EQ(m.file_index, 0); EXPECT_EQ(m.stream_index, 1);
             EXPECT_EQ(m.sync_file_index, 0); EXPECT_EQ(m.sync_stream_index, 0);
         }},
        {"map without sync syncs to itself", {{"map", "1:0x2"}}, "", [](auto& p) {
             ASSERT_EQ(p.Maps().size(), 1u);
             const TAVStreamMap& m = p.Maps()[0];
             // Here the colon separates file from stream, and 0x2 is read as a hexadecimal 2, not
             // as a 0 followed by stray text. With no sync part given, the sync indexes repeat the
             // stream's own.
             EXPECT_EQ(m.file_index, 1); EXPECT_EQ(m.stream_index, 2);
             EXPECT_EQ(m.sync_file_index, 1); EXPECT_EQ(m.sync_stream_index, 2);
         }},
        {"metadata map global from stream", {{"map_meta_data", "0,g:1,s0"}}, "", [](auto& p) {
             ASSERT_EQ(p.MetaMaps().size(), 1u);
             // Each entry is a pair with the output first: "0,g:1,s0" writes the global metadata
             // of output file 0 from stream 0 of input file 1.
             const auto& [out, in] = p.MetaMaps()[0];
             EXPECT_EQ(out.file_idx, 0); EXPECT_EQ(out.type_, 'g');
             EXPECT_EQ(in.file_idx, 1); EXPECT_EQ(in.type_, 's'); EXPECT_EQ(in.index, 0);
             // Automatic copying stops for the kinds named on either side of the map, here global
             // and stream. Chapters are not mentioned and keep their automatic copy.
             EXPECT_EQ(p.GlobalAutocopy(), 0); EXPECT_EQ(p.StreamsAutocopy(), 0); EXPECT_EQ(p.ChaptersAutocopy(), 1);
         }},
        {"metadata map without types is global", {{"map_meta_data", "0:1"}}, "", [](auto& p) {
             ASSERT_EQ(p.MetaMaps().size(), 1u);
             // Without a type letter both sides refer to global metadata, so automatic copying for
             // streams stays on.
             EXPECT_EQ(p.MetaMaps()[0].first.type_, 'g'); EXPECT_EQ(p.MetaMaps()[0].second.file_idx, 1);
             EXPECT_EQ(p.StreamsAutocopy(), 1);
         }},
        {"metadata map chapter", {{"map_meta_data", "0,c2:0,c1"}}, "", [](auto& p) {
             ASSERT_EQ(p.MetaMaps().size(), 1u);
             // The chapter number follows the letter: "c2" on the output side and "c1" on the
             // input side. With chapters alone named, global metadata is still copied
             // automatically.
             EXPECT_EQ(p.MetaMaps()[0].first.index, 2); EXPECT_EQ(p.MetaMaps()[0].second.index, 1);
             EXPECT_EQ(p.ChaptersAutocopy(), 0); EXPECT_EQ(p.GlobalAutocopy(), 1);
         }},
        {"metadata map bad type", {{"map_meta_data", "0,x:1"}}, "Invalid metadata type x.", nullptr},
        {"chapter map", {{"map_chapters", "1:0"}}, "", [](auto& p) {
             ASSERT_EQ(p.ChapterMaps().size(), 1u);
             EXPECT_EQ(p.ChapterMaps()[0].out_file, 1); EXPECT_EQ(p.ChapterMaps()[0].in_file, 0);
         }},
        {"metadata", {{"metadata", "title=A=B"}}, "", [](auto& p) { EXPECT_EQ(p.Metadata("title"), "A=B"); }},
        {"metadata without =", {{"metadata", "title"}}, "Missing =", nullptr},
        {"metadata empty key", {{"metadata", "=x"}}, "wrong parameter of metadata", nullptr},
    });
}

TEST_F(OptionHandlerTest, ScalesIdsMatricesFiltersAndStats)
{
    // Builds "8,9,...,71", 64 coefficients with no trailing comma, so the value at index i is i +
    // 8.
    QString m64, m63;
    for (int i = 0; i < 64; ++i)
        m64 += QString::number(i + 8) + (i < 63 ? "," : "");
    // Keeps fields 0 to 62, giving 63 coefficients and ending at 70, one short of a full matrix.
    m63 = m64.section(',', 0, 62);
    // Named arrays, not temporaries, because the table below stores pointers into them that Run
    // reads later.
    const QByteArray b64 = m64.toLatin1(), b63 = m63.toLatin1();
    // The coefficient in the message counts from zero: of the 63 present, the last is number 62,
    // and that is where the missing separator is noticed.
    const QByteArray e63 = QStringLiteral("Syntax error in matrix \"%1\" at coeff 62").arg(m63).toLatin1();
    // Several rows sit on a limit: stream 20 is already refused by "itsscale", and -2147483648 is
    // refused by "streamid" although it fits in 32 bits. Bitstream filter names are trimmed, so "
    // nosuch " is reported without its spaces, while an empty name, as in "=x", adds no filter and
    // raises no error.
    Run({
        {"itsscale", {{"itsscale", "1:0.5"}}, "", [](auto& p) {
             // Setting the scale for stream 1 grows the list to two entries; the skipped stream 0
             // is filled with 0.0.
             ASSERT_EQ(p.NextInputScale().size(), 2u);
             EXPECT_DOUBLE_EQ(p.NextInputScale()[1], 0.5); EXPECT_DOUBLE_EQ(p.NextInputScale()[0], 0.0);
         }},
        {"itsscale stream 25", {{"itsscale", "25:2"}}, "stream index over MAX_STREAMS(20)", nullptr},
        {"itsscale stream 20", {{"itsscale", "20:2"}}, "stream index over MAX_STREAMS(20)", nullptr},
        {"streamid", {{"streamid", "2:7"}}, "", [](auto& p) {
             // Index 2 grows the map to three entries, and the indexes skipped on the way read 0.
             ASSERT_EQ(p.StreamIds().size(), 3u);
             EXPECT_EQ(p.StreamIds()[2], 7); EXPECT_EQ(p.StreamIds()[0], 0);
         }},
        {"streamid value not a number", {{"streamid", "2:x"}},
         "Invalid value \"2:x\" for option \"streamid\", required syntax is \"index:value\"", nullptr},
        {"streamid without colon", {{"streamid", "27"}},
         "Invalid value \"27\" for option \"streamid\", required syntax is \"index:value\"", nullptr},
        {"streamid minimum integer", {{"streamid", "0:-2147483648"}},
         "Invalid value \"0:-2147483648\" for option \"streamid\", required syntax is \"index:value\"", nullptr},
        {"intra matrix of 64", {{"intra_matrix", b64.constData()}}, "", [](auto& p) {
             ASSERT_EQ(p.IntraMatrix().size(), 64u);
             EXPECT_EQ(p.IntraMatrix()[0], 8); EXPECT_EQ(p.IntraMatrix()[63], 71);
         }},
        {"intra matrix of 63", {{"intra_matrix", b63.constData()}}, e63.constData(), nullptr},
        {"video bitstream filter", {{"vbsf", "setts=ts=TS*2"}, {"absf", "null"}}, "",
         [](auto& p) { EXPECT_EQ(p.VideoBsfs(), 1u); EXPECT_EQ(p.AudioBsfs(), 1u); }},
        {"empty bitstream filter", {{"vbsf", "=x"}, {"vbsf", ""}}, "", [](auto& p) { EXPECT_EQ(p.VideoBsfs(), 0u); }},
        {"unknown bitstream filter", {{"vbsf", " nosuch "}}, "Unknown bitstream filter nosuch", nullptr},
        {"vstats", {{"vstats", "1"}}, "", [](auto& p) {
             String name = String::fromLocal8Bit(p.VstatsName());
             // The pattern is anchored at the end alone, so a directory may precede the name, but
             // the name must finish with six digits and ".log".
             EXPECT_TRUE(QRegularExpression("vstats_\\d{6}\\.log$").match(name).hasMatch()) << name.toStdString();
         }},
        {"vstats off", {{"vstats", "1"}, {"vstats", "0"}}, "", [](auto& p) { EXPECT_TRUE(p.VstatsName().isEmpty()); }},
    });
}

TEST_F(OptionHandlerTest, TargetsAndPresets)
{
    // The directory and its files are removed when this object is destroyed, so it has to live
    // until Run has read the presets.
    QTemporaryDir dir;
    QString preset = dir.filePath("my.ffpreset");
    QFile f(preset);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Covers an indented comment, a blank line, Windows line ends and an indented setting. The
    // file is opened without text mode, so the line ends reach the engine just as written here.
    f.write("  # a comment line\r\n\r\ng=33\r\n   vcodec=mpeg4\r\n");
    // Writes are buffered; closing makes sure the engine finds the full text when it opens the
    // file by name.
    f.close();
    QString broken = dir.filePath("broken.ffpreset");
    QFile b(broken);
    ASSERT_TRUE(b.open(QIODevice::WriteOnly));
    // The valid line comes first on purpose: the row using this file expects g to be 12 after the
    // error, so lines before the faulty one stay in effect.
    b.write("g=12\nnoequals\n");
    b.close();
    const QByteArray p1 = preset.toLocal8Bit(), p2 = broken.toLocal8Bit();
    const QByteArray brokenMsg = QStringLiteral("%1: Invalid syntax: \"noequals\"").arg(broken).toLocal8Bit();
    const QByteArray missing = dir.filePath("none.ffpreset").toLocal8Bit();
    const QByteArray missingMsg = QStringLiteral("Preset \"%1\" not found").arg(dir.filePath("none.ffpreset")).toLocal8Bit();
    // A target name may carry its norm as a prefix. Without one the frame rate set earlier
    // decides: 25 gives the 288 line picture, while 15 matches no norm and falls back to 240
    // lines. This makes the order of "r" and "target" matter.
    Run({
        {"film-dvd", {{"target", "film-dvd"}}, "", [](auto& p) {
             // One "target" line fills in size, rate, both codecs, aspect and sample rate.
             EXPECT_EQ(p.Width(), 720); EXPECT_EQ(p.Height(), 480);
             EXPECT_EQ(p.Rate().num, 24000); EXPECT_EQ(p.Rate().den, 1001);
             EXPECT_EQ(p.VideoCodec(), "mpeg2video"); EXPECT_EQ(p.AudioCodec(), "ac3");
             EXPECT_NEAR(p.Aspect(), 16.0 / 9.0, 1e-6); EXPECT_EQ(p.SampleRate(), 48000);
         }},
        {"pal-vcd", {{"target", " pal-vcd "}}, "", [](auto& p) {
             EXPECT_EQ(p.Width(), 352); EXPECT_EQ(p.Height(), 288); EXPECT_EQ(p.Rate().num, 25);
             // The group size and bit rate go to FFmpeg's option context, so they are read by name
             // and not from an engine field. The spaces around the target name are ignored.
             EXPECT_EQ(p.DefaultVideoOption("g"), 15); EXPECT_EQ(p.DefaultVideoOption("b"), 1150000);
         }},
        {"vcd by the frame rate", {{"r", "25"}, {"target", "vcd"}}, "", [](auto& p) { EXPECT_EQ(p.Height(), 288); }},
        {"vcd by the default norm", {{"r", "15"}, {"target", "vcd"}}, "", [](auto& p) { EXPECT_EQ(p.Height(), 240); }},
        {"ntsc-dv", {{"target", "ntsc-dv"}}, "", [](auto& p) { EXPECT_EQ(p.PixFmt(), int(AV_PIX_FMT_YUV411P)); }},
        {"dv50", {{"target", "pal-dv50"}}, "", [](auto& p) { EXPECT_EQ(p.PixFmt(), int(AV_PIX_FMT_YUV422P)); }},
        {"unknown target", {{"target", "pal-laserdisc"}}, "Unknown target type", nullptr},
        {"preset file: comments skipped, codec line", {{"fpre", p1.constData()}}, "", [](auto& p) {
             // Lines of one preset end up in different places: "g" in the codec options and
             // "vcodec" in the engine's own codec name.
             EXPECT_EQ(p.DefaultVideoOption("g"), 33); EXPECT_EQ(p.VideoCodec(), "mpeg4");
         }},
        {"preset line without =", {{"fpre", p2.constData()}}, brokenMsg.constData(),
         [](auto& p) { EXPECT_EQ(p.DefaultVideoOption("g"), 12); }},
        {"preset file missing", {{"fpre", missing.constData()}}, missingMsg.constData(), nullptr},
        {"unknown preset name", {{"vpre", "nosuchpreset"}}, "Preset \"nosuchpreset\" not found", nullptr},
    });
}

// A short name such as "fast" is completed with the video codec name, so "vcodec" has to come
// before "vpre". A full name such as "LIBX264-HQ" needs no codec set first and is matched without
// regard to case.
TEST_F(OptionHandlerTest, BuiltinPresetByCodecName)
{
    // Options of the old x264 wrapper that today's libraries no longer know are skipped when the
    // engine does not halt on them; those it knows take the preset's values.
    Run({
        {"vpre fast with libx264", {{"vcodec", "libx264"}, {"vpre", "fast"}}, "", [](auto& p) {
             EXPECT_EQ(p.DefaultVideoOption("refs"), 2); EXPECT_EQ(p.DefaultVideoOption("g"), 250);
             EXPECT_EQ(p.DefaultVideoOption("bf"), 3); EXPECT_EQ(p.DefaultVideoOption("qmin"), 10);
         }},
        {"full name, any case", {{"vpre", "LIBX264-HQ"}}, "", [](auto& p) { EXPECT_EQ(p.DefaultVideoOption("refs"), 4); }},
        {"ipod640", {{"vpre", "libx264-ipod640"}}, "", [](auto& p) {
             EXPECT_EQ(p.DefaultVideoOption("refs"), 1); EXPECT_EQ(p.DefaultVideoOption("maxrate"), 10000000);
         }},
    }, false);
}

TEST_F(OptionHandlerTest, TypedSettersIgnoreValuesOutsideTheirRange)
{
    // The record translation calls these directly with whatever the record holds: a value out of
    // range keeps the previous one, while the option text form of the same field takes it.
    TFFEncoder keepLoaded;
    using Setter = std::function<void(TCustomFFmpeg&)>;
    struct Case { const char* Name; Setter Apply; Check Expect; };
    // Most rows set a valid value first and then the refused one, so a fall back to the default
    // would be noticed. Others rest on the defaults: a rate of 44100, a preload of 0.5 and a
    // maximum delay of 0.7. The limits differ by field: volume accepts 0, while channels and the
    // mux delays do not.
    const Case cases[] = {
        {"volume -1 ignored", [](auto& e) { e.SetAudioVolume(300); e.SetAudioVolume(-1); },
         [](auto& p) { EXPECT_EQ(p.AudioVolume(), 300); }},
        {"volume 0 taken", [](auto& e) { e.SetAudioVolume(0); }, [](auto& p) { EXPECT_EQ(p.AudioVolume(), 0); }},
        {"channels 0 ignored", [](auto& e) { e.SetAudioChannels(1); e.SetAudioChannels(0); },
         [](auto& p) { EXPECT_EQ(p.Channels(), 1); }},
        {"rate -1 ignored", [](auto& e) { e.SetAudioSampleRate(-1); }, [](auto& p) { EXPECT_EQ(p.SampleRate(), 44100); }},
        {"mux delays 0 ignored", [](auto& e) { e.SetMuxPreload(0); e.SetMuxMaxDelay(-2); },
         [](auto& p) { EXPECT_FLOAT_EQ(p.MuxPreload(), 0.5f); EXPECT_FLOAT_EQ(p.MuxMaxDelay(), 0.7f); }},
        {"mux delays taken", [](auto& e) { e.SetMuxPreload(0.44f); e.SetMuxMaxDelay(1.5f); },
         [](auto& p) { EXPECT_FLOAT_EQ(p.MuxPreload(), 0.44f); EXPECT_FLOAT_EQ(p.MuxMaxDelay(), 1.5f); }},
        {"program id -1 ignored", [](auto& e) { e.SetProgramId(3); e.SetProgramId(-1); },
         [](auto& p) { EXPECT_EQ(p.ProgramId(), 3); }},
        {"times: no time stamp ignored",
         [](auto& e) { e.SetStartTime(2000000); e.SetRecordingTime(5000000); e.SetStartTime(NoTimestamp); e.SetRecordingTime(NoTimestamp); },
         [](auto& p) { EXPECT_EQ(p.StartTime(), 2000000); EXPECT_EQ(p.RecordingTime(), 5000000); }},
        {"empty texts ignored",
         [](auto& e) {
             e.SetFormatName("mp3"); e.SetFormatName(""); e.SetVideoFilters("hflip"); e.SetVideoFilters("");
             // The empty frame rate and aspect follow no earlier value. The aspect must stay at
             // its default 0, and the rate call is expected just not to throw, as nothing here
             // catches an exception.
             e.SetFrameSize("80x60"); e.SetFrameSize(""); e.SetFrameRate(""); e.SetAspectRatio("");
             e.SetAudioCodec("mp2"); e.SetAudioCodec("");
         },
         [](auto& p) {
             EXPECT_EQ(p.FormatName(), "mp3"); EXPECT_EQ(p.VideoFilters(), "hflip");
             EXPECT_EQ(p.Width(), 80); EXPECT_EQ(p.AudioCodec(), "mp2"); EXPECT_FLOAT_EQ(p.Aspect(), 0.0f);
         }},
    };
    for (const Case& c : cases) {
        TCustomFFmpeg e(4);
        c.Apply(e);
        c.Expect(TEngineOptionProbe{e});
    }
    // The option form of the volume takes a negative value; "ac" with 0 keeps the channels.
    Run({
        {"vol -1 by option", {{"vol", "-1"}}, "", [](auto& p) { EXPECT_EQ(p.AudioVolume(), -1); }},
        {"ac 0 by option", {{"ac", "1"}, {"ac", "0"}}, "", [](auto& p) { EXPECT_EQ(p.Channels(), 1); }},
        {"timestamp in seconds", {{"timestamp", "1970-01-01T00:00:10Z"}}, "",
         [](auto& p) { EXPECT_EQ(p.RecordingTimestamp(), 10); }},
        {"timestamp not a date", {{"timestamp", "someday"}}, "Invalid date specification for timestamp: someday", nullptr},
    });
}

TEST_F(OptionHandlerTest, OptionsThatOnlyLogSay)
{
    // The logger is shared by the whole process, so its settings are put in a known state here,
    // whatever an earlier test left.
    TFFLogger* logger = FFLogger();
    // The collected lines are read directly after SetExtOption returns, so the callback has to
    // have run by then.
    logger->SetTriggerEventInMainThread(false);
    logger->SetLogLevel(llInfo);
    QList<QPair<TLogLevel, QString>> lines;
    // The handler captures a local list by reference and therefore must be removed before this
    // test returns.
    logger->OnLog = [&](TObject*, Cardinal, TLogLevel l, const QString& m) { lines.append({l, m}); };
    // A null Line means that no output is expected; Level is then not looked at.
    struct Case { const char* Name; const char* Value; TLogLevel Level; const char* Line; };
    const char* tooLow = "WARNING: The bitrate parameter is set too low. It takes bits/s as argument, not kbits/s";
    // The two "ab" rows differ in size alone: 128 looks like kbits/s and draws the warning, while
    // 128000 must stay silent.
    const Case cases[] = {
        {"h", "", llInfo, "Do nothing: option - h"},
        {"formats", "", llInfo, "Do nothing: option - formats"},
        {"y", "", llInfo, "Do nothing: option - y"},
        {"benchmark", "1", llInfo, "Do nothing: option - benchmark"},
        {"timelimit", "10", llWarning, "Warning: -timelimit not implemented on Windows"},
        {"ab", "128", llWarning, tooLow},
        {"vb", "500", llWarning, tooLow},
        {"threads", "2", llVerbose,
         "Warning: if the ffmpeg libraries were not compiled with thread support, it would be using thread emulation."},
        {"ab", "128000", llQuiet, nullptr},   // a sound bit rate says nothing
    };
    TFFEncoder keepLoaded;
    for (const Case& c : cases) {
        TCustomFFmpeg e(4);
        // Cleared after the engine is built, so anything logged during construction is not counted
        // against the option.
        lines.clear();
        e.SetExtOption(c.Name, c.Value);
        if (!c.Line) {
            EXPECT_TRUE(lines.isEmpty()) << c.Name << ": " << lines.value(0).second.toStdString();
            continue;
        }
        // Exactly one line is required, which also makes the index reads below valid.
        ASSERT_EQ(lines.size(), 1) << c.Name;
        EXPECT_EQ(lines[0].first, c.Level) << c.Name;
        EXPECT_EQ(lines[0].second, c.Line) << c.Name;
    }
    // The logger outlives this function, and its callback would otherwise refer to a list that no
    // longer exists.
    logger->OnLog = nullptr;
}

TEST_F(OptionHandlerTest, ReadTimeOutIsMeasuredIn64Bits)
{
    TFFEncoder keepLoaded;
    // Milliseconds times 1000 beyond 2^31: a 32-bit product would wrap and fire at once.
    struct Case { int TimeoutMs; Int64 AgoUs; bool Fires; };
    // 3000000 ms is 3000000000 us. Wrapped to 32 bits that is -1294967296, which one elapsed
    // second already exceeds, so the first row would fire. The second row lies 1 us past the
    // limit. For 100 ms the limit is 100000 us, with one row on either side, and 0 must not fire
    // however long ago the read was.
    const Case cases[] = {
        {3000000, 1000000, false},           // 50 minutes, one second gone
        {3000000, 3000000001LL, true},       // 50 minutes gone
        {100, 50000, false},
        {100, 200000, true},
        {0, 3000000001LL, false},            // no time-out
    };
    for (const Case& c : cases) {
        TCustomFFmpeg e(4);
        e.SetReadTimeout(c.TimeoutMs);
        // The probe sets the last read and checks it at once. The time this takes adds to the
        // elapsed time, so it cannot stop an expected time-out from firing, and the 100 ms row
        // that must not fire leaves about 50 ms for it.
        EXPECT_EQ(TEngineOptionProbe{e}.TimedOutAfter(c.AgoUs), c.Fires) << c.TimeoutMs << " ms, " << c.AgoUs << " us";
    }
}

} // namespace
