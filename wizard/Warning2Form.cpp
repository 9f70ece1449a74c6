/*
 * Builds the modal system-folder warning: a fixed-size dialog with a warning picture that records
 * which button closed it. Both buttons share one handler that reads the pressed button's Tag, and
 * "No" is the refusing button for focus and Esc.
 */
#include "wizard/Warning2Form.h"

#include "platform/gui/Skin.h"
#include "wizard/WizardPictures.h"

TfrmWarning2* frmWarning2 = nullptr;

TfrmWarning2::TfrmWarning2(QWidget* parent) : TWarningDialog(parent)
{
    InitWizardResources();
    setupUi(this);
    RefuseButton = cmdNo;
    platform::ApplyFormDecor(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(482, 185);
    Image1->setPixmap(WizardPicture(QStringLiteral("warning.svg"), 64));
    connect(cmdNo, &QPushButton::clicked, this, [this] { cmdNoClick(cmdNo); });
    // Both buttons use the same handler, and the sender tells them apart.
    connect(cmdYes, &QPushButton::clicked, this, [this] { cmdNoClick(cmdYes); });
}

void TfrmWarning2::cmdNoClick(QObject* Sender)
{
    // A null sender, or a Tag that is missing or zero, counts as refusal.
    Answer = Sender && Sender->property("Tag").toInt() != 0 ? 1 : 0;
    close();
}
