#include "wizard/Warning2Form.h"

#include "platform/gui/Skin.h"
#include "wizard/WizardPictures.h"

#include <QKeyEvent>
#include <QShowEvent>

TfrmWarning2* frmWarning2 = nullptr;

TfrmWarning2::TfrmWarning2(QWidget* parent) : QDialog(parent)
{
    InitWizardResources();
    setupUi(this);
    platform::ApplyFormDecor(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(482, 185);
    Image1->setPixmap(WizardPicture(QStringLiteral("warning.svg"), 64));
    connect(cmdNo, &QPushButton::clicked, this, [this] { cmdNoClick(cmdNo); });
    connect(cmdYes, &QPushButton::clicked, this, [this] { cmdNoClick(cmdYes); });
}

void TfrmWarning2::cmdNoClick(QObject* Sender)
{
    Answer = Sender && Sender->property("Tag").toInt() != 0 ? 1 : 0;
    close();
}

void TfrmWarning2::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        cmdNo->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TfrmWarning2::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        cmdNo->setFocus();
}
