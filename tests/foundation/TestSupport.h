#pragma once
// Shared fixtures: a temporary folder made the current directory and the state folder's parent, and a
// clean message-box seam.
#include "platform/MessageBox.h"
#include "platform/StateFolder.h"
#include "platform/SystemInfo.h"
#include "tests/support/TempTree.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <string>

// Runs each test in a fresh temporary folder, which is the current directory and holds the state folder
// (XDG_STATE_HOME = <folder>/state, so ERROR.log goes to <folder>/state/pelmora), with no scripted answers
// and no recorded boxes left from earlier tests.
class TempDirTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        previous = QDir::currentPath();
        previousState = qgetenv("XDG_STATE_HOME");
        ASSERT_TRUE(QDir::setCurrent(dir.path()));
        qputenv("XDG_STATE_HOME", QFile::encodeName(dir.filePath("state")));
        platform::ClearNextAnswers();
        platform::ClearShownBoxes();
    }
    void TearDown() override
    {
        QDir::setCurrent(previous);
        qputenv("XDG_STATE_HOME", previousState);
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
    QByteArray previousState;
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

    static QString LogPath() { return QFile::decodeName(platform::StateFilePath("ERROR.log")); }
    QByteArray Log() const { return ReadAll(LogPath()); }
    bool LogExists() const { return QFile::exists(LogPath()); }
    void WriteLog(const QByteArray& bytes) const
    {
        ASSERT_TRUE(platform::MakeStateFolder());
        QFile f(LogPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
};
