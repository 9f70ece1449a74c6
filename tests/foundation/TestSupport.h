#pragma once
// Shared fixtures: a temporary folder made the current directory, and a clean message-box seam.
#include "platform/MessageBox.h"
#include "platform/SystemInfo.h"
#include "tests/support/TempTree.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <string>

// Runs each test in a fresh temporary folder (the current directory, where ERROR.log goes) with no
// scripted answers and no recorded boxes left from earlier tests.
class TempDirTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        previous = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(dir.path()));
        platform::ClearNextAnswers();
        platform::ClearShownBoxes();
    }
    void TearDown() override
    {
        QDir::setCurrent(previous);
        platform::ClearNextAnswers();
        platform::ClearShownBoxes();
        RemoveTempTree(dir.path());
    }

    QByteArray PathOf(const QString& name) const { return QFile::encodeName(dir.filePath(name)); }

    QByteArray Write(const QString& name, const QByteArray& bytes) const
    {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return PathOf(name);
    }

    static QByteArray ReadAll(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir dir;
    QString previous;
};

// A temporary folder with the clock fixed at 14:05 on 3 February 2012, for the error log's records.
class ErrorLogFixture : public TempDirTest
{
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        platform::SetLocalTimeOverride(platform::LocalTime{2012, 2, 3, 14, 5});
    }
    void TearDown() override
    {
        platform::SetLocalTimeOverride(std::nullopt);
        TempDirTest::TearDown();
    }

    QByteArray Log() const { return ReadAll(dir.filePath("ERROR.log")); }
    bool LogExists() const { return QFile::exists(dir.filePath("ERROR.log")); }
};
