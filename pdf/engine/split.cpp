#include "pdf/engine/split.hpp"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <map>
#include <set>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/byte_sink.hpp"
#include "base/file_output.hpp"
#include "base/paths.hpp"
#include "pdf/engine/bounds.hpp"
#include "pdf/engine/forms.hpp"
#include "pdf/engine/optimise.hpp"
#include "pdf/engine/page_resources.hpp"
#include "pdf/engine/read.hpp"
#include "pdf/engine/serialise.hpp"
#include "pdf/engine/split_dests.hpp"
#include "pdf/engine/split_names.hpp"
#include "pdf/engine/walk.hpp"
#include "pdf/engine/write.hpp"

namespace kest::pdf::engine {

namespace {

// One file to write: its pages and its name in the output directory.
struct SpanFile {
  PageRange range;
  std::string name;
};

// What a page may inherit from its page-tree ancestors.
struct Inherited {
  QPDFObjectHandle resources, mediaBox, cropBox, rotate;
};

// A direct value is given to each page as its own copy; an indirect one is shared.
QPDFObjectHandle ownCopy(QPDFObjectHandle value) { return value.isIndirect() ? value : value.shallowCopy(); }

// Writes into every page what it inherits from its ancestors, so that the page keeps its
// look without them. Walks each page's ancestors once, remembering every node's result.
void pushInheritedAttributes(const std::vector<QPDFObjectHandle>& pages) {
  std::map<QPDFObjGen, Inherited> known;
  for (QPDFObjectHandle page : pages) {
    std::vector<QPDFObjectHandle> chain;
    std::set<QPDFObjGen> seen;
    QPDFObjectHandle node = page.getKey("/Parent");
    while (node.isDictionary() && node.isIndirect() && !known.contains(node.getObjGen()) &&
           seen.insert(node.getObjGen()).second) {
      chain.push_back(node);
      node = node.getKey("/Parent");
    }
    Inherited from;
    if (node.isIndirect() && known.contains(node.getObjGen())) from = known[node.getObjGen()];
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      auto take = [&](QPDFObjectHandle& slot, const char* key) {
        if (it->hasKey(key)) slot = it->getKey(key);
      };
      take(from.resources, "/Resources");
      take(from.mediaBox, "/MediaBox");
      take(from.cropBox, "/CropBox");
      take(from.rotate, "/Rotate");
      known[it->getObjGen()] = from;
    }
    auto give = [&](QPDFObjectHandle value, const char* key) {
      if (value.isInitialized() && !value.isNull() && !page.hasKey(key)) page.replaceKey(key, ownCopy(value));
    };
    give(from.resources, "/Resources");
    give(from.mediaBox, "/MediaBox");
    give(from.cropBox, "/CropBox");
    if (from.rotate.isInitialized() && from.rotate.isInteger() && from.rotate.getIntValue() % 360 != 0) {
      give(from.rotate, "/Rotate");
    }
  }
}

// A direct copy of a destination array's element after the page: a name or a number.
QPDFObjectHandle scalarCopy(QPDFObjectHandle value) {
  return value.isScalar() ? QPDFObjectHandle::parse(value.unparseResolved()) : QPDFObjectHandle::newNull();
}

class Splitter {
 public:
  Splitter(Input& input, const std::vector<QPDFObjectHandle>& pages)
      : input_(input),
        source_(*input.qpdf),
        pages_(pages),
        destinations_(source_, pages),
        form_(source_),
        resources_(pages, ResourcePruner::workLimit(input.fileSize)) {
    QPDFObjectHandle root = source_.getRoot().getKey("/Pages");
    forEachPageTreeNode(root, [this](QPDFObjectHandle node, bool isNode) {
      if (isNode && node.isIndirect()) treeNodes_.insert(keyOf(node));
    });
    // The input's own root node stands for each span file's (a new object would make
    // libqpdf resolve every object of the input first).
    tree_ = root.isIndirect() ? root : QPDFObjectHandle::newReserved(&source_);
    mediaBox_ = QPDFObjectHandle::parse("[0 0 595 842]");
  }

  // The files of a split by bookmarks into `outputDir`; "page not found" when a kept
  // bookmark leads nowhere. A bookmark never gets the name of the input itself.
  base::Result<std::vector<SpanFile>> outlineFiles(const std::string& outputDir) {
    std::vector<std::string> titles;
    std::vector<std::int64_t> entryPages;
    for (QPDFObjectHandle item : outlineChildren(source_.getRoot().getKey("/Outlines"))) {
      QPDFObjectHandle title = item.getKey("/Title");
      std::optional<std::string> text = title.isString() ? decodeTitle(title.getStringValue()) : std::nullopt;
      QPDFObjectHandle destination = destinationOf(item);
      if (!text || text->empty() || destination.isNull()) continue;
      std::optional<std::int64_t> page = destinations_.pageOf(destination);
      if (!page) return std::unexpected(engineError("page not found"));
      titles.push_back(std::move(*text));
      entryPages.push_back(*page);
    }
    std::vector<PageRange> ranges = outlineRanges(entryPages, pageCount());
    std::vector<std::string> names = outlineFileNames(titles, [&](const std::string& name) {
      return base::isSameFile(base::joinPath(outputDir, name), input_.path);
    });
    std::vector<SpanFile> files;
    for (std::size_t i = 0; i < ranges.size(); ++i) files.push_back({ranges[i], names[i]});
    return files;
  }

  std::vector<SpanFile> spanFiles(std::int64_t span) {
    std::vector<SpanFile> files;
    for (const PageRange& range : spanRanges(pageCount(), span))
      files.push_back({range, spanFileName(input_.path, range)});
    return files;
  }

  // Writes the span file into `out`. Nothing is copied: the span's pages are written from
  // the input, with the changes this file needs handed to the serialiser as replacements
  // (a page's parent, annotations and resources, a link's destination, a resource dictionary
  // reduced to what the pages use); the input's other pages and its page-tree nodes are
  // written as null wherever something refers to them.
  base::Result<> build(PageRange range, base::ByteSink& out, const std::string& scratchDirectory) {
    if (range.from < 1 || range.thru > pageCount() || range.from > range.thru) {
      return std::unexpected(engineError("page not found"));
    }
    replacements_.clear();
    QPDFObjectHandle kids = QPDFObjectHandle::newArray();
    std::set<QPDFObjGen> fields;  // top-level fields with a widget on these pages
    for (std::int64_t n = range.from; n <= range.thru; ++n) {
      QPDFObjectHandle page = pages_[static_cast<std::size_t>(n - 1)];
      QPDFObjectHandle copy = page.shallowCopy();
      copy.replaceKey("/Parent", tree_);
      relinkAnnotations(copy, range, fields);
      replacements_[keyOf(page)] = copy;
      kids.appendItem(page);
    }
    QPDFObjectHandle tree = QPDFObjectHandle::newDictionary();
    tree.replaceKey("/Type", QPDFObjectHandle::newName("/Pages"));
    tree.replaceKey("/Kids", kids);
    tree.replaceKey("/Count", QPDFObjectHandle::newInteger(range.thru - range.from + 1));
    tree.replaceKey("/MediaBox", mediaBox_);
    replacements_[keyOf(tree_)] = tree;
    QPDFObjectHandle catalog = QPDFObjectHandle::newDictionary();
    catalog.replaceKey("/Type", QPDFObjectHandle::newName("/Catalog"));
    catalog.replaceKey("/Pages", tree_);
    QPDFObjectHandle form = form_.reducedTo(fields);
    if (form.isDictionary()) catalog.replaceKey("/AcroForm", form);
    const auto spanPages = std::span(pages_).subspan(static_cast<std::size_t>(range.from - 1),
                                                     static_cast<std::size_t>(range.thru - range.from + 1));
    ResourceReduction reduction =
        resources_.reduce(spanPages, form.isDictionary() ? form.getKey("/DR") : QPDFObjectHandle::newNull());
    for (const auto& [page, resources] : reduction.pageResources)
      replacements_.at(page).replaceKey("/Resources", resources);
    replacements_.merge(reduction.replacements);  // pages and annotations keep their own

    WriteOptions options;
    options.version = "1.7";
    options.freshInfo = true;
    options.bothIdsNew = true;
    options.keepEncryption = false;
    options.inputSize = input_.fileSize;
    options.catalog = catalog;
    options.substitute = [this, range](QPDFObjectHandle object) { return substitute(object, range); };
    options.sourceOf = [this](const QPDF* document) { return document == &source_ ? input_.source.get() : nullptr; };
    options.scratchDirectory = scratchDirectory;
    return writeDocument(source_, options, out);
  }

 private:
  std::int64_t pageCount() const { return static_cast<std::int64_t>(pages_.size()); }

  // What the span file writes for a reference to `object` of the input.
  QPDFObjectHandle substitute(QPDFObjectHandle object, PageRange range) const {
    const ObjectKey key = keyOf(object);
    if (auto replaced = replacements_.find(key); replaced != replacements_.end()) return replaced->second;
    if (std::optional<std::int64_t> number = destinations_.pageNumber(object))
      return *number >= range.from && *number <= range.thru ? object : QPDFObjectHandle::newNull();
    if (treeNodes_.contains(key)) return QPDFObjectHandle::newNull();
    return object;
  }

  // Gives the page copy `page` the annotations this span keeps: a link that leads into the
  // span leads to the page itself (named destinations resolved, since the file has no name
  // tree), a link annotation that leads out of it is left out, and another annotation that
  // leads out loses its jump. Also notes the fields whose widgets sit on the page.
  void relinkAnnotations(QPDFObjectHandle page, PageRange range, std::set<QPDFObjGen>& fields) {
    QPDFObjectHandle annots = page.getKey("/Annots");
    if (!annots.isArray()) return;
    QPDFObjectHandle kept = QPDFObjectHandle::newArray();
    bool changedArray = false;
    for (int i = 0; i < annots.getArrayNItems(); ++i) {
      QPDFObjectHandle annot = annots.getArrayItem(i);
      if (!annot.isDictionary()) {
        kept.appendItem(annot);
        continue;
      }
      if (form_.hasForm() && isWidget(annot)) {
        QPDFObjectHandle field = topLevelField(annot);
        if (field.isIndirect()) fields.insert(field.getObjGen());
      }
      std::optional<DestinationSlot> slot = destinationSlot(annot);
      QPDFObjectHandle destination = slot ? slot->value() : QPDFObjectHandle::newNull();
      if (destination.isNull()) {
        kept.appendItem(annot);
        continue;
      }
      const bool viaAction = slot->inAction();
      QPDFObjectHandle target = destinations_.explicitDestination(destination);
      std::optional<std::int64_t> number = target.isArray() && target.getArrayNItems() > 0
                                               ? destinations_.pageNumber(target.getArrayItem(0))
                                               : std::nullopt;
      const bool inSpan = number && *number >= range.from && *number <= range.thru;
      if (inSpan && destination.isArray()) {
        kept.appendItem(annot);  // already leads to the page itself
        continue;
      }
      if (!inSpan && annot.getKey("/Subtype").isNameAndEquals("/Link")) {
        changedArray = true;
        continue;
      }
      QPDFObjectHandle changed = annot.shallowCopy();
      if (inSpan) {
        QPDFObjectHandle local = QPDFObjectHandle::newArray();
        local.appendItem(target.getArrayItem(0));
        for (int k = 1; k < target.getArrayNItems(); ++k) local.appendItem(scalarCopy(target.getArrayItem(k)));
        if (viaAction) {
          QPDFObjectHandle action = annot.getKey("/A").shallowCopy();
          action.replaceKey("/D", local);
          changed.replaceKey("/A", action);
        } else {
          changed.replaceKey("/Dest", local);
        }
      } else {
        changed.removeKey(viaAction ? "/A" : "/Dest");  // a button keeps its place, without the jump
      }
      if (annot.isIndirect()) {
        replacements_[keyOf(annot)] = changed;
        kept.appendItem(annot);
      } else {
        kept.appendItem(changed);
        changedArray = true;
      }
    }
    if (changedArray) page.replaceKey("/Annots", kept);
  }

  Input& input_;
  QPDF& source_;
  const std::vector<QPDFObjectHandle>& pages_;
  DestinationResolver destinations_;
  FormReducer form_;
  ResourcePruner resources_;
  // The page-tree nodes of the input: never part of a span file.
  std::unordered_set<ObjectKey, ObjectKeyHash> treeNodes_;
  // Stands for the span file's page-tree root (the input's document holds the span's pages).
  QPDFObjectHandle tree_;
  QPDFObjectHandle mediaBox_;  // the root node's, for pages that have none of their own
  // What the span file being built writes in place of objects of the input.
  std::unordered_map<ObjectKey, QPDFObjectHandle, ObjectKeyHash> replacements_;
};

base::Result<> split(const std::string& inputPath, const std::string& outputDir, std::int64_t span,
                     DocumentsRead afterwards) {
  base::Result<Input> input = readInput(inputPath);
  if (!input) return std::unexpected(input.error());
  return guardLibrary([&]() -> base::Result<> {
    QPDF& source = *input->qpdf;
    const std::vector<QPDFObjectHandle> pages = source.getAllPages();
    if (auto optimised = optimise(source); !optimised) return std::unexpected(optimised.error());
    pushInheritedAttributes(pages);

    Splitter splitter(*input, pages);
    std::vector<SpanFile> files;
    if (span == 0) {
      auto outlined = splitter.outlineFiles(outputDir);
      if (!outlined) return std::unexpected(outlined.error());
      files = std::move(*outlined);
    } else {
      files = splitter.spanFiles(span);
    }
    for (const SpanFile& file : files) {
      const std::string path = base::joinPath(outputDir, file.name);
      base::Result<base::OutputFile> output = base::OutputFile::create(path, 0666);
      if (!output) return std::unexpected(output.error());
      base::FileSink sink(*output);
      base::Result<> built = splitter.build(file.range, sink, outputDir);
      // What went wrong with the input explains a failed write best.
      if (auto intact = input->checkIntact(); !intact) return intact;
      if (!built) return built;
      // Committing each of possibly thousands of files to the disk would cost more than the
      // split itself; the system writes them back in its own time.
      if (auto committed = output->commit(base::Commit::Lazily); !committed) return committed;
    }
    if (afterwards == DocumentsRead::LeftToProcessEnd) leaveToProcessEnd(std::make_unique<Input>(std::move(*input)));
    return {};
  });
}

}  // namespace

base::Result<> splitToFiles(const std::string& inputPath, const std::string& outputDir, std::int64_t span,
                            DocumentsRead afterwards) {
  return base::catchFailures([&]() -> base::Result<> {
    if (span < 0) return std::unexpected(engineError("invalid span " + std::to_string(span)));
    return onEngineStack<void>([&] { return split(inputPath, outputDir, span, afterwards); });
  });
}

}  // namespace kest::pdf::engine
