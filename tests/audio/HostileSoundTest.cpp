// Sound files whose headers lie, and files that are not files: refused at once, within a small memory budget,
// and never waited on.
#include "audio/AudioStream.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/HostileFiles.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Ceiling on the extra peak memory reported for a child, in KiB: 100 * 1024 KiB is 100 MiB, which
// every case, refused or opened, must stay under.
constexpr long kBudgetKiB = 100 * 1024;

// One parameter row: a name for reports, the exact bytes written to disk, and whether opening them
// is expected to succeed.
struct SoundCase
{
    const char* Name;
    QByteArray Bytes;
    // True expects OpenInChild to exit with 0, false expects 1.
    bool Opens;
};

// gtest calls PrintTo to show a parameter in failure output; printing only Name keeps the raw file
// bytes out of the report.
void PrintTo(const SoundCase& c, std::ostream* out)
{
    *out << c.Name;
}

class HostileSound : public ::testing::TestWithParam<SoundCase>
{
};

// 0 when the file opened, 1 when it was refused.
int OpenInChild(const std::string& path)
{
    return AudioStream::open(path, 44100) ? 0 : 1;
}

} // namespace

// Result.Ended is asserted before Code is compared, so an open that never finishes fails here
// rather than being judged on its exit code.
TEST_P(HostileSound, RefusedBeforeAnythingIsSizedFromTheHeader)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath("sound.wav").toStdString();
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(GetParam().Bytes);
    file.close();

    const ChildResult result = RunInChild([&] { return OpenInChild(path); });
    ASSERT_TRUE(result.Ended);
    // Opens maps onto OpenInChild's convention: true expects 0, false expects 1.
    EXPECT_EQ(result.Code, GetParam().Opens ? 0 : 1);
    EXPECT_LT(ExtraPeakKiB(result), kBudgetKiB);
}

using HostileFiles::Wav;
// The generator names each instance from SoundCase::Name, so a failure reads as
// Headers/HostileSound.RefusedBeforeAnythingIsSizedFromTheHeader/Rate10Hz.
INSTANTIATE_TEST_SUITE_P(Headers, HostileSound,
                         ::testing::Values(SoundCase{"Rate2GHz", Wav(2000000000u, 2, 6615), false},
                                           SoundCase{"Rate200MHz", Wav(200000000u, 2, 6615), false},
                                           SoundCase{"Rate10Hz", Wav(10, 1, 6615), false},
                                           SoundCase{"Channels65535", Wav(44100, 65535, 4), false},
                                           SoundCase{"InfoListOf1point9GB", HostileFiles::WavWithHugeInfo(), false},
                                           SoundCase{"Telephone8kHzMono", Wav(8000, 1, 8000), true},
                                           SoundCase{"Studio192kHz8Channels", Wav(192000, 8, 19200), true}),
                         [](const ::testing::TestParamInfo<SoundCase>& p) { return std::string(p.param.Name); });

// A FIFO with no writer blocks a plain read-only open until a writer appears, so an open that does
// not check the file type first never returns, and Ended reports false.
TEST(HostileSoundFile, FifoIsRefusedWithoutWaitingForAWriter)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath("song.mp3").toStdString();
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    const ChildResult result = RunInChild([&] { return OpenInChild(path); });
    ASSERT_TRUE(result.Ended) << "the open waited on the FIFO";
    EXPECT_EQ(result.Code, 1);
}
