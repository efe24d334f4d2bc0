#pragma once
// Flags of one command: declaration, parsing of the command's arguments, the
// handles that handlers read values through, and the flag table of the usage text.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/error.hpp"

namespace kest::cli {

enum class FlagKind { Text, TextList, Integer, Boolean };

class Flag {
 public:
  Flag(std::string name, std::string shorthand, FlagKind kind, std::string usage);

  const std::string& name() const { return name_; }
  const std::string& shorthand() const { return shorthand_; }
  FlagKind kind() const { return kind_; }
  const std::string& usage() const { return usage_; }
  // Set once the flag was given on the command line.
  bool changed() const { return changed_; }
  // A boolean flag needs no value: given alone it means "true".
  bool needsValue() const { return kind_ != FlagKind::Boolean; }

  // Reads `value` by the flag's kind and stores it (a list appends after the first time).
  // Error: invalid argument "VALUE" for "-s, --span" flag: REASON.
  base::Result<> set(std::string_view value);

  std::string text;
  std::vector<std::string> list;
  std::int64_t integer = 0;
  bool boolean = false;
  // Default values, kept for the flag table.
  std::string defaultText;
  std::vector<std::string> defaultList;
  std::int64_t defaultInteger = 0;
  bool defaultBoolean = false;
  bool hidden = false;

 private:
  std::string name_;
  std::string shorthand_;
  FlagKind kind_;
  std::string usage_;
  bool changed_ = false;
};

// What a handler reads a flag's value through: the declaration hands it out, so a handler
// can neither name a flag its command lacks nor read a flag as another kind. It stays
// valid while the flag set lives, also after the set was moved.
template <typename Value>
class FlagHandle {
 public:
  // The value given on the command line, or the default.
  const Value& value() const {
    if constexpr (std::is_same_v<Value, std::string>) {
      return flag_->text;
    } else if constexpr (std::is_same_v<Value, std::vector<std::string>>) {
      return flag_->list;
    } else if constexpr (std::is_same_v<Value, std::int64_t>) {
      return flag_->integer;
    } else {
      static_assert(std::is_same_v<Value, bool>);
      return flag_->boolean;
    }
  }

 private:
  friend class FlagSet;
  explicit FlagHandle(const Flag& flag) : flag_(&flag) {}
  const Flag* flag_;
};

using TextFlag = FlagHandle<std::string>;
using ListFlag = FlagHandle<std::vector<std::string>>;
using IntegerFlag = FlagHandle<std::int64_t>;
using BooleanFlag = FlagHandle<bool>;

// What parsing leaves: the positional arguments, and whether "--" ended the flags.
struct Parsed {
  std::vector<std::string> positional;
  bool sawTerminator = false;
};

class FlagSet {
 public:
  // Each declares a flag and hands out what its value is read through.
  TextFlag addText(std::string name, std::string shorthand, std::string defaultValue, std::string usage);
  ListFlag addList(std::string name, std::string shorthand, std::vector<std::string> defaultValue, std::string usage);
  IntegerFlag addInteger(std::string name, std::string shorthand, std::int64_t defaultValue, std::string usage);
  BooleanFlag addBoolean(std::string name, std::string shorthand, bool defaultValue, std::string usage);

  Flag* find(std::string_view name) const;
  Flag* findShorthand(std::string_view shorthand) const;
  // Flags in declaration order.
  const std::vector<std::unique_ptr<Flag>>& all() const { return flags_; }
  // Flags that are not hidden, in byte order of their long names.
  std::vector<Flag*> visibleSorted() const;
  bool hasVisible() const { return !visibleSorted().empty(); }

  // Splits `args` into flag values and positional arguments; stops at the first error.
  base::Result<Parsed> parse(const std::vector<std::string>& args);

  // The flag table: one line per visible flag, usage texts aligned in one column.
  std::string table() const;

 private:
  Flag& add(std::unique_ptr<Flag> flag);
  // Each reads one flag argument; `next` indexes the argument after it, which a flag
  // that takes a separate value consumes.
  base::Result<> parseLong(const std::string& arg, const std::vector<std::string>& args, std::size_t& next);
  base::Result<> parseShort(const std::string& arg, const std::vector<std::string>& args, std::size_t& next);

  std::vector<std::unique_ptr<Flag>> flags_;
};

}  // namespace kest::cli
