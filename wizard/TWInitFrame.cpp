/*
 * Builds the welcome page. It registers the wizard pictures, sets up the layout and decor, and
 * then fills in the welcome text and the 24-pixel information picture.
 */
#include "wizard/TWInitFrame.h"

#include "platform/gui/Skin.h"
#include "wizard/WizardPictures.h"

TframInit* framInit = nullptr;

TframInit::TframInit(QWidget* parent) : QWidget(parent)
{
    InitWizardResources();
    setupUi(this);
    platform::ApplyFormDecor(this);
    // Layout files keep no carriage returns; the text's line breaks are CR LF.
    sLabel1->setText(
        QStringLiteral("With the help of Pelmora you can easily scan your drives for identical\r\n"
                       "files and delete unused ones. It will increase space on your drives and improve\r\n"
                       "total system performance.\r\n\r\n\r\n"
                       "        It is recommended that you close all other applications before "
                       "continuing."));
    // WizardPicture returns a null pixmap when the resource is missing, so the picture would just
    // stay empty.
    Image2->setPixmap(WizardPicture(QStringLiteral("info24.svg"), 24));
}
