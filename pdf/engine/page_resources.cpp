#include "pdf/engine/page_resources.hpp"

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <utility>

namespace kest::pdf::engine {

namespace {

using Handle = QPDFObjectHandle;

// The categories of a resource dictionary whose entries content names.
constexpr std::array<const char*, 7> kCategories = {"/ExtGState", "/ColorSpace", "/Pattern",   "/Shading",
                                                    "/XObject",   "/Font",       "/Properties"};
// Looked up without being named: the colour spaces that stand in for the device ones.
constexpr std::array<const char*, 3> kImplicitNames = {"/DefaultGray", "/DefaultRGB", "/DefaultCMYK"};
// A page's resources with more entries than this are read even when the page has them to
// itself: a page rarely uses that many, and the entries may be shared with other pages.
constexpr std::size_t kManyEntries = 32;
// Streams read for one span file at most; more means a structure made to cost (forms used
// from each other in every combination): the span keeps all its resources.
constexpr std::size_t kMaxStreamsPerSpan = 100000;
// The work allowed in all, in bytes decoded: this much plus a multiple of the input's size.
constexpr std::uintmax_t kWorkAllowance = std::uintmax_t{256} << 20;
constexpr std::uintmax_t kWorkPerInputByte = 64;

// True for the bytes that continue a name.
constexpr std::array<bool, 256> kRegular = [] {
  std::array<bool, 256> regular{};
  for (int c = 0; c < 256; ++c) {
    const bool space = c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
    bool delimiter = false;
    for (char d : std::string_view("()<>[]{}/%")) delimiter = delimiter || c == static_cast<unsigned char>(d);
    regular[static_cast<std::size_t>(c)] = !space && !delimiter;
  }
  return regular;
}();

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Feeds the decoded data of a stream to a ContentNames, within the bytes left to decode.
class NamePipe final : public Pipeline {
 public:
  NamePipe(ContentNames& names, std::uintmax_t& budget)
      : Pipeline("content names", nullptr), names_(names), budget_(budget) {}
  void write(unsigned char const* data, size_t length) override {
    if (length > budget_) throw std::length_error("content too large to read for its names");
    budget_ -= length;
    names_.feed(std::string_view(reinterpret_cast<const char*>(data), length));
  }
  void finish() override {}

 private:
  ContentNames& names_;
  std::uintmax_t& budget_;
};

// Reads the decoded data of `stream` into `names`; false when it cannot be decoded in full.
// Damaged data that libqpdf only warns about counts as unreadable too: readers differ in
// what they make of it.
bool readStream(Handle stream, ContentNames& names, std::uintmax_t& budget) {
  QPDF* owner = stream.getOwningQPDF();
  auto warned = [owner] {
    if (!owner || !owner->anyWarnings()) return false;
    owner->getWarnings();  // taken off the list: the serialiser starts each stream with an empty one
    return true;
  };
  warned();
  NamePipe pipe(names, budget);
  bool filtered = false;
  try {
    const bool read = stream.pipeStreamData(&pipe, &filtered, 0, qpdf_dl_specialized, true, false);
    return !warned() && read && filtered;
  } catch (const std::exception&) {
    warned();
    return false;
  }
}

// The names a colour space given by `value` is made of: a name, or those in an array (a
// base or alternate space may be a name, which some readers look up in the resources).
void colourSpaceNames(Handle value, std::vector<std::string>& out) {
  std::vector<std::pair<Handle, int>> stack{{value, 0}};
  while (!stack.empty()) {
    auto [item, depth] = stack.back();
    stack.pop_back();
    if (item.isName()) {
      out.push_back(item.getName());
    } else if (item.isArray() && depth < 4) {
      for (int i = 0, n = item.getArrayNItems(); i < n; ++i) stack.emplace_back(item.getArrayItem(i), depth + 1);
    }
  }
}

// `dictionary` reduced to the keys in `used`, or a null handle when it keeps them all.
Handle reducedTo(Handle dictionary, const NameSet& used) {
  Handle kept = Handle::newDictionary();
  bool dropped = false;
  for (auto [key, value] : dictionary.ditems()) {
    if (value.isNull()) continue;
    if (used.contains(key)) {
      kept.replaceKey(key, value);
    } else {
      dropped = true;
    }
  }
  return dropped ? kept : Handle::newNull();
}

// A copy of the resource dictionary `resources` whose direct category dictionaries are
// reduced to `used`, or a null handle when none of them changes.
Handle reducedResources(Handle resources, const NameSet& used) {
  Handle copy = Handle::newNull();
  for (const char* category : kCategories) {
    Handle entries = resources.getKey(category);
    if (entries.isIndirect() || !entries.isDictionary()) continue;
    Handle reduced = reducedTo(entries, used);
    if (reduced.isNull()) continue;
    if (copy.isNull()) copy = resources.shallowCopy();
    copy.replaceKey(category, reduced);
  }
  return copy;
}

}  // namespace

void ContentNames::record(const std::string& raw) {
  // A '#' that starts no escape is kept as it stands by most readers, but libqpdf, which
  // reads the resource dictionaries, holds it as a NUL byte: the name counts in both forms.
  std::string name = "/", held = "/";
  bool strayHash = false;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const int high = raw[i] == '#' && i + 2 < raw.size() ? hexValue(raw[i + 1]) : -1;
    const int low = high >= 0 ? hexValue(raw[i + 2]) : -1;
    if (low >= 0) {
      name.push_back(static_cast<char>(high * 16 + low));
      held.push_back(name.back());
      i += 2;
    } else {
      strayHash = strayHash || raw[i] == '#';
      name.push_back(raw[i]);
      held.push_back(raw[i] == '#' ? '\0' : raw[i]);
    }
  }
  insert(std::move(name));
  if (strayHash) {
    insert(std::move(held));
    insert("/" + raw);
  }
}

void ContentNames::insert(std::string name) {
  if (names_.size() >= kMaxNames && !names_.contains(name)) {
    overflowed_ = true;
    return;
  }
  names_.insert(std::move(name));
}

void ContentNames::feed(std::string_view bytes) {
  const char* at = bytes.data();
  const char* end = at + bytes.size();
  while (at < end) {
    if (!inName_) {
      at = static_cast<const char*>(std::memchr(at, '/', static_cast<std::size_t>(end - at)));
      if (!at) return;
      ++at;
      inName_ = true;
      raw_.clear();
    }
    const char* start = at;
    while (at < end && kRegular[static_cast<unsigned char>(*at)]) ++at;
    raw_.append(start, at);
    if (at < end) {  // the name ends here; a '/' starts the next one
      record(raw_);
      inName_ = false;
    }
  }
}

void ContentNames::endStream() {
  if (inName_) record(raw_);  // as it stands; it goes on with the next stream's bytes
}

NameSet ContentNames::finish() {
  if (inName_) record(raw_);
  inName_ = false;
  return std::move(names_);
}

// The reading of one span file's pages: which names each resource and category dictionary
// must keep.
class ResourceWalk {
 public:
  explicit ResourceWalk(ResourcePruner& pruner) : pruner_(pruner) {}

  // Reads a page: its content and its annotations' appearances.
  bool page(Handle page) {
    Handle resources = page.getKey("/Resources");
    Item item{page, {}, {Handle::newNull(), false, keyOf(page)}, keyOf(page)};
    if (resources.isDictionary()) {
      item.home = {resources, !resources.isIndirect(), keyOf(page)};
      item.targets.push_back(item.home);
    }
    Handle annots = page.getKey("/Annots");
    if (annots.isArray()) {
      for (int i = 0, n = annots.getArrayNItems(); i < n; ++i) {
        Handle annot = annots.getArrayItem(i);
        if (!annot.isDictionary()) continue;
        Handle appearances = annot.getKey("/AP");
        if (appearances.isDictionary()) {
          for (const char* state : {"/N", "/R", "/D"}) {
            Handle value = appearances.getKey(state);
            if (value.isStream()) push(value, item);
            if (value.isDictionary()) {
              for (auto [name, stream] : value.ditems()) {
                if (stream.isStream()) push(stream, item);
              }
            }
          }
        }
        Handle characteristics = annot.getKey("/MK");
        if (characteristics.isDictionary()) {
          for (const char* icon : {"/I", "/RI", "/IX"}) {
            if (Handle stream = characteristics.getKey(icon); stream.isStream()) push(stream, item);
          }
        }
      }
    }
    std::optional<NameSet> names = pageNames(page);
    use(item, names ? &*names : nullptr);
    return drain();
  }

  // Keeps every entry of `resources` (and what they lead to).
  bool whole(Handle resources) {
    if (!resources.isDictionary()) return true;
    Item item{Handle::newNull(), {{resources, false, {}}}, {Handle::newNull(), false, {}}, {}};
    use(item, nullptr);
    return drain();
  }

  ResourceReduction reduction() const {
    ResourceReduction result;
    for (const auto& [key, used] : categoryUse_) {
      Handle entries = used.object;
      if (resourceUse_.contains(key) || !entries.isDictionary()) continue;  // also a resource dictionary
      if (Handle reduced = reducedTo(entries, used.names); !reduced.isNull()) result.replacements[key] = reduced;
    }
    for (const auto& [key, used] : resourceUse_) {
      if (Handle reduced = reducedResources(used.object, used.names); !reduced.isNull())
        result.replacements.try_emplace(key, reduced);
    }
    for (const auto& [key, used] : pageUse_) {
      if (Handle reduced = reducedResources(used.object, used.names); !reduced.isNull())
        result.pageResources[key] = reduced;
    }
    return result;
  }

 private:
  // A resource dictionary that names are looked up in. `pageDirect`: a page's own direct one.
  struct Target {
    Handle resources;
    bool pageDirect;
    ObjectKey page;
  };
  // A content stream (or a page, for its /Contents) to read, with where its names are looked up.
  struct Item {
    Handle content;
    std::vector<Target> targets;
    Target home;  // the resources of the page it is drawn on (null for kept-whole resources)
    ObjectKey scope;  // the nearest stream or page with resources of its own
  };
  struct Visit {
    ObjectKey stream, scope, page;
    bool operator==(const Visit&) const = default;
  };
  struct VisitHash {
    std::size_t operator()(const Visit& v) const noexcept {
      ObjectKeyHash hash;
      return hash(v.stream) ^ (hash(v.scope) * 31) ^ (hash(v.page) * 1000003);
    }
  };
  // What one dictionary must keep.
  struct Use {
    Handle object;
    NameSet names;
  };

  // Queues `stream`, used from `from`: with its own /Resources, or else looking its names up
  // where `from` does and in the page's resources.
  void push(Handle stream, const Item& from) {
    Handle own = stream.getDict().getKey("/Resources");
    if (own.isDictionary()) {
      if (firstVisit({keyOf(stream), keyOf(stream), {}}))
        pending_.push_back({stream, {{own, false, {}}}, from.home, keyOf(stream)});
      return;
    }
    if (!firstVisit({keyOf(stream), from.scope, from.home.page})) return;
    Item item{stream, from.targets, from.home, from.scope};
    if (Handle home = from.home.resources; home.isDictionary()) {
      bool present = false;
      for (const Target& t : item.targets) present = present || t.resources.isSameObjectAs(home);
      if (!present) item.targets.push_back(from.home);
    }
    pending_.push_back(std::move(item));
  }

  // True the first time a stream is met as `visit`: with where its names are looked up, and
  // its page. Each meeting costs as much as a name looked up.
  bool firstVisit(const Visit& visit) {
    if (pruner_.workBudget_ < ResourcePruner::kLookupCost) exceeded_ = true;
    if (exceeded_) return false;
    pruner_.workBudget_ -= ResourcePruner::kLookupCost;
    if (!visited_.insert(visit).second) return false;
    if (visited_.size() > kMaxStreamsPerSpan) exceeded_ = true;
    return true;
  }

  // Reads the queued streams; false when the bounds were exceeded.
  bool drain() {
    while (!pending_.empty() && !exceeded_) {
      Item item = std::move(pending_.back());
      pending_.pop_back();
      std::shared_ptr<const NameSet> names = streamNames(item.content);
      use(item, names.get());
    }
    pending_.clear();
    return !exceeded_;
  }

  // Records that `item` uses `names` (every entry of its resources when null: unreadable).
  void use(const Item& item, const NameSet* names) {
    // Where each name is looked up, and what notes its use.
    struct Lookup {
      const char* category;
      Handle entries;
      Use* use;  // an indirect category dictionary's
    };
    struct Place {
      Use* use;  // an indirect resource dictionary's, or a page's direct one
      std::vector<Lookup> lookups;
    };
    std::vector<Place> places;
    for (Target target : item.targets) {
      Place place{nullptr, {}};
      if (target.resources.isIndirect()) {
        place.use = &useOf(resourceUse_, keyOf(target.resources), target.resources);
      } else if (target.pageDirect) {
        place.use = &useOf(pageUse_, target.page, target.resources);
      }
      for (const char* category : kCategories) {
        Handle entries = target.resources.getKey(category);
        if (!entries.isDictionary()) continue;
        place.lookups.push_back(
            {category, entries, entries.isIndirect() ? &useOf(categoryUse_, keyOf(entries), entries) : nullptr});
      }
      places.push_back(std::move(place));
    }
    std::vector<std::string> queue(kImplicitNames.begin(), kImplicitNames.end());
    if (names) {
      queue.insert(queue.end(), names->begin(), names->end());
    } else {
      for (Place& place : places) {
        for (Lookup& lookup : place.lookups) {
          for (const auto& [key, value] : lookup.entries.ditems()) queue.push_back(key);
        }
      }
    }
    NameSet done;
    while (!queue.empty()) {
      std::string name = std::move(queue.back());
      queue.pop_back();
      if (!done.insert(name).second) continue;
      const std::uintmax_t cost = ResourcePruner::kLookupCost * places.size();
      if (pruner_.workBudget_ < cost) {
        exceeded_ = true;
        return;
      }
      pruner_.workBudget_ -= cost;
      for (Place& place : places) {
        if (place.use) place.use->names.insert(name);
        for (Lookup& lookup : place.lookups) {
          if (lookup.use) lookup.use->names.insert(name);
          if (lookup.entries.hasKey(name)) follow(lookup.category, lookup.entries.getKey(name), item, queue);
        }
      }
    }
  }

  static Use& useOf(std::unordered_map<ObjectKey, Use, ObjectKeyHash>& uses, const ObjectKey& key, Handle object) {
    Use& use = uses[key];
    use.object = object;
    return use;
  }

  // What a used entry of `category` leads to: streams to read, names it is made of.
  void follow(std::string_view category, Handle entry, const Item& from, std::vector<std::string>& more) {
    if (category == "/XObject" && entry.isStream()) {
      Handle dict = entry.getDict();
      if (dict.getKey("/Subtype").isNameAndEquals("/Form")) push(entry, from);
      colourSpaceNames(dict.getKey("/ColorSpace"), more);
    } else if (category == "/Font") {
      followFont(entry, from);
    } else if (category == "/Pattern") {
      if (entry.isStream()) push(entry, from);
      Handle dict = entry.isStream() ? entry.getDict() : entry;
      if (!dict.isDictionary()) return;
      Handle shading = dict.getKey("/Shading");
      if (shading.isStream()) shading = shading.getDict();
      if (shading.isDictionary()) colourSpaceNames(shading.getKey("/ColorSpace"), more);
      followGraphicsState(dict.getKey("/ExtGState"), from);
    } else if (category == "/ExtGState") {
      followGraphicsState(entry, from);
    } else if (category == "/ColorSpace") {
      colourSpaceNames(entry, more);
    } else if (category == "/Shading") {
      Handle dict = entry.isStream() ? entry.getDict() : entry;
      if (dict.isDictionary()) colourSpaceNames(dict.getKey("/ColorSpace"), more);
    }
  }

  // The glyph procedures of a Type 3 font are drawn like forms.
  void followFont(Handle font, const Item& from) {
    if (!font.isDictionary() || !font.getKey("/Subtype").isNameAndEquals("/Type3")) return;
    Handle procedures = font.getKey("/CharProcs");
    Handle own = font.getKey("/Resources");
    if (!procedures.isDictionary()) return;
    for (auto [glyph, stream] : procedures.ditems()) {
      if (stream.isStream()) pushGlyph(stream, own, from);
    }
  }

  // A soft mask's group is drawn like a form; a font the state sets (/Font [font size]) is
  // used without a name, so its glyphs are followed from here.
  void followGraphicsState(Handle state, const Item& from) {
    if (!state.isDictionary()) return;
    if (Handle font = state.getKey("/Font"); font.isArray() && font.getArrayNItems() > 0)
      followFont(font.getArrayItem(0), from);
    Handle mask = state.getKey("/SMask");
    if (!mask.isDictionary()) return;
    if (Handle group = mask.getKey("/G"); group.isStream()) push(group, from);
  }

  // A glyph procedure uses its font's /Resources, or the ones the font is used from.
  void pushGlyph(Handle stream, Handle fontResources, const Item& from) {
    if (!fontResources.isDictionary()) return push(stream, from);
    const ObjectKey scope = fontResources.isIndirect() ? keyOf(fontResources) : keyOf(stream);
    if (firstVisit({keyOf(stream), scope, {}}))
      pending_.push_back({stream, {{fontResources, false, {}}}, from.home, scope});
  }

  // The names of a page's content, read from its /Contents stream or array; nothing when one
  // of them cannot be read.
  std::optional<NameSet> pageNames(Handle page) {
    Handle contents = page.getKey("/Contents");
    ContentNames names;
    if (contents.isStream()) {
      if (!readStream(contents, names, pruner_.workBudget_)) return std::nullopt;
    } else if (contents.isArray()) {
      for (int i = 0, n = contents.getArrayNItems(); i < n; ++i) {
        Handle stream = contents.getArrayItem(i);
        if (!stream.isStream() || !readStream(stream, names, pruner_.workBudget_)) return std::nullopt;
        names.endStream();
      }
    } else if (!contents.isNull()) {
      return std::nullopt;
    }
    NameSet found = names.finish();
    if (names.overflowed()) return std::nullopt;
    return found;
  }

  // The names of a stream, read once for every span file; null when it cannot be read.
  std::shared_ptr<const NameSet> streamNames(Handle stream) {
    auto [known, added] = pruner_.streamNames_.try_emplace(keyOf(stream));
    if (!added) return known->second;
    ContentNames names;
    if (readStream(stream, names, pruner_.workBudget_)) {
      NameSet found = names.finish();
      if (!names.overflowed()) known->second = std::make_shared<const NameSet>(std::move(found));
    }
    return known->second;
  }

  ResourcePruner& pruner_;
  std::vector<Item> pending_;
  std::unordered_set<Visit, VisitHash> visited_;
  bool exceeded_ = false;
  std::unordered_map<ObjectKey, Use, ObjectKeyHash> resourceUse_;  // indirect resource dictionaries
  std::unordered_map<ObjectKey, Use, ObjectKeyHash> categoryUse_;  // indirect category dictionaries
  std::unordered_map<ObjectKey, Use, ObjectKeyHash> pageUse_;  // pages' direct resource dictionaries
};

std::uintmax_t ResourcePruner::workLimit(std::uintmax_t inputSize) {
  return kWorkAllowance + kWorkPerInputByte * std::min<std::uintmax_t>(inputSize, UINTMAX_MAX / 128);
}

ResourcePruner::ResourcePruner(const std::vector<QPDFObjectHandle>& pages, std::uintmax_t workLimit)
    : workBudget_(workLimit) {
  for (Handle page : pages) {
    Handle resources = page.getKey("/Resources");
    if (resources.isIndirect()) ++users_[keyOf(resources)];
    if (!resources.isDictionary()) continue;
    if (!resources.isIndirect()) ++sameDirect_[fingerprint(resources)];
    for (const char* category : kCategories) {
      if (Handle entries = resources.getKey(category); entries.isIndirect()) ++users_[keyOf(entries)];
    }
  }
}

ResourcePruner::~ResourcePruner() = default;

std::size_t ResourcePruner::fingerprint(QPDFObjectHandle directResources) {
  return std::hash<std::string>{}(directResources.unparse());
}

bool ResourcePruner::worthReading(QPDFObjectHandle page) const {
  auto shared = [this](Handle object) {
    auto found = users_.find(keyOf(object));
    return found != users_.end() && found->second > 1;
  };
  Handle resources = page.getKey("/Resources");
  if (!resources.isDictionary()) return false;
  if (resources.isIndirect() ? shared(resources) : sameDirect_.at(fingerprint(resources)) > 1) return true;
  std::size_t entries = 0;
  for (const char* category : kCategories) {
    Handle dictionary = resources.getKey(category);
    if (!dictionary.isDictionary()) continue;
    if (dictionary.isIndirect() && shared(dictionary)) return true;
    entries += dictionary.getKeys().size();
  }
  return entries > kManyEntries;
}

ResourceReduction ResourcePruner::reduce(std::span<const QPDFObjectHandle> pages, QPDFObjectHandle keepWhole) {
  bool worth = false;
  for (const Handle& page : pages) worth = worth || worthReading(page);
  if (!worth) return {};
  ResourceWalk walk(*this);
  if (!walk.whole(keepWhole)) return {};
  for (const Handle& page : pages) {
    if (!walk.page(page)) return {};
  }
  return walk.reduction();
}

}  // namespace kest::pdf::engine
