/*
 * Launches the executable again, then terminates the running instance.
 */
#include "wizard/RestartProgram.h"

#include "platform/Launcher.h"

void RestartProgram()
{
    platform::LaunchOwnExecutable();
    platform::TerminateApplication();
}
