#include "platform/gui/FolderPicker.h"

#include <QFileDialog>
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
        const QString folder =
            QFileDialog::getExistingDirectory(owner, Caption, QStringLiteral("/"), QFileDialog::ShowDirsOnly);
        if (!folder.isEmpty())
            chosen = folder;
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
