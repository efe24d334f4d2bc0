/*
 * Declares a command's flags, turns its arguments into flag values and positional arguments, and
 * lays out the flag table. Each add call stores a Flag whose current and default values start
 * equal and hands out a typed handle on that same object, so a handler sees what parsing stored.
 * parse walks the arguments once and gives each flag argument to parseLong or parseShort, which
 * find the flag, pick out its value text and pass it to Flag::set for conversion. Flags must be
 * declared before parse runs, since an unknown name ends it with an error.
 */
#include "cli/flags.hpp"

#include <algorithm>

#include "base/visible_text.hpp"
#include "cli/quote.hpp"
#include "cli/values.hpp"

// Fixed wording (README.md, Layout): the parse errors and the flag table's words.

namespace kest::cli {

namespace {

// "-s, --span", or "--name" for a flag without shorthand.
std::string label(const Flag& flag) {
  return flag.shorthand().empty() ? "--" + flag.name() : "-" + flag.shorthand() + ", --" + flag.name();
}

// The word shown after the name in the flag table ("string", "strings", "int", none).
std::string typeWord(const Flag& flag) {
  switch (flag.kind()) {
    case FlagKind::Text: return "string";
    case FlagKind::TextList: return "strings";
    case FlagKind::Integer: return "int";
    case FlagKind::Boolean: return "";
  }
  return "";
}

// " (default …)" as the flag table shows it, or "" when the default is its kind's zero.
std::string defaultNote(const Flag& flag) {
  switch (flag.kind()) {
    case FlagKind::Text: return flag.defaultText.empty() ? "" : " (default " + quote(flag.defaultText) + ")";
    case FlagKind::TextList: {
      if (flag.defaultList.empty()) return "";
      std::string joined;
      for (const std::string& item : flag.defaultList) joined += (joined.empty() ? "" : ",") + item;
      return " (default [" + joined + "])";
    }
    case FlagKind::Integer:
      return flag.defaultInteger == 0 ? "" : " (default " + std::to_string(flag.defaultInteger) + ")";
    case FlagKind::Boolean: return flag.defaultBoolean ? " (default true)" : "";
  }
  return "";
}

}  // namespace

Flag::Flag(std::string name, std::string shorthand, FlagKind kind, std::string usage)
    : name_(std::move(name)), shorthand_(std::move(shorthand)), kind_(kind), usage_(std::move(usage)) {}

// Converts first and sets changed_ only after success, so a rejected value leaves both the stored
// value and changed_ as they were.
base::Result<> Flag::set(std::string_view value) {
  base::Result<> status;
  switch (kind_) {
    case FlagKind::Text: text = value; break;
    case FlagKind::TextList:
      // An empty value stands for an empty list, because parseCsvRecord answers empty text with an
      // EOF error. So --name= as the first use empties the default list.
      if (auto items = value.empty() ? base::Result<std::vector<std::string>>{} : parseCsvRecord(value)) {
        // The first given value replaces the defaults and later ones append: with default a, the
        // arguments --name=b --name=c,d leave b, c, d. This must read changed_ before it is set
        // below.
        if (!changed_) list.clear();
        list.insert(list.end(), items->begin(), items->end());
      } else {
        status = std::unexpected(items.error());
      }
      break;
    case FlagKind::Integer:
      if (auto number = parseInteger(value)) {
        integer = *number;
      } else {
        status = std::unexpected(number.error());
      }
      break;
    case FlagKind::Boolean:
      if (auto truth = parseBoolean(value)) {
        boolean = *truth;
      } else {
        status = std::unexpected(truth.error());
      }
      break;
  }
  if (!status) {
    return base::fail("invalid argument " + quote(value) + " for " + quote(label(*this)) +
                      " flag: " + status.error().message());
  }
  changed_ = true;
  return {};
}

// Takes ownership. The reference, and the handles made from it, point at the heap object and not
// into the vector, so they stay valid when a later add makes the vector grow.
Flag& FlagSet::add(std::unique_ptr<Flag> flag) {
  flags_.push_back(std::move(flag));
  return *flags_.back();
}

TextFlag FlagSet::addText(std::string name, std::string shorthand, std::string defaultValue, std::string usage) {
  Flag& flag = add(std::make_unique<Flag>(std::move(name), std::move(shorthand), FlagKind::Text, std::move(usage)));
  flag.text = flag.defaultText = std::move(defaultValue);
  return TextFlag(flag);
}

ListFlag FlagSet::addList(std::string name, std::string shorthand, std::vector<std::string> defaultValue,
                          std::string usage) {
  Flag& flag = add(std::make_unique<Flag>(std::move(name), std::move(shorthand), FlagKind::TextList, std::move(usage)));
  flag.list = flag.defaultList = std::move(defaultValue);
  return ListFlag(flag);
}

IntegerFlag FlagSet::addInteger(std::string name, std::string shorthand, std::int64_t defaultValue, std::string usage) {
  Flag& flag = add(std::make_unique<Flag>(std::move(name), std::move(shorthand), FlagKind::Integer, std::move(usage)));
  flag.integer = flag.defaultInteger = defaultValue;
  return IntegerFlag(flag);
}

BooleanFlag FlagSet::addBoolean(std::string name, std::string shorthand, bool defaultValue, std::string usage) {
  Flag& flag = add(std::make_unique<Flag>(std::move(name), std::move(shorthand), FlagKind::Boolean, std::move(usage)));
  flag.boolean = flag.defaultBoolean = defaultValue;
  return BooleanFlag(flag);
}

// When two flags share a name, the one declared first is returned; null means no match. Hidden
// flags are found too, so they still parse.
Flag* FlagSet::find(std::string_view name) const {
  for (const auto& flag : flags_) {
    if (flag->name() == name) return flag.get();
  }
  return nullptr;
}

Flag* FlagSet::findShorthand(std::string_view shorthand) const {
  // Flags without a shorthand store an empty one, so an empty search would match the first of
  // those.
  if (shorthand.empty()) return nullptr;
  for (const auto& flag : flags_) {
    if (flag->shorthand() == shorthand) return flag.get();
  }
  return nullptr;
}

std::vector<Flag*> FlagSet::visibleSorted() const {
  std::vector<Flag*> visible;
  for (const auto& flag : flags_) {
    if (!flag->hidden) visible.push_back(flag.get());
  }
  std::sort(visible.begin(), visible.end(), [](const Flag* a, const Flag* b) { return a->name() < b->name(); });
  return visible;
}

// Flags and positional arguments may be mixed: a -n 3 b with an integer flag n gives the
// positionals a and b. An empty argument and a lone - are positional, while -5 is read as a
// shorthand. Flags set before an error keep their new values.
base::Result<Parsed> FlagSet::parse(const std::vector<std::string>& args) {
  Parsed parsed;
  std::size_t i = 0;
  while (i < args.size()) {
    const std::string& arg = args[i++];
    if (arg.size() < 2 || arg[0] != '-') {
      parsed.positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      parsed.sawTerminator = true;
      parsed.positional.insert(parsed.positional.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
      break;
    }
    base::Result<> status = arg[1] == '-' ? parseLong(arg, args, i) : parseShort(arg, args, i);
    if (!status) return std::unexpected(status.error());
  }
  return parsed;
}

base::Result<> FlagSet::parseLong(const std::string& arg, const std::vector<std::string>& args, std::size_t& next) {
  std::string_view body = std::string_view(arg).substr(2);
  // body has at least one character, since parse handles a bare -- itself; the index relies on
  // that.
  if (body[0] == '-' || body[0] == '=') return base::fail("bad flag syntax: " + base::visibleText(arg));
  std::size_t equals = body.find('=');
  std::string_view name = body.substr(0, equals);
  Flag* flag = find(name);
  if (!flag) return base::fail("unknown flag: --" + base::visibleText(name));
  std::string value;
  // Only the first = splits, so --name=a=b gives a=b and --name= gives an empty value. Without =,
  // a boolean flag leaves the next argument alone, so --flag false makes false a positional; other
  // kinds take it even if it starts with a dash.
  if (equals != std::string_view::npos) {
    value = body.substr(equals + 1);
  } else if (!flag->needsValue()) {
    value = "true";
  } else if (next < args.size()) {
    value = args[next++];
  } else {
    return base::fail("flag needs an argument: " + base::visibleText(arg));
  }
  return flag->set(value);
}

base::Result<> FlagSet::parseShort(const std::string& arg, const std::vector<std::string>& args, std::size_t& next) {
  std::string_view letters = std::string_view(arg).substr(1);
  while (!letters.empty()) {
    if (letters.starts_with("test.")) return {};
    Flag* flag = findShorthand(letters.substr(0, 1));
    if (!flag) {
      return base::fail("unknown shorthand flag: " + quoteLetter(letters) + " in -" + base::visibleText(letters));
    }
    std::string value;
    std::string_view after = letters.substr(1);
    // With n an integer flag and v a boolean one, -vn5 sets v to true, then n to 5; -n=5 and -n 5
    // give the same number. Once a value uses up the rest of the argument, after is empty and the
    // loop ends.
    if (letters.size() > 2 && letters[1] == '=') {
      value = letters.substr(2);
      after = {};
    } else if (!flag->needsValue()) {
      value = "true";
    } else if (letters.size() > 1) {
      value = letters.substr(1);
      after = {};
    } else if (next < args.size()) {
      value = args[next++];
    } else {
      return base::fail("flag needs an argument: " + quoteLetter(letters) + " in -" + base::visibleText(letters));
    }
    if (base::Result<> status = flag->set(value); !status) return status;
    letters = after;
  }
  return {};
}

std::string FlagSet::table() const {
  std::vector<std::pair<std::string, const Flag*>> rows;
  std::size_t widest = 0;
  for (const Flag* flag : visibleSorted()) {
    std::string left =
        flag->shorthand().empty() ? "      --" + flag->name() : "  -" + flag->shorthand() + ", --" + flag->name();
    if (std::string word = typeWord(*flag); !word.empty()) left += " " + word;
    widest = std::max(widest, left.size());
    rows.emplace_back(std::move(left), flag);
  }
  // Usage starts width + 2 characters into the row: left, one space, the padding, one space. With
  // a widest left part of 20, width is 21 and usage starts after 23, the same indent its later
  // lines get. width exceeds every left.size(), so the subtraction below can't wrap.
  const std::size_t width = widest + 1;
  std::string out;
  for (const auto& [left, flag] : rows) {
    // A usage text spanning lines keeps its later lines under the first one.
    std::string usage;
    for (char c : flag->usage()) usage += c == '\n' ? "\n" + std::string(width + 2, ' ') : std::string(1, c);
    out += left + " " + std::string(width - left.size(), ' ') + " " + usage + defaultNote(*flag) + "\n";
  }
  return out;
}

}  // namespace kest::cli
