#pragma once
// Readers of flag values: integers, booleans and one comma-separated record. Each
// returns the value or an error whose message says why the text was refused.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace kest::cli {

// A signed 64-bit integer: optional sign, then decimal digits, or 0x/0X and hex
// digits, 0b/0B and binary digits, 0o/0O or a leading 0 and octal digits. One
// underscore may stand between digits or right after a base prefix.
// Errors: `parse integer "08": invalid syntax`, `parse integer "…": value out of range`.
base::Result<std::int64_t> parseInteger(std::string_view text);

// 1 t T TRUE true True / 0 f F FALSE false False.
// Error: `parse boolean "maybe": invalid syntax`.
base::Result<bool> parseBoolean(std::string_view text);

// The first record of `text` read as comma-separated values: fields split at ",",
// a field in double quotes may hold commas, line breaks and "" for one quote. Empty
// lines before the record are skipped; what follows the record's end is ignored.
// Errors name the line and the 1-based byte column of the fault:
// `parse error on line 1, column 2: bare " in non-quoted-field`,
// `parse error on line 1, column 5: extraneous or missing " in quoted-field`,
// prefixed by `record on line N; ` when the record began on an earlier line, and
// `EOF` when the text holds no record at all.
base::Result<std::vector<std::string>> parseCsvRecord(std::string_view text);

}  // namespace kest::cli
