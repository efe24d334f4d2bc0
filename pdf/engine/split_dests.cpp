#include "pdf/engine/split_dests.hpp"

#include <qpdf/QPDFObjectHandle.hh>

#include <set>

namespace kest::pdf::engine {

namespace {

// Collects the key/value pairs of a name tree node and its kids; a key met twice keeps
// its first value, as a lookup from the top would find it.
void collectNameTree(QPDFObjectHandle node, std::map<std::string, QPDFObjectHandle>& out,
                     std::set<QPDFObjGen>& seen) {
  if (!node.isDictionary()) return;
  if (node.isIndirect() && !seen.insert(node.getObjGen()).second) return;
  QPDFObjectHandle names = node.getKey("/Names");
  if (names.isArray()) {
    const int n = names.getArrayNItems();
    for (int i = 0; i + 1 < n; i += 2) {
      QPDFObjectHandle key = names.getArrayItem(i);
      if (key.isString()) out.emplace(key.getStringValue(), names.getArrayItem(i + 1));
    }
  }
  QPDFObjectHandle kids = node.getKey("/Kids");
  if (kids.isArray()) {
    for (int i = 0; i < kids.getArrayNItems(); ++i) collectNameTree(kids.getArrayItem(i), out, seen);
  }
}

}  // namespace

DestinationResolver::DestinationResolver(QPDF& document, const std::vector<QPDFObjectHandle>& pages)
    : document_(document) {
  for (std::size_t i = 0; i < pages.size(); ++i) {
    pageNumbers_.emplace(pages[i].getObjGen(), static_cast<std::int64_t>(i) + 1);
  }
}

QPDFObjectHandle DestinationResolver::destinationOf(QPDFObjectHandle item) {
  if (!item.isDictionary()) return QPDFObjectHandle::newNull();
  QPDFObjectHandle dest = item.getKey("/Dest");
  if (!dest.isNull()) return dest;
  QPDFObjectHandle action = item.getKey("/A");
  if (action.isDictionary() && action.getKey("/S").isNameAndEquals("/GoTo")) return action.getKey("/D");
  return QPDFObjectHandle::newNull();
}

QPDFObjectHandle DestinationResolver::lookUp(const std::string& key, KeyKind kind) {
  const bool isName = kind == KeyKind::Name;
  QPDFObjectHandle root = document_.getRoot();
  // A name belongs to the catalog's /Dests dictionary, a string to the /Names tree; each
  // falls back on the other, as files in the wild mix them up.
  auto fromDictionary = [&]() {
    QPDFObjectHandle dests = root.getKey("/Dests");
    return dests.isDictionary() ? dests.getKey("/" + key) : QPDFObjectHandle::newNull();
  };
  auto fromTree = [&]() {
    if (!namedTree_) {
      namedTree_.emplace();
      std::set<QPDFObjGen> seen;
      QPDFObjectHandle names = root.getKey("/Names");
      if (names.isDictionary()) collectNameTree(names.getKey("/Dests"), *namedTree_, seen);
    }
    auto found = namedTree_->find(key);
    return found == namedTree_->end() ? QPDFObjectHandle::newNull() : found->second;
  };
  QPDFObjectHandle value = isName ? fromDictionary() : fromTree();
  return value.isNull() ? (isName ? fromTree() : fromDictionary()) : value;
}

QPDFObjectHandle DestinationResolver::explicitDestination(QPDFObjectHandle destination) {
  // A few steps at most: name -> << /D name >> -> array; anything longer is a loop.
  for (int step = 0; step < 8; ++step) {
    if (destination.isArray()) return destination;
    if (destination.isDictionary()) {
      destination = destination.getKey("/D");
    } else if (destination.isName()) {
      destination = lookUp(destination.getName().substr(1), KeyKind::Name);
    } else if (destination.isString()) {
      destination = lookUp(destination.getStringValue(), KeyKind::String);
    } else {
      break;
    }
  }
  return QPDFObjectHandle::newNull();
}

std::optional<std::int64_t> DestinationResolver::pageOf(QPDFObjectHandle destination) {
  QPDFObjectHandle dest = explicitDestination(destination);
  if (!dest.isArray() || dest.getArrayNItems() < 1) return std::nullopt;
  return pageNumber(dest.getArrayItem(0));
}

std::optional<std::int64_t> DestinationResolver::pageNumber(QPDFObjectHandle page) const {
  if (!page.isIndirect()) return std::nullopt;
  auto found = pageNumbers_.find(page.getObjGen());
  if (found == pageNumbers_.end()) return std::nullopt;
  return found->second;
}

}  // namespace kest::pdf::engine
