#pragma once
// Letter case of ASCII text: only A-Z and a-z change, every other byte (UTF-8
// sequences included) stays as it is. For names and keywords the program compares
// without regard to case (".PDF", "a4", "0X1F").

#include <string>
#include <string_view>

namespace kest::base {

char lowerAscii(char c);
char upperAscii(char c);
std::string lowerAscii(std::string_view text);
std::string upperAscii(std::string_view text);

}  // namespace kest::base
