#pragma once
// The desktop's shell, as the results window uses it: open a file with the program that its type belongs to, and
// show a file in the file manager. Neither reports failure. Call on the GUI thread.
//
// Every request is recorded (ShellRequests); where no file manager answers, the folder opened in its place follows
// as an Open request. A test turns carrying requests out off with SetShellRequestsCarriedOut.
#include <QList>
#include <QString>
#include <QUrl>

namespace platform {

// Opens the file with its program.
void OpenWithProgram(const QString& path);
// Shows the file's folder with the file selected (org.freedesktop.FileManager1.ShowItems over the session bus);
// where no file manager answers, opens the folder.
void ShowInFileManager(const QString& path);

// The file URL of a path in lossless UTF-16 form, percent-encoded from the name's bytes, so a name that is not
// UTF-8 still names its own file.
QUrl LocalFileUrl(const QString& path);

enum class ShellVerb
{
    Open,
    ShowInFolder
};

struct ShellRequest
{
    ShellVerb verb;
    QUrl url;
};

// Test seam.
void SetShellRequestsCarriedOut(bool on); // on at start
QList<ShellRequest> ShellRequests();
void ClearShellRequests();

} // namespace platform
