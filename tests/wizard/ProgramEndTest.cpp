// The program ends cleanly however the scan stands when its last window closes: blocked in its last window
// step (the results window) or still comparing files (the wizard closed mid-scan).
#include "WizardFixture.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>

namespace {

struct EndCase
{
    const char* Mode;
    const char* Seen; // what the driver saw before it closed the window
};

void PrintTo(const EndCase& c, std::ostream* os)
{
    *os << c.Mode;
}

class ProgramEndTest : public ::testing::TestWithParam<EndCase>
{
};

} // namespace

TEST_P(ProgramEndTest, EndsWithExitCodeZero)
{
    QTemporaryDir tree;
    ASSERT_TRUE(tree.isValid());
    // Pairs of large files (sparse: cheap to make, still read in full by the comparison), and a small pair.
    for (int i = 0; i < 4; ++i)
        for (const char* copy : {"a", "b"}) {
            QFile file(tree.filePath(QStringLiteral("big%1%2.bin").arg(i).arg(QLatin1String(copy))));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_TRUE(file.resize(48LL * 1024 * 1024 + i));
        }
    for (const char* name : {"x.txt", "y.txt"}) {
        QFile file(tree.filePath(QLatin1String(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("twin");
    }

    QProcess program;
    program.setWorkingDirectory(tree.path());
    program.start(QStringLiteral(PROGRAM_END_DRIVER), {QLatin1String(GetParam().Mode), tree.path()});
    ASSERT_TRUE(program.waitForFinished(110000)) << "the program did not end";
    const QString said = QString::fromLocal8Bit(program.readAllStandardOutput());
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit)
        << said.toStdString() << program.readAllStandardError().toStdString();
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_TRUE(said.startsWith(QStringLiteral("scanning\n"))) << said.toStdString();
    EXPECT_TRUE(said.contains(QLatin1String(GetParam().Seen))) << said.toStdString();
    EXPECT_TRUE(said.endsWith(QStringLiteral("ended\n"))) << said.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Ways, ProgramEndTest,
                         ::testing::Values(EndCase{"results", "results\n"}, EndCase{"close", "closing\n"}),
                         [](const ::testing::TestParamInfo<EndCase>& p) { return std::string(p.param.Mode); });

// The audio library's start must not take SIGINT and SIGTERM away from the program: either ends it, as it ends any
// program that does not catch them.
TEST(ProgramSignals, TermAndIntEndTheProgram)
{
    QTemporaryDir tree;
    ASSERT_TRUE(tree.isValid());
    for (const char* name : {"x.txt", "y.txt"}) {
        QFile file(tree.filePath(QLatin1String(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("twin");
    }
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        QProcess program;
        program.setWorkingDirectory(tree.path());
        program.start(QStringLiteral(PROGRAM_END_DRIVER), {QStringLiteral("wait"), tree.path()});
        ASSERT_TRUE(program.waitForStarted());
        QByteArray said;
        while (!said.contains("results\n") && program.waitForReadyRead(60000))
            said += program.readAllStandardOutput();
        ASSERT_TRUE(said.contains("results\n")) << said.toStdString();
        ASSERT_EQ(::kill(static_cast<pid_t>(program.processId()), signal), 0);
        const bool ended = program.waitForFinished(30000);
        if (!ended)
            program.kill();
        ASSERT_TRUE(ended) << "the program ignored the signal";
        EXPECT_EQ(program.exitStatus(), QProcess::CrashExit);
        EXPECT_EQ(program.exitCode(), signal);
    }
}
