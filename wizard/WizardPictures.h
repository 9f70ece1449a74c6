#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

// The wizard's pictures, compiled into the program from forms/wizard.qrc.

// Registers the pictures with Qt's resource system; every window of the wizard calls it before it builds
// itself (the resources live in a static library, so nothing registers them on its own). Idempotent.
void InitWizardResources();

// The picture ":/wizard/<name>" drawn at size x size logical pixels; null when there is no such picture.
QPixmap WizardPicture(const QString& name, int size);

// Gives the application style the wizard's pictures for message boxes (information, warning, error, question).
void UseWizardPicturesInStyle();
