// The Settings page and the filter dialog: start states, what each switch enables, what the dialog keeps.
#include "WizardFixture.h"

#include "foundation/Helpers.h"
#include "wizard/FilterForm.h"
#include "wizard/MainForm.h"
#include "wizard/TWParamsFrame.h"
#include "wizard/TWSourceFrame.h"
#include "wizard/WizardPictures.h"

#include <QTest>

namespace {

// A click on the button's indicator, where a click always lands whatever the width of its text.
void Click(QAbstractButton* button)
{
    // The x of 8 lands on the indicator at the left edge, and the y is the vertical middle.
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(8, button->height() / 2));
}

class SettingsTest : public WizardFixture
{
protected:
    void SetUp() override
    {
        WizardFixture::SetUp();
        // A source folder is added before the page change; the assertion checks that Next really
        // led from page 2 to the Settings page 3.
        framSources->AddFolder(ToWStr(temp.path()));
        frmMain->ShowPage(2);
        QTest::mouseClick(frmMain->cmdNext, Qt::LeftButton);
        ASSERT_EQ(frmMain->PageIndex, 3);
    }

    static void ExpectSizeControls(bool minOn, bool maxOn)
    {
        // Each value field and its unit box are enabled only while their own tick box is ticked.
        const TframParams* p = framParams;
        EXPECT_EQ(p->txtMinSize->isEnabled(), minOn);
        EXPECT_EQ(p->cmbSizeMinType->isEnabled(), minOn);
        EXPECT_EQ(p->txtMaxSize->isEnabled(), maxOn);
        EXPECT_EQ(p->cmbSizeMaxType->isEnabled(), maxOn);
    }

    // Shows the filter dialog through the page's button and runs inside while it is open; closes it with OK.
    void WithFilterDialog(const std::function<void()>& inside)
    {
        bool shown = false;
        // The callback is registered before the click that opens the dialog. Both checks run after
        // that click returns, by which time the callback has pressed OK.
        WhenModal(frmFilter, [&] {
            shown = true;
            inside();
            QTest::mouseClick(frmFilter->cmdClose, Qt::LeftButton);
        });
        QTest::mouseClick(framParams->sBitBtn1, Qt::LeftButton);
        EXPECT_TRUE(shown);
        EXPECT_FALSE(frmFilter->isVisible());
    }

    static bool IsGrey(const QPixmap& p)
    {
        const QImage image = p.toImage().convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                // Pixels with alpha 0 are skipped, so a transparent background does not count. A
                // fully transparent image counts as grey.
                const QRgb px = image.pixel(x, y);
                if (qAlpha(px) > 0 && (qRed(px) != qGreen(px) || qGreen(px) != qBlue(px)))
                    return false;
            }
        return true;
    }

    // Captions of the type rows, their check states and whether each shows its grey picture.
    static void ExpectTypeRows(const std::vector<bool>& ticked, bool grey)
    {
        // There are exactly six rows, so ticked must have six entries.
        ASSERT_EQ(frmFilter->lstTypes->count(), 6);
        for (int i = 0; i < 6; ++i) {
            SCOPED_TRACE(i);
            const QListWidgetItem* item = frmFilter->lstTypes->item(i);
            EXPECT_EQ(item->checkState() == Qt::Checked, ticked[size_t(i)]);
            EXPECT_EQ(IsGrey(item->icon().pixmap(48)), grey);
        }
    }
};

} // namespace

TEST_F(SettingsTest, PageStartState)
{
    const TframParams* p = framParams;
    EXPECT_TRUE(p->sLabelFX1->isVisible());
    EXPECT_EQ(p->sLabelFX1->text(), QStringLiteral("Settings"));
    EXPECT_EQ(p->sLabel1->text(), QStringLiteral("Here you can configure the process of scanning files:"));
    EXPECT_TRUE(p->rbNoFilters->isChecked());
    EXPECT_FALSE(p->rbUseFilters->isChecked());
    EXPECT_FALSE(p->panFilter->isVisible());
    EXPECT_FALSE(p->cbMinFileSize->isChecked());
    EXPECT_FALSE(p->cbMaxFileSize->isChecked());
    EXPECT_EQ(p->txtMinSize->value(), 0);
    // This is the same 1000000 limit that LargestValueIsExact uses.
    EXPECT_EQ(p->txtMaxSize->maximum(), 1000000);
    EXPECT_EQ(p->cmbSizeMinType->currentText(), QStringLiteral("MBytes"));
    EXPECT_EQ(p->cmbSizeMaxType->currentIndex(), 2);
    const QStringList units{"Bytes", "KBytes", "MBytes", "GBytes"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(p->cmbSizeMaxType->itemText(i), units[i]);
    EXPECT_FALSE(p->cmbSizeMaxType->isEditable());
    // Tab order: the radio buttons, then the panel's check boxes, values, units and button.
    QWidget* order[] = {p->rbNoFilters, p->rbUseFilters,   p->cbMinFileSize,  p->cbMaxFileSize, p->txtMinSize,
                        p->txtMaxSize,  p->cmbSizeMinType, p->cmbSizeMaxType, p->sBitBtn1};
    for (size_t i = 0; i + 1 < std::size(order); ++i) {
        QWidget* next = order[i]->nextInFocusChain();
        // Widgets with NoFocus, and children of the current control (such as a spin box's inner
        // line edit), are skipped, so the next stop is compared with the next named control.
        while (next && (next->focusPolicy() == Qt::NoFocus || order[i]->isAncestorOf(next)))
            next = next->nextInFocusChain();
        EXPECT_EQ(next, order[i + 1]) << order[i]->objectName().toStdString();
    }
}

TEST_F(SettingsTest, FilterPanelFollowsTheRadioButtonsAndCheckBoxes)
{
    TframParams* p = framParams;
    // Click, rather than setChecked, also gives the button focus, which the next line asserts.
    Click(p->rbUseFilters);
    ASSERT_TRUE(p->rbUseFilters->hasFocus());
    EXPECT_TRUE(p->panFilter->isVisible());
    ExpectSizeControls(false, false);

    Click(p->cbMinFileSize);
    ExpectSizeControls(true, false);
    p->txtMinSize->setValue(5);
    p->cmbSizeMinType->setCurrentIndex(1);
    Click(p->cbMinFileSize);
    ExpectSizeControls(false, false);
    // Unticking disables the controls but keeps both the value and the unit.
    EXPECT_EQ(p->txtMinSize->value(), 5) << "clearing the box keeps the value";
    EXPECT_EQ(p->cmbSizeMinType->currentIndex(), 1);
    Click(p->cbMaxFileSize);
    ExpectSizeControls(false, true);

    // Back and forward again: the panel shows as the radio buttons say.
    QTest::mouseClick(frmMain->cmdBack, Qt::LeftButton);
    QTest::mouseClick(frmMain->cmdNext, Qt::LeftButton);
    EXPECT_TRUE(p->panFilter->isVisible());
    ExpectSizeControls(false, true);

    Click(p->rbNoFilters);
    EXPECT_FALSE(p->panFilter->isVisible());
    QTest::mouseClick(frmMain->cmdBack, Qt::LeftButton);
    QTest::mouseClick(frmMain->cmdNext, Qt::LeftButton);
    EXPECT_FALSE(p->panFilter->isVisible());

    // The radio buttons act when they receive the focus, from the keyboard too.
    p->rbNoFilters->setFocus();
    // Tab moves focus out of the exclusive group without changing the checked button.
    QTest::keyClick(p->rbNoFilters, Qt::Key_Tab);
    EXPECT_TRUE(p->rbNoFilters->isChecked()) << "Tab leaves the exclusive group unchanged";
    // Focus alone, given with a tab reason, selects the button and shows the panel.
    p->rbUseFilters->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(p->panFilter->isVisible());
}

TEST_F(SettingsTest, FilterDialogStartStateAndTypeChoice)
{
    EXPECT_EQ(frmFilter->windowTitle(), QStringLiteral("Filter options"));
    EXPECT_EQ(frmFilter->size(), QSize(509, 349));
    WithFilterDialog([&] {
        EXPECT_EQ(frmFilter->sPageControl1->currentWidget(), frmFilter->sTabSheet1);
        EXPECT_EQ(frmFilter->sPageControl1->tabText(0), QStringLiteral("General"));
        EXPECT_EQ(frmFilter->sPageControl1->tabText(1), QStringLiteral("File types"));
        EXPECT_TRUE(frmFilter->cbExcludeSysFiles->isChecked());
        EXPECT_TRUE(frmFilter->cbExcludeHiddenFiles->isChecked());
        EXPECT_FALSE(frmFilter->cbExcludeTempFiles->isChecked());
        EXPECT_TRUE(frmFilter->rbAnalyzeAllFiles->isChecked());
        // In the all-files start state, the list is disabled and every row is ticked with a grey
        // picture.
        EXPECT_FALSE(frmFilter->lstTypes->isEnabled());
        ExpectTypeRows({true, true, true, true, true, true}, true);

        frmFilter->sPageControl1->setCurrentWidget(frmFilter->sTabSheet3);
        Click(frmFilter->rbAnalyzeSomeTypes);
        EXPECT_TRUE(frmFilter->lstTypes->isEnabled());
        ExpectTypeRows({true, true, true, true, true, true}, false);
        // Row 3 is Video, bit 8.
        frmFilter->lstTypes->item(3)->setCheckState(Qt::Unchecked); // Video
        Click(frmFilter->cbExcludeTempFiles);
    });

    // Reopened: the rows as left, in colour; the tab as left.
    WithFilterDialog([&] {
        EXPECT_TRUE(frmFilter->rbAnalyzeSomeTypes->isChecked());
        EXPECT_TRUE(frmFilter->lstTypes->isEnabled());
        ExpectTypeRows({true, true, true, false, true, true}, false);
        int mask = 0;
        for (int i = 0; i < 6; ++i)
            if (frmFilter->lstTypes->item(i)->checkState() == Qt::Checked)
                mask |= frmFilter->lstTypes->item(i)->data(Qt::UserRole).toInt();
        // The mask is built from each ticked row's UserRole bit: 55 means every bit but Video's 8.
        EXPECT_EQ(mask, 1 + 4 + 2 + 16 + 32);

        // Back to all types: every row ticked again, grey, out of reach.
        Click(frmFilter->rbAnalyzeAllFiles);
        EXPECT_FALSE(frmFilter->lstTypes->isEnabled());
        EXPECT_FALSE(frmFilter->rbAnalyzeSomeTypes->isChecked());
        ExpectTypeRows({true, true, true, true, true, true}, true);
    });
    // The dialog was closed with OK, and the temporary box ticked inside it stays ticked.
    EXPECT_TRUE(frmFilter->cbExcludeTempFiles->isChecked()) << "changes stay in force";
}

TEST_F(SettingsTest, TypeRowsCaptionsBitsAndPictures)
{
    struct Row
    {
        const char* Caption;
        int Bit;
        const char* Picture;
    };
    const Row rows[] = {
        {"Documents", 1, "type_documents.svg"},    {"Images", 4, "type_images.svg"},
        {"Sounds and music", 2, "type_music.svg"}, {"Video", 8, "type_video.svg"},
        {"Programs", 16, "type_programs.svg"},     {"Any other", 32, "type_other.svg"},
    };
    // The other radio button is checked first. The handler is then called directly, with a null
    // sender.
    frmFilter->rbAnalyzeSomeTypes->setChecked(true);
    frmFilter->rbAnalyzeAllFilesClick(nullptr);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(rows[i].Caption);
        const QListWidgetItem* item = frmFilter->lstTypes->item(i);
        EXPECT_EQ(item->text(), QString::fromLatin1(rows[i].Caption));
        EXPECT_EQ(item->data(Qt::UserRole).toInt(), rows[i].Bit);
        EXPECT_TRUE(item->flags() & Qt::ItemIsUserCheckable);
        // Each row's picture must equal WizardPicture for its file at 48 pixels, compared as
        // images.
        EXPECT_EQ(item->icon().pixmap(48).toImage(), WizardPicture(QString::fromLatin1(rows[i].Picture), 48).toImage());
    }
}

TEST_F(SettingsTest, FilterDialogClosesEveryWayWithChangesInForce)
{
    // Esc is sent to the dialog. Return is sent with no target widget. close() is called directly.
    // Each way must hide the dialog and keep the change.
    const std::pair<const char*, std::function<void()>> ways[] = {
        {"Esc", [] { PressKey(Qt::Key_Escape, frmFilter); }},
        {"Enter", [] { PressKey(Qt::Key_Return); }},
        {"close box", [] { frmFilter->close(); }},
    };
    bool hidden = false;
    for (const auto& way : ways) {
        SCOPED_TRACE(way.first);
        const std::function<void()> close = way.second;
        bool shown = false;
        // hidden flips every round, so each way sets a value that differs from the one before:
        // round one unticks (the start state is ticked), round two ticks, round three unticks.
        // Otherwise a kept change could not be told from an untouched box.
        hidden = !hidden;
        // hidden is captured by copy, so the callback uses this round's value.
        WhenModal(frmFilter, [&, hidden] {
            shown = true;
            frmFilter->cbExcludeHiddenFiles->setChecked(!hidden);
            close();
        });
        QTest::mouseClick(framParams->sBitBtn1, Qt::LeftButton);
        EXPECT_TRUE(shown);
        EXPECT_FALSE(frmFilter->isVisible());
        EXPECT_EQ(frmFilter->cbExcludeHiddenFiles->isChecked(), !hidden);
    }
}
