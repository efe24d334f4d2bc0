#include "pdf/engine/split_dests.hpp"

#include <qpdf/QPDFObjectHandle.hh>

#include "pdf/engine/walk.hpp"

namespace kest::pdf::engine {

DestinationResolver::DestinationResolver(QPDF& document, const std::vector<QPDFObjectHandle>& pages)
    : document_(document) {
  for (std::size_t i = 0; i < pages.size(); ++i) {
    pageNumbers_.emplace(pages[i].getObjGen(), static_cast<std::int64_t>(i) + 1);
  }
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
      // A key met twice keeps its first value, as a lookup from the top would find it.
      QPDFObjectHandle names = root.getKey("/Names");
      if (names.isDictionary()) {
        forEachNameTreeEntry(names.getKey("/Dests"), [&](const std::string& entry, QPDFObjectHandle value) {
          namedTree_->emplace(entry, value);
        });
      }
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
