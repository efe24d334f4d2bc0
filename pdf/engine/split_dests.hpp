#pragma once
// Where a destination of a document leads: the page that a bookmark or a link names.
// A destination is an explicit array [page ...], or a name looked up in the catalog's
// /Dests dictionary (PDF 1.1) or a string looked up in the /Names /Dests tree; a looked-up
// value may itself be << /D [page ...] >>. Each lookup table is read once, on first use,
// with its raw bytes as keys, and every walk is safe against loops. Where a bookmark or a link
// keeps its destination: walk.hpp.

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kest::pdf::engine {

class DestinationResolver {
 public:
  // `pages` are the document's pages in order (page 1 first).
  DestinationResolver(QPDF& document, const std::vector<QPDFObjectHandle>& pages);

  // The explicit destination array that `destination` comes to, or a null handle.
  QPDFObjectHandle explicitDestination(QPDFObjectHandle destination);

  // The 1-based number of the page that `destination` leads to, if it leads to one.
  std::optional<std::int64_t> pageOf(QPDFObjectHandle destination);

  // The 1-based number of `page`, if it is a page of the document.
  std::optional<std::int64_t> pageNumber(QPDFObjectHandle page) const;

 private:
  // A named destination's key is a name (the catalog's /Dests) or a string (the /Names tree).
  enum class KeyKind { Name, String };
  QPDFObjectHandle lookUp(const std::string& key, KeyKind kind);

  QPDF& document_;
  std::map<QPDFObjGen, std::int64_t> pageNumbers_;
  std::optional<std::map<std::string, QPDFObjectHandle>> namedTree_;
};

}  // namespace kest::pdf::engine
