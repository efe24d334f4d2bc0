#include "pdf/engine/optimise.hpp"

#include <isa-l/crc64.h>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "pdf/engine/links.hpp"
#include "pdf/engine/read.hpp"
#include "pdf/engine/walk.hpp"
#include "pdf/engine/write.hpp"

namespace kest::pdf::engine {

namespace {

// Hands a stream's raw data (as stored; decrypted), from byte `from` on, piece by piece to
// `take` until it returns false or the data ends; throws when the data cannot be read. The
// pieces are those the data is read in, so no more than one of them is held at a time.
void readData(QPDFObjectHandle stream, std::uint64_t from, const std::function<bool(std::string_view)>& take) {
  struct Stop : std::exception {};
  class Tap final : public Pipeline {
   public:
    Tap(std::uint64_t skip, const std::function<bool(std::string_view)>& take)
        : Pipeline("compared stream data", nullptr), skip_(skip), take_(take) {}
    void write(unsigned char const* data, size_t length) override {
      if (stopped) return;  // what a decryption pipeline flushes after the stop
      std::string_view piece(reinterpret_cast<const char*>(data), length);
      std::size_t skipped = static_cast<std::size_t>(std::min<std::uint64_t>(skip_, piece.size()));
      piece.remove_prefix(skipped);
      skip_ -= skipped;
      if (piece.empty() || take_(piece)) return;
      stopped = true;
      throw Stop();  // libqpdf ends the reading there
    }
    void finish() override {}
    bool stopped = false;

   private:
    std::uint64_t skip_;
    const std::function<bool(std::string_view)>& take_;
  };
  Tap tap(from, take);
  bool read = false;
  try {
    read = stream.pipeStreamData(&tap, nullptr, 0, qpdf_dl_none, true, false);
  } catch (const Stop&) {
    read = true;  // data held in memory is handed over without libqpdf's own catch
  }
  if (!read && !tap.stopped)
    throw std::runtime_error("stream data of object " + stream.getObjGen().unparse(' ') + " cannot be read");
}

// Numbers raw stream data: equal bytes, equal numbers. Each stream's data is read once in
// pieces and hashed (with its size); data that hashes alike is then compared byte for byte,
// a window at a time, so memory stays bounded whatever the size of the streams.
class DataNumbers {
 public:
  std::size_t number(QPDFObjectHandle stream) {
    ObjectKey id = keyOf(stream);
    if (auto known = numbers_.find(id); known != numbers_.end()) return known->second;
    std::uint64_t crc = 0, size = 0;
    window_.clear();
    windowFrom_ = 0;
    readData(stream, 0, [&](std::string_view piece) {
      crc = crc64_ecma_refl(crc, reinterpret_cast<const unsigned char*>(piece.data()), piece.size());
      size += piece.size();
      if (window_.size() < kWindow) window_.append(piece.substr(0, kWindow - window_.size()));
      return true;
    });
    std::vector<std::pair<QPDFObjectHandle, std::size_t>>& alike = alike_[{crc, size}];
    for (auto& [other, known] : alike) {
      if (equal(stream, other, size)) return numbers_.emplace(id, known).first->second;
    }
    // Data that only hashes like earlier data is rare, unless made so: a few are compared,
    // any more get numbers of their own (and are not shared).
    if (alike.size() < kMaxAlike) alike.emplace_back(stream, count_);
    return numbers_.emplace(id, count_++).first->second;
  }

 private:
  // Whether `other`'s data is `stream`'s; both are `size` bytes long, and window_ holds
  // `stream`'s data from windowFrom_ on.
  bool equal(QPDFObjectHandle stream, QPDFObjectHandle other, std::uint64_t size) {
    for (std::uint64_t from = 0; from < size; from += kWindow) {
      if (from != windowFrom_) {
        window_.clear();
        windowFrom_ = from;
        readData(stream, from, [&](std::string_view piece) {
          window_.append(piece.substr(0, kWindow - window_.size()));
          return window_.size() < kWindow;
        });
      }
      std::string_view expected = window_;
      bool same = true;
      readData(other, from, [&](std::string_view piece) {
        std::size_t n = std::min(piece.size(), expected.size());
        same = piece.substr(0, n) == expected.substr(0, n);
        expected.remove_prefix(n);
        return same && !expected.empty();
      });
      if (!same || !expected.empty()) return false;
    }
    return true;
  }

  static constexpr std::size_t kWindow = std::size_t{4} << 20;
  static constexpr std::size_t kMaxAlike = 4;

  std::unordered_map<ObjectKey, std::size_t, ObjectKeyHash> numbers_;
  // (CRC-64, size) of raw data -> the first streams met with it, and their data's numbers
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::vector<std::pair<QPDFObjectHandle, std::size_t>>> alike_;
  std::size_t count_ = 0;
  std::string window_;  // a window of the data being numbered
  std::uint64_t windowFrom_ = 0;
};

// A text that is equal for two objects only when their contents are equal, everything they
// lead to included, loops too: sorted dictionary keys, streams by their dictionary (without
// /Length) plus the number of their raw data, an indirect object by the number of its own
// text (equal texts, equal numbers). A reference back to an object still being described
// stands as its distance up the chain of open objects ("^0" is the object itself), so that
// the same shape gives the same text in every document, whatever the objects' numbers.
// The text of an object that led back above itself tells where it was met, not only what
// it is: it is not kept for the object, which is described again where it is met next
// (each object at most kMaxDescriptions times, all of them again in kMaxRepeatedSteps).
// The description is made with an explicit stack of work, so that chains of any length
// cannot exhaust the stack.
class ContentKeys {
 public:
  explicit ContentKeys(const Links& links) : links_(links) {}

  // Throws std::length_error for an object whose description grows past what any real font
  // or image needs, or that leads into objects described too often already; such an object
  // is simply not shared.
  std::string contentKey(QPDFObjectHandle object) {
    text_.clear();
    open_.clear();  // left over when reading stream data failed half-way
    openAt_.clear();
    repeating_ = 0;
    work_.assign(1, Step{Step::Describe, object, {}});
    for (std::size_t steps = 0; !work_.empty(); ++steps) {
      if (steps == kMaxSteps) {
        // Every object still open holds what made the description too large: none of them
        // is described again.
        for (const Open& open : open_) described_[open.id] = kGivenUp;
        throw std::length_error("too large to compare");
      }
      if (repeating_ > 0 && ++repeatedSteps_ > kMaxRepeatedSteps) throw std::length_error("described too often");
      Step step = std::move(work_.back());
      work_.pop_back();
      switch (step.kind) {
        case Step::Text: text() += step.text; break;
        case Step::Describe: describe(step.object); break;
        case Step::Close: close(); break;
      }
    }
    return std::move(text_);
  }

 private:
  // One piece of work: append a text, describe an object, or close the innermost open
  // object's description and append its number.
  struct Step {
    enum Kind { Text, Describe, Close } kind;
    QPDFObjectHandle object;
    std::string text;
  };

  // An indirect object being described: its text so far, the lowest position in open_ that
  // the text leads back to (its own while it leads back above itself nowhere), and whether
  // the object was described before.
  struct Open {
    ObjectKey id;
    std::string text;
    std::size_t reach;
    bool again;
  };

  void describe(QPDFObjectHandle held) {
    QPDFObjectHandle object = links_.resolve(held);
    if (!held.isIndirect()) return describeDirect(object);
    // A replacement is direct but stands for the indirect object it replaces, and is known
    // by that object's key: loops through replacements (a font that refers to a page, whose
    // parent the merge replaced) end like any other.
    QPDFObjectHandle self = object.isIndirect() ? object : held;
    ObjectKey id = keyOf(self);
    if (auto known = numbers_.find(id); known != numbers_.end()) {
      text() += '#';
      text() += known->second;
      return;
    }
    if (auto open = openAt_.find(id); open != openAt_.end()) {
      open_.back().reach = std::min(open_.back().reach, open->second);
      text() += '^' + std::to_string(open_.size() - 1 - open->second);
      return;
    }
    unsigned& described = described_[id];
    if (described >= kMaxDescriptions) {
      described = kGivenUp;
      throw std::length_error("described too often");
    }
    bool again = described++ > 0;
    repeating_ += again;
    openAt_.emplace(id, open_.size());
    open_.push_back({id, {}, open_.size(), again});
    work_.push_back({Step::Close, {}, {}});
    describeDirect(object);
  }

  void close() {
    Open done = std::move(open_.back());
    open_.pop_back();
    openAt_.erase(done.id);
    repeating_ -= done.again;
    std::string number =
        std::to_string(textNumbers_.try_emplace(std::move(done.text), textNumbers_.size()).first->second);
    if (done.reach == open_.size()) {
      numbers_.emplace(done.id, number);  // the same text wherever the object is met
    } else {
      open_.back().reach = std::min(open_.back().reach, done.reach);
    }
    text() += '#';
    text() += number;
  }

  // Queues the description of the object's own contents; the steps are pushed last first.
  void describeDirect(QPDFObjectHandle object) {
    if (object.isStream()) {
      text("=" + std::to_string(data_.number(object)));
      describeDictionary(object.getDict(), "/Length");
      text("stream");
    } else if (object.isDictionary()) {
      describeDictionary(object, "");
    } else if (object.isArray()) {
      text("]");
      for (int i = object.getArrayNItems(); i-- > 0;) {
        text(" ");
        work_.push_back({Step::Describe, object.getArrayItem(i), {}});
      }
      text("[");
    } else {
      std::string scalar = object.unparseBinary();
      text(std::to_string(scalar.size()) + ":" + scalar);
    }
  }

  void describeDictionary(QPDFObjectHandle dict, std::string_view skip) {
    std::set<std::string> keys = dict.getKeys();  // sorted
    text(">>");
    for (auto key = keys.rbegin(); key != keys.rend(); ++key) {
      if (*key == skip) continue;
      text(" ");
      work_.push_back({Step::Describe, dict.getKey(*key), {}});
      text(*key + ' ');
    }
    text("<<");
  }

  void text(std::string piece) { work_.push_back({Step::Text, {}, std::move(piece)}); }
  std::string& text() { return open_.empty() ? text_ : open_.back().text; }

  static constexpr std::size_t kMaxSteps = std::size_t{1} << 20;
  // Descriptions of one object, at most: an object that leads back above itself is
  // described once for every font or image whose description meets it.
  static constexpr unsigned kMaxDescriptions = 16;
  static constexpr unsigned kGivenUp = kMaxDescriptions + 1;
  // Steps spent on objects described again, at most, in all: a second or two.
  static constexpr std::size_t kMaxRepeatedSteps = std::size_t{1} << 22;

  const Links& links_;
  DataNumbers data_;
  // objects whose text does not depend on where they are met -> the number of that text
  std::unordered_map<ObjectKey, std::string, ObjectKeyHash> numbers_;
  std::unordered_map<std::string, std::size_t> textNumbers_;
  // how often each object was described; kGivenUp: never again
  std::unordered_map<ObjectKey, unsigned, ObjectKeyHash> described_;
  std::size_t repeating_ = 0;  // open objects that were described before
  std::size_t repeatedSteps_ = 0;
  std::vector<Step> work_;
  std::string text_;  // the description being made
  std::vector<Open> open_;  // the indirect objects being described, outermost first
  std::unordered_map<ObjectKey, std::size_t, ObjectKeyHash> openAt_;  // their positions in open_
};

class Optimiser {
 public:
  explicit Optimiser(Links& links) : links_(links), keys_(links) {}

  const OptimiseCounts& counts() const { return counts_; }

  // Top-down over the page tree, once per node: resources on nodes and pages alike.
  void walkTree(QPDFObjectHandle root) {
    forEachPageTreeNode(
        root,
        [&](QPDFObjectHandle node, bool) {
          if (visit(node)) visitResources(get(node, "/Resources"));
        },
        &links_);
  }

 private:
  // A resource dictionary and, depth first, those of the form XObjects it names.
  void visitResources(QPDFObjectHandle top) {
    struct Open {
      QPDFObjectHandle xobjects;
      std::vector<std::string> names;
      std::size_t next = 0;
    };
    std::vector<Open> open;
    auto enter = [&](QPDFObjectHandle resources) {
      if (!resources.isDictionary() || !visit(resources)) return;
      shareFonts(get(resources, "/Font"));
      QPDFObjectHandle xobjects = get(resources, "/XObject");
      if (!xobjects.isDictionary()) return;
      std::set<std::string> names = xobjects.getKeys();
      open.push_back({xobjects, {names.begin(), names.end()}});
    };
    enter(top);
    while (!open.empty()) {
      if (open.back().next == open.back().names.size()) {
        open.pop_back();
        continue;
      }
      QPDFObjectHandle xobjects = open.back().xobjects;
      const std::string name = open.back().names[open.back().next++];
      QPDFObjectHandle xobject = get(xobjects, name);
      if (!xobject.isStream()) continue;
      QPDFObjectHandle dict = xobject.getDict();
      if (dict.getKey("/Subtype").isNameAndEquals("/Image")) {
        // Width first, so that copies differing only in where their width was kept match.
        QPDFObjectHandle width = dict.getKey("/Width");
        if (width.isIndirect() && width.isInteger()) {
          dict.replaceKey("/Width", QPDFObjectHandle::newInteger(width.getIntValue()));
          ++counts_.directWidths;
        }
        if (xobject.isIndirect()) share(xobjects, name, xobject, 'I');
      } else if (dict.getKey("/Subtype").isNameAndEquals("/Form") && visit(xobject)) {
        enter(get(dict, "/Resources"));
      }
    }
  }

  void shareFonts(QPDFObjectHandle fonts) {
    if (!fonts.isDictionary()) return;
    for (const std::string& name : fonts.getKeys()) {
      QPDFObjectHandle font = get(fonts, name);
      if (!font.isIndirect() || !font.isDictionary()) continue;
      font = share(fonts, name, font, 'F');
      shareFontPrograms(font);
    }
  }

  // Fonts that differ in their dictionaries (widths of the characters used, say) often embed
  // the same font program: those streams are shared too.
  void shareFontPrograms(QPDFObjectHandle font) {
    std::vector<QPDFObjectHandle> fonts{font};
    QPDFObjectHandle descendants = get(font, "/DescendantFonts");
    if (descendants.isArray()) {
      for (int i = 0, n = descendants.getArrayNItems(); i < n; ++i)
        fonts.push_back(links_.resolve(descendants.getArrayItem(i)));
    }
    for (QPDFObjectHandle f : fonts) {
      if (!f.isDictionary()) continue;
      QPDFObjectHandle descriptor = get(f, "/FontDescriptor");
      if (!descriptor.isDictionary() || !visit(descriptor)) continue;
      for (const char* key : {"/FontFile", "/FontFile2", "/FontFile3"}) {
        QPDFObjectHandle program = get(descriptor, key);
        if (program.isIndirect() && program.isStream()) share(descriptor, key, program, 'P');
      }
    }
  }

  // Points `owner[name]` at the first object with `object`'s content; returns the object used.
  QPDFObjectHandle share(QPDFObjectHandle owner, const std::string& name, QPDFObjectHandle object, char kind) {
    std::string key;
    try {
      key = kind + keys_.contentKey(object);
    } catch (const std::exception&) {
      return object;  // unreadable data: leave this one unshared
    }
    auto [first, inserted] = representatives_.emplace(std::move(key), object);
    if (inserted || keyOf(first->second) == keyOf(object)) return object;
    // A holder that may hold the first object takes it; across documents, every reference
    // to this one leads to the first.
    QPDF* home = owner.getOwningQPDF();
    if (!home || home == first->second.getOwningQPDF()) {
      owner.replaceKey(name, first->second);
    } else {
      links_.alias(object, first->second);
    }
    ++counts_.shared;
    return first->second;
  }

  // owner[key], as the links resolve it.
  QPDFObjectHandle get(QPDFObjectHandle owner, const std::string& key) { return links_.resolve(owner.getKey(key)); }

  // True the first time an object is met; direct objects are always new.
  bool visit(QPDFObjectHandle object) { return !object.isIndirect() || visited_.insert(keyOf(object)).second; }

  Links& links_;
  ContentKeys keys_;
  std::map<std::string, QPDFObjectHandle> representatives_;
  std::unordered_set<ObjectKey, ObjectKeyHash> visited_;
  OptimiseCounts counts_;
};

}  // namespace

// The trees added while no page was met wait: a document without pages is left alone.
class PageTreeOptimiser::Work {
 public:
  explicit Work(Links& links) : links_(links), optimiser_(links) {}

  void add(QPDFObjectHandle root) {
    waiting_.push_back(root);
    if (!pageMet_ && firstPage(root, &links_).isNull()) return;
    pageMet_ = true;
    for (QPDFObjectHandle tree : waiting_) optimiser_.walkTree(tree);
    waiting_.clear();
  }

  OptimiseCounts finish(QPDFObjectHandle catalog) {
    if (!pageMet_) return OptimiseCounts{};
    catalog.removeKey("/PieceInfo");
    return optimiser_.counts();
  }

 private:
  Links& links_;
  Optimiser optimiser_;
  std::vector<QPDFObjectHandle> waiting_;
  bool pageMet_ = false;
};

PageTreeOptimiser::PageTreeOptimiser(Links& links) : work_(std::make_unique<Work>(links)) {}
PageTreeOptimiser::~PageTreeOptimiser() = default;

base::Result<> PageTreeOptimiser::add(QPDFObjectHandle root) {
  return guardLibrary([&]() -> base::Result<> {
    work_->add(root);
    return {};
  });
}

base::Result<OptimiseCounts> PageTreeOptimiser::finish(QPDFObjectHandle catalog) {
  base::Result<OptimiseCounts> counts =
      guardLibrary([&]() -> base::Result<OptimiseCounts> { return work_->finish(catalog); });
  // What the work remembered (descriptions of every font and image) is not needed to write
  // the document: its memory goes before the writing takes its own.
  work_.reset();
  return counts;
}

base::Result<OptimiseCounts> optimise(QPDFObjectHandle catalog, Links& links) {
  PageTreeOptimiser optimiser(links);
  if (auto added = optimiser.add(catalog.getKey("/Pages")); !added) return std::unexpected(added.error());
  return optimiser.finish(catalog);
}

base::Result<OptimiseCounts> optimise(QPDF& document) {
  Links none;
  return optimise(document.getRoot(), none);
}

}  // namespace kest::pdf::engine
