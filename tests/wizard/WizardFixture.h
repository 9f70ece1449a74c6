#pragma once

#include "platform/Launcher.h"
#include "platform/MessageBox.h"

#include <QDialog>
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

class QWidget;

// Creates every window as the start-up does, shows the wizard and makes it the active window; records
// message boxes, launches and the end of the program instead of doing them.
class WizardFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs action on dialog as soon as it is shown modally (the call that shows it returns when it closes).
    void WhenModal(QDialog* dialog, std::function<void()> action);
    // How many times dialog has been shown modally since SetUp (counted by WhenModal's watcher).
    void AnswerEveryShowing(QDialog* dialog, std::function<void()> action);

    // The captions of the Sources page's rows, in order.
    static QStringList Rows();
    // The texts of the message boxes shown since SetUp.
    static QStringList BoxTexts();

    platform::LauncherSeam launcher;
    QTemporaryDir temp;
};

// Press and release of one key on the widget that has the focus (or on w when given).
void PressKey(int key, QWidget* w = nullptr);
