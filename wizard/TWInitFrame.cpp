#include "wizard/TWInitFrame.h"

#include "platform/gui/Skin.h"
#include "wizard/WizardPictures.h"

TframInit* framInit = nullptr;

TframInit::TframInit(QWidget* parent) : QWidget(parent)
{
    InitWizardResources();
    setupUi(this);
    platform::ApplyFormDecor(this);
    Image2->setPixmap(WizardPicture(QStringLiteral("info24.svg"), 24));
}
