#pragma once
// Letter case folded for comparing names without regard to case, in every script: Unicode
// simple case folding (one character for one), the way case-insensitive file systems take
// two names as one ("Łódź" and "łódź", "ΣΟΦΙΑ" and "σοφια"). Dotless "ı" folds to "i" as
// well, since Windows compares names by upper case, where it is "I".

#include <string>
#include <string_view>

namespace kest::base {

char32_t foldCase(char32_t rune);

// `text` with each character folded; bytes that are not well-formed UTF-8 stay as they are.
std::string foldCase(std::string_view text);

}  // namespace kest::base
