#include "platform/gui/FolderPicker.h"

#include <QFileDialog>
#include <QHeaderView>
#include <QTreeView>
#include <deque>

namespace platform {

namespace {
std::deque<std::optional<QString>> queuedAnswers;
} // namespace

bool FolderPicker::Execute(QWidget* owner)
{
    std::optional<QString> chosen;
    if (!queuedAnswers.empty()) {
        chosen = queuedAnswers.front();
        queuedAnswers.pop_front();
    } else {
        // Built by hand rather than through getExistingDirectory so that the tree opens wide enough for its
        // name and date columns.
        QFileDialog dialog(owner, Caption, QStringLiteral("/"));
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        dialog.resize(760, 480);
        // When Qt draws the dialog itself: the date column takes the width that the name leaves.
        if (auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
            tree->header()->setStretchLastSection(true);
            tree->header()->resizeSection(0, 300);
        }
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() &&
            !dialog.selectedFiles().first().isEmpty())
            chosen = dialog.selectedFiles().first();
    }
    if (!chosen)
        return false;
    QString path = *chosen;
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    Path = path;
    return true;
}

void FolderPicker::QueueAnswer(std::optional<QString> path)
{
    queuedAnswers.push_back(std::move(path));
}

void FolderPicker::ClearAnswers()
{
    queuedAnswers.clear();
}

int FolderPicker::PendingAnswers()
{
    return int(queuedAnswers.size());
}

} // namespace platform
