/*
 * Maps a file's extension to the value of the first list that holds it. The constructor keeps each
 * list as given, adds an 8-bit copy of it, and packs every short ASCII entry into a sorted table
 * of numbers. Find, and FindNative for non-ASCII names, go through FindLowered's search of the
 * UTF-16 lists; FindNative answers other ASCII names from the table or the 8-bit copies.
 */
#include "foundation/ExtensionLookup.h"

#include "platform/CharLower.h"
#include "platform/CodePage.h"

#include <algorithm>
#include <climits>

namespace {

// Up to 8 bytes of an extension as one number (names hold no NUL, so the zero padding is unambiguous).
std::uint64_t Pack(std::string_view Ext)
{
    // Byte i lands in bits 8i to 8i+7, so "jpg" packs as 0x67706A; callers pass at most 8 bytes,
    // since a wider shift would exceed 64 bits.
    std::uint64_t key = 0;
    for (size_t i = 0; i < Ext.size(); ++i)
        key |= static_cast<std::uint64_t>(static_cast<unsigned char>(Ext[i])) << (8 * i);
    return key;
}

bool IsAscii(std::string_view Text)
{
    return std::none_of(Text.begin(), Text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

} // namespace

ExtensionLookup::ExtensionLookup(std::initializer_list<List> Lists, std::int32_t Otherwise) : FOtherwise(Otherwise)
{
    for (const List& list : Lists) {
        FLists.emplace_back(list.Extensions, list.Value);
        std::string ascii;
        // Turning each non-ASCII unit into one 0x80 byte keeps the copy the same length as the
        // list, so bar positions match.
        for (char16_t unit : FLists.back().first)
            ascii.push_back(unit < 0x80 ? static_cast<char>(unit) : '\x80');
        // Each entry lies between one bar and the next; from moves to the closing bar so it opens
        // the next entry, and text after the last bar is ignored.
        for (size_t from = ascii.find('|'); from != std::string::npos;) {
            const size_t to = ascii.find('|', from + 1);
            if (to == std::string::npos)
                break;
            const std::string_view entry(ascii.data() + from + 1, to - from - 1);
            if (entry.size() > 8) {
                FLongEntries = true;
            } else if (!entry.empty() && IsAscii(entry)) {
                const std::uint64_t key = Pack(entry);
                // Skipping a key already present keeps the value of the earliest list, the same
                // winner that FindLowered's in-order search picks.
                if (std::none_of(FPacked.begin(), FPacked.end(), [&](const auto& e) { return e.first == key; }))
                    FPacked.emplace_back(key, list.Value);
            }
            from = to;
        }
        FAsciiLists.push_back(std::move(ascii));
    }
    std::sort(FPacked.begin(), FPacked.end());
}

std::int32_t ExtensionLookup::FindLowered(std::u16string_view Extension) const
{
    if (Extension.empty() || Extension.find(u'|') != std::u16string_view::npos)
        return FOtherwise;
    std::u16string key(u"|");
    key.append(Extension).push_back(u'|');
    for (const auto& [list, value] : FLists)
        if (list.find(key) != std::u16string::npos)
            return value;
    return FOtherwise;
}

std::int32_t ExtensionLookup::Find(std::u16string_view Text, std::u16string* Extension) const
{
    const size_t dot = Text.rfind(u'.');
    std::u16string lower = CharLowerW(dot == std::u16string_view::npos ? Text : Text.substr(dot + 1));
    const std::int32_t value = FindLowered(lower);
    if (Extension)
        *Extension = std::move(lower);
    return value;
}

std::int32_t ExtensionLookup::FindNative(std::string_view Name) const
{
    const size_t dot = Name.rfind('.');
    const std::string_view ext = dot == std::string_view::npos ? Name : Name.substr(dot + 1);
    // A dot byte is never part of a longer character, so the extension converts on its own.
    if (!IsAscii(ext))
        return FindLowered(CharLowerW(platform::PathFromNative(ext.data(), ext.size())));
    if (ext.empty() || ext.find('|') != std::string_view::npos)
        return FOtherwise;
    if (ext.size() <= 8) {
        char lower[8];
        for (size_t i = 0; i < ext.size(); ++i)
            lower[i] = (ext[i] >= 'A' && ext[i] <= 'Z') ? static_cast<char>(ext[i] - 'A' + 'a') : ext[i];
        const std::uint64_t packed = Pack(std::string_view(lower, ext.size()));
        // INT32_MIN is the smallest second member, so this pair sorts before any stored pair with
        // the same key and lower_bound lands on that pair when it exists.
        const auto found = std::lower_bound(FPacked.begin(), FPacked.end(), std::make_pair(packed, INT32_MIN));
        return found != FPacked.end() && found->first == packed ? found->second : FOtherwise;
    }
    // Without any entry longer than 8 bytes, a longer extension can match nothing.
    if (!FLongEntries)
        return FOtherwise;
    std::string key(1, '|');
    for (char c : ext)
        key.push_back((c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c);
    key.push_back('|');
    // FAsciiLists was filled in the same order as FLists, so index i gives that list's value; an
    // all-ASCII key cannot match across a 0x80 byte.
    for (size_t i = 0; i < FAsciiLists.size(); ++i)
        if (FAsciiLists[i].find(key) != std::string::npos)
            return FLists[i].second;
    return FOtherwise;
}
