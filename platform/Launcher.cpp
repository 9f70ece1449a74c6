/*
 * Starts detached processes and quits the application through Qt, unless a LauncherSeam is alive:
 * the most recently constructed seam becomes the active one and records each launch and
 * termination instead.
 */
#include "platform/Launcher.h"

#include <QCoreApplication>
#include <QProcess>

namespace platform {

namespace {
// Only the GUI thread launches and terminates, so the seam needs no lock.
LauncherSeam* activeSeam = nullptr;
} // namespace

LauncherSeam::LauncherSeam()
{
    activeSeam = this;
}

LauncherSeam::~LauncherSeam()
{
    // Only the active seam clears the pointer, so destroying an older seam leaves a newer one
    // installed.
    if (activeSeam == this)
        activeSeam = nullptr;
}

bool StartDetached(const QString& program, const QStringList& arguments)
{
    if (activeSeam) {
        activeSeam->Launches.push_back({program, arguments});
        return true;
    }
    if (program.isEmpty())
        return false;
    return QProcess::startDetached(program, arguments);
}

void LaunchOwnExecutable()
{
    StartDetached(QCoreApplication::applicationFilePath(), {});
}

void TerminateApplication()
{
    if (activeSeam) {
        ++activeSeam->Terminations;
        return;
    }
    QCoreApplication::quit();
}

} // namespace platform
