#pragma once

#include <QString>
#include <optional>

class QWidget;

namespace platform {

// The folder picker: a modal folder tree that starts at "/". Execute answers true when the user confirmed a
// folder; Path then holds it, without a trailing separator except for "/" itself. On cancel Path is unchanged.
class FolderPicker
{
public:
    QString Caption;
    QString Path;

    bool Execute(QWidget* owner);

    // Test seam: answers queued here are given by the next calls of Execute, in order, instead of a dialog;
    // std::nullopt stands for a cancelled picker.
    static void QueueAnswer(std::optional<QString> path);
    static void ClearAnswers();
    static int PendingAnswers();
};

} // namespace platform
