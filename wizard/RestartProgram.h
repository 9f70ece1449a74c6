#pragma once

// Starts this program's own executable again, with no arguments, and ends the running instance when control
// returns to its event loop. A failed start is not reported: the running instance ends all the same.
void RestartProgram();
