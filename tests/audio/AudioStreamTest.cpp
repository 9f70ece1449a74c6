#include "audio/AudioStream.h"
#include "tests/audio/SoundFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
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

INSTANTIATE_TEST_SUITE_P(Files, AudioStreamTest, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.name); });

} // namespace
