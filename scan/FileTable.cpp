#include "scan/FileTable.h"

#include <new>
#include <utility>

namespace {

// Never destroyed, like the node pool: a worker may still free records while the process ends.
ablist::NodePool& ItemPool()
{
    static ablist::NodePool* const pool = new ablist::NodePool(sizeof(AFTItem), alignof(AFTItem));
    return *pool;
}

} // namespace

AFTItem::AFTItem(WStr path, std::int64_t size, std::uint32_t type) : Path(std::move(path)), Size(size), Type(type)
{
}

void* AFTItem::operator new(std::size_t size)
{
    return size == sizeof(AFTItem) ? ItemPool().Allocate() : ::operator new(size);
}

void AFTItem::operator delete(void* block, std::size_t size)
{
    if (size == sizeof(AFTItem))
        ItemPool().Release(block);
    else
        ::operator delete(block);
}
