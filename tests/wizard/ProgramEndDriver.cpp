// The real program (start-up routine, windows, event loop) with scripted user steps, for ProgramEndTest.
// Usage: pelmora_program_end_driver <results|close|wait> <folder>
//   results: scans the folder and closes the results window as soon as it shows;
//   close:   scans the folder and closes the wizard while the scan compares files;
//   wait:    scans the folder and leaves the results window open, for a signal to end the program.
// Prints what it did, one word a line; the exit status is the program's own.
#include "foundation/Helpers.h"
#include "review/EditorForm.h"
#include "scan/ScanThread.h"
#include "wizard/MainForm.h"
#include "wizard/Startup.h"
#include "wizard/TWScanFrame.h"
#include "wizard/TWSourceFrame.h"

#include <QApplication>
#include <QTimer>
#include <csignal>
#include <cstdio>

namespace {

QString mode;
QString folder;

void Say(const char* word)
{
    std::printf("%s\n", word);
    std::fflush(stdout);
}

void Steps()
{
    framSources->AddFolder(ToWStr(folder));
    frmMain->cmdNextClick();
    frmMain->cmdNextClick();
    frmMain->cmdNextClick();
    Say("scanning");
    auto* poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, poll, [poll] {
        if (mode != QLatin1String("close") && frmEditor->isVisible() &&
            QApplication::activeModalWidget() == frmEditor) {
            poll->stop();
            Say("results");
            if (mode == QLatin1String("results"))
                frmEditor->close();
        } else if (mode == QLatin1String("close") &&
                   framScan->lblCurStage->text() == QLatin1String("Comparing files")) {
            poll->stop();
            Say(framScan->Thread->Finished() ? "finished" : "closing");
            frmMain->close();
        }
    });
    poll->start(1);
}

void AtStart()
{
    QTimer::singleShot(0, Steps);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(AtStart)

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    mode = QString::fromLocal8Bit(argv[1]);
    // As a terminal starts it: a shell that starts the tests in the background leaves SIGINT ignored.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    folder = QString::fromLocal8Bit(argv[2]);
    const int code = WinMain(argc, argv);
    Say("ended");
    return code;
}
