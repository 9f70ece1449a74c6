/*
 * Builds the last wizard page from its layout and decor; its button starts the whole program again
 * through RestartProgram.
 */
#include "wizard/TWFinishFrame.h"

#include "platform/gui/Skin.h"
#include "wizard/RestartProgram.h"
#include "wizard/WizardPictures.h"

TframFinish* framFinish = nullptr;

TframFinish::TframFinish(QWidget* parent) : QWidget(parent)
{
    InitWizardResources();
    setupUi(this);
    platform::ApplyFormDecor(this);
    connect(cmdScanAnotherLocation, &QPushButton::clicked, this,
            [this] { cmdScanAnotherLocationClick(cmdScanAnotherLocation); });
}

void TframFinish::cmdScanAnotherLocationClick(QObject* /*Sender*/)
{
    RestartProgram();
}
