/*
 * Checks the BASS-style calls (BASS_Init, BASS_StreamCreateFile, BASS_Channel*) against real sound
 * files written into a fresh temporary folder for each test. Output is started once for the whole
 * process, and every later test relies on that single start. letOutputRun plays a long clock
 * stream so that a test can tell that the output moved while some other stream had to stand still.
 * HeldReadTest puts a hook into AudioStream's reads that blocks reads of chosen paths. Its
 * teardown lets those reads go and waits until no abandoned channel remains, and only then is the
 * folder removed.
 */
#include "audio/AudioChannel.h"
#include "audio/AudioStream.h"
#include "audio/Bass.h"
#include "tests/audio/SoundFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// All bits set: what the get-position and get-length calls return for a bad handle or mode, as
// BadSeeksChangeNothing and ZeroAndFreedHandlesFailWithoutEffect expect.
constexpr std::uint64_t kFailed = ~std::uint64_t{0};
// Byte positions divide by this: 2 channels of 2 bytes, so 1001 bytes round down to 1000, which is
// 250 frames.
constexpr std::uint64_t kFrame = 4; // 16-bit stereo
// 2048 frames of 4 bytes, 8192 bytes: the unit of output progress that letOutputRun and
// PlayAtTheEndStartsAgainFromTheBeginning count in.
constexpr std::uint64_t kDeviceBuffer = 2048 * kFrame;

// Polls a condition with a generous deadline; never a measure of speed.
template <typename Condition> bool waitFor(Condition condition)
{
    // Sixty seconds polled every 2 ms. A false return only means the condition never came about,
    // so the assert fails instead of the test hanging.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

std::uint64_t position(HSTREAM stream)
{
    // Byte position, or kFailed for a handle or mode the calls refuse.
    return BASS_ChannelGetPosition(stream, BASS_POS_BYTE);
}

std::uint64_t length(HSTREAM stream)
{
    return BASS_ChannelGetLength(stream, BASS_POS_BYTE);
}

// Turns UTF-8 into UTF-16 the way the program holds names, so that tests can open files through
// BASS_UNICODE.
std::u16string utf16(const std::string& utf8)
{
    std::u16string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        char32_t c = byte;
        int more = 0;
        // The lead byte gives the count of continuation bytes (3, 2 or 1) and its own payload
        // bits. Each continuation byte then adds 6 bits.
        if (byte >= 0xF0) {
            c = byte & 0x07;
            more = 3;
        } else if (byte >= 0xE0) {
            c = byte & 0x0F;
            more = 2;
        } else if (byte >= 0xC0) {
            c = byte & 0x1F;
            more = 1;
        }
        for (int k = 1; k <= more; ++k) {
            c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        }
        i += 1 + more;
        // Above the BMP the value becomes a surrogate pair. For F0 9F 8E B5 the value is 0x1F3B5;
        // less 0x10000 that is 0xF3B5, whose top bits 0x3C give 0xD83C and whose low 10 bits 0x3B5
        // give 0xDFB5.
        if (c >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

HSTREAM open(const std::u16string& path)
{
    // Always a whole file from disk with a UTF-16 name. 0 means it was refused.
    return BASS_StreamCreateFile(false, path.c_str(), 0, 0, BASS_UNICODE);
}

HSTREAM open(const fs::path& path)
{
    // The path's native bytes are read as UTF-8 before conversion.
    return open(utf16(path.string()));
}

class BassTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Static, so BASS_Init runs once per process even when FormatTest and HeldReadTest set up
        // their own suites. A second call would fail, as SecondInitFailsAndOutputKeepsWorking
        // shows.
        static const bool started = BASS_Init(-1, 44100, 0, nullptr, nullptr);
        ASSERT_TRUE(started);
    }

    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "pelmora-audio-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place and creates a folder of its own, so tests never
        // share files.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }

    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    // A 16-bit stereo 44.1 kHz WAV: its decoded data is the file's data byte for byte.
    HSTREAM openWav(const std::string& name, std::int64_t frames)
    {
        const fs::path path = dir / name;
        EXPECT_TRUE(SoundFiles::writeWav(path.string(), 44100, 2, frames));
        const HSTREAM stream = open(path);
        EXPECT_NE(stream, 0u);
        return stream;
    }

    // Plays a clock stream until the output has rendered several whole buffers, so that a stream that
    // ought to stand still has had its chances to move.
    void letOutputRun()
    {
        if (clock == 0) {
            // Made once per test, inside that test's folder, and 30 seconds long so it does not
            // end while waiting.
            clock = openWav("clock.wav", 44100 * 30);
        }
        ASSERT_TRUE(BASS_ChannelPlay(clock, false));
        const std::uint64_t start = position(clock);
        // Three device buffers, 24576 bytes, must pass through the clock stream before the output
        // counts as having run.
        ASSERT_TRUE(waitFor([&] { return position(clock) >= start + 3 * kDeviceBuffer; }));
        BASS_ChannelPause(clock);
    }

    fs::path dir;
    HSTREAM clock = 0;
};

TEST_F(BassTest, VersionIsTwoPointFour)
{
    // The high 16 bits hold the major and minor version: 0x0204 is 2.4.
    EXPECT_EQ(BASS_GetVersion() >> 16, 0x0204u);
}

TEST_F(BassTest, SecondInitFailsAndOutputKeepsWorking)
{
    // Output was already started by SetUpTestSuite, so this call must fail and leave that output
    // in use.
    EXPECT_FALSE(BASS_Init(-1, 44100, 0, nullptr, nullptr));
    const HSTREAM stream = openWav("a.wav", 4410);
    ASSERT_TRUE(BASS_ChannelPlay(stream, false));
    EXPECT_TRUE(waitFor([&] { return position(stream) == length(stream); }));
}

TEST_F(BassTest, PluginNamesAcceptedAndChangeNothing)
{
    // Three plugin names are accepted, while a fourth name and a null name are refused.
    EXPECT_NE(BASS_PluginLoad("ap1.dat", 0), 0u);
    EXPECT_NE(BASS_PluginLoad("ap2.dat", 0), 0u);
    EXPECT_NE(BASS_PluginLoad("ap3.dat", 0), 0u);
    EXPECT_EQ(BASS_PluginLoad("ap4.dat", 0), 0u);
    EXPECT_EQ(BASS_PluginLoad(nullptr, 0), 0u);

    // A file named tune.mid still does not open afterwards, so the accepted names added no format.
    ASSERT_TRUE(SoundFiles::writeBytes((dir / "tune.mid").string(),
                                       std::string("MThd\0\0\0\6\0\0\0\1\0\x60MTrk\0\0\0\4\0\xFF\x2F\0", 26)));
    EXPECT_EQ(open(dir / "tune.mid"), 0u);
}

TEST_F(BassTest, VolumeRoundTripsAndRefusesOutOfRange)
{
    // Volume starts at full scale.
    EXPECT_FLOAT_EQ(BASS_GetVolume(), 1.0f);
    ASSERT_TRUE(BASS_SetVolume(57 * 0.01f));
    // Exact equality: the value given is the value read back, with no rounding.
    EXPECT_EQ(BASS_GetVolume(), 57 * 0.01f);
    ASSERT_TRUE(BASS_SetVolume(0.5f));
    // Values below 0, above 1 and NaN are refused and leave the earlier 0.5 in place.
    for (const float bad : {-0.01f, 1.01f, NAN}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(BASS_SetVolume(bad));
        EXPECT_EQ(BASS_GetVolume(), 0.5f);
    }
    // Both ends of the range, 0 and 1, are accepted.
    EXPECT_TRUE(BASS_SetVolume(0.0f));
    EXPECT_TRUE(BASS_SetVolume(1.0f));
}

// ---- Length and end of stream per format ----

struct FormatCase
{
    const char* name;
    const char* file;
    bool (*make)(const std::string& path);
    // Counted at 44.1 kHz 16-bit stereo whatever the file's own rate and channels. The check
    // allows tolerance above and below.
    std::uint64_t expected; // bytes of decoded data
    std::uint64_t tolerance;
};

void PrintTo(const FormatCase& format, std::ostream* out)
{
    *out << format.name;
}

// 4 × 1152 frames × 4 bytes = 18432 bytes.
constexpr std::uint64_t kMp3Slack = 4 * 1152 * kFrame; // encoder delay and padding

// Each source is half a second, so 22050 output frames. 11025 mono frames at 22050 Hz double to
// 22050; 24000 frames at 48000 Hz halve to 22050; 5513 frames at 11025 Hz become 22052. Mp3At22050
// doubles the slack because each of its frames turns into two.
const FormatCase kFormats[] = {
    {"Wav44100Stereo", "a.wav", [](const std::string& p) { return SoundFiles::writeWav(p, 44100, 2, 22050); },
     22050 * kFrame, 0},
    {"Wav22050Mono", "b.wav", [](const std::string& p) { return SoundFiles::writeWav(p, 22050, 1, 11025); },
     22050 * kFrame, 0},
    {"Wav48000Stereo", "c.wav", [](const std::string& p) { return SoundFiles::writeWav(p, 48000, 2, 24000); },
     22050 * kFrame, 0},
    {"Wav8Bit", "d.wav", [](const std::string& p) { return SoundFiles::writeWav(p, 11025, 1, 5513, 8); },
     22052 * kFrame, 0},
    {"Flac", "e.flac", [](const std::string& p) { return SoundFiles::encode(p, "flac", "flac", 44100, 1, 22050); },
     22050 * kFrame, 0},
    {"OggVorbis", "f.ogg",
     [](const std::string& p) { return SoundFiles::encode(p, "ogg", "libvorbis", 44100, 2, 22050); }, 22050 * kFrame,
     2048 * kFrame},
    {"Mp3", "g.mp3", [](const std::string& p) { return SoundFiles::encode(p, "mp3", "libmp3lame", 44100, 2, 22050); },
     22050 * kFrame, kMp3Slack},
    {"Mp3WithoutFrameCountHeader", "h.mp3",
     [](const std::string& p) {
         return SoundFiles::encode(p, "mp3", "libmp3lame", 44100, 2, 22050, "write_xing=0,id3v2_version=0");
     },
     22050 * kFrame, kMp3Slack},
    {"Mp3At22050", "i.mp3",
     [](const std::string& p) { return SoundFiles::encode(p, "mp3", "libmp3lame", 22050, 1, 11025); }, 22050 * kFrame,
     2 * kMp3Slack},
};

class FormatTest : public BassTest, public ::testing::WithParamInterface<FormatCase>
{
};

TEST_P(FormatTest, LengthInDecodedBytesAndPlaysToExactlyThatLength)
{
    const FormatCase& format = GetParam();
    const fs::path path = dir / format.file;
    if (!format.make(path.string())) {
        // An encoder this FFmpeg lacks skips the case rather than failing it.
        GTEST_SKIP() << "this FFmpeg cannot write " << format.name;
    }
    const HSTREAM stream = open(path);
    ASSERT_NE(stream, 0u);
    const std::uint64_t bytes = length(stream);
    // The length is always whole frames.
    EXPECT_EQ(bytes % kFrame, 0u);
    EXPECT_LE(bytes, format.expected + format.tolerance);
    // Tolerance is always below expected, at most 36864 bytes against 88200, so the unsigned
    // subtraction cannot wrap.
    EXPECT_GE(bytes, format.expected - format.tolerance);
    EXPECT_EQ(position(stream), 0u);

    ASSERT_TRUE(BASS_ChannelPlay(stream, false));
    ASSERT_TRUE(waitFor([&] { return position(stream) == bytes; }));
    // Once playback reaches the end the stream no longer counts as playing, so pause is refused.
    EXPECT_FALSE(BASS_ChannelPause(stream)) << "a stream that has ended is no longer playing";
    EXPECT_EQ(position(stream), bytes);
    EXPECT_EQ(length(stream), bytes);
    EXPECT_TRUE(BASS_StreamFree(stream));
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatTest, ::testing::ValuesIn(kFormats),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(BassTest, OneMillionByteStreamSeeksToTheByte)
{
    // 250000 frames × 4 bytes gives 1,000,000 bytes.
    const HSTREAM stream = openWav("million.wav", 250000);
    ASSERT_EQ(length(stream), 1000000u);
    // Five hundred thousandths of the length is byte 500000.
    ASSERT_TRUE(BASS_ChannelSetPosition(stream, 500 * length(stream) / 1000, BASS_POS_BYTE));
    EXPECT_EQ(position(stream), 500000u);
    ASSERT_TRUE(BASS_ChannelSetPosition(stream, 250000, BASS_POS_BYTE));
    // 250000 × 1000 / 1,000,000 = 250 thousandths.
    EXPECT_EQ(position(stream) * 1000 / length(stream), 250u);
}

TEST_F(BassTest, PlayAtTheEndStartsAgainFromTheBeginning)
{
    const HSTREAM stream = openWav("a.wav", 44100 * 10);
    const std::uint64_t bytes = length(stream);
    // Starts one device buffer before the end so that playback reaches the end quickly.
    ASSERT_TRUE(BASS_ChannelSetPosition(stream, bytes - kDeviceBuffer, BASS_POS_BYTE));
    ASSERT_TRUE(BASS_ChannelPlay(stream, false));
    ASSERT_TRUE(waitFor([&] { return position(stream) == bytes; }));

    // Play without restart on an ended stream starts again from 0, so pausing right after leaves
    // the position well under half.
    ASSERT_TRUE(BASS_ChannelPlay(stream, false));
    ASSERT_TRUE(BASS_ChannelPause(stream));
    EXPECT_LT(position(stream), bytes / 2);
}

TEST_F(BassTest, RestartPlaysFromZero)
{
    const HSTREAM stream = openWav("a.wav", 44100 * 10);
    ASSERT_TRUE(BASS_ChannelSetPosition(stream, length(stream) / 2, BASS_POS_BYTE));
    // Restart plays from 0 even though the stream was positioned at half.
    ASSERT_TRUE(BASS_ChannelPlay(stream, true));
    ASSERT_TRUE(BASS_ChannelPause(stream));
    EXPECT_LT(position(stream), length(stream) / 2);
}

// ---- Files that do not open ----

TEST_F(BassTest, FilesThatAreNotSoundDoNotOpen)
{
    ASSERT_TRUE(SoundFiles::encode((dir / "good.mp3").string(), "mp3", "libmp3lame", 44100, 2, 44100));
    const std::string mp3 = SoundFiles::readBytes((dir / "good.mp3").string());
    std::string noise;
    // A fixed byte pattern rather than random data, so every run feeds the same bytes.
    for (int i = 0; i < 20000; ++i) {
        noise += static_cast<char>((i * 7919 + i / 13) & 0xFF);
    }
    std::string wavHeaderOnly;
    {
        // A WAV with zero frames, which leaves only its header.
        ASSERT_TRUE(SoundFiles::writeWav((dir / "empty.wav").string(), 44100, 2, 0));
        wavHeaderOnly = SoundFiles::readBytes((dir / "empty.wav").string());
    }
    const struct
    {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"midi.mid", std::string("MThd\0\0\0\6\0\0\0\1\0\x60MTrk\0\0\0\4\0\xFF\x2F\0", 26)},
        {"midi.midi", std::string("MThd\0\0\0\6\0\1\0\2\1\xE0", 14)},
        {"rmid.mid", std::string("RIFF\x1a\0\0\0RMIDdata\x0e\0\0\0MThd\0\0\0\6\0\0\0\1\0\x60", 34)},
        {"noise.mp3", noise},
        {"text.wav", "This is a text file with the wrong extension.\n"},
        {"text.mp3", std::string(4000, 'a')},
        {"zero.ogg", ""},
        {"header-only.wav", wavHeaderOnly},
        {"mp3-head-only.mp3", mp3.substr(0, 200)},
    };
    // None of these open: MIDI variants, noise and text under sound extensions, an empty file, a
    // header-only WAV, and the first 200 bytes of a good MP3.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(SoundFiles::writeBytes((dir / c.name).string(), c.bytes));
        EXPECT_EQ(open(dir / c.name), 0u);
    }
    SCOPED_TRACE("missing and folder");
    // A missing file, a folder named like a WAV, an empty name and a null name are each refused.
    EXPECT_EQ(open(dir / "missing.wav"), 0u);
    fs::create_directory(dir / "folder.wav");
    EXPECT_EQ(open(dir / "folder.wav"), 0u);
    EXPECT_EQ(open(std::u16string()), 0u);
    EXPECT_EQ(BASS_StreamCreateFile(false, nullptr, 0, 0, BASS_UNICODE), 0u);
}

TEST_F(BassTest, TruncatedFileEndsWhereItsDataEnds)
{
    ASSERT_TRUE(SoundFiles::encode((dir / "whole.mp3").string(), "mp3", "libmp3lame", 44100, 2, 44100 * 4));
    const std::string whole = SoundFiles::readBytes((dir / "whole.mp3").string());
    // Only the first quarter of a four-second MP3.
    ASSERT_TRUE(SoundFiles::writeBytes((dir / "cut.mp3").string(), whole.substr(0, whole.size() / 4)));
    const HSTREAM stream = open(dir / "cut.mp3");
    ASSERT_NE(stream, 0u);
    // The length reported for a cut file is where playback really stops.
    const std::uint64_t bytes = length(stream);
    ASSERT_TRUE(BASS_ChannelPlay(stream, false));
    EXPECT_TRUE(waitFor([&] { return position(stream) == bytes; }));
    // Playback has ended there, so pause is refused.
    EXPECT_FALSE(BASS_ChannelPause(stream));
}

TEST_F(BassTest, NamesAsTheProgramHoldsThem)
{
    const struct
    {
        const char* label;
        std::string bytes;   // the file name on disk
        std::u16string held; // the name in the program's UTF-16
    } cases[] = {
        {"accents and CJK", "Grüße – 音楽.wav", u"Grüße – 音楽.wav"},
        {"outside the BMP", "\xF0\x9F\x8E\xB5 note.wav", u"\U0001F3B5 note.wav"},
        {"colon reads as no protocol", "file:a:b.wav", u"file:a:b.wav"},
        {"byte that is not UTF-8", "bad\xFF name.wav", u"bad\xDCFF name.wav"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(SoundFiles::writeWav((dir / c.bytes).string(), 44100, 2, 4410));
        // The name is built in UTF-16: the folder is converted and then the held name is appended
        // as it stands.
        const HSTREAM stream = open(utf16(dir.string() + "/") + c.held);
        ASSERT_NE(stream, 0u);
        EXPECT_EQ(length(stream), 4410 * kFrame);
        const std::string native = (dir / c.bytes).string();
        // Without BASS_UNICODE the name is taken as native bytes.
        EXPECT_NE(BASS_StreamCreateFile(false, native.c_str(), 0, 0, 0), 0u) << "native bytes without BASS_UNICODE";
    }
    // A high surrogate with no low one after it stands for no name on disk, so the open fails.
    const std::u16string loneSurrogate = utf16(dir.string() + "/") + u"x\xD800.wav";
    EXPECT_EQ(open(loneSurrogate), 0u);
}

// ---- Playing, pausing, stopping, seeking ----

TEST_F(BassTest, PauseKeepsPositionAndPlayGoesOnFromThere)
{
    const HSTREAM stream = openWav("a.wav", 44100 * 30);
    ASSERT_TRUE(BASS_ChannelPlay(stream, false));
    ASSERT_TRUE(waitFor([&] { return position(stream) > 0; }));
    ASSERT_TRUE(BASS_ChannelPause(stream));
    // Pausing keeps the position while the output keeps running.
    const std::uint64_t paused = position(stream);
    EXPECT_FALSE(BASS_ChannelPause(stream)) << "already paused";
    letOutputRun();
    EXPECT_EQ(position(stream), paused);

    ASSERT_TRUE(BASS_ChannelPlay(stream, false));
    // At or after the paused position, because playback may already have moved on.
    EXPECT_GE(position(stream), paused);
    EXPECT_TRUE(waitFor([&] { return position(stream) > paused; }));
}

TEST_F(BassTest, StopKeepsPositionAndPlayAfterSeekToZeroStartsOver)
{
    const HSTREAM stream = openWav("a.wav", 44100 * 30);
    ASSERT_TRUE(BASS_ChannelPlay(stream, false));
    ASSERT_TRUE(waitFor([&] { return position(stream) > 0; }));
    ASSERT_TRUE(BASS_ChannelStop(stream));
    const std::uint64_t stopped = position(stream);
    // Stopped counts as not playing, so pause fails, while stop is accepted again.
    EXPECT_FALSE(BASS_ChannelPause(stream)) << "stopped is not playing";
    EXPECT_TRUE(BASS_ChannelStop(stream));
    letOutputRun();
    EXPECT_EQ(position(stream), stopped);

    ASSERT_TRUE(BASS_ChannelSetPosition(stream, 0, BASS_POS_BYTE));
    EXPECT_EQ(position(stream), 0u);
    ASSERT_TRUE(BASS_ChannelPlay(stream, false));
    EXPECT_TRUE(waitFor([&] { return position(stream) > 0; }));
}

TEST_F(BassTest, SeekWhilePausedOrStoppedMovesWithoutPlaying)
{
    const HSTREAM stream = openWav("a.wav", 44100 * 30);
    const std::uint64_t half = length(stream) / 2;
    ASSERT_TRUE(BASS_ChannelPlay(stream, false));
    ASSERT_TRUE(BASS_ChannelPause(stream));
    ASSERT_TRUE(BASS_ChannelSetPosition(stream, half, BASS_POS_BYTE));
    EXPECT_EQ(position(stream), half);
    letOutputRun();
    EXPECT_EQ(position(stream), half);
    EXPECT_FALSE(BASS_ChannelPause(stream)) << "still paused, not playing";

    ASSERT_TRUE(BASS_ChannelStop(stream));
    ASSERT_TRUE(BASS_ChannelSetPosition(stream, 1001, BASS_POS_BYTE));
    // 1001 bytes round down to 1000, which is 250 whole frames.
    EXPECT_EQ(position(stream), 1000u) << "rounded down to a whole frame";
    letOutputRun();
    EXPECT_EQ(position(stream), 1000u);

    ASSERT_TRUE(BASS_ChannelPlay(stream, false));
    EXPECT_TRUE(waitFor([&] { return position(stream) > 1000; }));
}

TEST_F(BassTest, SeekWhilePlayingGoesOnFromTheNewPosition)
{
    const HSTREAM stream = openWav("a.wav", 44100 * 30);
    const std::uint64_t bytes = length(stream);
    ASSERT_TRUE(BASS_ChannelPlay(stream, false));
    ASSERT_TRUE(waitFor([&] { return position(stream) > 0; }));
    ASSERT_TRUE(BASS_ChannelSetPosition(stream, bytes / 2, BASS_POS_BYTE));
    // At or after half, because playback may already have moved past the new position.
    EXPECT_GE(position(stream), bytes / 2);
    EXPECT_TRUE(waitFor([&] { return position(stream) > bytes / 2; }));

    ASSERT_TRUE(BASS_ChannelSetPosition(stream, 4 * kFrame, BASS_POS_BYTE));
    // A backward seek while playing takes effect at once.
    EXPECT_LT(position(stream), bytes / 2) << "seeking backwards while playing";

    ASSERT_TRUE(BASS_ChannelSetPosition(stream, bytes, BASS_POS_BYTE));
    // Polls until pause is refused, meaning that the seek to the end has ended playback.
    EXPECT_TRUE(waitFor([&] { return !BASS_ChannelPause(stream); })) << "a seek to the end ends playback";
    EXPECT_EQ(position(stream), bytes);
}

TEST_F(BassTest, BadSeeksChangeNothing)
{
    const HSTREAM stream = openWav("a.wav", 44100);
    const std::uint64_t bytes = length(stream);
    ASSERT_TRUE(BASS_ChannelSetPosition(stream, 4000, BASS_POS_BYTE));
    // One frame past the end is refused; a seek to exactly the length succeeds in other tests.
    EXPECT_FALSE(BASS_ChannelSetPosition(stream, bytes + kFrame, BASS_POS_BYTE));
    // Mode 1 is refused for setting and for getting, and the position stays at 4000.
    EXPECT_FALSE(BASS_ChannelSetPosition(stream, 8000, 1));
    EXPECT_EQ(position(stream), 4000u);
    EXPECT_EQ(BASS_ChannelGetPosition(stream, 1), kFailed);
    EXPECT_EQ(BASS_ChannelGetLength(stream, 1), kFailed);
}

TEST_F(BassTest, ZeroAndFreedHandlesFailWithoutEffect)
{
    const HSTREAM other = openWav("other.wav", 44100 * 30);
    const HSTREAM freed = openWav("freed.wav", 44100 * 30);
    ASSERT_TRUE(BASS_ChannelPlay(other, false));
    ASSERT_TRUE(BASS_ChannelPlay(freed, false));
    ASSERT_TRUE(waitFor([&] { return position(freed) > 0; }));
    // Freeing a playing stream succeeds once, and a second free fails.
    ASSERT_TRUE(BASS_StreamFree(freed)) << "freeing a playing stream";
    EXPECT_FALSE(BASS_StreamFree(freed));

    const HSTREAM next = openWav("next.wav", 4410);
    // A freed handle is never handed out again, so old handles cannot reach new streams.
    EXPECT_NE(next, freed) << "a freed handle is not given out again";

    // 0, a freed handle and one never given out each fail every call.
    for (const HSTREAM bad : {HSTREAM{0}, freed, HSTREAM{next + 1000}}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(BASS_ChannelPlay(bad, false));
        EXPECT_FALSE(BASS_ChannelPause(bad));
        EXPECT_FALSE(BASS_ChannelStop(bad));
        EXPECT_FALSE(BASS_ChannelSetPosition(bad, 0, BASS_POS_BYTE));
        EXPECT_EQ(BASS_ChannelGetLength(bad, BASS_POS_BYTE), kFailed);
        EXPECT_EQ(BASS_ChannelGetPosition(bad, BASS_POS_BYTE), kFailed);
        EXPECT_FALSE(BASS_StreamFree(bad));
    }
    const std::uint64_t before = position(other);
    // The other stream keeps moving, so failing calls did not disturb the output.
    EXPECT_TRUE(waitFor([&] { return position(other) > before; })) << "the output goes on";
}

TEST_F(BassTest, CallsFromAnotherThreadWhilePlaying)
{
    const HSTREAM stream = openWav("a.wav", 44100 * 30);
    const std::uint64_t bytes = length(stream);
    ASSERT_TRUE(BASS_ChannelPlay(stream, false));
    std::atomic<bool> done{false};
    std::atomic<bool> outOfRange{false};
    // Reads positions on a second thread without pause while the main thread seeks, and records
    // any position past the length.
    std::thread reader([&] {
        while (!done) {
            if (position(stream) > bytes) {
                outOfRange = true;
            }
        }
    });
    for (std::uint64_t i = 0; i < 200; ++i) {
        // 7919 × 4 × i modulo the length gives scattered positions. The 30-second length is
        // 5,292,000 bytes, a multiple of 4, so every position is frame-aligned.
        BASS_ChannelSetPosition(stream, (i * 7919 * kFrame) % bytes, BASS_POS_BYTE);
        (i % 2 ? BASS_ChannelPause(stream) : BASS_ChannelPlay(stream, false));
    }
    done = true;
    reader.join();
    EXPECT_FALSE(outOfRange);
}

// ---- Reads that do not return ----

// Holds the reads of the sound files named to hold(), as a stalled mount would, and counts the reads of files
// whose name ends in "held.wav". A read is let go by release(), or after a minute (so that a call that waits for
// it comes back, late, to fail the test instead of hanging it).
struct HeldReads
{
    static inline std::mutex mutex;
    static inline std::condition_variable changed;
    static inline std::set<std::string> holding;
    static inline int held = 0;  // reads waiting now
    static inline int reads = 0; // reads of such files so far

    // Runs for every sound-file read once setReadHook installs it. Reads of held paths wait here,
    // counted in held, until their path leaves holding or 60 seconds pass.
    static void hook(const std::string& path)
    {
        std::unique_lock lock(mutex);
        if (path.ends_with("held.wav")) {
            ++reads;
        }
        if (!holding.contains(path)) {
            return;
        }
        ++held;
        changed.notify_all();
        // The notify before this wait wakes waitUntilHeld. The notify after it wakes anyone
        // waiting on held falling.
        changed.wait_for(lock, 60s, [&] { return !holding.contains(path); });
        --held;
        changed.notify_all();
    }
    static void hold(const fs::path& file)
    {
        std::lock_guard lock(mutex);
        holding.insert(file.string());
    }
    static void release()
    {
        {
            std::lock_guard lock(mutex);
            // The set is cleared under the lock and the waiters are woken after it is let go.
            holding.clear();
        }
        changed.notify_all();
    }
    static bool waitUntilHeld(int count)
    {
        std::unique_lock lock(mutex);
        // True once at least count reads are blocked at the same time. False after 60 seconds.
        return changed.wait_for(lock, 60s, [&] { return held >= count; });
    }
    static int heldNow()
    {
        std::lock_guard lock(mutex);
        return held;
    }
    static int readsSoFar()
    {
        std::lock_guard lock(mutex);
        return reads;
    }
};

// Whether the process has a descriptor open on the file.
bool fileIsOpen(const fs::path& file)
{
    std::error_code error;
    // Each entry under /proc/self/fd links to the file it has open. An error ends the loop, and
    // the answer is then false.
    for (const auto& entry : fs::directory_iterator("/proc/self/fd", error)) {
        if (fs::read_symlink(entry.path(), error) == file) {
            return true;
        }
    }
    return false;
}

class HeldReadTest : public BassTest
{
protected:
    void SetUp() override
    {
        BassTest::SetUp();
        // Every stream opened in these tests reads through the hook.
        AudioStream::setReadHook(&HeldReads::hook);
    }
    void TearDown() override
    {
        // Reads are let go first, so that abandoned channels can finish and close their files
        // before the folder goes.
        HeldReads::release();
        // Every stream left behind has let its file go before the folder is removed.
        EXPECT_TRUE(waitFor([] { return AudioChannel::abandoned() == 0; }));
        AudioStream::setReadHook(nullptr);
        BassTest::TearDown();
    }

    // Waits until the stream's position stands still while the output keeps running: its buffer has run dry.
    void waitForSilence(HSTREAM stream)
    {
        // At most 100 rounds of three device buffers each before giving up.
        for (int tries = 0; tries < 100; ++tries) {
            const std::uint64_t before = position(stream);
            letOutputRun();
            if (position(stream) == before) {
                return;
            }
        }
        FAIL() << "the position kept moving";
    }
};

// Every call answers while the playing stream's read is held: the stream only falls silent. Freed, the stream
// lets its file go once the read returns and reads it no further.
TEST_F(HeldReadTest, CallsAnswerWhileThePlayingStreamsReadIsHeld)
{
    const HSTREAM stream = openWav("held.wav", 44100 * 30);
    const std::uint64_t bytes = length(stream);
    // Held after the open, so the open itself read freely and only playback's reads block.
    HeldReads::hold(dir / "held.wav");
    ASSERT_TRUE(BASS_ChannelPlay(stream, false));
    // Playback's read is now blocked, so the stream can only run out of decoded data.
    ASSERT_TRUE(HeldReads::waitUntilHeld(1));
    waitForSilence(stream);
    EXPECT_LT(position(stream), bytes);

    EXPECT_TRUE(BASS_ChannelPause(stream));
    EXPECT_TRUE(BASS_ChannelStop(stream));
    EXPECT_TRUE(BASS_ChannelSetPosition(stream, bytes / 2, BASS_POS_BYTE));
    EXPECT_EQ(position(stream), bytes / 2);
    EXPECT_EQ(length(stream), bytes);
    EXPECT_TRUE(BASS_ChannelPlay(stream, false));
    letOutputRun();
    // The seek needs new data that the held read cannot deliver, so the position does not move.
    EXPECT_EQ(position(stream), bytes / 2) << "nothing decoded since the seek: silence";
    EXPECT_TRUE(BASS_ChannelPlay(stream, true));
    EXPECT_EQ(position(stream), 0u);
    EXPECT_TRUE(BASS_StreamFree(stream));
    // Still one held read: none of the calls above waited for it.
    EXPECT_EQ(HeldReads::heldNow(), 1) << "every call came back while the read was still held";

    // Counted before release, so any read after the free would show up as a larger count.
    const int reads = HeldReads::readsSoFar();
    HeldReads::release();
    EXPECT_TRUE(waitFor([&] { return !fileIsOpen(dir / "held.wav"); }));
    EXPECT_EQ(HeldReads::readsSoFar(), reads) << "read again after it was freed";
}

// An open whose read is held gives up; streams freed or refused while their reads are held are left to finish on
// their own, up to a bound past which nothing more opens until they have.
TEST_F(HeldReadTest, StreamsLeftInHeldReadsAreBounded)
{
    ASSERT_TRUE(SoundFiles::writeWav((dir / "free.wav").string(), 44100, 2, 4410));
    std::vector<std::string> names;
    for (int i = 0; i < AudioChannel::kMaxAbandoned; ++i) {
        names.push_back(std::to_string(i) + "-held.wav");
        ASSERT_TRUE(SoundFiles::writeWav((dir / names.back()).string(), 44100, 2, 44100 * 30));
    }
    // Held before the open, so the open's own read blocks and the open gives up.
    HeldReads::hold(dir / names[0]);
    EXPECT_EQ(open(dir / names[0]), 0u) << "opened while its read was held";
    ASSERT_TRUE(HeldReads::waitUntilHeld(1));
    for (int i = 1; i < AudioChannel::kMaxAbandoned; ++i) {
        const fs::path file = dir / names[static_cast<std::size_t>(i)];
        const HSTREAM stream = open(file);
        ASSERT_NE(stream, 0u);
        HeldReads::hold(file);
        // The seek starts a read that blocks. The loop then waits until 1 + i reads are held
        // before freeing.
        ASSERT_TRUE(BASS_ChannelSetPosition(stream, length(stream) / 2, BASS_POS_BYTE));
        ASSERT_TRUE(HeldReads::waitUntilHeld(1 + i));
        ASSERT_TRUE(BASS_StreamFree(stream));
    }
    // The refused open plus kMaxAbandoned - 1 freed streams make exactly the bound.
    EXPECT_EQ(AudioChannel::abandoned(), AudioChannel::kMaxAbandoned);
    // At the bound, a file whose reads are free is refused as well.
    EXPECT_EQ(open(dir / "free.wav"), 0u) << "opened past the bound";

    HeldReads::release();
    ASSERT_TRUE(waitFor([] { return AudioChannel::abandoned() == 0; }));
    for (const std::string& name : names) {
        EXPECT_FALSE(fileIsOpen(dir / name)) << name;
    }
    // Once every abandoned stream has finished, opens succeed again.
    EXPECT_NE(open(dir / "free.wav"), 0u);
}

TEST_F(BassTest, RejectsMemoryAndPartialFiles)
{
    const fs::path path = dir / "a.wav";
    ASSERT_TRUE(SoundFiles::writeWav(path.string(), 44100, 2, 4410));
    const std::u16string held = utf16(path.string());
    // A memory source, a start offset of 44 and a length of 100 are each refused; only the whole
    // file from disk opens.
    EXPECT_EQ(BASS_StreamCreateFile(true, held.c_str(), 0, 0, BASS_UNICODE), 0u);
    EXPECT_EQ(BASS_StreamCreateFile(false, held.c_str(), 44, 0, BASS_UNICODE), 0u);
    EXPECT_EQ(BASS_StreamCreateFile(false, held.c_str(), 0, 100, BASS_UNICODE), 0u);
    EXPECT_NE(BASS_StreamCreateFile(false, held.c_str(), 0, 0, BASS_UNICODE), 0u);
}

} // namespace
