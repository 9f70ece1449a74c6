#include "platform/gui/DesktopShell.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>

#include "platform/CodePage.h"

namespace platform {

namespace {

QList<ShellRequest> Requests;
bool CarriedOut = true;

// A file manager that is installed but slow to start still gets a few seconds.
constexpr int FileManagerTimeoutMs = 5000;

QUrl UrlFromNative(const QByteArray& native)
{
    return QUrl::fromEncoded(QByteArray("file://") + native.toPercentEncoding("/"), QUrl::StrictMode);
}

bool AskFileManager(const QUrl& file)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QString::fromLatin1(file.toEncoded())} << QString();
    const QDBusMessage reply = bus.call(call, QDBus::Block, FileManagerTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage;
}

} // namespace

QUrl LocalFileUrl(const QString& path)
{
    return UrlFromNative(PathToNativeQ(path));
}

void OpenWithProgram(const QString& path)
{
    const QUrl url = LocalFileUrl(path);
    Requests.append({ShellVerb::Open, url});
    if (CarriedOut)
        QDesktopServices::openUrl(url);
}

void ShowInFileManager(const QString& path)
{
    const QUrl url = LocalFileUrl(path);
    Requests.append({ShellVerb::ShowInFolder, url});
    if (!CarriedOut || AskFileManager(url))
        return;
    QByteArray folder = PathToNativeQ(path);
    const qsizetype slash = folder.lastIndexOf('/');
    if (slash < 0)
        folder = ".";
    else
        folder.truncate(slash == 0 ? 1 : slash);
    OpenWithProgram(PathFromNativeQ(folder));
}

void SetShellRequestsCarriedOut(bool on)
{
    CarriedOut = on;
}

QList<ShellRequest> ShellRequests()
{
    return Requests;
}

void ClearShellRequests()
{
    Requests.clear();
}

} // namespace platform
