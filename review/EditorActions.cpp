// The results window's file actions: run, show in the file manager, remove from the list, delete, keep only, the
// selection commands and the deletion mode.
#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QSet>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "audio/Bass.h"
#include "foundation/Helpers.h"
#include "platform/CodePage.h"
#include "platform/MessageBox.h"
#include "platform/ShellDelete.h"
#include "platform/gui/DesktopShell.h"
#include "review/EditorForm.h"
#include "review/RBNoteForm.h"

namespace {

QByteArray NativeOf(const WStr& path)
{
    return platform::PathToNativeQ(ToQString(path));
}

// What a name leads to now, against the identity the scan saw there.
enum class Look
{
    Unchanged,
    Changed,   // another file, a changed one, or nothing
    Unreadable // the name cannot be looked up (errno: no access, a loop of links, an I/O error)
};

Look LookAt(const QByteArray& nativePath, const platform::FileIdentity& identity)
{
    platform::FileIdentity now;
    if (!identity.Known())
        return Look::Changed;
    if (!platform::ReadIdentity(nativePath, now))
        return errno == ENOENT || errno == ENOTDIR ? Look::Changed : Look::Unreadable;
    return now == identity ? Look::Unchanged : Look::Changed;
}

bool SameFile(const platform::FileIdentity& a, const platform::FileIdentity& b)
{
    return a.Device == b.Device && a.Inode == b.Inode;
}

// A file of the group that a deletion leaves on disk, as the scan found it.
struct Copy
{
    WStr Path;
    platform::FileIdentity Identity;
    bool InTrash = false; // waits in a trash folder to be deleted: it never counts as a copy left
};

// What the copies left say for one file that is to go.
struct CopiesLeft
{
    bool Left = false;       // an unchanged copy that is another file and stays
    bool InTrash = false;    // unchanged copies wait in a trash folder
    std::vector<WStr> Views; // unchanged copies that may be this very file seen through another mount
};

// Looks for a copy other than the file `self` that is still on disk unchanged since the scan, outside any trash,
// and surely another file. A copy found changed never turns unchanged again (its change time has moved on), so it
// is dropped: each is looked at in vain once per action.
CopiesLeft LookForCopies(std::vector<Copy>& copies, const platform::FileIdentity& self,
                         const platform::ViewDevices& views)
{
    CopiesLeft found;
    for (std::size_t i = 0; i < copies.size();) {
        const Copy& copy = copies[i];
        if (SameFile(copy.Identity, self)) {
            ++i;
        } else if (LookAt(NativeOf(copy.Path), copy.Identity) != Look::Unchanged) {
            copies[i] = std::move(copies.back());
            copies.pop_back();
        } else {
            ++i;
            if (copy.InTrash) {
                found.InTrash = true;
            } else if (views.MayBeOneFile(copy.Identity, self)) {
                found.Views.push_back(copy.Path);
            } else {
                found.Left = true;
                return found;
            }
        }
    }
    return found;
}

void DeletionRefused(const char16_t* text, const WStr& path, QWidget* owner)
{
    WStr message(text);
    message.ReplaceAll(u"%f", path);
    ErrorBox(message.Buffer, u"Error", owner);
}

void CannotDelete(const WStr& path, const QString& cause, QWidget* owner)
{
    WStr text(u"Cannot delete file %f\nPlease, close all other applications and try again. The problem may also occur "
              u"when Pelmora hasn't administrator's rights.");
    text.ReplaceAll(u"%f", path);
    text.Append(WStr(u"\n\n"));
    text.Append(ToWStr(cause));
    ErrorBox(text.Buffer, u"Error", owner);
}

} // namespace

QTreeWidgetItem* TfrmEditor::FirstSelectedFile() const
{
    for (int i = 0; i < lstFiles->topLevelItemCount(); ++i)
        if (lstFiles->topLevelItem(i)->isSelected())
            return lstFiles->topLevelItem(i);
    return nullptr;
}

int TfrmEditor::ShownGroupRow() const
{
    const int selected = SelectedGroupRow();
    if (selected >= 0 || lstFiles->topLevelItemCount() == 0)
        return selected;
    // The listed group's row refers to one of the listed files: the first remaining one in walk order.
    QSet<const Node*> listed;
    for (int i = 0; i < lstFiles->topLevelItemCount(); ++i)
        listed.insert(RowData(lstFiles->topLevelItem(i)));
    for (int g = 0; g < lstGroups->topLevelItemCount(); ++g)
        if (listed.contains(RowData(lstGroups->topLevelItem(g))))
            return g;
    return -1;
}

void TfrmEditor::DeleteGroupRow(int g)
{
    const int n = lstGroups->topLevelItemCount();
    const int newRow = g + 1 < n ? 0 : (g > 0 ? g - 1 : -1);
    // A single-selection list selects the next row by itself when the selected row goes; the row that follows is
    // chosen here instead, so the current row is let go first.
    lstGroups->selectionModel()->clearCurrentIndex();
    delete lstGroups->takeTopLevelItem(g);
    if (newRow >= 0)
        SelectItem(lstGroups, newRow);
}

void TfrmEditor::btnRunClick()
{
    if (const QTreeWidgetItem* row = FirstSelectedFile())
        platform::OpenWithProgram(ToQString(RowData(row)->Item->Path()), this);
}

void TfrmEditor::btnOpenFolderClick()
{
    if (const QTreeWidgetItem* row = FirstSelectedFile())
        platform::ShowInFileManager(ToQString(RowData(row)->Item->Path()), this);
}

void TfrmEditor::btnRemoveClick()
{
    if (!Results || !FirstSelectedFile())
        return;
    int g = ShownGroupRow();
    if (g < 0)
        return;
    Node* first = RowData(lstGroups->topLevelItem(g));
    // The rows stand in walk order from first on; a row taken out lets the next one move into its place.
    for (int i = 0; i < lstFiles->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = lstFiles->topLevelItem(i);
        if (!row->isSelected())
            continue;
        Node* node = RowData(row);
        bool groupGone = false;
        if (node == first) {
            Results->Current = first->Prev;
            if (Results->Current && Results->Current->Item->Group == first->Item->Group) {
                lstGroups->topLevelItem(g)->setData(0, Qt::UserRole,
                                                    QVariant::fromValue(static_cast<void*>(Results->Current)));
                first = Results->Current;
            } else {
                groupGone = true;
            }
        }
        if (Results->Current == node)
            Results->Current = node->Prev;
        TakeOffTable(node);
        delete lstFiles->takeTopLevelItem(i);
        --i;
        if (groupGone) {
            // The next group's files take the list's place, none of them selected.
            DeleteGroupRow(g);
            g = ShownGroupRow();
            if (g < 0)
                break;
            first = RowData(lstGroups->topLevelItem(g));
        }
    }
    // A group left with one file is no group any more: it leaves the list and the table; the file stays on disk.
    if (lstFiles->topLevelItemCount() == 1) {
        g = ShownGroupRow();
        if (g >= 0) {
            Node* node = RowData(lstFiles->topLevelItem(0));
            if (Results->Current == node)
                Results->Current = node->Prev;
            delete lstFiles->takeTopLevelItem(0);
            TakeOffTable(node);
            DeleteGroupRow(g);
        }
    }
    if (lstGroups->topLevelItemCount() == 0)
        lstFiles->clear();
}

void TfrmEditor::TakeOffTable(Node* node)
{
    // A file deleted by this window is kept as well: it no longer matches its identity, so it never counts.
    TakenOff.emplace(node->Item->Group, TakenOffCopy{node->Item->Path(), node->Item->Identity()});
    Results->Remove(node);
}

void TfrmEditor::btnDeleteClick()
{
    if (!Results || !frmRBNote || !FirstSelectedFile() || ShownGroupRow() < 0)
        return;
    if (frmRBNote->Tag == 0)
        frmRBNote->exec();

    // What this action leaves of the group: the rows not selected and the files taken off the list.
    const AFTItem* first = RowData(FirstSelectedFile())->Item;
    std::vector<Copy> copies;
    std::vector<const AFTItem*> selected;
    for (int i = 0; i < lstFiles->topLevelItemCount(); ++i) {
        const AFTItem* item = RowData(lstFiles->topLevelItem(i))->Item;
        if (lstFiles->topLevelItem(i)->isSelected())
            selected.push_back(item);
        else if (item->Group == first->Group)
            copies.push_back({item->Path(), item->Identity(), platform::InTrashFolder(item->NativePath())});
    }
    const auto [from, to] = TakenOff.equal_range(first->Group);
    for (auto it = from; it != to; ++it)
        copies.push_back({it->second.Path, it->second.Identity, platform::InTrashFolder(NativeOf(it->second.Path))});
    const int deleting = static_cast<int>(selected.size());

    // Only a confirmed answer lets the last copies go: when every listed file is selected and no copy is left off
    // the list, or when the only copies left wait in the trash or may be the file itself seen through another
    // mount. Enter, Esc and the close box keep them.
    const platform::ViewDevices views;
    bool ask = false, inTrash = false;
    QStringList seenElsewhere;
    for (const AFTItem* item : selected) {
        const CopiesLeft left = LookForCopies(copies, item->Identity(), views);
        if (left.Left || (deleting < lstFiles->topLevelItemCount() && !left.InTrash && left.Views.empty()))
            continue;
        ask = true;
        inTrash = inTrash || left.InTrash;
        for (const WStr& view : left.Views)
            if (!seenElsewhere.contains(ToQString(view)))
                seenElsewhere << ToQString(view);
    }
    const bool everyCopy = ask;
    if (ask) {
        QString why;
        for (const QString& view : seenElsewhere)
            why += QStringLiteral("%1 may be this same file seen through another mount.\n").arg(view);
        if (inTrash)
            why += seenElsewhere.isEmpty() ? QStringLiteral("The other copies are in the trash.\n")
                                           : QStringLiteral("Other copies are in the trash.\n");
        const QString text =
            QStringLiteral("Every copy of %1 would be deleted (%2), and no copy of it would be left."
                           "\n\n%3Delete them all?")
                .arg(ToQString(first->Path()),
                     deleting == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(deleting),
                     why.isEmpty() ? QString() : why + "\n");
        platform::MessageRequest question{
            text, QStringLiteral("Pelmora"), platform::MsgIcon::Warning, platform::MsgButtons::YesNo, this, true};
        if (platform::ShowMessageBox(question) != platform::MsgAnswer::Yes)
            return;
    }

    // The player lets go of its file before anything is deleted.
    cmdStopClick();
    BASS_StreamFree(PlayerStream);
    PlayerStream = 0;
    ResetPreview();

    const auto mode = frmRBNote->rbUseRB->isChecked() ? platform::DeleteMode::ToTrash : platform::DeleteMode::ForGood;
    for (int i = 0; i < lstFiles->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = lstFiles->topLevelItem(i);
        if (!row->isSelected())
            continue;
        const AFTItem* item = RowData(row)->Item;
        const WStr path = item->Path();
        const QByteArray folder = QByteArray::fromStdString(item->Folder->Path);
        const QByteArray name = QByteArray::fromStdString(std::string(item->Name()));
        // Only the file the scan compared goes, and only while a copy known identical stays behind. The file is
        // reached through its folder as the walk found it, at any length of path.
        QString cause;
        const Look look = LookAt(item->NativePath(), item->Identity());
        if (look == Look::Changed) {
            DeletionRefused(u"%f was not deleted: it was changed after the scan.", path, this);
        } else if (look == Look::Unreadable) {
            CannotDelete(path, QString::fromLocal8Bit(std::strerror(errno)), this);
        } else if (!everyCopy && !LookForCopies(copies, item->Identity(), views).Left) {
            DeletionRefused(u"%f was not deleted: no unchanged copy of it would be left.", path, this);
        } else if (platform::ShellDeleteFileIn(folder, item->Folder->Device, item->Folder->Inode, name, mode,
                                               item->Identity(), &cause)) {
            continue;
        } else if (errno == ESTALE || errno == ENOENT) {
            DeletionRefused(u"%f was not deleted: it was changed after the scan.", path, this);
        } else {
            CannotDelete(path, cause, this);
        }
        // Deselected, the file stays listed and in the table.
        row->setSelected(false);
    }
    btnRemoveClick();
}

void TfrmEditor::mnuEditKeepOnlyClick()
{
    if (!FirstSelectedFile())
        return;
    mnuEditInvertSelClick();
    btnDeleteClick();
}

// Every row's selection changes in one step, so the file list's selection handler previews the last row newly
// selected rather than each in turn.
void TfrmEditor::ChangeEveryFileSelection(QItemSelectionModel::SelectionFlag change)
{
    const int count = lstFiles->topLevelItemCount();
    if (count == 0)
        return;
    const QAbstractItemModel* model = lstFiles->model();
    lstFiles->selectionModel()->select(QItemSelection(model->index(0, 0), model->index(count - 1, 0)),
                                       change | QItemSelectionModel::Rows);
}

void TfrmEditor::mnuEditSelectAllClick()
{
    ChangeEveryFileSelection(QItemSelectionModel::Select);
}

void TfrmEditor::mnuEditInvertSelClick()
{
    ChangeEveryFileSelection(QItemSelectionModel::Toggle);
}

void TfrmEditor::mnuChangeDeletionModeClick()
{
    if (frmRBNote)
        frmRBNote->exec();
}

void TfrmEditor::mnuExitClick()
{
    reject();
    QCoreApplication::quit();
}

void TfrmEditor::mnuAboutClick()
{
    if (AboutBox)
        AboutBox->exec();
}
