// The desktop shell requests: file URLs made from the name's bytes, and "show in folder" over a private session bus
// with a file manager of the test's own, then with none answering.
#include <QDBusConnection>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

#include "platform/CodePage.h"
#include "platform/gui/DesktopShell.h"
#include "tests/support/NeedsProgram.h"

namespace {

// Answers org.freedesktop.FileManager1.ShowItems on its own thread and keeps what it was asked.
class FakeFileManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    // Returns a copy taken under the mutex, because ShowItems appends on the manager's thread
    // while the test thread reads.
    QStringList Received()
    {
        QMutexLocker lock(&Mutex);
        return Uris;
    }

    // While held, ShowItems answers nothing until Release.
    void Hold() { Held = true; }
    // Gives Gate one permit, which lets one held ShowItems call return. The destructor of
    // FileManagerOnBus calls this so that a blocked call cannot stop its thread from quitting.
    void Release() { Gate.release(); }

public Q_SLOTS:
    // The URIs are recorded before any wait. Received therefore shows the request even while the
    // reply is withheld. The wait happens on the manager's thread, so only the D-Bus reply is
    // delayed, not the test thread.
    void ShowItems(const QStringList& uris, const QString& /*startupId*/)
    {
        {
            QMutexLocker lock(&Mutex);
            Uris += uris;
        }
        // Held is checked after the lock is released, so a held call never keeps Received waiting
        // on the mutex.
        if (Held)
            Gate.acquire();
    }

private:
    QMutex Mutex;
    QStringList Uris;
    // Atomic because Hold sets it on the test thread and ShowItems reads it on the manager's
    // thread.
    std::atomic<bool> Held = false;
    QSemaphore Gate;
};

} // namespace

// Each byte of the name is percent-escaped on its own: the lone byte E9, which is not valid UTF-8,
// becomes %E9 and is not replaced. The last line checks that a text name with é comes back
// unchanged through toLocalFile.
TEST(DesktopShell, FileUrlCarriesTheNameBytes)
{
    const struct
    {
        QByteArray native;
        QByteArray encoded;
    } cases[] = {
        {"/tmp/a b#c%d.txt", "file:///tmp/a%20b%23c%25d.txt"},
        {"/tmp/caf\xc3\xa9", "file:///tmp/caf%C3%A9"},
        {"/tmp/caf\xe9", "file:///tmp/caf%E9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.native.toStdString());
        const QUrl url = platform::LocalFileUrl(platform::PathFromNativeQ(c.native));
        EXPECT_TRUE(url.isValid());
        EXPECT_EQ(url.toEncoded(), c.encoded);
    }
    EXPECT_EQ(platform::LocalFileUrl(u"/tmp/caf\u00e9"_qs).toLocalFile(), u"/tmp/caf\u00e9"_qs);
}

class DesktopShellBus : public ::testing::Test
{
protected:
    // A bus of this test only, with no services to start on demand; it is the process's session bus.
    static void SetUpTestSuite()
    {
        Folder = new QTemporaryDir;
        QFile config(Folder->filePath("bus.conf"));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        // The bus listens on a socket in the temporary folder and uses EXTERNAL authentication.
        // Its policy lets any client send and own any name, so the fake manager can claim
        // org.freedesktop.FileManager1.
        config.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                     "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n<busconfig><type>session</type>"
                     "<listen>unix:dir=" +
                     QFile::encodeName(Folder->path()) +
                     "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" "
                     "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
        config.close();
        Daemon = new QProcess;
        Daemon->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The bus goes with this process however it ends (a failed assertion, a crash, a timeout's kill), not
        // only through TearDownTestSuite.
        const pid_t parent = getpid();
        // Runs in the child before dbus-daemon starts. The getppid check covers the parent dying
        // before prctl took effect, when no death signal would ever arrive.
        Daemon->setChildProcessModifier([parent] {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent)
                _exit(1);
        });
        Daemon->start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config.fileName(),
                                                      QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        // With --print-address the daemon writes its address as the first line on stdout. If none
        // comes within 10 seconds, Address stays empty and SetUp fails every test.
        if (!Daemon->waitForStarted() || !Daemon->waitForReadyRead(10000))
            return;
        Address = QString::fromUtf8(Daemon->readLine()).trimmed();
        // Any connection opened afterwards from DBUS_SESSION_BUS_ADDRESS, the fake manager's
        // included, reaches this daemon.
        qputenv("DBUS_SESSION_BUS_ADDRESS", Address.toUtf8());
    }

    static void TearDownTestSuite()
    {
        if (Daemon) {
            Daemon->kill();
            Daemon->waitForFinished();
        }
        delete Daemon;
        delete Folder;
        Daemon = nullptr;
        Folder = nullptr;
    }

    void SetUp() override
    {
        NEEDS_PROGRAM("dbus-daemon", "dbus-daemon");
        ASSERT_FALSE(Address.isEmpty()) << "dbus-daemon did not start";
        // The request log starts empty for each test, so requests[0] and requests[1] are always
        // this test's own.
        platform::SetShellRequestsCarriedOut(true);
        platform::ClearShellRequests();
    }

    // One test shortens the timeout to 200 ms; this puts it back for the next.
    void TearDown() override { platform::SetFileManagerTimeout(5000); }

    static bool RequestsDone()
    {
        // qWaitFor keeps processing events while it polls, so pending replies and timeouts can
        // complete during the wait; it gives up after 60 seconds.
        return QTest::qWaitFor([] { return platform::PendingShellRequests() == 0; }, 60000);
    }

    static inline QTemporaryDir* Folder = nullptr;
    static inline QProcess* Daemon = nullptr;
    static inline QString Address;
};

// A file manager of the test's own on the private bus, answering on a thread of its own.
class FileManagerOnBus
{
public:
    // A connection of its own under Name, so the service is owned by a different bus client than
    // the platform code. Registered is true only if the connection is up, the object is exported
    // and the name is owned.
    FileManagerOnBus() : Bus(QDBusConnection::connectToBus(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"), Name))
    {
        Manager.moveToThread(&Thread);
        Thread.start();
        Registered = Bus.isConnected() &&
                     Bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &Manager,
                                        QDBusConnection::ExportAllSlots) &&
                     Bus.registerService(QStringLiteral("org.freedesktop.FileManager1"));
    }
    // Release comes first so that a held ShowItems returns. The connection object is reset before
    // disconnectFromBus, and only then is the thread stopped.
    ~FileManagerOnBus()
    {
        Manager.Release();
        Bus.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
        Bus.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
        Bus = QDBusConnection(QString());
        QDBusConnection::disconnectFromBus(Name);
        Thread.quit();
        Thread.wait();
    }

    const QString Name = QStringLiteral("file-manager");
    QThread Thread;
    FakeFileManager Manager;
    QDBusConnection Bus;
    bool Registered = false;
};

TEST_F(DesktopShellBus, FileManagerIsAskedToShowTheFile)
{
    FileManagerOnBus fm;
    ASSERT_TRUE(fm.Registered);
    platform::ShowInFileManager(u"/tmp/some folder/file.txt"_qs, nullptr);
    ASSERT_TRUE(RequestsDone());
    // The space in the path is sent escaped as %20.
    EXPECT_EQ(fm.Manager.Received(), QStringList({"file:///tmp/some%20folder/file.txt"}));
    const auto requests = platform::ShellRequests();
    ASSERT_EQ(requests.size(), 1) << "the file manager answered: no folder is opened";
    EXPECT_EQ(requests[0].verb, platform::ShellVerb::ShowInFolder);
}

// The call returns while the file manager has not answered; when it keeps silent past the time it has, the folder
// is opened in its place.
TEST_F(DesktopShellBus, SilentFileManagerNeverHoldsTheCallerAndTheFolderIsOpened)
{
    // Hold makes the manager silent, and with a 200 ms timeout the fallback comes quickly. The
    // first request is logged at once and stays pending. The second is an Open of the parent
    // folder, and Received still holds the URI because ShowItems records it before blocking.
    FileManagerOnBus fm;
    ASSERT_TRUE(fm.Registered);
    fm.Manager.Hold();
    platform::SetFileManagerTimeout(200);
    platform::ShowInFileManager(u"/tmp/some folder/file.txt"_qs, nullptr);
    EXPECT_EQ(platform::ShellRequests().size(), 1) << "returned before any answer";
    EXPECT_EQ(platform::PendingShellRequests(), 1);
    ASSERT_TRUE(QTest::qWaitFor([] { return platform::ShellRequests().size() == 2; }, 60000));
    const auto requests = platform::ShellRequests();
    EXPECT_EQ(requests[1].verb, platform::ShellVerb::Open);
    EXPECT_EQ(requests[1].url.toEncoded(), "file:///tmp/some%20folder");
    EXPECT_EQ(fm.Manager.Received(), QStringList({"file:///tmp/some%20folder/file.txt"}));
    RequestsDone();
}

TEST_F(DesktopShellBus, WithoutAFileManagerTheFolderIsOpened)
{
    // Nothing owns org.freedesktop.FileManager1 and the bus starts no services on demand, so the
    // call fails and the parent folder is opened in its place.
    platform::ShowInFileManager(u"/tmp/some folder/file.txt"_qs, nullptr);
    EXPECT_EQ(platform::ShellRequests().size(), 1) << "returned before the bus's answer";
    ASSERT_TRUE(QTest::qWaitFor([] { return platform::ShellRequests().size() == 2; }, 60000));
    const auto requests = platform::ShellRequests();
    EXPECT_EQ(requests[1].verb, platform::ShellVerb::Open);
    EXPECT_EQ(requests[1].url.toEncoded(), "file:///tmp/some%20folder");
    RequestsDone();
}

#include "DesktopShellTest.moc"
