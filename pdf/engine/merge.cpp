#include "pdf/engine/merge.hpp"

#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QUtil.hh>

#include <limits>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>

#include "base/byte_sink.hpp"
#include "base/file_output.hpp"
#include "base/paths.hpp"
#include "pdf/engine/bounds.hpp"
#include "pdf/engine/links.hpp"
#include "pdf/engine/forms.hpp"
#include "pdf/engine/optimise.hpp"
#include "pdf/engine/read.hpp"
#include "pdf/engine/walk.hpp"
#include "pdf/engine/write.hpp"

namespace kest::pdf::engine {

namespace {

using Handle = QPDFObjectHandle;

// Raw name-tree entries by kind ("/Dests", "/EmbeddedFiles", ...). Keys are the string
// bytes as stored; std::map keeps them in byte order, the order a name tree needs.
using NameTree = std::map<std::string, Handle>;
using NameTrees = std::map<std::string, NameTree>;

std::vector<std::pair<std::string, Handle>> nameTreeEntries(Handle tree) {
  std::vector<std::pair<std::string, Handle>> entries;
  forEachNameTreeEntry(tree, [&](const std::string& key, Handle value) { entries.emplace_back(key, value); });
  return entries;
}

// Hangs `entries` under the new outline item `parent` as its children, ending a chain that
// looped back.
void adoptEntries(Links& links, Handle parent, const std::vector<Handle>& entries) {
  if (entries.empty()) return;
  Handle first, last, previous;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    Handle held = links.put(entries[i], "/Parent", parent);
    Handle entry = links.resolve(held);
    if (i == 0) entry.removeKey("/Prev");
    if (i + 1 == entries.size()) entry.removeKey("/Next");
    if (i > 0 && !entries[i].isIndirect()) previous.replaceKey("/Next", held);  // a direct entry's copy
    if (i == 0) first = held;
    last = held;
    previous = entry;
  }
  Handle contents = links.resolve(parent);
  contents.replaceKey("/First", first);
  contents.replaceKey("/Last", last);
}

// A named destination held by `holder` under `key`: a string (a key into the Dests name
// tree) or a name (a key into the catalog's old Dests dictionary, without its "/").
struct NamedReference {
  Handle holder;
  std::string key;
  std::string name;
  bool isName = false;
};

// The reference to a named destination from one link annotation or outline entry.
void collectReference(Handle item, std::vector<NamedReference>& out) {
  std::optional<DestinationSlot> slot = destinationSlot(item);
  if (!slot) return;
  Handle value = slot->value();
  if (value.isString()) out.push_back({slot->holder, slot->key, value.getStringValue()});
  if (value.isName()) out.push_back({slot->holder, slot->key, value.getName().substr(1), true});
}

// Points the references to renamed destinations at their new names: `renamed` maps old to
// new keys, of strings or of names as `names` says.
void renameReferences(const std::vector<NamedReference>& references, const std::map<std::string, std::string>& renamed,
                      bool names) {
  for (const NamedReference& reference : references) {
    if (reference.isName != names) continue;
    auto to = renamed.find(reference.name);
    if (to == renamed.end()) continue;
    Handle holder = reference.holder;
    holder.replaceKey(reference.key, names ? Handle::newName("/" + to->second) : Handle::newString(to->second));
  }
}

// Every reference to a named destination from the annotations of a page tree and from
// an outline (entries and all their descendants).
std::vector<NamedReference> findReferences(Handle pageTree, Handle outlineRoot) {
  std::vector<NamedReference> found;
  forEachPageTreeNode(pageTree, [&](Handle node, bool isNode) {
    if (isNode) return;
    Handle annotations = node.getKey("/Annots");
    if (!annotations.isArray()) return;
    for (int i = 0, n = annotations.getArrayNItems(); i < n; ++i) collectReference(annotations.getArrayItem(i), found);
  });
  forEachOutlineEntry(outlineRoot, [&](Handle entry) { collectReference(entry, found); });
  return found;
}

// Builds the merged document without changing the documents read: the first input's
// catalog, the inputs' page-tree roots and outline entries and the merged form are changed
// through their replacements, and the new page-tree root, outline and name-tree nodes are
// new objects of the links (see links.hpp).
class Merger {
 public:
  base::Result<> start(base::Result<Input> read) {
    if (!read) return std::unexpected(read.error());
    if (read->parseFailure) return std::unexpected(*read->parseFailure);
    base_ = std::move(*read);
    const std::string& path = base_.path;
    QPDF& q = *base_.qpdf;
    version_ = writtenVersion(base_.version);

    catalog_ = links_.edit(q.getRoot());
    Handle oldTree = catalog_.getKey("/Pages");
    std::size_t pages = q.getAllPages().size();
    if (auto checked = checkCount(oldTree, pages); !checked) return checked;
    pageTree_ = links_.make(Handle::parse("<< /Type /Pages /Kids [] /Count 0 >>"));
    catalog_.replaceKey("/Pages", pageTree_);
    if (auto adopted = adoptPageTree(oldTree, pages); !adopted) return adopted;

    Handle names = catalog_.getKey("/Names");
    if (names.isDictionary()) {
      for (const std::string& kind : names.getKeys()) {
        if (!names.getKey(kind).isDictionary()) continue;
        NameTree& tree = trees_[kind];
        for (auto& [key, value] : nameTreeEntries(names.getKey(kind))) tree.emplace(key, value);
      }
    }

    outlines_ = links_.make(Handle::parse("<< /Type /Outlines >>"));
    Handle oldOutlines = catalog_.getKey("/Outlines");
    std::vector<Handle> entries = outlineChildren(oldOutlines);
    Handle entry = addFileEntry(path, pages > 0 ? q.getAllPages().front() : Handle::newNull());
    if (!entries.empty()) {
      Handle oldCount = oldOutlines.getKey("/Count");
      adoptEntries(links_, entry, entries);
      links_.resolve(entry).replaceKey(
          "/Count", Handle::newInteger(collapsedCount(oldCount.isInteger() ? oldCount.getIntValue() : 0,
                                                      static_cast<std::int64_t>(entries.size()))));
    }
    outlineCount_ = 1;
    catalog_.replaceKey("/Outlines", outlines_);
    return {};
  }

  // Writes the merged document into `out`; fails when an input could not be read whole or
  // changed while it was read.
  base::Result<> finish(base::ByteSink& out, const std::string& scratchDirectory) {
    QPDF& q = *base_.qpdf;
    links_.resolve(outlines_).replaceKey("/Count", Handle::newInteger(outlineCount_));
    enterFileEntriesInDestsDictionary();
    writeNameTrees();
    if (auto optimised = optimiser_.finish(catalog_); !optimised) return std::unexpected(optimised.error());
    std::unordered_map<const QPDF*, FileSource*> sources{{base_.qpdf.get(), base_.source.get()}};
    for (Input& input : appended_) sources.emplace(input.qpdf.get(), input.source.get());
    WriteOptions options;
    options.version = version_;
    options.classicXref = base_.classicXref;
    options.inputSize = base_.fileSize;
    options.substitute = links_.substitute();
    options.hexStringHolders = fileEntries_;
    options.sourceOf = [&sources](const QPDF* document) -> FileSource* {
      auto found = sources.find(document);
      return found == sources.end() ? nullptr : found->second;
    };
    options.scratchDirectory = scratchDirectory;
    base::Result<> written = writeDocument(q, options, out);
    // What went wrong with an input explains a failed write best.
    if (auto intact = base_.checkIntact(); !intact) return intact;
    for (Input& input : appended_) {
      if (auto intact = input.checkIntact(); !intact) return intact;
    }
    return written;
  }

  // Takes the input over with all of its objects, where they are: the merged document's
  // objects refer to them, and the input's changed objects are written as replacements.
  base::Result<> append(base::Result<Input> read) {
    if (!read) return std::unexpected(read.error());
    Input& input = *read;
    const std::string path = input.path;
    if (!isPdf20OrLater(version_) && isPdf20OrLater(input.version))
      return std::unexpected(engineError("PDF 2.0 unsupported for this operation"));
    if (input.parseFailure) return std::unexpected(*input.parseFailure);
    QPDF& in = *input.qpdf;
    Handle inCatalog = in.getRoot();
    Handle tree = inCatalog.getKey("/Pages");
    std::size_t pages = in.getAllPages().size();  // also mends missing /Type entries first
    if (auto checked = checkCount(tree, pages); !checked) return checked;

    // An input without pages brings no page tree.
    Handle first = Handle::newNull();
    if (pages > 0) {
      first = firstPage(tree);
      if (auto adopted = adoptPageTree(tree, pages); !adopted) return adopted;
    }

    Handle outline = inCatalog.getKey("/Outlines");
    appendForm(catalog_, inCatalog.getKey("/AcroForm"), links_);
    const std::vector<NamedReference> references = findReferences(tree, outline);
    mergeDestsDictionary(inCatalog.getKey("/Dests"), references);
    mergeNameTrees(inCatalog.getKey("/Names"), references);
    std::vector<Handle> entries = outlineChildren(outline);
    Handle entry = addFileEntry(path, pages > 0 ? first : Handle::newNull());
    std::int64_t count = 0;
    if (!entries.empty()) {
      std::vector<std::int64_t> counts;
      for (Handle e : entries) {
        Handle c = e.getKey("/Count");
        counts.push_back(c.isInteger() ? c.getIntValue() : 0);
      }
      count = expandedCount(counts);
      adoptEntries(links_, entry, entries);
      links_.resolve(entry).replaceKey("/Count", Handle::newInteger(count));
    }
    outlineCount_ = saturatingSum(outlineCount_, saturatingSum(1, count));
    appended_.push_back(std::move(input));
    return {};
  }

 private:
  static base::Result<> checkCount(Handle tree, std::size_t pages) {
    Handle count = tree.getKey("/Count");
    if (count.isInteger() && count.getIntValue() >= 0 && static_cast<std::size_t>(count.getIntValue()) == pages)
      return {};
    return std::unexpected(engineError("corrupt page node at obj #" + std::to_string(tree.getObjectID())));
  }

  // Puts an input's own page tree under the merged root, after the trees already there;
  // its inherited attributes stay on its own nodes.
  // The tree is optimised at once (while the next inputs are read).
  base::Result<> adoptPageTree(Handle tree, std::size_t pages) {
    Handle root = links_.resolve(pageTree_);
    Handle held = links_.put(tree, "/Parent", pageTree_);
    root.getKey("/Kids").appendItem(held);
    pageCount_ += static_cast<std::int64_t>(pages);
    root.replaceKey("/Count", Handle::newInteger(pageCount_));
    return optimiser_.add(held);
  }

  // A top-level outline entry titled with the input's file name that leads to `page`
  // through a named destination; linked after the last entry.
  Handle addFileEntry(const std::string& path, Handle page) {
    std::string title = base::baseName(path);
    Handle entry = links_.make(Handle::newDictionary());
    Handle contents = links_.resolve(entry);
    contents.replaceKey("/Title", Handle::newString(QUtil::utf8_to_utf16(title)));
    contents.replaceKey("/Parent", outlines_);
    if (page.isDictionary()) {
      NameTree& dests = trees_["/Dests"];
      std::string key = uniqueName(title, [&](const std::string& k) { return dests.count(k) > 0; });
      dests.emplace(key, Handle::newArray({page, Handle::newName("/Fit")}));
      contents.replaceKey("/Dest", Handle::newString(key));
    }
    Handle outlines = links_.resolve(outlines_);
    if (!fileEntries_.empty()) {
      links_.resolve(fileEntries_.back()).replaceKey("/Next", entry);
      contents.replaceKey("/Prev", fileEntries_.back());
    } else {
      outlines.replaceKey("/First", entry);
    }
    outlines.replaceKey("/Last", entry);
    fileEntries_.push_back(entry);
    return entry;
  }

  // Takes over an input's old-style destinations dictionary. A clashing name that the input
  // refers to gets 0x01 appended until unique and its references follow (the input's links
  // and bookmarks keep leading into the input); one without references gives way to the entry
  // already there.
  void mergeDestsDictionary(Handle dests, const std::vector<NamedReference>& references) {
    if (!dests.isDictionary()) return;
    if (!links_.resolve(catalog_.getKey("/Dests")).isDictionary()) {  // may be an earlier input's
      catalog_.replaceKey("/Dests", dests);
      return;
    }
    Handle merged = links_.editIn(catalog_, "/Dests");
    std::set<std::string> referenced;
    for (const NamedReference& reference : references) {
      if (reference.isName) referenced.insert(reference.name);
    }
    const std::set<std::string> own = dests.getKeys();
    std::map<std::string, std::string> renamed;
    for (const std::string& key : own) {
      if (!merged.hasKey(key)) {
        merged.replaceKey(key, dests.getKey(key));
        continue;
      }
      const std::string name = key.substr(1);
      if (!referenced.contains(name)) continue;
      std::string unique =
          uniqueName(name, [&](const std::string& k) { return merged.hasKey("/" + k) || own.contains("/" + k); });
      merged.replaceKey("/" + unique, dests.getKey(key));
      renamed.emplace(name, unique);
    }
    renameReferences(references, renamed, true);
  }

  // Takes over an input's name trees. A clashing key that the input refers to gets 0x01
  // appended until unique and its references follow; one without references is dropped.
  void mergeNameTrees(Handle names, const std::vector<NamedReference>& references) {
    if (!names.isDictionary()) return;
    std::set<std::string> referenced;
    for (auto& reference : references) {
      if (!reference.isName) referenced.insert(reference.name);
    }
    std::map<std::string, std::string> renamed;
    for (const std::string& kind : names.getKeys()) {
      if (!names.getKey(kind).isDictionary()) continue;
      auto entries = nameTreeEntries(names.getKey(kind));
      std::set<std::string> own;
      for (auto& entry : entries) own.insert(entry.first);
      NameTree& tree = trees_[kind];
      for (auto& [key, value] : entries) {
        if (!tree.count(key)) {
          tree.emplace(key, value);
          continue;
        }
        if (kind != "/Dests" || !referenced.count(key)) continue;
        std::string unique =
            uniqueName(key, [&](const std::string& k) { return tree.count(k) > 0 || own.count(k) > 0; });
        tree.emplace(unique, value);
        renamed.emplace(key, unique);
      }
    }
    renameReferences(references, renamed, false);
  }

  // Some viewers (MuPDF and those built on it) look every named destination up in the
  // catalog's old /Dests dictionary alone when the document has one: the file entries' names,
  // which stand in the Dests name tree, go into that dictionary too, with the same
  // destination, so that the bookmarks of a merge with such an input (Google Docs writes
  // them) lead somewhere there as well. A name the dictionary holds already stays as it is.
  void enterFileEntriesInDestsDictionary() {
    if (!links_.resolve(catalog_.getKey("/Dests")).isDictionary()) return;
    Handle dests = links_.editIn(catalog_, "/Dests");
    const NameTree& tree = trees_["/Dests"];
    for (Handle entry : fileEntries_) {
      Handle name = links_.resolve(entry).getKey("/Dest");
      if (!name.isString()) continue;  // an input without pages: its entry leads nowhere
      const std::string key = name.getStringValue();
      if (auto found = tree.find(key); found != tree.end() && !dests.hasKey("/" + key))
        dests.replaceKey("/" + key, found->second);
    }
  }

  // Each tree is written as one node holding all of its entries in byte order.
  void writeNameTrees() {
    if (trees_.empty()) return;
    Handle names = links_.resolve(catalog_.getKey("/Names"));
    if (names.isDictionary()) {
      names = links_.editIn(catalog_, "/Names");
    } else {
      names = Handle::newDictionary();
      catalog_.replaceKey("/Names", names);
    }
    for (auto& [kind, tree] : trees_) {
      std::vector<Handle> flat;
      flat.reserve(tree.size() * 2);
      for (auto& [key, value] : tree) {
        flat.push_back(Handle::newString(key));
        flat.push_back(value);
      }
      Handle node = Handle::newDictionary();
      node.replaceKey("/Names", Handle::newArray(flat));
      names.replaceKey(kind, links_.make(node));
    }
  }

  Input base_;
  std::vector<Input> appended_;  // held until the result is written: it refers to their objects
  Links links_;
  PageTreeOptimiser optimiser_{links_};
  Handle catalog_;  // the first input's, as it is written
  std::vector<Handle> fileEntries_;
  std::string version_;
  Handle pageTree_;
  std::int64_t pageCount_ = 0;
  Handle outlines_;
  std::int64_t outlineCount_ = 0;
  NameTrees trees_;
};

}  // namespace

std::string uniqueName(std::string key, const std::function<bool(const std::string&)>& taken) {
  while (taken(key)) key += '\x01';
  return key;
}

std::int64_t collapsedCount(std::int64_t oldRootCount, std::int64_t topLevelEntries) {
  std::int64_t open = oldRootCount != 0 ? oldRootCount : topLevelEntries;
  return open < 0 ? open : -open;
}

std::int64_t expandedCount(const std::vector<std::int64_t>& topLevelCounts) {
  std::int64_t count = static_cast<std::int64_t>(topLevelCounts.size());
  for (std::int64_t c : topLevelCounts) count = saturatingSum(count, c > 0 ? c : 0);
  return count;
}

std::int64_t saturatingSum(std::int64_t a, std::int64_t b) {
  std::int64_t sum;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

namespace {

base::Result<> merge(const std::vector<std::string>& inputs, base::ByteSink& out, const std::string& scratchDirectory,
                     DocumentsRead afterwards) {
  if (inputs.empty()) return std::unexpected(engineError("no input files"));
  return onEngineStack<void>([&] {
    return guardLibrary([&]() -> base::Result<> {
      auto merger = std::make_unique<Merger>();
      base::Result<> joined;
      {
        InputsAhead read(inputs);
        joined = merger->start(read.next());
        for (std::size_t i = 1; joined && i < inputs.size(); ++i) joined = merger->append(read.next());
      }
      base::Result<> result = joined ? merger->finish(out, scratchDirectory) : joined;
      // A failure gives its memory back: it may have been memory running out.
      if (result && afterwards == DocumentsRead::LeftToProcessEnd) leaveToProcessEnd(std::move(merger));
      return result;
    });
  });
}

}  // namespace

// Memory may run out anywhere, also outside the engine's thread: what is done here is done
// under catchFailures, so that it is a failure like any other.

base::Result<std::string> mergeToMemory(const std::vector<std::string>& inputs, DocumentsRead afterwards) {
  return base::catchFailures([&]() -> base::Result<std::string> {
    base::StringSink out;
    if (auto merged = merge(inputs, out, {}, afterwards); !merged) return std::unexpected(merged.error());
    return std::move(out.bytes());
  });
}

base::Result<> mergeToFile(const std::vector<std::string>& inputs, const std::string& outputPath,
                           DocumentsRead afterwards) {
  return base::catchFailures([&]() -> base::Result<> {
    base::Result<base::OutputFile> output = base::OutputFile::create(outputPath, 0666);
    if (!output) return std::unexpected(output.error());
    base::FileSink sink(*output);
    std::string directory = base::fromFsPath(base::toFsPath(outputPath).parent_path());
    if (auto merged = merge(inputs, sink, directory.empty() ? "." : directory, afterwards); !merged) return merged;
    return output->commit();
  });
}

base::Result<> checkOutputIsNoInput(const std::vector<std::string>& inputs, const std::string& outputPath) {
  return base::catchFailures([&]() -> base::Result<> {
    for (const std::string& input : inputs) {
      if (base::isSameFile(outputPath, input))
        return std::unexpected(base::Error("output file " + outputPath + " is one of the inputs"));
    }
    return {};
  });
}

}  // namespace kest::pdf::engine
