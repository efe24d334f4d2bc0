#include "pdf/engine/bounds.hpp"

#include <qpdf/QPDFObjectHandle.hh>

#include <set>
#include <string>
#include <vector>

#include "pdf/engine/read.hpp"

namespace kest::pdf::engine {

namespace {

using Handle = QPDFObjectHandle;

// The root that libqpdf's page walk starts from: the catalog's /Pages or, when that points
// below the root, the top of its /Parent chain.
Handle walkedRoot(QPDF& document) {
  Handle pages = document.getRoot().getKey("/Pages");
  std::set<QPDFObjGen> seen;
  while (pages.isDictionary() && pages.hasKey("/Parent") && seen.insert(pages.getObjGen()).second) {
    pages = pages.getKey("/Parent");
  }
  return pages;
}

}  // namespace

base::Result<> checkPageTree(QPDF& document, std::uintmax_t fileSize) {
  Handle root = walkedRoot(document);
  if (!root.isDictionary() || !root.hasKey("/Kids")) return {};
  // The nodes as libqpdf meets them: a kid with /Kids is a node, any other kid a page.
  std::vector<std::pair<Handle, std::int64_t>> stack{{root, 1}};  // node, tree nodes from the root to it
  std::set<QPDFObjGen> nodes, pages;
  std::int64_t count = 0, repeated = 0;
  while (!stack.empty()) {
    auto [node, depth] = stack.back();
    stack.pop_back();
    if (!nodes.insert(node.getObjGen()).second) continue;  // a loop, which libqpdf refuses itself
    if (depth > kMaxPageTreeDepth) {
      return std::unexpected(
          engineError("page tree nested deeper than " + std::to_string(kMaxPageTreeDepth) + " levels"));
    }
    Handle kids = node.getKey("/Kids");
    for (int i = kids.isArray() ? kids.getArrayNItems() : 0; i-- > 0;) {
      Handle kid = kids.getArrayItem(i);
      if (kid.isDictionary() && kid.hasKey("/Kids")) {
        stack.emplace_back(kid, depth + 1);
        continue;
      }
      // libqpdf would make a page of it and write out a file no reader accepts.
      if (!kid.isDictionary()) {
        return std::unexpected(
            engineError(std::string("page tree lists an object of type ") + kid.getTypeName() + " as a page"));
      }
      ++count;
      if (kid.isIndirect() && !pages.insert(kid.getObjGen()).second) ++repeated;
    }
  }
  if (static_cast<std::uintmax_t>(count) > fileSize / kMinBytesPerPage) {
    return std::unexpected(engineError("page tree holds " + std::to_string(count) + " pages, more than a file of " +
                                       std::to_string(fileSize) + " bytes can hold"));
  }
  if (repeated > kMaxRepeatedPages) {
    return std::unexpected(
        engineError("page tree refers to pages it already holds " + std::to_string(repeated) + " times"));
  }
  return {};
}

}  // namespace kest::pdf::engine
