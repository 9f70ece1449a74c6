#include "scan/FileTable.h"

#include <utility>

AFTItem::AFTItem(WStr path, std::int64_t size, std::uint32_t type) : Path(std::move(path)), Size(size), Type(type)
{
}
