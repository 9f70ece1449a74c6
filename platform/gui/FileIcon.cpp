#include "platform/gui/FileIcon.h"

#include "platform/CodePage.h"
#include "platform/FileInfo.h"

#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHash>

#include <string>

namespace {

// Without a desktop's platform theme (a bare X server, the offscreen platform) Qt looks for icon
// themes nowhere but in its resources and names none: add the freedesktop.org folders and use the
// installed Adwaita theme unless a desktop chose a theme of its own.
void UseSystemIconTheme()
{
    QStringList paths = QIcon::themeSearchPaths();
    QStringList dataDirs = qEnvironmentVariable("XDG_DATA_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (dataDirs.isEmpty())
        dataDirs = {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")};
    dataDirs.prepend(QDir::homePath() + QStringLiteral("/.local/share"));
    for (const QString& dir : dataDirs) {
        const QString icons = dir + QStringLiteral("/icons");
        if (!paths.contains(icons) && QDir(icons).exists())
            paths.append(icons);
    }
    QIcon::setThemeSearchPaths(paths);
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor"))
        QIcon::setThemeName(QStringLiteral("Adwaita"));
}

} // namespace

QIcon GetFileIcon(const char16_t* path, bool small)
{
    if (!path || !*path)
        return {};
    const QByteArray native = platform::PathToNative(path, std::char_traits<char16_t>::length(path));
    const QStringList names = platform::FileTypeIconNames(native);
    if (names.isEmpty())
        return {};
    // One rendered icon per type and size: a group of thousands of files asks for few types.
    static QHash<QString, QIcon> cache[2];
    const QString key = names.join(QLatin1Char('|'));
    if (const auto found = cache[small].constFind(key); found != cache[small].cend())
        return *found;

    static const bool themeReady = [] {
        UseSystemIconTheme();
        return true;
    }();
    Q_UNUSED(themeReady);
    QIcon icon;
    for (const QString& name : names) {
        if (!name.isEmpty() && QIcon::hasThemeIcon(name)) {
            icon = QIcon::fromTheme(name);
            break;
        }
    }
    if (icon.isNull())
        icon = QFileIconProvider().icon(QFileInfo(platform::PathFromNativeQ(native)));
    if (icon.isNull())
        return {};
    const int side = small ? 16 : 32;
    const QIcon sized(icon.pixmap(side, side));
    cache[small].insert(key, sized);
    return sized;
}
