// The scan settings handed to the scan thread: size limits, attribute switches, file categories, and what
// counts while a switch that hides or disables them is off.
#include "WizardFixture.h"

#include "foundation/WStr.h"
#include "scan/FileTable.h"
#include "scan/ScanThread.h"
#include "wizard/FilterForm.h"
#include "wizard/TWParamsFrame.h"
#include "wizard/TWScanFrame.h"

#include <QLineEdit>
#include <functional>

namespace {

// Holds the six thread fields that PassSettings writes, so one EXPECT_EQ compares them all. The
// defaults are what the untouched page must give: 0 for both size limits (no limit), hidden and
// system files excluded, temporary files included, and mask 0 (every type).
struct Settings
{
    std::int64_t MaxSize = 0;
    std::int64_t MinSize = 0;
    bool IncludeHidden = false;
    bool IncludeSystem = false;
    bool IncludeTemporary = true;
    std::int32_t CategoryMask = 0;

    // The defaulted comparison compares the members in declaration order.
    bool operator==(const Settings&) const = default;
};

// Lets gtest print a mismatching Settings field by field instead of as raw bytes.
void PrintTo(const Settings& s, std::ostream* os)
{
    *os << "{max " << s.MaxSize << ", min " << s.MinSize << ", hidden " << s.IncludeHidden << ", system "
        << s.IncludeSystem << ", temporary " << s.IncludeTemporary << ", mask " << s.CategoryMask << "}";
}

struct SettingsCase
{
    const char* Name;
    // Runs against the fixture's forms before PassSettings reads them.
    std::function<void()> Arrange;
    Settings Expected;
};

void PrintTo(const SettingsCase& c, std::ostream* os)
{
    *os << c.Name;
}

// Size controls of the Settings page: ticked or not, value, unit index (0 Bytes ... 3 GBytes).
void MinSize(bool ticked, int value, int unit)
{
    // Tick, value and unit are set independently, so a case can leave a value behind an unticked
    // box.
    framParams->cbMinFileSize->setChecked(ticked);
    framParams->txtMinSize->setValue(value);
    framParams->cmbSizeMinType->setCurrentIndex(unit);
}

void MaxSize(bool ticked, int value, int unit)
{
    framParams->cbMaxFileSize->setChecked(ticked);
    framParams->txtMaxSize->setValue(value);
    framParams->cmbSizeMaxType->setCurrentIndex(unit);
}

void UseFilters()
{
    // Without this radio button, the cases expect both the panel and the filter dialog to be
    // ignored.
    framParams->rbUseFilters->setChecked(true);
}

// "Analyze only these types of files:" with exactly the given rows ticked.
void OnlyTypes(std::initializer_list<int> rows)
{
    // Clicks the radio button, then unticks every row and ticks only the given ones. An empty list
    // leaves every row unticked.
    frmFilter->rbAnalyzeSomeTypes->click();
    for (int i = 0; i < frmFilter->lstTypes->count(); ++i)
        frmFilter->lstTypes->item(i)->setCheckState(Qt::Unchecked);
    for (int row : rows)
        frmFilter->lstTypes->item(row)->setCheckState(Qt::Checked);
}

void Attributes(bool system, bool hidden, bool temporary)
{
    // The arguments set the Exclude boxes, and ticked means excluded. So the thread's Include
    // fields come out inverted: Attributes(true, true, true) gives false for all three.
    frmFilter->cbExcludeSysFiles->setChecked(system);
    frmFilter->cbExcludeHiddenFiles->setChecked(hidden);
    frmFilter->cbExcludeTempFiles->setChecked(temporary);
}

// The units are binary: KBytes means 1024 bytes.
constexpr std::int64_t KiB = 1024;
constexpr std::int64_t MiB = 1024 * KiB;
constexpr std::int64_t GiB = 1024 * MiB;

const SettingsCase settingsCases[] = {
    {"StartStateScansEverything", [] {}, {}},
    {"ConfigureFiltersBothTickedValuesZero",
     [] {
         UseFilters();
         MinSize(true, 0, 2);
         MaxSize(true, 0, 2);
     },
     {}},
    {"OneKBytesMinimumThreeGBytesMaximum",
     [] {
         UseFilters();
         MinSize(true, 1, 1);
         // Unit 1 is KBytes and unit 3 is GBytes. So 1 KBytes gives 1024, and 3 GBytes gives 3 ×
         // 2^30 = 3221225472, past the 32-bit int range; hence the int64 fields.
         MaxSize(true, 3, 3);
     },
     {.MaxSize = 3 * GiB, .MinSize = KiB}},
    {"LargestValueIsExact",
     [] {
         UseFilters();
         // 1000000 is the spin box maximum. 1000000 GiB is 1073741824000000 bytes, which fits
         // exactly in int64.
         MaxSize(true, 1000000, 3);
         MinSize(true, 999999, 2);
     },
     {.MaxSize = 1000000 * GiB, .MinSize = 999999 * MiB}},
    {"BytesUnit",
     [] {
         UseFilters();
         MinSize(true, 7, 0);
     },
     {.MinSize = 7}},
    {"ClearedCheckBoxesSetNoLimit",
     [] {
         UseFilters();
         MinSize(false, 5, 1);
         MaxSize(false, 3, 3);
     },
     {}},
    {"OnlyTheTickedLimitCounts",
     [] {
         UseFilters();
         MinSize(false, 5, 1);
         MaxSize(true, 2, 2);
     },
     {.MaxSize = 2 * MiB}},
    {"DontUseFiltersIgnoresPanelAndDialog",
     [] {
         MinSize(true, 5, 1);
         MaxSize(true, 3, 3);
         // This would exclude hidden and system files but include temporary ones. It must not
         // count, because filters are off.
         Attributes(false, false, true);
         OnlyTypes({1});
     },
     {}},
    {"DontUseFiltersAfterConfiguring",
     [] {
         UseFilters();
         MaxSize(true, 3, 3);
         Attributes(false, false, true);
         // Switching back to no filters discards the limits and attributes set just before.
         framParams->rbNoFilters->setChecked(true);
     },
     {}},
    {"AttributeBoxesCleared",
     [] {
         UseFilters();
         Attributes(false, false, false);
     },
     {.IncludeHidden = true, .IncludeSystem = true, .IncludeTemporary = true}},
    {"AttributeBoxesTicked",
     [] {
         UseFilters();
         Attributes(true, true, true);
     },
     {.IncludeHidden = false, .IncludeSystem = false, .IncludeTemporary = false}},
    {"OnlyTypesWithNoRowTickedScansEveryType",
     [] {
         UseFilters();
         // With no row ticked, the mask stays 0, which means every type, not none.
         OnlyTypes({});
     },
     {}},
    {"OnlyImages",
     [] {
         UseFilters();
         // Row 1 is Images, whose bit is 4. The row order is Documents 1, Images 4, Sounds 2,
         // Video 8, Programs 16, Other 32.
         OnlyTypes({1});
     },
     {.CategoryMask = 4}},
    {"DocumentsAndSounds",
     [] {
         UseFilters();
         // Rows 0 and 2 are Documents and Sounds: 1 | 2 = 3.
         OnlyTypes({0, 2});
     },
     {.CategoryMask = 3}},
    {"EveryRowButVideo",
     [] {
         UseFilters();
         // Every bit but Video's 8: 1 + 4 + 2 + 16 + 32 = 55.
         OnlyTypes({0, 1, 2, 4, 5});
     },
     {.CategoryMask = 55}},
    {"AllTypesAgainTicksEveryRowAndScansEverything",
     [] {
         UseFilters();
         OnlyTypes({3});
         // Choosing all files again after a row choice brings the mask back to 0.
         frmFilter->rbAnalyzeAllFiles->click();
     },
     {}},
    // A field being edited keeps its last valid value while its text is empty; the empty field is what counts.
    {"EmptyFieldCountsAsZero",
     [] {
         UseFilters();
         MaxSize(true, 5, 2);
         // findChild reaches the spin box's inner line edit. value() still reports 5 after
         // clearing, but the expected result is no limit.
         framParams->txtMaxSize->findChild<QLineEdit*>()->clear();
     },
     {}},
};

class PassSettingsTest : public WizardFixture, public ::testing::WithParamInterface<SettingsCase>
{
};

} // namespace

TEST_P(PassSettingsTest, WritesTheSettingsIntoTheThread)
{
    GetParam().Arrange();
    // The thread is a local. framScan points at it only around PassSettings and is unhooked
    // afterwards, so it is never left pointing at a destroyed object.
    TScanThread thread(true);
    framScan->Thread = &thread;
    framScan->PassSettings();
    framScan->Thread = nullptr;
    const Settings got{thread.MaxSize,       thread.MinSize,          thread.IncludeHidden,
                       thread.IncludeSystem, thread.IncludeTemporary, thread.CategoryMask};
    EXPECT_EQ(got, GetParam().Expected);
    // PassSettings only writes fields. It must not start the thread.
    EXPECT_FALSE(thread.Started()) << "settings are written before the thread runs";
}

INSTANTIATE_TEST_SUITE_P(Cases, PassSettingsTest, ::testing::ValuesIn(settingsCases),
                         [](const ::testing::TestParamInfo<SettingsCase>& p) { return p.param.Name; });

// The scan thread's stage steps on this page, and what the progress timer shows in each stage: the count of
// accepted files while loading and sorting, the placed files and the percentage while comparing.
class ScanPageTest : public WizardFixture
{
};

TEST_F(ScanPageTest, StagesAndCounters)
{
    // Three files are appended, with 2 processed and progress 42. The loading stages should show
    // the file count 3; comparing should show 2 and the gauge at 42.
    TScanThread thread(true, framScan);
    framScan->Thread = &thread;
    for (int i = 0; i < 3; ++i)
        thread.Files.Append(new AFTItem(WStr(u"/f"), 10, 1));
    thread.FilesProcessed = 2;
    thread.Progress = 42;

    struct Step
    {
        const char16_t* Stage;
        bool GaugeHidden;
        const char* Caption;
        const char* Counter;
    };
    const Step steps[] = {
        {u"Loading file structure", true, "Files loaded:", "3"},
        {u"Primary file filtering", true, "Files loaded:", "3"},
        {u"Comparing files", false, "Files processed:", "2"},
    };
    // The gauge starts at 0, so the test can tell that the hidden stages leave it untouched.
    framScan->pb->setValue(0);
    for (const Step& step : steps) {
        SCOPED_TRACE(QString::fromUtf16(step.Stage).toStdString());
        thread.Stage = WStr(step.Stage);
        thread.ShowStage();
        // The timer handler is called directly, with the timer as sender, so the counters refresh
        // without waiting for the timer to fire.
        framScan->tmrProgressTimer(framScan->tmrProgress);
        EXPECT_EQ(framScan->lblCurStage->text(), QString::fromUtf16(step.Stage));
        EXPECT_EQ(framScan->pb->isHidden(), step.GaugeHidden);
        EXPECT_EQ(framScan->lblFLLab->text(), step.Caption);
        EXPECT_EQ(framScan->lblFilesLoaded->text(), step.Counter);
        EXPECT_EQ(framScan->pb->value(), step.GaugeHidden ? 0 : 42) << "the gauge is left alone while hidden";
    }
    // Unhooks the local thread before it is destroyed.
    framScan->Thread = nullptr;
}
