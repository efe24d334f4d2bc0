#pragma once
// Where the framework writes: one sink for standard output and one for standard
// error. The program installs its own (terminal-aware) writers; by default the C
// streams are used. Whatever is written keeps its line feeds and tabs; every other
// control character and every byte that is not UTF-8 is written in escaped form
// (base/visible_text.hpp), so no message can pass a terminal command through.

#include <functional>
#include <string_view>

#include "base/error.hpp"

namespace kest::cli {

// Writes all of `bytes` or returns the write error.
using Sink = std::function<base::Result<>(std::string_view bytes)>;

void setSinks(Sink out, Sink err);
base::Result<> writeOutput(std::string_view bytes);
base::Result<> writeError(std::string_view bytes);

// Writes on standard error on the way out of a failure (its message, the usage after it):
// the failure is what the caller returns, and should this write fail as well, there is
// nowhere left to say so.
void reportError(std::string_view bytes);

}  // namespace kest::cli
