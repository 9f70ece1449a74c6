#pragma once

#include "ui_TWParamsFrame.h"

#include <QWidget>

// Page 3: the choice between no filters and the filter panel (size limits and the filter dialog). The page only
// holds the settings; the scan reads them once when it starts. The two radio buttons act when they receive
// the input focus, and the wizard window calls their handlers itself when it shows the page.
class TframParams : public QWidget, public Ui::TframParams
{
    Q_OBJECT

public:
    explicit TframParams(QWidget* parent = nullptr);

    void rbNoFiltersEnter(QObject* Sender);
    void rbUseFiltersEnter(QObject* Sender);
    void cbMinFileSizeClick(QObject* Sender);
    void cbMaxFileSizeClick(QObject* Sender);
    void sBitBtn1Click(QObject* Sender);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

extern TframParams* framParams;
