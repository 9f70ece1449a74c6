#pragma once
// For tests that run a program of the system. scripts/install-deps.sh installs every package they need, so on CI
// (CI set in the environment) a missing program fails the test; elsewhere the test is skipped and says which
// package to install.
#include <QStandardPaths>
#include <QString>
#include <gtest/gtest.h>

// Use in a test body or SetUp: returns from it when the program is missing.
#define NEEDS_PROGRAM(program, package)                                                                                \
    do {                                                                                                               \
        const QString found_ = QStandardPaths::findExecutable(QStringLiteral(program));                                \
        const QString foundInSbin_ = QStandardPaths::findExecutable(                                                   \
            QStringLiteral(program), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});                          \
        if (found_.isEmpty() && foundInSbin_.isEmpty()) {                                                              \
            if (qEnvironmentVariableIsSet("CI"))                                                                       \
                FAIL() << program << " is missing: scripts/install-deps.sh installs it (package " package ")";         \
            GTEST_SKIP() << program << " is missing: install the package " package                                     \
                         << " (scripts/install-deps.sh does)";                                                         \
        }                                                                                                              \
    } while (false)
