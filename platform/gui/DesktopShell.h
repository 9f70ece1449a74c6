#pragma once
// The desktop's shell, as the results window and the About box use it: open a file, a folder or an address with
// the program that its type belongs to, and show a file in the file manager. Call on the GUI thread. No call
// waits: the request goes on after it returns, and what cannot be carried out is told afterwards in an error box
// owned by the given window (which may be gone by then), with the reason.
//
// A test can have every request recorded (ClearShellRequests starts the record); where no file manager answers,
// the folder opened in its place follows as an Open request. A test turns carrying requests out off with
// SetShellRequestsCarriedOut.
#include <QList>
#include <QString>
#include <QUrl>

class QWidget;

namespace platform {

// Opens the file or folder with its program (the desktop's default application for its type).
void OpenWithProgram(const QString& path, QWidget* owner);
// Opens the address with its program: a local file as OpenWithProgram does, a web address in the browser.
void OpenAddress(const QUrl& url, QWidget* owner);
// Shows the file's folder with the file selected (org.freedesktop.FileManager1.ShowItems over the session bus);
// when no file manager answers in time, or it answers with an error, opens the folder.
void ShowInFileManager(const QString& path, QWidget* owner);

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
// Starts the record afresh: from the first call on, every request is kept, oldest first.
void ClearShellRequests();
// The record; asking for it before any ClearShellRequests ends the process.
QList<ShellRequest> ShellRequests();
// Requests still on their way: an answer not yet in, or the box of a failure not yet shown.
int PendingShellRequests();
// How long the file manager has to answer; 5000 ms at start.
void SetFileManagerTimeout(int milliseconds);

} // namespace platform
