#pragma once
// Quoting of user texts inside messages, so that a stray control character or an
// invalid byte in an argument shows as an escape instead of garbling the terminal.

#include <string>
#include <string_view>
#include <vector>

namespace kest::cli {

// "text" in double quotes: \" and \\ escaped, \a \b \f \n \r \t \v for those
// controls, \xHH for other ASCII controls and for bytes that are not valid UTF-8,
// \uHHHH or \UHHHHHHHH for other characters that are not printable.
std::string quote(std::string_view text);

// The first character of `text` in single quotes, escaped like quote() ('x', '\'').
std::string quoteLetter(std::string_view text);

// A list as "[", the items separated by spaces, "]", each item in back quotes, or
// in double quotes (quote()) when it holds a back quote, a control character other
// than tab, a byte order mark or bytes that are not valid UTF-8.
std::string quoteList(const std::vector<std::string>& items);

// A list as "[", the items separated by spaces, "]", each as it is but for control
// characters and bytes that are not UTF-8, which are escaped (base/visible_text.hpp).
std::string plainList(const std::vector<std::string>& items);

}  // namespace kest::cli
