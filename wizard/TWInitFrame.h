/*
 * Declares the welcome page widget and the global pointer that CreateForms fills.
 */
#pragma once

#include "ui_TWInitFrame.h"

#include <QWidget>

// Page 1: the welcome text.
class TframInit : public QWidget, public Ui::TframInit
{
    Q_OBJECT

public:
    explicit TframInit(QWidget* parent = nullptr);
};

extern TframInit* framInit;
