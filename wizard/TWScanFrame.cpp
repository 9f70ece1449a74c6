#include "wizard/TWScanFrame.h"

#include "platform/gui/Skin.h"
#include "wizard/WizardPictures.h"

TframScan* framScan = nullptr;

TframScan::TframScan(QWidget* parent) : QWidget(parent)
{
    InitWizardResources();
    setupUi(this);
    platform::ApplyFormDecor(this);
    for (const char* name : {"pause16.svg", "play16.svg", "stop16.svg"})
        iml.emplace_back(WizardPicture(QString::fromLatin1(name), 16));
    cmdPause->setIcon(iml[0]);
    tmrProgress = new QTimer(this);
    tmrProgress->setObjectName(QStringLiteral("tmrProgress"));
    tmrProgress->setInterval(100);
    connect(tmrProgress, &QTimer::timeout, this, [this] { tmrProgressTimer(tmrProgress); });
    connect(cmdPause, &QPushButton::clicked, this, [this] { cmdPauseClick(cmdPause); });
}

void TframScan::StartScan()
{
}

void TframScan::PassSettings()
{
}

void TframScan::tmrProgressTimer(QObject* /*Sender*/)
{
}

void TframScan::cmdPauseClick(QObject* /*Sender*/)
{
}

void TframScan::GoToFinish()
{
}

void TframScan::ScanDone()
{
}
