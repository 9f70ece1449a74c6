#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace platform {

// Starts a program as a process of its own, not waited for; false when it could not be started.
bool StartDetached(const QString& program, const QStringList& arguments);

// Starts this program's own executable again, with no arguments. A failed start is not reported.
void LaunchOwnExecutable();

// Ends the program: the main event loop returns as soon as control gets back to it.
void TerminateApplication();

// Test seam: while installed, StartDetached and TerminateApplication are recorded here instead of done.
struct LaunchRecord
{
    QString Program;
    QStringList Arguments;
};

class LauncherSeam
{
public:
    LauncherSeam();
    ~LauncherSeam();
    LauncherSeam(const LauncherSeam&) = delete;
    LauncherSeam& operator=(const LauncherSeam&) = delete;

    std::vector<LaunchRecord> Launches;
    int Terminations = 0;
};

} // namespace platform
