#include "console/status.hpp"

#include <cstdlib>
#include <string>

#include "console/terminal.hpp"

namespace kest::console {

namespace {

// Decided once at start, before any other thread exists; only read afterwards.
bool colourOn = false;

}  // namespace

bool colourWanted(const char* noColor, const char* term, bool outputIsTerminal) {
  if (noColor != nullptr && *noColor != '\0') return false;
  if (term != nullptr && std::string_view(term) == "dumb") return false;
  return outputIsTerminal;
}

std::string statusText(std::string_view format, std::initializer_list<StatusArg> args) {
  // The line feed belongs to the format: an argument ending in one doesn't count.
  std::string line(format);
  if (line.empty() || line.back() != '\n') line += '\n';
  if (args.size() == 0) return line;

  std::string text;
  auto next = args.begin();
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    const char verb = i + 1 < line.size() ? line[i + 1] : '\0';
    if (c == '%' && verb == '%') {
      text += '%';
      ++i;
    } else if (c == '%' && (verb == 's' || verb == 'd' || verb == 'v') && next != args.end()) {
      text += next->text();
      ++next;
      ++i;
    } else {
      text += c;  // anything else, a verb without an argument too, stays as written
    }
  }
  return text;
}

void writeStatusMessage(const std::function<bool(std::string_view)>& write, bool colour, std::string_view format,
                        Color color, std::initializer_list<StatusArg> args) {
  const std::string text = base::visibleLines(statusText(format, args));
  if (!colour) {
    write(text);
    return;
  }
  write("\x1b[" + std::to_string(static_cast<int>(color)) + "m");
  write(text);
  write("\x1b[0m");
}

void printStatus(std::string_view format, Color color, std::initializer_list<StatusArg> args) {
  writeStatusMessage(writeStatus, colourOn, format, color, args);
}

void decideColour() {
  colourOn = colourWanted(std::getenv("NO_COLOR"), std::getenv("TERM"), isTerminal(Stream::Out));
  setUpConsole();
}

}  // namespace kest::console
