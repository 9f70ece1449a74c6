// The results window and the deletion-mode dialog as the rest of the program finds them: components by name,
// the state they start in.
#include <QAction>
#include <QMenu>
#include <QRadioButton>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <cstdlib>
#include <gtest/gtest.h>

#include "review/EditorForm.h"
#include "review/RBNoteForm.h"

namespace {

// Collects the header captions of the columns that are not hidden, in column order. A column the
// form hides, such as the byte total in the group list, is therefore missing from the expected
// lists.
QStringList Headers(QTreeWidget* list)
{
    QStringList texts;
    for (int i = 0; i < list->columnCount(); ++i)
        if (!list->isColumnHidden(i))
            texts << list->headerItem()->text(i);
    return texts;
}

// Returns the object names of pages whose tab is visible. A page hidden with setTabVisible stays
// in the widget but is left out here.
QStringList VisibleTabs(QTabWidget* tabs)
{
    QStringList names;
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->isTabVisible(i))
            names << tabs->widget(i)->objectName();
    return names;
}

// Each action becomes "text|shortcut" and each separator becomes "-". An action with no shortcut
// ends in a bare bar, as in "Exit|".
QStringList MenuTexts(QMenu* menu)
{
    QStringList texts;
    for (QAction* action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text() + "|" + action->shortcut().toString());
    return texts;
}

} // namespace

// Only the "Files" list allows a multi-row selection. The group list holds one row at a time.
TEST(EditorLayout, StartsWithEmptyListsAndOnlyThePreviewMessagePage)
{
    TfrmEditor form;
    EXPECT_EQ(form.windowTitle(), "Editor");
    auto* groups = form.findChild<QTreeWidget*>("lstGroups");
    auto* files = form.findChild<QTreeWidget*>("lstFiles");
    ASSERT_TRUE(groups && files);
    EXPECT_EQ(Headers(groups), QStringList({"Size", "Files"}));
    EXPECT_EQ(Headers(files), QStringList({"File name", "File size", "Type"}));
    EXPECT_EQ(groups->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(files->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(files->topLevelItemCount(), 0);

    auto* pages = form.findChild<QTabWidget*>("pcPreview");
    ASSERT_TRUE(pages);
    // The other preview pages exist but start hidden. Only the message page is shown until a file
    // is chosen.
    EXPECT_EQ(VisibleTabs(pages), QStringList({"tsPreviewUnknownFormat"}));
    EXPECT_EQ(form.lblPreviewMessage->text(), "Please, select a file");

    auto* preview = form.findChild<QToolButton*>("btnPreview");
    auto* previewItem = form.findChild<QAction*>("mnuPreview");
    ASSERT_TRUE(preview && previewItem);
    // The tool button and the menu item must agree: both checkable and both checked at start.
    EXPECT_TRUE(preview->isCheckable() && preview->isChecked());
    EXPECT_TRUE(previewItem->isCheckable() && previewItem->isChecked());
    auto* viewer = form.findChild<TRichView*>("rvText");
    ASSERT_TRUE(viewer);
    // The viewer's style must be the form's own rvsPreview child, not just any style object.
    EXPECT_EQ(viewer->Style(), form.findChild<TRVStyle*>("rvsPreview"));
    // The playback timer exists from the start but is not running yet.
    EXPECT_FALSE(form.tmrPlay->isActive());
    EXPECT_EQ(form.tmrPlay->interval(), 250);
}

TEST(EditorLayout, MenusToolBarAndPopUpCarryEveryCommand)
{
    TfrmEditor form;
    // SCOPED_TRACE reports which of the ten names found no tool button.
    for (const char* name : {"btnPrevG", "btnNextG", "btnPreview", "btnOpenFolder", "btnRun", "btnRemove",
                             "btnKeepOnly", "btnDelete", "cmdPlay", "cmdStop"}) {
        SCOPED_TRACE(name);
        EXPECT_NE(form.findChild<QToolButton*>(name), nullptr);
    }
    // An empty part after the bar means the item has no shortcut.
    EXPECT_EQ(MenuTexts(form.mnuFile), QStringList({"Change deletion mode|", "-", "Exit|"}));
    EXPECT_EQ(MenuTexts(form.mnuEdit),
              QStringList({"Select all|Ctrl+A", "Invert selection|Ctrl+I", "-", "Run|", "Open folder|Ctrl+O", "-",
                           "Remove from the list|", "-", "Delete file|Shift+Del", "Keep only|Ctrl+K"}));
    EXPECT_EQ(MenuTexts(form.mnuView), QStringList({"Preview|", "-", "Previous group|PgUp", "Next group|PgDown"}));
    EXPECT_EQ(MenuTexts(form.mnuHelp), QStringList({"About|"}));
    // The pop-up repeats the Edit commands without shortcuts, and its delete item reads just
    // "Delete".
    EXPECT_EQ(MenuTexts(form.pmFileList), QStringList({"Run|", "Open folder|", "-", "Invert selection|",
                                                       "Remove from the list|", "-", "Delete|", "Keep only|"}));
    EXPECT_EQ(form.pmInvertSel->toolTip(), "Select all excluding this");
}

TEST(RBNoteLayout, RecycleBinIsTheModeAtStartAndShowingMarksTheQuestionAsked)
{
    TfrmRBNote dialog;
    // Before the dialog is shown its Tag is 0. Showing it sets Tag to 1, as the later check shows.
    EXPECT_EQ(dialog.windowTitle(), "");
    EXPECT_EQ(dialog.Tag, 0);
    auto* useBin = dialog.findChild<QRadioButton*>("rbUseRB");
    auto* noBin = dialog.findChild<QRadioButton*>("sRadioButton1");
    ASSERT_TRUE(useBin && noBin);
    EXPECT_TRUE(useBin->isChecked());
    EXPECT_FALSE(noBin->isChecked());
    dialog.show();
    EXPECT_EQ(dialog.Tag, 1);
    // Pressing OK hides the dialog rather than leaving it open.
    dialog.cmdOk->click();
    EXPECT_FALSE(dialog.isVisible());
}

// The results window opens in the middle of the screen, wherever the window that owns it stands; on a screen too
// small for it, its top edge stays on the screen.
TEST(EditorLayout, OpensCentredOnTheScreen)
{
    // The owner sits near the screen corner, so a window centred on its owner would fail the x
    // check.
    QWidget owner;
    owner.setGeometry(10, 10, 200, 100);
    owner.show();
    TfrmEditor form(&owner);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    const QRect screen = form.screen()->availableGeometry();
    const QRect frame = form.frameGeometry();
    // One pixel of slack allows for rounding when the frame and the screen differ in odd sizes.
    EXPECT_LE(std::abs(frame.center().x() - screen.center().x()), 1);
    // A frame taller than the available area cannot be centred. Its top edge is compared with the
    // screen's top instead.
    if (frame.height() <= screen.height())
        EXPECT_LE(std::abs(frame.center().y() - screen.center().y()), 1);
    else
        EXPECT_EQ(frame.top(), screen.top());
}
