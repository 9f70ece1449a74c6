// The program driven the way a user drives it, in-process and headless: folders added on the Sources page, a
// filter set on the Settings page, "Scan", the Scanning page through its stages, and the end of the scan
// (results window, the question about another scan, or the Finish page).
#include "WizardFixture.h"

#include "foundation/Helpers.h"
#include "platform/gui/FolderPicker.h"
#include "review/EditorForm.h"
#include "scan/ScanThread.h"
#include "wizard/FilterForm.h"
#include "wizard/MainForm.h"
#include "wizard/SourceWarningForm.h"
#include "wizard/TWFinishFrame.h"
#include "wizard/TWParamsFrame.h"
#include "wizard/TWScanFrame.h"
#include "wizard/TWSourceFrame.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <vector>

namespace {

struct Row
{
    QString Caption;
    QString Count;
    bool operator==(const Row&) const = default;
};

void PrintTo(const Row& r, std::ostream* os)
{
    *os << "{" << r.Caption.toStdString() << ", " << r.Count.toStdString() << "}";
}

struct FileRow
{
    QString Path;
    QString Size;
    bool operator==(const FileRow&) const = default;
};

void PrintTo(const FileRow& r, std::ostream* os)
{
    *os << "{" << r.Path.toStdString() << ", " << r.Size.toStdString() << "}";
}

// What the results window showed: its group rows, and the file rows of each group once selected.
struct Results
{
    bool Shown = false;
    std::vector<Row> Groups;
    std::vector<std::vector<FileRow>> Files;
};

class EndToEndTest : public WizardFixture
{
protected:
    // Writes a file under the temporary folder, creating its folders.
    void Write(const QString& rel, const QByteArray& bytes)
    {
        const QString path = Path(rel);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    QString Path(const QString& rel) const { return temp.path() + "/" + rel; }

    // Page 1 -> 2, then each folder through the folder picker.
    void AddSources(const QStringList& folders)
    {
        QTest::mouseClick(frmMain->cmdNext, Qt::LeftButton);
        ASSERT_EQ(frmMain->PageIndex, 2);
        for (const QString& folder : folders) {
            ASSERT_TRUE(QDir().mkpath(Path(folder)));
            platform::FolderPicker::QueueAnswer(Path(folder));
            QTest::mouseClick(framSources->cmdAddFolder, Qt::LeftButton);
        }
        QStringList expected;
        for (const QString& folder : folders)
            expected << Path(folder) + "/";
        ASSERT_EQ(Rows(), expected);
        QTest::mouseClick(frmMain->cmdNext, Qt::LeftButton);
        ASSERT_EQ(frmMain->PageIndex, 3);
    }

    // "Scan" on page 3.
    static void Scan()
    {
        ASSERT_EQ(frmMain->cmdNext->text(), QStringLiteral("Scan"));
        QTest::mouseClick(frmMain->cmdNext, Qt::LeftButton);
        ASSERT_EQ(frmMain->PageIndex, 4);
        ASSERT_NE(framScan->Thread, nullptr);
    }

    // Waits until the scan thread has returned from its body (the events meanwhile run its window steps).
    static void WaitForScanEnd()
    {
        ASSERT_TRUE(QTest::qWaitFor([] { return framScan->Thread->Finished(); }, 60000));
    }

    // Reads the results window while it is shown modally, then closes it.
    void CaptureResults(Results& results)
    {
        WhenModal(frmEditor, [&results] {
            results.Shown = true;
            QTreeWidget* groups = frmEditor->lstGroups;
            for (int i = 0; i < groups->topLevelItemCount(); ++i) {
                results.Groups.push_back({groups->topLevelItem(i)->text(0), groups->topLevelItem(i)->text(1)});
                SelectItem(groups, i);
                std::vector<FileRow> files;
                for (int f = 0; f < frmEditor->lstFiles->topLevelItemCount(); ++f)
                    files.push_back(
                        {frmEditor->lstFiles->topLevelItem(f)->text(0), frmEditor->lstFiles->topLevelItem(f)->text(1)});
                results.Files.push_back(files);
            }
            frmEditor->close();
        });
    }

    static QString Stage() { return framScan->lblCurStage->text(); }
    static QString Counter() { return framScan->lblFilesLoaded->text(); }

    // Waits until the progress timer shows text as the counter.
    static bool CounterShows(const QString& text)
    {
        return QTest::qWaitFor([&text] { return Counter() == text; }, 10000);
    }

    static bool PauseShowsPlay() { return framScan->cmdPause->icon().cacheKey() == framScan->iml[1].cacheKey(); }
};

QByteArray Bytes(int size, char fill, char last)
{
    QByteArray b(size, fill);
    b[size - 1] = last;
    return b;
}

} // namespace

// Three folders; duplicates across them, files the filter leaves out, program files in the first and the last.
// The scan is paused while the second folder is loaded and again at its first comparison.
TEST_F(EndToEndTest, ScanFromSourcesToResults)
{
    const QByteArray a = Bytes(3000, 'a', 'A');
    const QByteArray b = "same words\n";
    const QByteArray c(2 * 1024 * 1024, 'c');
    const QByteArray d = Bytes(5000, 'd', 'D');
    // src1: three program files, accepted 7 (the hidden copy and the 2 MiB file are left out).
    Write("src1/alpha.dat", a);
    Write("src1/notes.txt", b);
    Write("src1/empty1", {});
    Write("src1/setup.exe", Bytes(700, 'x', '1'));
    Write("src1/lib.dll", Bytes(701, 'x', '2'));
    Write("src1/drv.sys", Bytes(702, 'x', '3'));
    Write("src1/uniq.bin", Bytes(3000, 'a', 'Z'));
    Write("src1/.hidden.dat", a);
    Write("src1/big1.bin", c);
    // src2: no program file, accepted 3.
    Write("src2/deep/alpha-copy.dat", a);
    Write("src2/notes-copy.txt", b);
    Write("src2/photo.jpg", d);
    Write("src2/big2.bin", c);
    // src3: one program file, accepted 5 (a temporary file takes part).
    Write("src3/alpha-third.dat", a);
    Write("src3/empty2", {});
    Write("src3/photo-copy.jpg", d);
    Write("src3/run.exe", Bytes(703, 'x', '4'));
    Write("src3/notes.tmp", b);

    AddSources({"src1", "src2", "src3"});
    // A largest size of 1 MBytes; the smallest size (5 KBytes) stays unticked, so it sets no limit.
    QTest::mouseClick(framParams->rbUseFilters, Qt::LeftButton, Qt::NoModifier,
                      QPoint(8, framParams->rbUseFilters->height() / 2));
    ASSERT_TRUE(framParams->rbUseFilters->isChecked());
    framParams->cbMaxFileSize->click();
    framParams->txtMaxSize->setValue(1);
    framParams->cmbSizeMaxType->setCurrentIndex(2);
    framParams->txtMinSize->setValue(5);
    framParams->cmbSizeMinType->setCurrentIndex(1);

    struct Warning
    {
        QString Info;
        QString Stage, CounterCaption, Counter;
        bool GaugeHidden = false;
    };
    std::vector<Warning> warnings;
    AnswerEveryShowing(frmWarning1, [&warnings] {
        Warning w;
        w.Info = frmWarning1->lblInfo->text();
        w.Stage = Stage();
        w.CounterCaption = framScan->lblFLLab->text();
        w.GaugeHidden = framScan->pb->isHidden();
        // The progress timer runs on while the warning is shown.
        const QString expected = warnings.empty() ? QStringLiteral("7") : QStringLiteral("15");
        CounterShows(expected);
        w.Counter = Counter();
        warnings.push_back(w);
        // Pausing here makes the halt point certain: the next folder's first entry, or the first comparison.
        framScan->cmdPause->click();
        QTest::mouseClick(frmWarning1->cmdYes, Qt::LeftButton);
    });
    Results results;
    CaptureResults(results);

    Scan();

    // Paused while the second folder is loaded.
    ASSERT_TRUE(QTest::qWaitFor([] { return framScan->Thread->IsPaused(); }, 60000));
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].Info, "Total program files found: 3\nLocation: " + Path("src1/"));
    EXPECT_EQ(warnings[0].Stage, "Loading file structure");
    EXPECT_EQ(warnings[0].CounterCaption, "Files loaded:");
    EXPECT_EQ(warnings[0].Counter, "7");
    EXPECT_TRUE(warnings[0].GaugeHidden);
    EXPECT_EQ(framScan->cmdPause->text(), "Resume");
    EXPECT_TRUE(PauseShowsPlay());
    EXPECT_EQ(Stage(), "Loading file structure");
    EXPECT_EQ(framScan->Thread->Files.Count, 7);

    // The window stays live while the scan is paused: Close asks, and No leaves the scan where it was.
    platform::SetNextAnswer(platform::MsgAnswer::No);
    QTest::mouseClick(frmMain->cmdClose, Qt::LeftButton);
    EXPECT_EQ(BoxTexts(), QStringList{"Are you sure you want to stop scanning and close Pelmora?"});
    EXPECT_EQ(frmMain->PageIndex, 4);
    EXPECT_TRUE(framScan->Thread->IsPaused());

    QTest::mouseClick(framScan->cmdPause, Qt::LeftButton);
    EXPECT_EQ(framScan->cmdPause->text(), "Pause");
    EXPECT_EQ(framScan->cmdPause->icon().cacheKey(), framScan->iml[0].cacheKey());

    // No warning after the second folder; after the third the scan halts at its first comparison.
    ASSERT_TRUE(QTest::qWaitFor([&warnings] { return warnings.size() == 2 && framScan->Thread->IsPaused(); }, 60000));
    EXPECT_EQ(warnings[1].Info, "Total program files found: 1\nLocation: " + Path("src3/"));
    EXPECT_EQ(warnings[1].Stage, "Loading file structure");
    EXPECT_EQ(warnings[1].Counter, "15");
    EXPECT_EQ(Stage(), "Comparing files");
    EXPECT_EQ(framScan->lblFLLab->text(), "Files processed:");
    EXPECT_FALSE(framScan->pb->isHidden());
    EXPECT_EQ(framScan->Thread->Files.Count, 15) << "nothing is dropped before the comparison";
    const int processed = framScan->Thread->FilesProcessed;
    EXPECT_LT(processed, 15);
    EXPECT_TRUE(CounterShows(QString::number(processed)));
    EXPECT_EQ(framScan->pb->value(), framScan->Thread->Progress.load());
    EXPECT_EQ(framScan->Thread->FilesProcessed, processed) << "a paused scan places no file";
    EXPECT_FALSE(results.Shown);

    QTest::mouseClick(framScan->cmdPause, Qt::LeftButton);
    WaitForScanEnd();

    ASSERT_TRUE(results.Shown);
    EXPECT_EQ(results.Groups,
              (std::vector<Row>{{"9.77 Kb", "2"}, {"8.79 Kb", "3"}, {"33 bytes", "3"}, {"0 bytes", "2"}}));
    const std::vector<std::vector<FileRow>> files = {
        {{Path("src3/photo-copy.jpg"), "4.88 Kb"}, {Path("src2/photo.jpg"), "4.88 Kb"}},
        {{Path("src2/deep/alpha-copy.dat"), "2.93 Kb"},
         {Path("src3/alpha-third.dat"), "2.93 Kb"},
         {Path("src1/alpha.dat"), "2.93 Kb"}},
        {{Path("src2/notes-copy.txt"), "11 bytes"},
         {Path("src3/notes.tmp"), "11 bytes"},
         {Path("src1/notes.txt"), "11 bytes"}},
        {{Path("src3/empty2"), "0 bytes"}, {Path("src1/empty1"), "0 bytes"}},
    };
    EXPECT_EQ(results.Files, files);
    EXPECT_EQ(framScan->Thread->Files.Count, 10);

    // Closing the results window ends the program; the page was hidden and its timer stopped for it.
    EXPECT_EQ(launcher.Terminations, 1);
    EXPECT_TRUE(launcher.Launches.empty());
    EXPECT_TRUE(framScan->isHidden());
    EXPECT_FALSE(framScan->tmrProgress->isActive());
    EXPECT_EQ(frmEditor->Results, &framScan->Thread->Files);
    EXPECT_EQ(BoxTexts().size(), 1) << "no question about another scan";
}

// How many files the scan leaves decides the end: two (even two empty ones) open the results window, fewer ask
// whether to scan another folder.
struct LeftCase
{
    const char* Name;
    std::vector<std::pair<QString, QByteArray>> Files;
    bool Results;
};

void PrintTo(const LeftCase& c, std::ostream* os)
{
    *os << c.Name;
}

class EndOfScanTest : public EndToEndTest, public ::testing::WithParamInterface<LeftCase>
{
};

TEST_P(EndOfScanTest, ByWhatIsLeft)
{
    for (const auto& [name, bytes] : GetParam().Files)
        Write("folder/" + name, bytes);
    AddSources({"folder"});
    Results results;
    CaptureResults(results);
    if (!GetParam().Results)
        platform::SetNextAnswer(platform::MsgAnswer::No);
    Scan();
    WaitForScanEnd();
    EXPECT_EQ(results.Shown, GetParam().Results);
    if (GetParam().Results) {
        EXPECT_EQ(results.Groups, (std::vector<Row>{{"0 bytes", "2"}}));
        EXPECT_EQ(launcher.Terminations, 1);
        EXPECT_TRUE(platform::ShownBoxes().isEmpty());
    } else {
        EXPECT_EQ(BoxTexts(), QStringList{"There are no identical files in the source folders. Do you want to "
                                          "scan another folder?"});
        EXPECT_EQ(frmMain->PageIndex, 5);
    }
}

const LeftCase leftCases[] = {
    {"EmptyFolder", {}, false},
    {"OneFile", {{"one.txt", "1"}}, false},
    {"TwoDifferentFilesOfOneSize", {{"a.txt", "ab"}, {"b.txt", "ba"}}, false},
    {"TwoEmptyFiles", {{"a", ""}, {"b", ""}}, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, EndOfScanTest, ::testing::ValuesIn(leftCases),
                         [](const ::testing::TestParamInfo<LeftCase>& p) { return p.param.Name; });

namespace platform {
void PrintTo(MsgAnswer answer, std::ostream* os)
{
    *os << (answer == MsgAnswer::Yes ? "Yes" : "No");
}
} // namespace platform

// No identical files: the question; Yes starts the program again and ends this one, No shows the Finish page.
class AnotherScanTest : public EndToEndTest, public ::testing::WithParamInterface<platform::MsgAnswer>
{
};

TEST_P(AnotherScanTest, NoIdenticalFilesAsksAboutAnotherScan)
{
    const platform::MsgAnswer answer = GetParam();
    Write("only/a.txt", "alpha");
    Write("only/b.txt", "beta");
    AddSources({"only"});
    platform::SetNextAnswer(answer);
    Scan();
    WaitForScanEnd();

    const QList<platform::MessageRequest> boxes = platform::ShownBoxes();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].text, "There are no identical files in the source folders. Do you want to scan another folder?");
    EXPECT_EQ(boxes[0].caption, "Pelmora");
    EXPECT_EQ(boxes[0].icon, platform::MsgIcon::Information);
    EXPECT_EQ(boxes[0].buttons, platform::MsgButtons::YesNo);
    EXPECT_EQ(boxes[0].owner, framScan);
    EXPECT_FALSE(frmEditor->isVisible());
    if (answer == platform::MsgAnswer::Yes) {
        ASSERT_EQ(launcher.Launches.size(), 1u);
        EXPECT_EQ(launcher.Launches[0].Program, QCoreApplication::applicationFilePath());
        EXPECT_TRUE(launcher.Launches[0].Arguments.isEmpty());
        EXPECT_EQ(launcher.Terminations, 1);
    } else {
        EXPECT_TRUE(launcher.Launches.empty());
        EXPECT_EQ(launcher.Terminations, 0);
        EXPECT_EQ(frmMain->PageIndex, 5);
        EXPECT_TRUE(framFinish->isVisible());
        EXPECT_EQ(frmMain->cmdNext->text(), "Close");
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, AnotherScanTest, ::testing::Values(platform::MsgAnswer::Yes, platform::MsgAnswer::No),
                         [](const ::testing::TestParamInfo<platform::MsgAnswer>& p) {
                             return p.param == platform::MsgAnswer::Yes ? "Yes" : "No";
                         });

// "No, stop" at the program-files warning of the second folder: the table is emptied, nothing is sorted or
// compared, and the wizard shows the Finish page.
TEST_F(EndToEndTest, NoStopAtTheProgramFilesWarningShowsTheFinishPage)
{
    Write("first/a.txt", "twin");
    Write("first/b.txt", "twin");
    Write("second/tool.exe", "program");
    Write("second/c.txt", "twin");
    Write("third/d.txt", "twin");
    AddSources({"first", "second", "third"});
    int shown = 0;
    AnswerEveryShowing(frmWarning1, [&shown] {
        ++shown;
        QTest::mouseClick(frmWarning1->cmdNo, Qt::LeftButton);
    });
    Results results;
    CaptureResults(results);
    Scan();
    WaitForScanEnd();

    EXPECT_EQ(shown, 1);
    EXPECT_EQ(frmWarning1->lblInfo->text(), "Total program files found: 1\nLocation: " + Path("second/"));
    EXPECT_EQ(frmWarning1->Answer, 0);
    EXPECT_EQ(framScan->Thread->Files.Count, 0);
    EXPECT_EQ(Stage(), "Loading file structure") << "no sort and no comparison";
    EXPECT_EQ(frmMain->PageIndex, 5);
    EXPECT_TRUE(framFinish->isVisible());
    EXPECT_FALSE(results.Shown);
    EXPECT_TRUE(platform::ShownBoxes().isEmpty());
    EXPECT_EQ(launcher.Terminations, 0);
}
