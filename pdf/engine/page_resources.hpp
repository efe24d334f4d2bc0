#pragma once
// Which entries of their resource dictionaries the pages of a span file use, so that the
// file carries only those.
//
// Many documents give all their pages one resource dictionary (or one /XObject, /Font ...
// dictionary) that names the resources of every page: written as it is, each span file would
// carry every image and font of the document. So the pages' content streams are read for the
// names they may look up, and so are the streams those names lead to: form XObjects, the
// glyph procedures of Type 3 fonts (also of one that a graphics state sets), tiling patterns,
// the groups of soft masks, and the appearance streams (every state) and icons of the pages'
// annotations. A stream without /Resources of its own is taken to look its names up both in
// the resources it is used from and in its page's. The reading is coarse on purpose: every
// name token of a stream counts as used, in whatever category and place it stands, so more
// may be kept than is used, never less; the default colour spaces and the names inside kept
// colour spaces count too. Where a content stream cannot be decoded (an unknown filter,
// damaged data), every entry of the resources it uses is kept.
//
// The reduction is handed to the serialiser as replacements: an indirect resource or category
// dictionary is written reduced in place of the original, and a page's direct resource
// dictionary is replaced in the page's copy. A span whose pages all have resources of their
// own with few entries is left as it is: reading their content would cost time and save
// little (most text documents give each page its own small dictionary).

#include <qpdf/QPDFObjectHandle.hh>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "pdf/engine/serialise.hpp"

namespace kest::pdf::engine {

using NameSet = std::unordered_set<std::string>;

// The names that content-stream bytes may look up: every name token in them, in libqpdf's
// canonical form ("/A#20B" gives "/A B"; a name with a '#' that is no escape counts also as
// written, and as libqpdf holds such a name: "/A#zz" gives "/A\0zz" too). The bytes come in
// pieces; the streams of a page's /Contents array are read in a row with endStream() between
// them: a name that one stream's end cuts off counts both as it stands and joined to the
// start of the next, since readers differ on that.
class ContentNames {
 public:
  // Distinct names kept at most; a stream with more is taken as unreadable.
  static constexpr std::size_t kMaxNames = std::size_t{1} << 16;

  void feed(std::string_view bytes);
  void endStream();
  // The names, once every stream is read.
  NameSet finish();
  bool overflowed() const { return overflowed_; }

 private:
  void record(const std::string& raw);
  void insert(std::string name);

  NameSet names_;
  std::string raw_;  // the name being read, without its '/', as written
  bool inName_ = false;
  bool overflowed_ = false;
};

// The replacements that reduce the resources of one span file's pages to what they use.
struct ResourceReduction {
  // Indirect resource and category dictionaries of the input: what is written in their place.
  std::unordered_map<ObjectKey, QPDFObjectHandle, ObjectKeyHash> replacements;
  // The /Resources a page's copy gets (a page with a direct resource dictionary), by page.
  std::unordered_map<ObjectKey, QPDFObjectHandle, ObjectKeyHash> pageResources;
};

class ResourcePruner {
 public:
  // `pages`: the input's pages, each holding its /Resources itself (inherited ones pushed
  // onto it). `workLimit`: the work done at most, in all, in bytes of content decoded (a
  // name looked up in a resource dictionary, or a stream met, counts as kLookupCost); content
  // beyond it counts as unreadable, and a span file whose reading goes beyond it keeps all
  // its resources.
  ResourcePruner(const std::vector<QPDFObjectHandle>& pages, std::uintmax_t workLimit);

  // The work limit for an input of `inputSize` bytes: enough for any real document, and
  // in proportion to the file, so that no file can make the reading take long.
  static std::uintmax_t workLimit(std::uintmax_t inputSize);
  static constexpr std::uintmax_t kLookupCost = 256;
  ~ResourcePruner();
  ResourcePruner(const ResourcePruner&) = delete;
  ResourcePruner& operator=(const ResourcePruner&) = delete;

  // The reduction for the span file of `pages`. `keepWhole`: a resource dictionary that the
  // file also holds and whose entries something other than content names (the form's
  // default resources); it is kept whole, with everything it shares. Empty when the pages
  // have only small resource dictionaries of their own, or when the reading would exceed its
  // bounds (the file then keeps everything, as written before).
  ResourceReduction reduce(std::span<const QPDFObjectHandle> pages, QPDFObjectHandle keepWhole);

 private:
  bool worthReading(QPDFObjectHandle page) const;
  // Equal direct resource dictionaries (as the page tree hands one to each of its pages)
  // have equal fingerprints.
  static std::size_t fingerprint(QPDFObjectHandle directResources);
  friend class ResourceWalk;

  // How many pages name each indirect resource or category dictionary.
  std::unordered_map<ObjectKey, int, ObjectKeyHash> users_;
  // How many pages have a direct resource dictionary of each fingerprint.
  std::unordered_map<std::size_t, int> sameDirect_;
  std::uintmax_t workBudget_;
  // The names of streams read so far (forms, glyphs, patterns, appearances); null: unreadable.
  std::unordered_map<ObjectKey, std::shared_ptr<const NameSet>, ObjectKeyHash> streamNames_;
};

}  // namespace kest::pdf::engine
