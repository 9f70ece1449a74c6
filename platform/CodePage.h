#pragma once
// Text in the locale's character set (UTF-8 on every supported system) and file names as bytes,
// both converted to and from UTF-16.
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <optional>
#include <string>

namespace platform {

// The one path separator of the platform.
inline constexpr char16_t PathSeparator = u'/';

// Strict decoding: a byte sequence that is not valid in the character set gives no result.
// The result never has more units than the input has bytes.
std::optional<std::u16string> DecodeLocaleText(const char* bytes, std::size_t length);

// Encoding: well-formed text as UTF-8. A lone surrogate U+DC80..U+DCFF (a file-name byte that was
// not valid UTF-8, see PathFromNative) gives its byte back, any other lone surrogate gives '?'.
std::string EncodeLocaleText(const char16_t* units, std::size_t length);

// Lossless file names: valid UTF-8 becomes text, each byte that is not part of valid UTF-8 becomes
// the unit U+DC80 + byte; PathToNative reverses it exactly, so every name found can be opened again.
std::u16string PathFromNative(const char* bytes, std::size_t length);
QByteArray PathToNative(const char16_t* units, std::size_t length);

// The same for Qt strings: a QString made by PathFromNative (lone surrogates included) maps back
// to the original bytes. Use these, never QFile::encodeName, for paths that came from the disk.
QString PathFromNativeQ(const QByteArray& bytes);
QByteArray PathToNativeQ(const QString& path);

} // namespace platform
