/*
 * Builds the Settings page and keeps its filter controls consistent. Focus arriving on either
 * radio button hides or shows the filter panel, and each size check box enables its own unit list
 * and value field. Showing the panel re-applies both check boxes' states, and the filter button
 * opens the filter dialog modally.
 */
#include "wizard/TWParamsFrame.h"

#include "platform/gui/Skin.h"
#include "wizard/FilterForm.h"
#include "wizard/WizardPictures.h"

#include <QEvent>

TframParams* framParams = nullptr;

TframParams::TframParams(QWidget* parent) : QWidget(parent)
{
    InitWizardResources();
    setupUi(this);
    platform::ApplyFormDecor(this);
    // The radio buttons act when focus arrives rather than when they toggle, so the page watches
    // their focus events through this filter.
    rbNoFilters->installEventFilter(this);
    rbUseFilters->installEventFilter(this);
    connect(cbMinFileSize, &QCheckBox::clicked, this, [this] { cbMinFileSizeClick(cbMinFileSize); });
    connect(cbMaxFileSize, &QCheckBox::clicked, this, [this] { cbMaxFileSizeClick(cbMaxFileSize); });
    connect(sBitBtn1, &QPushButton::clicked, this, [this] { sBitBtn1Click(sBitBtn1); });
}

bool TframParams::eventFilter(QObject* watched, QEvent* event)
{
    // Focus events from any other watched object fall through untouched.
    if (event->type() == QEvent::FocusIn) {
        if (watched == rbNoFilters)
            rbNoFiltersEnter(rbNoFilters);
        else if (watched == rbUseFilters)
            rbUseFiltersEnter(rbUseFilters);
    }
    // Events are only observed, never consumed, so the radio buttons still receive focus normally.
    return QWidget::eventFilter(watched, event);
}

void TframParams::rbNoFiltersEnter(QObject* /*Sender*/)
{
    panFilter->hide();
}

void TframParams::rbUseFiltersEnter(QObject* /*Sender*/)
{
    panFilter->show();
    // Re-applies both check boxes so the size fields match their ticks each time the panel
    // appears; the null Sender is unused.
    cbMinFileSizeClick(nullptr);
    cbMaxFileSizeClick(nullptr);
}

void TframParams::cbMinFileSizeClick(QObject* /*Sender*/)
{
    const bool on = cbMinFileSize->isChecked();
    cmbSizeMinType->setEnabled(on);
    txtMinSize->setEnabled(on);
}

void TframParams::cbMaxFileSizeClick(QObject* /*Sender*/)
{
    const bool on = cbMaxFileSize->isChecked();
    cmbSizeMaxType->setEnabled(on);
    txtMaxSize->setEnabled(on);
}

void TframParams::sBitBtn1Click(QObject* /*Sender*/)
{
    frmFilter->exec();
}
