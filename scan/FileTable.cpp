/*
 * AFTItem stores a path as a shared, reference-counted AFTFolder holding the folder's path and its
 * names, each followed by '\0', plus NameAt, the offset of this item's name there. Each item holds
 * a reference from construction and releases it on destruction; the folder deletes itself at the
 * last release. Items of exactly AFTItem's size come from a pool that is never destroyed.
 */
#include "scan/FileTable.h"

#include "foundation/Helpers.h"

#include <new>

namespace {

// Never destroyed, like the node pool: a worker may still free records while the process ends.
ablist::NodePool& ItemPool()
{
    static ablist::NodePool* const pool = new ablist::NodePool(sizeof(AFTItem), alignof(AFTItem));
    return *pool;
}

} // namespace

std::uint32_t AFTFolder::AddName(std::string_view Name)
{
    // The offset where the name begins. Example: Names "ab\0" makes AddName("c") return 3.
    const auto at = static_cast<std::uint32_t>(Names.size());
    Names.append(Name).push_back('\0');
    return at;
}

void AFTFolder::Release()
{
    // fetch_sub returns the count before; 1 means this was the last reference.
    if (FRefs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

AFTItem::AFTItem(AFTFolder* folder, std::uint32_t nameAt, std::int64_t size, std::uint32_t type)
    : Folder(folder), Size(size), Type(type), NameAt(nameAt)
{
    Folder->Hold();
}

AFTItem::AFTItem(const WStr& path, std::int64_t size, std::uint32_t type) : Size(size), Type(type)
{
    const QByteArray native = ToNativePath(path);
    // The cut lies after the last '/', so the folder keeps its slash: "/tmp/x" gives "/tmp/" and
    // "x"; with no '/', the folder path is empty.
    const qsizetype cut = native.lastIndexOf('/') + 1;
    Folder = new AFTFolder(std::string_view(native.constData(), static_cast<size_t>(cut)));
    NameAt = Folder->AddName(std::string_view(native.constData() + cut, static_cast<size_t>(native.size() - cut)));
    Folder->Hold();
}

AFTItem::~AFTItem()
{
    Folder->Release();
}

QByteArray AFTItem::NativePath() const
{
    const std::string_view name = Name();
    QByteArray path;
    path.reserve(static_cast<qsizetype>(Folder->Path.size() + name.size()));
    path.append(Folder->Path.data(), static_cast<qsizetype>(Folder->Path.size()));
    path.append(name.data(), static_cast<qsizetype>(name.size()));
    return path;
}

WStr AFTItem::Path() const
{
    return FromNativePath(NativePath());
}

void* AFTItem::operator new(std::size_t size)
{
    // Only blocks of exactly AFTItem's size use the pool; operator delete picks the same place by
    // size, so a larger object goes to the heap both ways.
    return size == sizeof(AFTItem) ? ItemPool().Allocate() : ::operator new(size);
}

void AFTItem::operator delete(void* block, std::size_t size)
{
    if (size == sizeof(AFTItem))
        ItemPool().Release(block);
    else
        ::operator delete(block);
}
