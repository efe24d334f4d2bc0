#include "pdf/engine/split.hpp"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <map>
#include <set>
#include <vector>

#include "base/file_output.hpp"
#include "base/memory.hpp"
#include "base/paths.hpp"
#include "pdf/engine/bounds.hpp"
#include "pdf/engine/forms.hpp"
#include "pdf/engine/optimise.hpp"
#include "pdf/engine/read.hpp"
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
      : input_(input), source_(*input.qpdf), pages_(pages), destinations_(source_, pages), form_(source_) {}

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

  // The whole span file, in memory.
  base::Result<std::string> build(PageRange range) {
    if (range.from < 1 || range.thru > pageCount() || range.from > range.thru) {
      return std::unexpected(engineError("page not found"));
    }
    QPDF out;
    out.setSuppressWarnings(true);
    out.emptyPDF();
    ForeignCopier copier(out);
    QPDFObjectHandle tree = out.getRoot().getKey("/Pages");
    QPDFObjectHandle kids = QPDFObjectHandle::newArray();
    std::map<QPDFObjGen, QPDFObjectHandle> copies;  // source page -> its copy
    for (std::int64_t n = range.from; n <= range.thru; ++n) {
      QPDFObjectHandle page = pages_[static_cast<std::size_t>(n - 1)];
      auto copied = copier.copy(page);
      if (!copied) return std::unexpected(copied.error());
      QPDFObjectHandle copy = *copied;
      copy.replaceKey("/Parent", tree);
      kids.appendItem(copy);
      copies[page.getObjGen()] = copy;
    }
    tree.replaceKey("/Kids", kids);
    tree.replaceKey("/Count", QPDFObjectHandle::newInteger(range.thru - range.from + 1));
    tree.replaceKey("/MediaBox", QPDFObjectHandle::parse("[0 0 595 842]"));

    std::set<QPDFObjGen> fields;  // top-level fields with a widget on these pages
    for (std::int64_t n = range.from; n <= range.thru; ++n) {
      QPDFObjectHandle page = pages_[static_cast<std::size_t>(n - 1)];
      relinkAnnotations(page, copies.at(page.getObjGen()), range, copies, fields);
    }
    if (auto formCopied = form_.copyInto(out, copier, fields); !formCopied) return std::unexpected(formCopied.error());

    WriteOptions options;
    options.version = "1.7";
    options.freshInfo = true;
    options.bothIdsNew = true;
    options.keepEncryption = false;
    options.bareCatalog = true;
    options.inputSize = input_.fileSize;
    return writeToMemory(out, options);
  }

 private:
  std::int64_t pageCount() const { return static_cast<std::int64_t>(pages_.size()); }

  // Points the copied links that lead into the span at the copied pages, and drops those
  // that lead elsewhere. Also notes the fields whose widgets sit on the page.
  void relinkAnnotations(QPDFObjectHandle page, QPDFObjectHandle copy, PageRange range,
                         const std::map<QPDFObjGen, QPDFObjectHandle>& copies, std::set<QPDFObjGen>& fields) {
    QPDFObjectHandle annots = page.getKey("/Annots");
    QPDFObjectHandle copiedAnnots = copy.getKey("/Annots");
    if (!annots.isArray() || !copiedAnnots.isArray() || annots.getArrayNItems() != copiedAnnots.getArrayNItems()) {
      return;
    }
    QPDFObjectHandle kept = QPDFObjectHandle::newArray();
    for (int i = 0; i < annots.getArrayNItems(); ++i) {
      QPDFObjectHandle annot = annots.getArrayItem(i);
      QPDFObjectHandle copied = copiedAnnots.getArrayItem(i);
      if (!annot.isDictionary() || !copied.isDictionary()) {
        kept.appendItem(copied);
        continue;
      }
      if (form_.hasForm() && isWidget(annot)) {
        QPDFObjectHandle field = topLevelField(annot);
        if (field.isIndirect()) fields.insert(field.getObjGen());
      }
      std::optional<DestinationSlot> slot = destinationSlot(annot);
      QPDFObjectHandle destination = slot ? slot->value() : QPDFObjectHandle::newNull();
      if (destination.isNull()) {
        kept.appendItem(copied);
        continue;
      }
      const bool viaAction = slot->inAction();
      QPDFObjectHandle target = destinations_.explicitDestination(destination);
      std::optional<std::int64_t> number = target.isArray() && target.getArrayNItems() > 0
                                               ? destinations_.pageNumber(target.getArrayItem(0))
                                               : std::nullopt;
      if (number && *number >= range.from && *number <= range.thru) {
        QPDFObjectHandle local = QPDFObjectHandle::newArray();
        local.appendItem(copies.at(pages_[static_cast<std::size_t>(*number - 1)].getObjGen()));
        for (int k = 1; k < target.getArrayNItems(); ++k) local.appendItem(scalarCopy(target.getArrayItem(k)));
        if (viaAction) {
          QPDFObjectHandle action = copied.getKey("/A").shallowCopy();
          action.replaceKey("/D", local);
          copied.replaceKey("/A", action);
        } else {
          copied.replaceKey("/Dest", local);
        }
        kept.appendItem(copied);
      } else if (!annot.getKey("/Subtype").isNameAndEquals("/Link")) {
        copied.removeKey(viaAction ? "/A" : "/Dest");  // a button keeps its place, without the jump
        kept.appendItem(copied);
      }
    }
    copy.replaceKey("/Annots", kept);
  }

  Input& input_;
  QPDF& source_;
  const std::vector<QPDFObjectHandle>& pages_;
  DestinationResolver destinations_;
  FormCopier form_;
};

base::Result<> split(const std::string& inputPath, const std::string& outputDir, std::int64_t span) {
  base::Result<Input> input = readInput(inputPath);
  if (!input) return std::unexpected(input.error());
  base::keepFreedMemoryForReuse();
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
      base::Result<std::string> bytes = splitter.build(file.range);
      if (!bytes) return std::unexpected(bytes.error());
      // Committing each of possibly thousands of files to the disk would cost more than the
      // split itself; the system writes them back in its own time.
      const std::string path = base::joinPath(outputDir, file.name);
      if (auto written = base::replaceFile(path, *bytes, 0666, base::Commit::Lazily); !written) return written;
    }
    return {};
  });
}

}  // namespace

base::Result<> splitToFiles(const std::string& inputPath, const std::string& outputDir, std::int64_t span) {
  if (span < 0) return std::unexpected(engineError("invalid span " + std::to_string(span)));
  return onEngineStack<void>([&] { return split(inputPath, outputDir, span); });
}

}  // namespace kest::pdf::engine
