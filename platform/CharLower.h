#pragma once

#include <string>
#include <string_view>

// Lower-cases a UTF-16 text, standing in for CharLowerW. Full case mapping: the result may differ in
// length from the input for a few characters.
std::u16string CharLowerW(std::u16string_view Text);
