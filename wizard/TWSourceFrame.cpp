/*
 * Keeps the list of source folders the scan will read. A folder comes in through the picker and
 * AddFolder, which asks about whole disks and system or program folders and adds a trailing
 * separator. AddFolder then drops any listed folders that lie inside the new one, and refuses the
 * new one when it or a parent is already listed. Rows leave through the remove button or the
 * Delete key, and both delete every selected row.
 */
#include "wizard/TWSourceFrame.h"

#include "foundation/Helpers.h"
#include "platform/CodePage.h"
#include "platform/SpecialFolders.h"
#include "platform/gui/Skin.h"
#include "wizard/Warning2Form.h"
#include "wizard/WizardPictures.h"

#include <QKeyEvent>
#include <algorithm>
#include <string>

TframSources* framSources = nullptr;

namespace {

// True when text is at least as long as start and its leading units equal start's units: exact and
// case-sensitive, with no separator rule ("/usr" begins "/usrdata").
bool BeginsWith(const WStr& text, const WStr& start)
{
    return text.Length() >= start.Length() && std::equal(start.Buffer, start.Buffer + start.Length(), text.Buffer);
}

} // namespace

TframSources::TframSources(QWidget* parent) : QWidget(parent)
{
    InitWizardResources();
    setupUi(this);
    platform::ApplyFormDecor(this);
    for (const char* name : {"page16.svg", "folder_open16.svg", "folder16.svg"})
        iml1.emplace_back(WizardPicture(QString::fromLatin1(name), 16));
    dlgPath.Caption = QStringLiteral("Select a folder");
    // Drops are taken by the wizard window, never by the list.
    lst->setAcceptDrops(false);
    // An item view receives drops on its viewport, so both the list and its viewport refuse them.
    lst->viewport()->setAcceptDrops(false);
    // One column as wide as the list; a path too long for it is cut in the middle, and its hint shows it whole.
    lst->header()->setStretchLastSection(true);
    lst->setTextElideMode(Qt::ElideMiddle);
    lst->installEventFilter(this);
    connect(cmdAddFolder, &QPushButton::clicked, this, [this] { cmdAddFolderClick(cmdAddFolder); });
    connect(cmdRemove, &QPushButton::clicked, this, [this] { cmdRemoveClick(cmdRemove); });
}

bool TframSources::CheckSources()
{
    if (lst->topLevelItemCount() > 0)
        return true;
    InfoBox(u"Please add at least one source directory", u"Info", window());
    return false;
}

int TframSources::CheckSystemFolder(WStr SystemFolder, WStr Path)
{
    // Tests the shorter text against the longer one. With SystemFolder "/sys", a Path "/sys/x"
    // lies inside it and a Path "/" contains it, so both warn; "/other" returns 1.
    const bool related =
        SystemFolder.Length() <= Path.Length() ? BeginsWith(Path, SystemFolder) : BeginsWith(SystemFolder, Path);
    if (!related)
        return 1;
    frmWarning2->exec();
    // The dialog is modal, so Answer is read only after it closes.
    return frmWarning2->Answer != 0 ? 2 : 0;
}

void TframSources::AddFolder(WStr Path)
{
    // The picker never confirms an empty path here; an empty text would otherwise begin every text.
    if (Path.Length() == 0)
        return;
    const WStr windowsFolder = ToWStr(platform::SystemFolder());
    const WStr programFilesFolder = ToWStr(platform::ProgramFilesFolder());

    if (platform::IsFileSystemRoot(ToQString(Path)) &&
        !AskYesNo(u"We don't recommend you to scan the whole disk. It can take a lot of time and resources. Please, "
                  u"try to scan the folders with your personal data.\n\nAre you sure you want to scan the whole disk? ",
                  u"Info", window()))
        return;

    // A result of 0 stops here. A result of 2 means the system-folder warning was accepted, so the
    // program-files check is skipped; 1 moves on to that check.
    const int r = CheckSystemFolder(windowsFolder, Path);
    if (r == 0)
        return;
    if (r == 1 && CheckSystemFolder(programFilesFolder, Path) == 0)
        return;

    WStr Folder = Path;
    // The trailing separator keeps "/a" from matching "/ab/", since "/a/" does not begin it, and
    // lets equal folders compare equal. The empty-path return above guarantees the last unit
    // exists.
    if (Folder.Buffer[Folder.Length() - 1] != platform::PathSeparator)
        Folder.Append(std::u16string(1, platform::PathSeparator).c_str());

    // Example with "/a/b/" listed: adding "/a/" removes that row and then adds "/a/". Adding
    // "/a/b/c/" or "/a/b/" shows a message and changes nothing.
    for (int i = 0; i < lst->topLevelItemCount();) {
        const WStr C = ToWStr(lst->topLevelItem(i)->text(0));
        if (Folder.Length() < C.Length() && BeginsWith(C, Folder)) {
            // The next row slides into index i, so i is not advanced here.
            delete lst->takeTopLevelItem(i);
            continue;
        }
        if (Folder.Length() >= C.Length() && BeginsWith(Folder, C)) {
            if (Folder.Equals(C))
                InfoBox(u"This folder is already in the list", u"Info", window());
            else
                InfoBox(u"This folder will be scanned automatically as its parent folder already in the list", u"Info",
                        window());
            // Leaves before adding anything, though any descendants removed earlier in the loop
            // stay removed.
            return;
        }
        ++i;
    }

    auto* row = new QTreeWidgetItem(lst);
    const QString caption = ToQString(Folder);
    row->setText(0, caption);
    row->setToolTip(0, caption);
    row->setIcon(0, iml1[2]);
}

void TframSources::cmdAddFolderClick(QObject* /*Sender*/)
{
    if (dlgPath.Execute(window()))
        AddFolder(ToWStr(dlgPath.Path));
}

void TframSources::cmdRemoveClick(QObject* /*Sender*/)
{
    const QList<QTreeWidgetItem*> selected = lst->selectedItems();
    // The selection is copied first, and deleting an item removes it from the tree.
    for (QTreeWidgetItem* row : selected)
        delete row;
}

void TframSources::lstKeyDown(QObject* /*Sender*/, int Key, Qt::KeyboardModifiers /*Shift*/)
{
    // Modifiers are ignored, so Shift+Delete also removes the selected rows.
    if (Key == Qt::Key_Delete)
        cmdRemoveClick(nullptr);
}

bool TframSources::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == lst && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        lstKeyDown(lst, key->key(), key->modifiers());
    }
    return QWidget::eventFilter(watched, event);
}
