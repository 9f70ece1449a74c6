#include "platform/gui/FileIcon.h"

#include "foundation/Helpers.h"
#include "platform/CodePage.h"
#include "platform/FileInfo.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QHash>

QIcon GetFileIcon(const char16_t* path, bool small)
{
    if (!path || !*path)
        return {};
    const QByteArray native = ToNativePath(path);
    const QStringList names = platform::FileTypeIconNames(native);
    if (names.isEmpty())
        return {};
    // One rendered icon per type and size: a group of thousands of files asks for few types.
    static QHash<QString, QIcon> cache[2];
    const QString key = names.join(QLatin1Char('|'));
    if (const auto found = cache[small].constFind(key); found != cache[small].cend())
        return *found;

    if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor"))
        QIcon::setThemeName(QStringLiteral("Adwaita"));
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
