/*
 * Reads local paths from a drag's data: whether any item is local, and the raw bytes of the first
 * item's path.
 */
#include "platform/gui/DropFiles.h"

#include <QMimeData>
#include <QUrl>

namespace platform {

bool CarriesLocalNames(const QMimeData* data)
{
    if (!data || !data->hasUrls())
        return false;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            return true;
    return false;
}

QByteArray FirstDroppedName(const QMimeData* data)
{
    if (!data || !data->hasUrls())
        return {};
    const QList<QUrl> urls = data->urls();
    if (urls.isEmpty() || !urls.first().isLocalFile())
        return {};
    // Decoding the percent-encoded path to bytes skips any UTF-8 decoding of the name.
    QByteArray name = QByteArray::fromPercentEncoding(urls.first().path(QUrl::FullyEncoded).toLatin1());
    // Stops at length 1, so "/" survives while "/tmp//" becomes "/tmp".
    while (name.size() > 1 && name.endsWith('/'))
        name.chop(1);
    return name;
}

} // namespace platform
