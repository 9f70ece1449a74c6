#pragma once
// The lookup behind file categories (the scan) and preview kinds (the results window): a file's extension,
// lower-cased, in lists of lower-case extensions written between vertical bars ("|jpg|png|").
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The picture extensions, one list for the scan's Images category and the preview's picture page.
inline constexpr char16_t PictureExtensions[] = u"|jpg|png|jpeg|bmp|gif|ico|cur|pds|hdr|pcx|tga|tif|tiff|";

// Extension lists in lookup order, each with the value it gives. The extension is the text after the last dot
// of the text looked up (a name or a whole path), or all of it when it holds no dot, lower-cased; the first list
// that holds it as a whole entry gives the value. An empty extension, or one that holds a bar, is in no list.
// Immutable once built; safe to share between threads.
class ExtensionLookup
{
public:
    struct List
    {
        const char16_t* Extensions; // "|ext|ext|", lower case
        std::int32_t Value;
    };

    ExtensionLookup() = default;
    ExtensionLookup(std::initializer_list<List> Lists, std::int32_t Otherwise);

    // Text in UTF-16; Extension, when given, receives the lower-cased extension.
    std::int32_t Find(std::u16string_view Text, std::u16string* Extension = nullptr) const;
    // The same for a file name as the file system gives it; allocates nothing when the extension is ASCII.
    std::int32_t FindNative(std::string_view Name) const;

private:
    std::int32_t FindLowered(std::u16string_view Extension) const;

    std::vector<std::pair<std::u16string, std::int32_t>> FLists;
    std::int32_t FOtherwise = 0;
    // The lists as 8-bit text, each unit that is not ASCII as 0x80 (which no ASCII extension matches).
    std::vector<std::string> FAsciiLists;
    // Every ASCII entry of up to 8 bytes packed little-endian into one number, sorted, with the value of the
    // first list that holds it; FLongEntries when some entry is longer.
    std::vector<std::pair<std::uint64_t, std::int32_t>> FPacked;
    bool FLongEntries = false;
};
