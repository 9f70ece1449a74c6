/*
 * Shows message boxes, converts text between the locale's 8-bit form and UTF-16, writes and reads
 * decimal numbers, and answers questions about paths. All four boxes build one request for
 * platform::ShowMessageBox through Show. The conversion failures report through ErrorBoxA. The
 * path helpers carry UTF-16 units unchanged between WStr and QString and use
 * platform::PathToNative and PathFromNative for the file system's bytes.
 */
#include "foundation/Helpers.h"

#include "foundation/WStr.h"
#include "platform/CodePage.h"
#include "platform/FileInfo.h"
#include "platform/MessageBox.h"

#include <climits>
#include <cstring>

namespace {

const char* const kConversionFailed = "Multibyte string->UNICODE string conversion failed";
const char* const kConversionCaption = "WStr class";

// The answer comes back as its MsgAnswer code cast to int, which AskYesNo compares with Yes.
int Show(QString text, QString caption, platform::MsgIcon icon, platform::MsgButtons buttons, QWidget* owner)
{
    platform::MessageRequest request;
    request.text = std::move(text);
    request.caption = std::move(caption);
    request.icon = icon;
    request.buttons = buttons;
    request.owner = owner;
    return static_cast<int>(platform::ShowMessageBox(request));
}

QString FromUnits(const char16_t* text)
{
    return text ? QString::fromUtf16(text) : QString();
}

} // namespace

int InfoBox(const char16_t* text, const char16_t* caption, QWidget* owner)
{
    return Show(FromUnits(text), FromUnits(caption), platform::MsgIcon::Information, platform::MsgButtons::Ok, owner);
}

int ErrorBoxA(const char* text, const char* caption, QWidget* owner)
{
    // Null texts are shown as empty.
    return Show(QString::fromUtf8(text ? text : ""), QString::fromUtf8(caption ? caption : ""),
                platform::MsgIcon::Error, platform::MsgButtons::Ok, owner);
}

int ErrorBox(const char16_t* text, const char16_t* caption, QWidget* owner)
{
    return Show(FromUnits(text), FromUnits(caption), platform::MsgIcon::Error, platform::MsgButtons::Ok, owner);
}

bool AskYesNo(const char16_t* text, const char16_t* caption, QWidget* owner)
{
    return Show(FromUnits(text), FromUnits(caption), platform::MsgIcon::Warning, platform::MsgButtons::YesNo, owner) ==
           static_cast<int>(platform::MsgAnswer::Yes);
}

bool AnsiToWide(const char* src, std::int32_t len, char16_t* dst)
{
    // A length of 0 or less skips decoding and fails like an invalid text; an empty result also
    // counts as a failure.
    const auto text = len > 0 ? platform::DecodeLocaleText(src, static_cast<std::size_t>(len)) : std::nullopt;
    if (!text || text->empty()) {
        dst[0] = u'\0';
        ErrorBoxA(kConversionFailed, kConversionCaption, nullptr);
        return false;
    }
    // Two bytes a unit; the caller's dst must hold text->size() + 1 units.
    std::memcpy(dst, text->data(), text->size() * 2);
    dst[text->size()] = u'\0';
    return true;
}

std::int32_t AnsiToWideLength(const char* src, std::int32_t len)
{
    if (len <= 0)
        return 0;
    const auto text = platform::DecodeLocaleText(src, static_cast<std::size_t>(len));
    return text ? static_cast<std::int32_t>(text->size()) : 0;
}

bool WideToAnsi(const char16_t* src, char* dst, std::int32_t dstSize)
{
    // WideByteSize counts the NUL in bytes, so halving and dropping one gives the unit count:
    // "abc" gives 8 / 2 - 1 = 3.
    const std::int32_t units = WideByteSize(src) / 2 - 1;
    const std::string bytes = platform::EncodeLocaleText(src, static_cast<std::size_t>(units));
    // The 64-bit sum keeps the comparison signed; "abc" encoding to 3 bytes needs a dstSize of at
    // least 4, and with a dstSize of 0 nothing is written to dst.
    if (bytes.empty() || static_cast<std::int64_t>(bytes.size()) + 1 > dstSize) {
        if (dstSize > 0)
            dst[0] = '\0';
        ErrorBoxA(kConversionFailed, kConversionCaption, nullptr);
        return false;
    }
    std::memcpy(dst, bytes.data(), bytes.size());
    dst[bytes.size()] = '\0';
    return true;
}

std::int32_t WideByteSize(const char16_t* text)
{
    std::int32_t n = 0;
    while (text[n])
        ++n;
    // "ab" gives (2 + 1) * 2 = 6.
    return (n + 1) * 2;
}

std::unique_ptr<char[]> IntToText(std::int32_t value)
{
    // Twelve bytes hold a sign, ten digits and the NUL.
    auto text = std::make_unique<char[]>(12);
    // Work on the magnitude as unsigned, so the smallest value needs no special case.
    std::uint32_t magnitude = value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
    char digits[11];
    int n = 0;
    // Digits come out least significant first, so 120 fills digits with "021" and the loop below
    // reverses them; the do-while makes 0 give "0".
    do {
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    int i = 0;
    if (value < 0)
        text[i++] = '-';
    while (n > 0)
        text[i++] = digits[--n];
    text[i] = '\0';
    return text;
}

std::int32_t TextToInt(const char* text)
{
    if (!text)
        return 0;
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r')
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    std::int64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        // Capping at INT32_MAX + 1 keeps the 64-bit value from overflowing on long inputs and lets
        // "-2147483648" negate to exactly INT32_MIN, while "2147483648" is clamped to INT32_MAX
        // below.
        if (value > static_cast<std::int64_t>(INT32_MAX) + 1)
            value = static_cast<std::int64_t>(INT32_MAX) + 1; // saturate; more digits change nothing
    }
    if (negative)
        value = -value;
    if (value > INT32_MAX)
        return INT32_MAX;
    return static_cast<std::int32_t>(value);
}

bool SplitPath(WStr path, WStr& folder)
{
    // Scans back to the last separator; for "/home/a.txt" i is 5 and Replace removes the 5 units
    // after it.
    for (std::int32_t i = path.Length() - 1; i >= 0; --i) {
        if (path.Buffer[i] == platform::PathSeparator) {
            WStr head(path);
            head.Replace(i + 1, path.Length() - i - 1, WStr());
            folder = head;
            return true;
        }
    }
    return false;
}

bool IsDirectory(const char16_t* path)
{
    // A null or empty path gives false without asking the file system.
    return path && *path && platform::IsDirectoryNative(ToNativePath(path));
}

WStr GetFileTypeName(const char16_t* path)
{
    if (!path || !*path)
        return WStr();
    return ToWStr(platform::FileTypeName(ToNativePath(path)));
}

QString ToQString(const WStr& text)
{
    if (!text.Buffer)
        return QString();
    // QChar and char16_t are both 16-bit units, so the buffer is read as it is, with its length.
    return QString(reinterpret_cast<const QChar*>(text.Buffer), text.Length());
}

WStr ToWStr(const QString& text)
{
    return WStr(reinterpret_cast<const char16_t*>(text.utf16()));
}

QByteArray ToNativePath(const WStr& path)
{
    return path.Buffer ? platform::PathToNative(path.Buffer, static_cast<std::size_t>(path.Length())) : QByteArray();
}

QByteArray ToNativePath(const char16_t* path)
{
    return path ? platform::PathToNative(path, static_cast<std::size_t>(WideByteSize(path) / 2 - 1)) : QByteArray();
}

WStr FromNativePath(const QByteArray& bytes)
{
    const std::u16string units = platform::PathFromNative(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    return WStr(units.c_str());
}
