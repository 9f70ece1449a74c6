#include "audio/AudioChannel.h"
#include "audio/AudioStream.h"
#include "tests/audio/SoundFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using SoundFiles::Signal;

namespace {

constexpr int kRate = 44100;

struct StreamCase
{
    const char* name;
    const char* file;
    bool (*make)(const std::string& path);
    bool lossless;    // decoded samples are the written ones
    bool exactLength; // the container knows the length to the frame
};

void PrintTo(const StreamCase& c, std::ostream* out)
{
    *out << c.name;
}

const StreamCase kCases[] = {
    {"WavRamp", "a.wav",
     [](const std::string& p) { return SoundFiles::writeWav(p, kRate, 2, 70000, 16, Signal::Ramp); }, true, true},
    {"FlacRamp", "b.flac",
     [](const std::string& p) { return SoundFiles::encode(p, "flac", "flac", kRate, 2, 70000, "", Signal::Ramp); },
     true, true},
    {"WavMono22050", "c.wav", [](const std::string& p) { return SoundFiles::writeWav(p, 22050, 1, 35000); }, false,
     true},
    {"OggVorbis", "d.ogg",
     [](const std::string& p) { return SoundFiles::encode(p, "ogg", "libvorbis", kRate, 2, 70000); }, false, true},
    {"Mp3WithoutFrameCountHeader", "e.mp3",
     [](const std::string& p) {
         return SoundFiles::encode(p, "mp3", "libmp3lame", kRate, 2, 70000, "write_xing=0,id3v2_version=0");
     },
     false, true},
    // The frame-count header's length includes the encoder's padding, which the decoder drops.
    {"Mp3", "f.mp3", [](const std::string& p) { return SoundFiles::encode(p, "mp3", "libmp3lame", kRate, 2, 70000); },
     false, false},
};

class AudioStreamTest : public ::testing::TestWithParam<StreamCase>
{
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "pelmora-stream-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        path = (dir / GetParam().file).string();
        if (!GetParam().make(path)) {
            GTEST_SKIP() << "this FFmpeg cannot write " << GetParam().name;
        }
    }

    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    std::unique_ptr<AudioStream> open()
    {
        auto stream = AudioStream::open(path, kRate);
        EXPECT_TRUE(stream);
        return stream;
    }

    // Renders to the end in uneven pieces; only the frames that the file really decoded to.
    static std::vector<std::int16_t> renderAll(AudioStream& stream)
    {
        std::vector<std::int16_t> all;
        std::vector<std::int16_t> piece(2 * 1237);
        while (!stream.atEnd()) {
            const std::size_t got = stream.render(piece.data(), 1237);
            all.insert(all.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(2 * got));
        }
        return all;
    }

    fs::path dir;
    std::string path;
};

TEST_P(AudioStreamTest, DecodedDataFillsTheComputedLengthExactly)
{
    auto stream = open();
    ASSERT_TRUE(stream);
    const std::uint64_t length = stream->lengthBytes();
    const std::vector<std::int16_t> all = renderAll(*stream);
    if (GetParam().exactLength) {
        EXPECT_EQ(all.size() * sizeof(std::int16_t), length) << "no silence added, nothing cut off";
    } else {
        EXPECT_LT(all.size() * sizeof(std::int16_t), length);
        EXPECT_GT(all.size() * sizeof(std::int16_t), length - 4 * 1152 * AudioStream::kBytesPerFrame);
    }
    EXPECT_EQ(stream->positionBytes(), length);

    if (GetParam().lossless) {
        for (std::size_t i = 0; i < all.size(); ++i) {
            const auto frame = static_cast<std::int64_t>(i / 2);
            ASSERT_EQ(all[i], SoundFiles::sampleAt(Signal::Ramp, frame, static_cast<int>(i % 2), kRate))
                << "sample " << i;
        }
    }
}

// After a seek the stream renders what plain playback renders at that position: sample for sample
// for lossless files, within the decoder's warm-up noise for lossy ones.
TEST_P(AudioStreamTest, SeekLandsOnTheRequestedFrame)
{
    auto reference = open();
    ASSERT_TRUE(reference);
    const std::vector<std::int16_t> all = renderAll(*reference);
    const std::size_t frames = all.size() / 2;
    ASSERT_GT(frames, 60000u);

    auto stream = open();
    ASSERT_TRUE(stream);
    const bool lossless = GetParam().lossless;
    const std::size_t warmUp = lossless ? 0 : 2400; // lossy decoders rebuild their state after a seek
    for (const std::size_t target : {std::size_t{30001}, std::size_t{1}, std::size_t{4607}, std::size_t{12345},
                                     std::size_t{0}, frames - warmUp - 1000, std::size_t{45000}}) {
        SCOPED_TRACE(target);
        ASSERT_TRUE(stream->seekBytes(target * AudioStream::kBytesPerFrame + 3));
        ASSERT_EQ(stream->positionBytes(), target * AudioStream::kBytesPerFrame);
        std::vector<std::int16_t> got(2 * (warmUp + 1000));
        ASSERT_EQ(stream->render(got.data(), warmUp + 1000), warmUp + 1000);
        int worst = 0;
        for (std::size_t i = 2 * warmUp; i < got.size(); ++i) {
            worst = std::max(worst, std::abs(got[i] - all[2 * target + i]));
        }
        EXPECT_LE(worst, lossless ? 0 : 4);
    }
    EXPECT_FALSE(stream->seekBytes(stream->lengthBytes() + AudioStream::kBytesPerFrame));
    ASSERT_TRUE(stream->seekBytes(stream->lengthBytes()));
    EXPECT_TRUE(stream->atEnd());
}

// What the output takes from a channel, taking frames as the output thread does: everything its thread has
// decoded, in pieces of a device buffer, until count frames or the end. An empty take only means the thread
// has not caught up yet.
std::vector<std::int16_t> takeFromChannel(AudioChannel& channel, std::size_t count)
{
    std::vector<std::int16_t> taken;
    std::vector<std::int16_t> piece(2 * 2048);
    while (taken.size() < 2 * count && channel.state() == AudioChannel::State::Playing) {
        const std::size_t got = channel.render(piece.data(), std::min<std::size_t>(2048, count - taken.size() / 2));
        taken.insert(taken.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(2 * got));
        if (got == 0) {
            std::this_thread::yield();
        }
    }
    return taken;
}

// The channel's buffer hands the output exactly what the stream decodes: the whole sound in order, and after a
// seek (while playing or not) exactly what a seek of the stream itself gives, from the frame asked.
TEST_P(AudioStreamTest, ChannelPlaysWhatTheStreamDecodesWholeAndFromEverySeek)
{
    auto reference = open();
    ASSERT_TRUE(reference);
    const std::vector<std::int16_t> all = renderAll(*reference);

    auto channel = AudioChannel::open(path, kRate);
    ASSERT_TRUE(channel);
    ASSERT_EQ(channel->lengthBytes(), reference->lengthBytes());
    channel->play(false);
    EXPECT_EQ(takeFromChannel(*channel, ~std::size_t{0} / 4), all);
    EXPECT_EQ(channel->positionBytes(), channel->lengthBytes());
    EXPECT_EQ(channel->state(), AudioChannel::State::Stopped) << "a sound that has ended stops";

    const std::size_t frames = all.size() / 2;
    for (const std::size_t target : {std::size_t{45000}, std::size_t{1}, frames - 3000, std::size_t{0}}) {
        SCOPED_TRACE(target);
        ASSERT_TRUE(reference->seekBytes(target * AudioStream::kBytesPerFrame));
        std::vector<std::int16_t> expected(2 * 5000);
        expected.resize(2 * reference->render(expected.data(), 5000));

        // Mostly while playing, with frames decoded ahead of the old position.
        ASSERT_TRUE(channel->seekBytes(target * AudioStream::kBytesPerFrame));
        EXPECT_EQ(channel->positionBytes(), target * AudioStream::kBytesPerFrame);
        channel->play(false);
        EXPECT_EQ(takeFromChannel(*channel, 5000), expected);
    }
    ASSERT_TRUE(channel->pause());
    std::int16_t frame[2];
    EXPECT_EQ(channel->render(frame, 1), 0u) << "a paused channel gives nothing";
    EXPECT_FALSE(channel->seekBytes(channel->lengthBytes() + AudioStream::kBytesPerFrame));
}

INSTANTIATE_TEST_SUITE_P(Files, AudioStreamTest, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.name); });

} // namespace
