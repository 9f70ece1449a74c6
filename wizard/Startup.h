#pragma once

// Creates every window of the program, hidden, in the order the program relies on (the wizard window first, so
// it is the main window; the dialogs after it), each into its global pointer.
void CreateForms();

// Destroys the windows made by CreateForms, in reverse order, and clears their global pointers.
void DestroyForms();

// The program: prepares the application, creates the windows, shows the wizard and runs the event loop until
// the program ends. An exception that escapes is shown in an error box. Always returns 0.
int WinMain(int argc, char** argv);
