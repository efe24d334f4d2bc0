#include "pdf/engine/optimise.hpp"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "pdf/engine/links.hpp"
#include "pdf/engine/read.hpp"
#include "pdf/engine/walk.hpp"
#include "pdf/engine/write.hpp"

namespace kest::pdf::engine {

namespace {

// A text that is equal for two objects exactly when their contents are equal: sorted
// dictionary keys, references replaced by the number of their target's text (equal texts,
// equal numbers), streams by their dictionary (without /Length) plus the number of their raw
// data (equal bytes, equal numbers; compared byte for byte). A reference back
// into an object still being described stands as its object number, which can only
// make equal objects look different, never the other way round. The description is made
// with an explicit stack of work, so that chains of any length cannot exhaust the stack.
class ContentKeys {
 public:
  explicit ContentKeys(const Links& links) : links_(links) {}

  // Throws std::length_error for an object whose description grows past what any real font
  // or image needs; such an object is simply not shared, and not described again.
  std::string contentKey(QPDFObjectHandle object) {
    texts_.assign(1, std::string());
    active_.clear();  // left over when reading stream data failed half-way
    work_.assign(1, Step{Step::Describe, object, {}});
    for (std::size_t steps = 0; !work_.empty(); ++steps) {
      if (steps == kMaxSteps) {
        // Every object still open holds what made the description too large: none of them
        // is described again.
        tooLarge_.insert(active_.begin(), active_.end());
        throw std::length_error("too large to compare");
      }
      Step step = std::move(work_.back());
      work_.pop_back();
      switch (step.kind) {
        case Step::Text: texts_.back() += step.text; break;
        case Step::Describe: describe(step.object); break;
        case Step::Digest: finish(step.object); break;
      }
    }
    return std::move(texts_.front());
  }

 private:
  // One piece of work: append a text, describe an object, or close an indirect object's
  // description and append its number.
  struct Step {
    enum Kind { Text, Describe, Digest } kind;
    QPDFObjectHandle object;
    std::string text;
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
      texts_.back() += '#';
      texts_.back() += known->second;
      return;
    }
    if (tooLarge_.contains(id)) throw std::length_error("too large to compare");
    if (!active_.insert(id).second) {
      texts_.back() += '@' + self.getObjGen().unparse(' ');
      return;
    }
    texts_.emplace_back();
    work_.push_back({Step::Digest, self, {}});
    describeDirect(object);
  }

  void finish(QPDFObjectHandle object) {
    ObjectKey id = keyOf(object);
    std::string number = std::to_string(textNumbers_.try_emplace(texts_.back(), textNumbers_.size()).first->second);
    texts_.pop_back();
    active_.erase(id);
    numbers_.emplace(id, number);
    texts_.back() += '#';
    texts_.back() += number;
  }

  // Queues the description of the object's own contents; the steps are pushed last first.
  void describeDirect(QPDFObjectHandle object) {
    if (object.isStream()) {
      text("=" + std::to_string(dataNumber(object)));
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

  // The number of a stream's raw data: streams whose data hash alike are compared byte for
  // byte (the other's data read again, so that no data is kept).
  std::size_t dataNumber(QPDFObjectHandle stream) {
    std::shared_ptr<Buffer> data = stream.getRawStreamData();
    std::string_view bytes(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
    std::vector<std::pair<QPDFObjectHandle, std::size_t>>& alike = dataNumbers_[std::hash<std::string_view>{}(bytes)];
    for (auto& [other, number] : alike) {
      std::shared_ptr<Buffer> otherData = other.getRawStreamData();
      if (otherData->getSize() == bytes.size() && std::memcmp(otherData->getBuffer(), bytes.data(), bytes.size()) == 0)
        return number;
    }
    alike.emplace_back(stream, dataCount_++);
    return alike.back().second;
  }

  static constexpr std::size_t kMaxSteps = std::size_t{1} << 20;

  const Links& links_;
  std::unordered_map<ObjectKey, std::string, ObjectKeyHash> numbers_;
  std::unordered_map<std::string, std::size_t> textNumbers_;
  // hash of raw stream data -> the streams met with that hash, and their data's numbers
  std::unordered_map<std::size_t, std::vector<std::pair<QPDFObjectHandle, std::size_t>>> dataNumbers_;
  std::size_t dataCount_ = 0;
  std::unordered_set<ObjectKey, ObjectKeyHash> active_;
  std::unordered_set<ObjectKey, ObjectKeyHash> tooLarge_;  // whose description passed kMaxSteps
  std::vector<Step> work_;
  std::vector<std::string> texts_;  // the description being made, and one per open indirect object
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
  return guardLibrary([&]() -> base::Result<OptimiseCounts> { return work_->finish(catalog); });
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
