#pragma once
// Windows speaks UTF-16 ("wide") in its file, console and process interfaces; the
// program keeps all text in UTF-8. These two conversions are the only crossing
// between them. Invalid sequences on either side become U+FFFD rather than
// failing: the text is shown or used as a name, never rejected.
// Windows only (wide_win32.cpp).

#include <string>
#include <string_view>

namespace kest::base {

std::wstring toWide(std::string_view utf8);
std::string fromWide(std::wstring_view wide);

}  // namespace kest::base
