#include "platform/gui/FileIcon.h"

#include "foundation/Helpers.h"
#include "platform/CodePage.h"
#include "platform/FileInfo.h"

#include <QFileIconProvider>
#include <QFileInfo>

QIcon GetFileIcon(const char16_t* path, bool small)
{
    if (!path || !*path)
        return {};
    const QByteArray native = ToNativePath(path);
    const QStringList names = platform::FileTypeIconNames(native);
    if (names.isEmpty())
        return {};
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
    return QIcon(icon.pixmap(side, side));
}
