#include "pdf/engine/serialise.hpp"

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFExc.hh>

#include <array>
#include <charconv>
#include <cstdint>
#include <deque>
#include <limits>
#include <map>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/deflate.hpp"
#include "pdf/engine/read.hpp"
#include "pdf/engine/source.hpp"

namespace kest::pdf::engine {

namespace {

using Handle = QPDFObjectHandle;

// Objects per object stream.
constexpr std::size_t kObjectsPerStream = 100;
// Stand-ins that lead to further stand-ins, at most; more means they lead in a circle.
constexpr int kMaxStandIns = 64;

// A failure inside the serialiser; serialise() turns it into the engine's error.
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A failure with an error of its own (the output's, or an object's that could not be read),
// returned as it is.
struct PassedOn {
  base::Error error;
};

// Written bytes are gathered up to this size before they go to the output; stream data up
// to kReadSmall is gathered with them, larger data is copied from file to file.
constexpr std::size_t kGathered = std::size_t{256} << 10;
constexpr std::uint64_t kReadSmall = std::uint64_t{64} << 10;

void appendNumber(std::string& out, std::int64_t value) {
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

// A pipeline that appends what it is given to a string.
class Append final : public Pipeline {
 public:
  explicit Append(std::string& out) : Pipeline("serialised stream data", nullptr), out_(out) {}
  void write(unsigned char const* data, size_t length) override {
    out_.append(reinterpret_cast<const char*>(data), length);
  }
  void finish() override {}

 private:
  std::string& out_;
};

// Object streams and the cross-reference stream at the fastest level: they are small and
// repetitive, and compress almost as well.
std::string deflated(std::string_view data) { return base::fastCompress(data); }

// Where an object of the file is found: at an offset of the file, or as the index-th
// object of an object stream.
struct XrefEntry {
  std::uint8_t type = 0;  // 0 free, 1 at an offset, 2 in an object stream
  std::uint64_t field2 = 0;
  std::uint32_t field3 = 0;
};

class Serialiser {
 public:
  Serialiser(const SerialiseRequest& request, base::ByteSink& sink) : request_(request), sink_(sink) {
    for (Handle holder : request.hexStringHolders) {
      if (holder.isIndirect()) hexHolders_.insert(keyOf(holder));
    }
  }

  void run() {
    out_ = "%PDF-" + request_.version + "\n%\xE2\xE3\xCF\xD3\n";
    xref_.emplace_back();  // object 0

    // The page tree and the structure tree first: what is reached through them may be
    // packed into object streams; everything reached later is written one by one.
    Handle catalog = contentsOf(request_.catalog);
    compressing_ = true;
    for (const char* key : {"/Pages", "/StructTreeRoot"}) {
      Handle tree = catalog.isDictionary() ? catalog.getKey(key) : Handle::newNull();
      if (tree.isIndirect()) {
        reference(tree);
      } else if (!tree.isNull()) {
        std::string ignored;
        appendValue(ignored, tree, false);  // numbers what a direct tree refers to
      }
      drain();
    }
    flushObjectStream();
    compressing_ = false;

    const std::int64_t root = topReference(request_.catalog);
    Handle info = request_.info;
    const std::int64_t infoNumber = info.isNull() ? 0 : topReference(info);
    if (root == 0) throw Failure("the document has no catalog");
    drain();
    writeXrefStream(root, infoNumber);
    flush();
  }

 private:
  // One object waiting to be written under its number.
  struct Pending {
    std::int64_t number;
    Handle contents;
    bool compressible;
    bool hexStrings;
  };

  // What a reference to `object` leads to, after stand-ins: the key of the object written,
  // its contents (null when the reference is written as null), and the keys passed.
  struct Target {
    ObjectKey key;
    Handle contents;
    std::vector<ObjectKey> passed;
  };

  Target follow(Handle object) {
    Target target{keyOf(object), Handle::newNull(), {}};
    for (int step = 0;; ++step) {
      if (step > kMaxStandIns) throw Failure("object stand-ins lead in a circle");
      Handle chosen = request_.substitute ? request_.substitute(object) : object;
      if (!chosen.isInitialized() || (!chosen.isIndirect() && chosen.isNull())) return target;
      if (chosen.isIndirect() && keyOf(chosen) != target.key) {
        target.passed.push_back(target.key);
        object = chosen;
        target.key = keyOf(chosen);
        if (numbers_.contains(target.key)) return target;
        continue;
      }
      if (chosen.isIndirect()) {
        if (chosen.isReserved()) throw Failure("object " + chosen.getObjGen().unparse(' ') + " stands for nothing");
        if (chosen.isNull()) return target;  // a null object, or one the file lacks
      }
      target.contents = chosen;
      return target;
    }
  }

  // The contents a reference to `object` would be written with (null when none).
  Handle contentsOf(Handle object) {
    if (!object.isIndirect()) return object;
    return follow(object).contents;
  }

  // The number written for a reference to the indirect `object`; 0 for null.
  std::int64_t reference(Handle object) {
    ObjectKey key = keyOf(object);
    if (auto known = numbers_.find(key); known != numbers_.end()) return known->second;
    Target target = follow(object);
    std::int64_t number = 0;
    if (auto known = numbers_.find(target.key); known != numbers_.end()) {
      number = known->second;
    } else if (!target.contents.isNull()) {
      number = newNumber();
      const bool stream = target.contents.isStream();
      queue_.push_back({number, target.contents, compressing_ && !stream && target.key.generation == 0,
                        hexHolders_.contains(target.key)});
    }
    numbers_.emplace(target.key, number);
    for (const ObjectKey& passed : target.passed) numbers_.emplace(passed, number);
    return number;
  }

  // The catalog and the information dictionary may be direct: then they get a number of their own.
  std::int64_t topReference(Handle object) {
    if (object.isIndirect()) return reference(object);
    if (!object.isDictionary()) return 0;
    std::int64_t number = newNumber();
    queue_.push_back({number, object, false, false});
    return number;
  }

  std::int64_t newNumber() {
    if (xref_.size() >= std::size_t(std::numeric_limits<int>::max())) throw Failure("too many objects to write");
    xref_.emplace_back();
    return static_cast<std::int64_t>(xref_.size() - 1);
  }

  XrefEntry& entry(std::int64_t number) { return xref_[static_cast<std::size_t>(number)]; }

  void drain() {
    while (!queue_.empty()) {
      Pending next = std::move(queue_.front());
      queue_.pop_front();
      write(next);
    }
  }

  void write(Pending& object) {
    if (object.compressible) {
      const std::size_t offset = streamBody_.size();
      appendValue(streamBody_, object.contents, object.hexStrings, true);
      streamBody_ += '\n';
      streamMembers_.emplace_back(object.number, offset);
      entry(object.number) = {2, 0, static_cast<std::uint32_t>(streamMembers_.size() - 1)};
      if (streamMembers_.size() == kObjectsPerStream) flushObjectStream();
      return;
    }
    entry(object.number) = {1, offset(), 0};
    appendNumber(out_, object.number);
    out_ += " 0 obj\n";
    if (object.contents.isStream()) {
      appendStream(object.contents, object.hexStrings);
    } else {
      appendValue(out_, object.contents, object.hexStrings, true);
    }
    out_ += "\nendobj\n";
    if (out_.size() >= kGathered) flush();
  }

  // Where the next byte goes in the file.
  std::uint64_t offset() const { return sink_.size() + out_.size(); }

  // Passes the bytes gathered on to the output.
  void flush() {
    if (out_.empty()) return;
    if (base::Result<> written = sink_.write(out_); !written) throw PassedOn{written.error()};
    out_.clear();
  }

  // The warnings libqpdf gave on `document` so far: an object it could not read fails the write.
  static void takeWarningsOf(QPDF* document) {
    if (!document) return;
    if (base::Result<> taken = takeWarnings(*document); !taken) throw PassedOn{taken.error()};
  }

  // A stream's dictionary with the length of its data as stored, then that data: copied from
  // file to file where the data lies unencrypted in the file the document was read from,
  // else handed over by libqpdf.
  void appendStream(Handle stream, bool hex) {
    QPDF* owner = stream.getOwningQPDF();
    takeWarningsOf(owner);  // also those of reading objects before
    FileSource* source = owner && request_.sourceOf && !owner->isEncrypted() ? request_.sourceOf(owner) : nullptr;
    std::optional<StoredRange> stored = source ? source->locate(stream) : std::nullopt;
    if (stored) {
      appendStreamDictionary(stream, hex, stored->length);
      if (stored->length <= kReadSmall) {
        // Read with the rest: a copy of its own would cost more than the bytes.
        const std::size_t at = out_.size();
        out_.resize(at + static_cast<std::size_t>(stored->length));
        base::Result<> read = source->readExactly(stored->offset, out_.data() + at, out_.size() - at);
        if (!read) throw PassedOn{read.error()};
      } else {
        flush();
        base::Result<> copied = source->withFile(
            [&](const base::InputFile& file) { return sink_.copy(file, stored->offset, stored->length); });
        if (!copied) throw PassedOn{copied.error()};
      }
      out_ += "\nendstream";
      return;
    }
    data_.clear();
    Append sink(data_);
    bool attempted = false;
    bool copied = stream.pipeStreamData(&sink, &attempted, 0, qpdf_dl_none, false, false);
    std::vector<QPDFExc> warnings = owner ? owner->getWarnings() : std::vector<QPDFExc>{};
    if (source && source->failure()) throw PassedOn{*source->failure()};
    if (!copied || !warnings.empty()) {
      throw Failure("stream data of object " + stream.getObjGen().unparse(' ') + " cannot be copied" +
                    (warnings.empty() ? std::string() : ": " + std::string(warnings.front().what())));
    }
    appendStreamDictionary(stream, hex, data_.size());
    out_ += data_;
    out_ += "\nendstream";
    std::string().swap(data_);
  }

  void appendStreamDictionary(Handle stream, bool hex, std::uint64_t length) {
    out_ += "<< /Length ";
    appendNumber(out_, static_cast<std::int64_t>(length));
    appendEntries(out_, stream.getDict(), hex, "/Length");
    out_ += "\nstream\n";
  }

  // One container being written: the items of an array, or the entries of a dictionary.
  // Kept in a deque, whose elements never move (an iterator at a map's end would not survive it).
  struct Frame {
    Handle array;
    int index = 0;
    int size = 0;
    std::map<std::string, Handle> entries;
    std::map<std::string, Handle>::iterator next;
    std::string_view skip;
    bool isDictionary = false;
  };

  // The entries of a dictionary (without `skip`) followed by its closing " >>"; the
  // opening "<<" is the caller's.
  void appendEntries(std::string& out, Handle dictionary, bool hex, std::string_view skip) {
    std::deque<Frame> stack;
    pushDictionary(stack, dictionary, skip);
    unwind(out, stack, hex);
  }

  // `value` as written inside another object: a reference for an indirect object (unless
  // `asContents`: then its contents), else the value itself.
  void appendValue(std::string& out, Handle value, bool hex, bool asContents = false) {
    std::deque<Frame> stack;
    if (value.isIndirect() && !asContents) {
      appendReference(out, reference(value));
      return;
    }
    appendDirect(out, value, hex, stack);
    unwind(out, stack, hex);
  }

  static void appendReference(std::string& out, std::int64_t number) {
    if (number == 0) {
      out += "null";
      return;
    }
    appendNumber(out, number);
    out += " 0 R";
  }

  void pushDictionary(std::deque<Frame>& stack, Handle dictionary, std::string_view skip) {
    Frame frame;
    frame.isDictionary = true;
    frame.entries = dictionary.getDictAsMap();
    frame.skip = skip;
    stack.push_back(std::move(frame));
    stack.back().next = stack.back().entries.begin();
  }

  // Writes a direct value; a container only opens here, and its items follow in unwind().
  void appendDirect(std::string& out, Handle value, bool hex, std::deque<Frame>& stack) {
    switch (value.getTypeCode()) {
      case ::ot_null: out += "null"; break;
      case ::ot_boolean: out += value.getBoolValue() ? "true" : "false"; break;
      case ::ot_integer: appendNumber(out, value.getIntValue()); break;
      case ::ot_real: out += value.getRealValue(); break;
      case ::ot_string: appendString(out, value.getStringValue(), hex); break;
      case ::ot_name: appendName(out, value.getName()); break;
      case ::ot_array: {
        out += '[';
        Frame frame;
        frame.array = value;
        frame.size = value.getArrayNItems();
        stack.push_back(std::move(frame));
        break;
      }
      case ::ot_dictionary:
        out += "<<";
        pushDictionary(stack, value, {});
        break;
      default: throw Failure("an object of an unexpected kind cannot be written");
    }
  }

  // Writes the open containers' remaining items, innermost first, closing each.
  void unwind(std::string& out, std::deque<Frame>& stack, bool hex) {
    while (!stack.empty()) {
      Frame& top = stack.back();
      if (!top.isDictionary) {
        if (top.index >= top.size) {
          out += ']';
          stack.pop_back();
          continue;
        }
        Handle item = top.array.getArrayItem(top.index++);
        if (top.index > 1) out += ' ';
        if (item.isIndirect()) {
          appendReference(out, reference(item));
        } else {
          appendDirect(out, item, hex, stack);
        }
        continue;
      }
      if (top.next == top.entries.end()) {
        out += " >>";
        stack.pop_back();
        continue;
      }
      const std::string& key = top.next->first;
      Handle value = top.next->second;
      ++top.next;
      if (key == top.skip) continue;
      if (value.isIndirect()) {
        std::int64_t number = reference(value);
        if (number == 0) continue;  // a null value is no entry
        out += ' ';
        appendName(out, key);
        out += ' ';
        appendReference(out, number);
      } else if (!value.isNull()) {
        out += ' ';
        appendName(out, key);
        out += ' ';
        appendDirect(out, value, hex, stack);
      }
    }
  }

  void flushObjectStream() {
    if (streamMembers_.empty()) return;
    const std::int64_t number = newNumber();
    std::string header;
    for (auto& [member, offset] : streamMembers_) {
      entry(member).field2 = static_cast<std::uint64_t>(number);
      appendNumber(header, member);
      header += ' ';
      appendNumber(header, static_cast<std::int64_t>(offset));
      header += ' ';
    }
    header += '\n';
    std::string data = deflated(header + streamBody_);
    entry(number) = {1, offset(), 0};
    appendNumber(out_, number);
    out_ += " 0 obj\n<< /Type /ObjStm /N ";
    appendNumber(out_, static_cast<std::int64_t>(streamMembers_.size()));
    out_ += " /First ";
    appendNumber(out_, static_cast<std::int64_t>(header.size()));
    out_ += " /Filter /FlateDecode /Length ";
    appendNumber(out_, static_cast<std::int64_t>(data.size()));
    out_ += " >>\nstream\n";
    out_ += data;
    out_ += "\nendstream\nendobj\n";
    streamMembers_.clear();
    streamBody_.clear();
  }

  void writeXrefStream(std::int64_t root, std::int64_t info) {
    const std::int64_t number = newNumber();
    const std::uint64_t xrefOffset = offset();
    entry(number) = {1, xrefOffset, 0};
    std::uint64_t largest = 0;
    for (const XrefEntry& entry : xref_) largest = std::max(largest, entry.field2);
    int width = 1;
    while (width < 8 && (largest >> (8 * width)) != 0) ++width;
    std::string rows;
    rows.reserve(xref_.size() * std::size_t(width + 2));
    for (const XrefEntry& entry : xref_) {
      rows += static_cast<char>(entry.type);
      for (int i = width - 1; i >= 0; --i) rows += static_cast<char>((entry.field2 >> (8 * i)) & 0xFF);
      rows += static_cast<char>(entry.field3 & 0xFF);
    }
    std::string data = deflated(rows);
    appendNumber(out_, number);
    out_ += " 0 obj\n<< /Type /XRef /Size ";
    appendNumber(out_, static_cast<std::int64_t>(xref_.size()));
    out_ += " /W [1 ";
    appendNumber(out_, width);
    out_ += " 1] /Root ";
    appendReference(out_, root);
    if (info != 0) {
      out_ += " /Info ";
      appendReference(out_, info);
    }
    out_ += " /ID [<" + request_.firstId + "><" + request_.secondId + ">] /Filter /FlateDecode /Length ";
    appendNumber(out_, static_cast<std::int64_t>(data.size()));
    out_ += " >>\nstream\n";
    out_ += data;
    out_ += "\nendstream\nendobj\nstartxref\n";
    appendNumber(out_, static_cast<std::int64_t>(xrefOffset));
    out_ += "\n%%EOF\n";
  }

  const SerialiseRequest& request_;
  base::ByteSink& sink_;
  std::unordered_set<ObjectKey, ObjectKeyHash> hexHolders_;
  std::unordered_map<ObjectKey, std::int64_t, ObjectKeyHash> numbers_;
  std::deque<Pending> queue_;
  std::vector<XrefEntry> xref_;
  bool compressing_ = false;
  std::string out_;  // written, not yet passed on to the output
  std::string data_;
  std::string streamBody_;
  std::vector<std::pair<std::int64_t, std::size_t>> streamMembers_;
};

bool isHex32(std::string_view text) {
  return text.size() == 32 && text.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

}  // namespace

std::size_t ObjectKeyHash::operator()(const ObjectKey& key) const noexcept {
  std::size_t h = std::hash<const void*>()(key.document);
  h ^= std::hash<std::uint64_t>()((std::uint64_t(std::uint32_t(key.number)) << 32) | std::uint32_t(key.generation)) +
       0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  return h;
}

ObjectKey keyOf(const QPDFObjectHandle& object) {
  return {object.getOwningQPDF(), object.getObjectID(), object.getGeneration()};
}

void appendName(std::string& out, std::string_view canonicalName) {
  // Bytes written as "#XX": white space and other controls, delimiters, "#", and what lies
  // outside printable ASCII. Runs of the others are appended whole.
  static constexpr auto kEscaped = [] {
    std::array<bool, 256> escaped{};
    for (std::size_t c = 0; c < escaped.size(); ++c) escaped[c] = c < 0x21 || c > 0x7E;
    for (char c : std::string_view("()<>[]{}/%#")) escaped[static_cast<unsigned char>(c)] = true;
    return escaped;
  }();
  constexpr std::string_view kHex = "0123456789ABCDEF";
  out += '/';
  std::string_view rest = canonicalName.starts_with('/') ? canonicalName.substr(1) : canonicalName;
  while (!rest.empty()) {
    std::size_t plain = 0;
    while (plain < rest.size() && !kEscaped[static_cast<unsigned char>(rest[plain])]) ++plain;
    out.append(rest.data(), plain);
    if (plain == rest.size()) break;
    const auto c = static_cast<unsigned char>(rest[plain]);
    // libqpdf keeps a "#" that starts no escape ("/A#zz") as a NUL byte: it is a "#" to
    // every reader, and is written as one.
    if (c == 0) {
      out += "#23";
    } else {
      out += '#';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
    rest.remove_prefix(plain + 1);
  }
}

void appendString(std::string& out, std::string_view bytes, bool hex) {
  constexpr std::string_view kHex = "0123456789abcdef";
  if (!hex) {
    std::size_t unprintable = 0;
    for (char ch : bytes) {
      const auto c = static_cast<unsigned char>(ch);
      if ((c < 0x20 && c != '\n' && c != '\r' && c != '\t' && c != '\b' && c != '\f') || c >= 0x7F) ++unprintable;
    }
    hex = unprintable * 5 > bytes.size();
  }
  if (hex) {
    out += '<';
    for (char ch : bytes) {
      const auto c = static_cast<unsigned char>(ch);
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
    out += '>';
    return;
  }
  out += '(';
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '(':
      case ')':
      case '\\':
        out += '\\';
        out += ch;
        break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += '\\';
          out += static_cast<char>('0' + (c >> 6));
          out += static_cast<char>('0' + ((c >> 3) & 7));
          out += static_cast<char>('0' + (c & 7));
        } else {
          out += ch;
        }
    }
  }
  out += ')';
}

base::Result<> serialise(const SerialiseRequest& request, base::ByteSink& out) {
  if (!isHex32(request.firstId) || !isHex32(request.secondId))
    return std::unexpected(engineError("a file identifier must be 32 hexadecimal digits"));
  return guardLibrary([&]() -> base::Result<> {
    try {
      Serialiser(request, out).run();
      return {};
    } catch (const Failure& failure) {
      return std::unexpected(engineError(failure.what()));
    } catch (const PassedOn& failure) { return std::unexpected(failure.error); }
  });
}

base::Result<std::string> serialise(const SerialiseRequest& request) {
  base::StringSink out;
  if (base::Result<> written = serialise(request, out); !written) return std::unexpected(written.error());
  return std::move(out.bytes());
}

}  // namespace kest::pdf::engine
