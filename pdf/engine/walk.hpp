#pragma once
// Walks over the structures of a document that merge and split read: the page tree, name
// trees, the outline, and where a bookmark or a link keeps its destination. Every walk
// keeps its own explicit stack, so that no depth of nesting can exhaust the thread's
// stack, and meets each indirect object once, so that loops end. Given links (see
// links.hpp), a walk takes each object's replacement, or the object it leads to.

#include <qpdf/QPDFObjectHandle.hh>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pdf/engine/links.hpp"

namespace kest::pdf::engine {

// Calls `visit` on every node of the page tree under `root`, parents before their kids and
// kids in order; `isNode` says whether the node has /Kids (a tree node) or not (a page).
void forEachPageTreeNode(QPDFObjectHandle root, const std::function<void(QPDFObjectHandle node, bool isNode)>& visit,
                         const Links* links = nullptr);

// The first page of the page tree under `root`, depth first; a null handle when it has none.
QPDFObjectHandle firstPage(QPDFObjectHandle root, const Links* links = nullptr);

// Calls `visit` with each key (the string's bytes as stored) and value of the name tree under
// `root`: a node's own /Names pairs, then those of its /Kids in order.
void forEachNameTreeEntry(QPDFObjectHandle root,
                          const std::function<void(const std::string& key, QPDFObjectHandle value)>& visit);

// The entries right under an outline item or outline root: its /First, then each /Next,
// until the chain ends or comes back to an entry met before.
std::vector<QPDFObjectHandle> outlineChildren(QPDFObjectHandle parent);

// Calls `visit` on every entry under an outline root, each before its children.
void forEachOutlineEntry(QPDFObjectHandle root, const std::function<void(QPDFObjectHandle entry)>& visit);

// Where a bookmark or a link annotation keeps its destination: `holder[key]` is the item's
// own /Dest or, when it has none, the /D of its /A when that is a GoTo action.
struct DestinationSlot {
  QPDFObjectHandle holder;
  std::string key;
  QPDFObjectHandle value() const { return QPDFObjectHandle(holder).getKey(key); }
  bool inAction() const { return key == "/D"; }
};
std::optional<DestinationSlot> destinationSlot(QPDFObjectHandle item);

// The destination of a bookmark or link (see destinationSlot), or a null handle.
QPDFObjectHandle destinationOf(QPDFObjectHandle item);

}  // namespace kest::pdf::engine
