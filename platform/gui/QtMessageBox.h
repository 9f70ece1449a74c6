#pragma once
// The on-screen implementation of the message box seam (platform/MessageBox.h): a QMessageBox with
// the request's icon, buttons, caption and owner. A box asked for on another thread is shown on the
// GUI thread while the asking thread waits. Without a QApplication the seam's default answer is given.

// Installs the handler; main calls it once after creating the QApplication.
void InstallQtMessageBoxes();
