// Opening files and folders with their programs through the desktop's own associations, in a desktop of the test's
// own: its data and configuration folders hold one application, a script that writes down what it was given to
// open, for plain text only. What has no program, or is gone, gets an error box with the reason.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "platform/MessageBox.h"
#include "platform/gui/DesktopShell.h"

namespace {

// Set up before main, before GLib first reads the XDG folders (it keeps what it read).
struct TestDesktop
{
    std::unique_ptr<QTemporaryDir> Folder;
    QString Opened; // the script appends each path it is given, one a line

    TestDesktop()
    {
        const char* tmp = std::getenv("TMPDIR");
        Folder = std::make_unique<QTemporaryDir>(QString::fromLocal8Bit(tmp && *tmp ? tmp : "/tmp") +
                                                 QStringLiteral("/pelmora-desktop-XXXXXX"));
        const QDir root(Folder->path());
        root.mkpath(QStringLiteral("data/applications"));
        root.mkpath(QStringLiteral("config"));
        Opened = root.filePath(QStringLiteral("opened"));
        const QString script = root.filePath(QStringLiteral("opener.sh"));
        Write(script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + QFile::encodeName(Opened) + "'\n");
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        Write(root.filePath(QStringLiteral("data/applications/pelmora-test-opener.desktop")),
              "[Desktop Entry]\nType=Application\nName=Test opener\nExec=\"" + QFile::encodeName(script) +
                  "\" %f\nMimeType=text/plain;\n");
        Write(root.filePath(QStringLiteral("config/mimeapps.list")),
              "[Default Applications]\ntext/plain=pelmora-test-opener.desktop\n");
        for (const auto& [name, sub] : {std::pair{"XDG_DATA_HOME", "data"}, std::pair{"XDG_DATA_DIRS", "data"},
                                        std::pair{"XDG_CONFIG_HOME", "config"}, std::pair{"XDG_CONFIG_DIRS", "config"}})
            qputenv(name, QFile::encodeName(root.filePath(QString::fromLatin1(sub))));
        qunsetenv("XDG_CURRENT_DESKTOP");
    }

    static void Write(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
    }
};

const TestDesktop Desktop;

class ShellLaunch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Desktop.Folder->isValid());
        QFile::remove(Desktop.Opened);
        platform::SetShellRequestsCarriedOut(true);
        platform::ClearShownBoxes();
        platform::ClearNextAnswers();
    }

    static bool Done()
    {
        return QTest::qWaitFor([] { return platform::PendingShellRequests() == 0; }, 60000);
    }

    static QByteArray Opened()
    {
        QFile file(Desktop.Opened);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QString Make(const QString& name, const QByteArray& bytes) const
    {
        const QString path = Files.filePath(name);
        TestDesktop::Write(path, bytes);
        return path;
    }

    QTemporaryDir Files;
    QWidget Window;
};

TEST_F(ShellLaunch, FileOfATypeWithAProgramIsOpenedByIt)
{
    const QString path = Make(QStringLiteral("note one.txt"), "some text\n");
    platform::OpenWithProgram(path, &Window);
    ASSERT_TRUE(Done());
    EXPECT_TRUE(platform::ShownBoxes().isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([] { return !Opened().isEmpty(); }, 60000));
    EXPECT_EQ(Opened(), QFile::encodeName(path) + "\n");
}

TEST_F(ShellLaunch, WhatCannotBeOpenedIsToldWithTheReason)
{
    const QString binary = Make(QStringLiteral("data.bin"), QByteArray("\x00\x01\x02\xff", 4).repeated(64));
    const QString gone = Files.filePath(QStringLiteral("gone.txt"));
    const struct
    {
        const char* what;
        QString path;
    } cases[] = {
        {"a type no program takes", binary},
        {"a folder, with no file manager", Files.path()},
        {"a file that is gone", gone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        platform::ClearShownBoxes();
        platform::OpenWithProgram(c.path, &Window);
        EXPECT_TRUE(platform::ShownBoxes().isEmpty()) << "told only after the call returned";
        ASSERT_TRUE(Done());
        const auto boxes = platform::ShownBoxes();
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_TRUE(boxes[0].text.startsWith(QStringLiteral("Could not open \"%1\".\n\n").arg(c.path)))
            << boxes[0].text.toStdString();
        EXPECT_GT(boxes[0].text.size(), QStringLiteral("Could not open \"%1\".\n\n").arg(c.path).size() + 5)
            << "a reason follows";
        EXPECT_EQ(boxes[0].caption, QStringLiteral("Error"));
        EXPECT_EQ(boxes[0].icon, platform::MsgIcon::Error);
        EXPECT_EQ(boxes[0].owner, &Window);
    }
    EXPECT_TRUE(Opened().isEmpty());
}

// The box of a request whose window closed in the meantime has no owner.
TEST_F(ShellLaunch, BoxOfAClosedWindowHasNoOwner)
{
    auto window = std::make_unique<QWidget>();
    platform::OpenWithProgram(Files.filePath(QStringLiteral("gone.txt")), window.get());
    window.reset();
    ASSERT_TRUE(Done());
    const auto boxes = platform::ShownBoxes();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].owner, nullptr);
}

} // namespace
