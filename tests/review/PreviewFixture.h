#pragma once
// A results window shown over a file table of real files in a temporary folder, driven as the user drives it:
// rows selected by mouse clicks, pages read back by name.
#include "tests/support/TempTree.h"
#include <QDir>
#include <QFile>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "foundation/Helpers.h"
#include "platform/FileHandle.h"
#include "platform/MessageBox.h"
#include "review/EditorForm.h"

class PreviewWindow : public ::testing::Test
{
protected:
    QTemporaryDir Dir;
    APMFileTable Table;
    std::unique_ptr<TfrmEditor> Form;

    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        platform::ClearShownBoxes();
    }
    void TearDown() override
    {
        platform::ReleaseHeldReads(); // a failed test leaves no read held
        Form.reset();
        platform::ClearNextAnswers();
        RemoveTempTree(Dir.path());
    }

    QString PathOf(const QString& name) const { return Dir.filePath(name); }

    static void Write(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    // Adds a group of files to the table (ascending sizes: add the smallest groups first). Size is the record's
    // size; the files themselves hold whatever the test wrote.
    void AddGroup(std::uint32_t group, const QStringList& paths, std::int64_t size)
    {
        for (const QString& path : paths) {
            auto* record = new AFTItem(ToWStr(path), size, 32);
            record->Group = group;
            Table.Append(record);
        }
    }

    // Shows the window over the table; the first group row (the largest files) is selected.
    void Show()
    {
        Form = std::make_unique<TfrmEditor>();
        Form->Results = &Table;
        Form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
    }

    void SelectGroup(int row)
    {
        SelectItem(Form->lstGroups, row);
        ASSERT_EQ(Form->lstFiles->topLevelItemCount() > 0, true);
    }

    // A click on a row of the file list, as the user makes it; then waits until a text it asked for has arrived.
    void ClickFile(int row, Qt::KeyboardModifiers modifiers = {})
    {
        ClickFileOnly(row, modifiers);
        WaitForText();
    }
    void ClickFileOnly(int row, Qt::KeyboardModifiers modifiers = {})
    {
        QTreeWidgetItem* item = Form->lstFiles->topLevelItem(row);
        ASSERT_NE(item, nullptr);
        Form->lstFiles->scrollToItem(item);
        const QPoint at = Form->lstFiles->visualItemRect(item).center();
        QTest::mouseClick(Form->lstFiles->viewport(), Qt::LeftButton, modifiers, at);
    }
    void WaitForText()
    {
        ASSERT_TRUE(QTest::qWaitFor([this] { return !Form->TextLoader->Busy(); }, 20000));
    }

    int FileRow(const QString& path) const
    {
        for (int i = 0; i < Form->lstFiles->topLevelItemCount(); ++i)
            if (Form->lstFiles->topLevelItem(i)->text(0) == path)
                return i;
        return -1;
    }

    void ClickFile(const QString& path) { ClickFile(FileRow(path)); }

    // Names of the pages whose tabs are visible, and the page shown.
    QStringList VisiblePages() const
    {
        QStringList names;
        for (int i = 0; i < Form->pcPreview->count(); ++i)
            if (Form->pcPreview->isTabVisible(i))
                names << Form->pcPreview->widget(i)->objectName();
        return names;
    }
    QString ShownPage() const { return Form->pcPreview->currentWidget()->objectName(); }
};
