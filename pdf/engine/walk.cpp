#include "pdf/engine/walk.hpp"

#include <unordered_set>

namespace kest::pdf::engine {

namespace {

using Handle = QPDFObjectHandle;

// True the first time an indirect object is met; direct objects cannot be met twice.
using Seen = std::unordered_set<ObjectKey, ObjectKeyHash>;
bool firstVisit(Handle object, Seen& seen) { return !object.isIndirect() || seen.insert(keyOf(object)).second; }

// Pushes the items of `array` so that the first of them is taken off the stack first.
void pushReversed(std::vector<Handle>& stack, Handle array) {
  if (!array.isArray()) return;
  for (int i = array.getArrayNItems(); i-- > 0;) stack.push_back(array.getArrayItem(i));
}

// The nodes of a tree linked by `kidsKey`, parents first, each dictionary node once, resolved
// through `links` when given; stops when `visit` returns false.
void forEachTreeNode(Handle root, const char* kidsKey, const std::function<bool(Handle)>& visit,
                     const Links* links = nullptr) {
  Seen seen;
  std::vector<Handle> stack{root};
  while (!stack.empty()) {
    Handle node = links ? links->resolve(stack.back()) : stack.back();
    stack.pop_back();
    if (!node.isDictionary() || !firstVisit(node, seen)) continue;
    if (!visit(node)) return;
    pushReversed(stack, node.getKey(kidsKey));
  }
}

}  // namespace

void forEachPageTreeNode(Handle root, const std::function<void(Handle node, bool isNode)>& visit, const Links* links) {
  forEachTreeNode(
      root, "/Kids",
      [&](Handle node) {
        visit(node, node.getKey("/Kids").isArray());
        return true;
      },
      links);
}

Handle firstPage(Handle root, const Links* links) {
  Handle page = Handle::newNull();
  forEachTreeNode(
      root, "/Kids",
      [&](Handle node) {
        if (node.getKey("/Kids").isArray()) return true;
        page = node;
        return false;
      },
      links);
  return page;
}

void forEachNameTreeEntry(Handle root, const std::function<void(const std::string& key, Handle value)>& visit) {
  forEachTreeNode(root, "/Kids", [&](Handle node) {
    Handle names = node.getKey("/Names");
    if (names.isArray()) {
      for (int i = 0, n = names.getArrayNItems(); i + 1 < n; i += 2) {
        Handle key = names.getArrayItem(i);
        if (key.isString()) visit(key.getStringValue(), names.getArrayItem(i + 1));
      }
    }
    return true;
  });
}

std::vector<Handle> outlineChildren(Handle parent) {
  std::vector<Handle> entries;
  if (!parent.isDictionary()) return entries;
  Seen seen;
  for (Handle item = parent.getKey("/First"); item.isDictionary() && firstVisit(item, seen);
       item = item.getKey("/Next")) {
    entries.push_back(item);
  }
  return entries;
}

void forEachOutlineEntry(Handle root, const std::function<void(Handle entry)>& visit) {
  if (!root.isDictionary()) return;
  Seen seen;
  std::vector<Handle> resume;  // per open level: the entry after the one being descended into
  Handle item = root.getKey("/First");
  for (;;) {
    if (item.isDictionary() && firstVisit(item, seen)) {
      visit(item);
      resume.push_back(item.getKey("/Next"));
      item = item.getKey("/First");
    } else if (!resume.empty()) {
      item = resume.back();
      resume.pop_back();
    } else {
      return;
    }
  }
}

std::optional<DestinationSlot> destinationSlot(Handle item) {
  if (!item.isDictionary()) return std::nullopt;
  if (!item.getKey("/Dest").isNull()) return DestinationSlot{item, "/Dest"};
  Handle action = item.getKey("/A");
  if (action.isDictionary() && action.getKey("/S").isNameAndEquals("/GoTo")) return DestinationSlot{action, "/D"};
  return std::nullopt;
}

Handle destinationOf(Handle item) {
  std::optional<DestinationSlot> slot = destinationSlot(item);
  return slot ? slot->value() : Handle::newNull();
}

}  // namespace kest::pdf::engine
