#pragma once
// Status messages: one line of text in one colour on standard output, for the
// start, completion, guidance and failure lines of every command. Whether colour
// is used at all is decided once at start by `decideColour`.

#include <concepts>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "base/visible_text.hpp"

namespace kest::console {

// A status colour, named by its terminal colour number.
enum class Color : int { Red = 31, Green = 32, Yellow = 33, Cyan = 36 };

// One argument of a status message, kept in its plain text form. Texts come from outside
// (paths, names, error messages that quote file content), so their control characters
// are kept in escaped, visible form (base/visible_text.hpp): no argument can send the
// terminal a command.
class StatusArg {
 public:
  StatusArg(const char* text) : text_(base::visibleText(text ? text : "")) {}
  StatusArg(std::string_view text) : text_(base::visibleText(text)) {}
  StatusArg(const std::string& text) : text_(base::visibleText(text)) {}
  StatusArg(bool value) : text_(value ? "true" : "false") {}
  template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char>) StatusArg(T value) : text_(std::to_string(value)) {}

  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// Prints one status message on the status stream: the format, filled in from the
// arguments when there are any (%s a text, %d a whole number, %v any value, %%
// one "%"), unchanged when there are none, ending in one line feed. Control
// characters other than tab and line feed never reach the stream raw, not even
// from the format. With colour
// on, the colour's escape sequence, the text and the reset sequence are three
// writes, the reset after the line feed. Write failures are ignored.
void printStatus(std::string_view format, Color color, std::initializer_list<StatusArg> args = {});

// Decides once, at start, whether status messages are coloured, and prepares the
// console (terminal.hpp `setUpConsole`). Colour is off when NO_COLOR is set and
// not empty, when TERM is exactly "dumb", or when standard output is no terminal.
void decideColour();

// The pieces behind the two routines above, for tests and for other writers.

// The colour rule on its inputs: NO_COLOR's and TERM's values (null when unset)
// and whether standard output is a terminal.
bool colourWanted(const char* noColor, const char* term, bool outputIsTerminal);

// The text of a status message: filled-in format plus the line feed.
std::string statusText(std::string_view format, std::initializer_list<StatusArg> args);

// Writes one status message through `write` as printStatus does.
void writeStatusMessage(const std::function<bool(std::string_view)>& write, bool colour, std::string_view format,
                        Color color, std::initializer_list<StatusArg> args);

}  // namespace kest::console
