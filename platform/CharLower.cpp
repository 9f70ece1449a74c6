/*
 * Lower-cases by viewing the UTF-16 units as a QString and copying the toLower result back.
 */
#include "platform/CharLower.h"

#include <QString>

std::u16string CharLowerW(std::u16string_view Text)
{
    const QString lower =
        QString(reinterpret_cast<const QChar*>(Text.data()), static_cast<qsizetype>(Text.size())).toLower();
    return std::u16string(reinterpret_cast<const char16_t*>(lower.utf16()), static_cast<size_t>(lower.size()));
}
