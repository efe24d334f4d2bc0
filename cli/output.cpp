#include "cli/output.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/visible_text.hpp"

namespace kest::cli {

namespace {

Sink standardSink(std::FILE* stream, const char* name) {
  return [stream, name](std::string_view bytes) -> base::Result<> {
    if (std::fwrite(bytes.data(), 1, bytes.size(), stream) != bytes.size() || std::fflush(stream) != 0) {
      return base::fail(std::string("write ") + name + ": " + std::strerror(errno));
    }
    return {};
  };
}

Sink& outSink() {
  static Sink sink = standardSink(stdout, "/dev/stdout");
  return sink;
}

Sink& errSink() {
  static Sink sink = standardSink(stderr, "/dev/stderr");
  return sink;
}

}  // namespace

void setSinks(Sink out, Sink err) {
  outSink() = std::move(out);
  errSink() = std::move(err);
}

// The framework's texts keep their own line breaks and tabs; any other control character,
// which can only have come from outside text in a message, is written visibly.
base::Result<> writeOutput(std::string_view bytes) { return outSink()(base::visibleLines(bytes)); }

base::Result<> writeError(std::string_view bytes) { return errSink()(base::visibleLines(bytes)); }

void reportError(std::string_view bytes) { (void)writeError(bytes); }  // see the header: nowhere to go

}  // namespace kest::cli
