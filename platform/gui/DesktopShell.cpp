#include "platform/gui/DesktopShell.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QPointer>
#include <QWidget>

#include <gio/gio.h>

#include <memory>

#include "platform/CodePage.h"
#include "platform/MessageBox.h"

namespace platform {

namespace {

bool Recording = false;
QList<ShellRequest> Requests;
bool CarriedOut = true;
int Pending = 0; // requests on their way, with the box of a failure not yet shown
// A file manager that is installed but slow to start still gets a few seconds.
int FileManagerTimeoutMs = 5000;

void Record(ShellVerb verb, const QUrl& url)
{
    if (Recording)
        Requests.append({verb, url});
}

QUrl UrlFromNative(const QByteArray& native)
{
    return QUrl::fromEncoded(QByteArray("file://") + native.toPercentEncoding("/"), QUrl::StrictMode);
}

// A launch on its way: what the box names if it fails, and the window that owns the box.
struct Launch
{
    QString what;
    QPointer<QWidget> owner;
};

// Ends one pending request; a failure first gets its box.
void Finish(const Launch& launch, const QString* failure)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!failure || !app) {
        --Pending;
        return;
    }
    // Shown from the event loop, not from inside GLib's callback, and never before the request's caller returned.
    QMetaObject::invokeMethod(
        app,
        [launch, reason = *failure] {
            MessageRequest box;
            box.text = QStringLiteral("Could not open %1.\n\n%2").arg(launch.what, reason);
            box.caption = QStringLiteral("Error");
            box.icon = MsgIcon::Error;
            box.owner = launch.owner.data();
            ShowMessageBox(box);
            --Pending;
        },
        Qt::QueuedConnection);
}

QString ReasonOf(GError* error)
{
    const QString reason = error ? QString::fromUtf8(error->message) : QStringLiteral("Unknown error.");
    if (error)
        g_error_free(error);
    return reason;
}

void Launched(GObject* /*source*/, GAsyncResult* result, gpointer data)
{
    const std::unique_ptr<Launch> launch(static_cast<Launch*>(data));
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri_finish(result, &error)) {
        Finish(*launch, nullptr);
        return;
    }
    const QString reason = ReasonOf(error);
    Finish(*launch, &reason);
}

// GIO finds the default application of the type (or of the address's scheme) and starts it. Its answer comes
// through GLib's main context, which Qt's event loop runs on Linux; without it the launch is made at once.
void LaunchDefault(const QUrl& url, const QString& what, QWidget* owner)
{
    const QByteArray uri = url.toEncoded();
    auto launch = std::make_unique<Launch>(Launch{what, owner});
    ++Pending;
    const QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (dispatcher && dispatcher->inherits("QEventDispatcherGlib")) {
        g_app_info_launch_default_for_uri_async(uri.constData(), nullptr, nullptr, Launched, launch.release());
        return;
    }
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(uri.constData(), nullptr, &error)) {
        Finish(*launch, nullptr);
        return;
    }
    const QString reason = ReasonOf(error);
    Finish(*launch, &reason);
}

QString Quoted(const QString& text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

void OpenFolderOf(const QString& path, QWidget* owner)
{
    QByteArray folder = PathToNativeQ(path);
    const qsizetype slash = folder.lastIndexOf('/');
    if (slash < 0)
        folder = ".";
    else
        folder.truncate(slash == 0 ? 1 : slash);
    OpenWithProgram(PathFromNativeQ(folder), owner);
}

} // namespace

QUrl LocalFileUrl(const QString& path)
{
    return UrlFromNative(PathToNativeQ(path));
}

void OpenWithProgram(const QString& path, QWidget* owner)
{
    const QUrl url = LocalFileUrl(path);
    Record(ShellVerb::Open, url);
    if (CarriedOut)
        LaunchDefault(url, Quoted(path), owner);
}

void OpenAddress(const QUrl& url, QWidget* owner)
{
    if (url.isLocalFile()) {
        OpenWithProgram(url.toLocalFile(), owner);
        return;
    }
    Record(ShellVerb::Open, url);
    if (CarriedOut)
        LaunchDefault(url, url.toDisplayString(), owner);
}

void ShowInFileManager(const QString& path, QWidget* owner)
{
    const QUrl url = LocalFileUrl(path);
    Record(ShellVerb::ShowInFolder, url);
    if (!CarriedOut)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        OpenFolderOf(path, owner);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QString::fromLatin1(url.toEncoded())} << QString();
    // The answer (or the bus's error when it times out) arrives through the event loop.
    auto* watcher =
        new QDBusPendingCallWatcher(bus.asyncCall(call, FileManagerTimeoutMs), QCoreApplication::instance());
    ++Pending;
    const QPointer<QWidget> guard(owner);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [path, guard](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        if (w->isError())
            OpenFolderOf(path, guard.data());
        --Pending;
    });
}

void SetShellRequestsCarriedOut(bool on)
{
    CarriedOut = on;
}

void ClearShellRequests()
{
    Recording = true;
    Requests.clear();
}

QList<ShellRequest> ShellRequests()
{
    if (!Recording)
        qFatal("ShellRequests: no record was started (ClearShellRequests)");
    return Requests;
}

int PendingShellRequests()
{
    return Pending;
}

void SetFileManagerTimeout(int milliseconds)
{
    FileManagerTimeoutMs = milliseconds;
}

} // namespace platform
