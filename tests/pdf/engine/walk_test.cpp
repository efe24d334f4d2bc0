/*
 * Runs the walks over page trees, name trees and outlines, and the lookup of an item's
 * destination, on objects built in memory. The order tests tie small graphs with back links and
 * repeated kids, record what the callback sees, and compare that list with the expected one. The
 * depth tests build chains of kDeep links from the bottom up and walk them through onSmallStack.
 * The indirect objects belong to the fixture's document, which is what lets them point at each
 * other in circles.
 */
#include "pdf/engine/walk.hpp"

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include <functional>
#include <string>
#include <vector>

#include "base/thread_stack.hpp"

namespace kest::pdf::engine {
namespace {

using Handle = QPDFObjectHandle;

// Walks of this depth run on a thread with a 1 MiB stack: a recursive walk would need many
// times that.
constexpr int kDeep = 20000;
// A failed assertion here returns from this helper only; the calling test goes on to its own
// expectations.
void onSmallStack(const std::function<void()>& work) {
  auto ran = base::runWithStack(std::size_t{1} << 20, work);
  ASSERT_TRUE(ran) << ran.error().message();
}

class WalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    doc_.setSuppressWarnings(true);
    doc_.emptyPDF();
  }
  Handle object(const std::string& text) { return doc_.makeIndirectObject(Handle::parse(&doc_, text)); }
  // An indirect dictionary holding `value` under `key`.
  Handle holding(const char* key, Handle value, const char* title = nullptr) {
    Handle dict = Handle::newDictionary();
    dict.replaceKey(key, value);
    if (title) dict.replaceKey("/T", Handle::newString(title));
    return doc_.makeIndirectObject(dict);
  }
  static std::string label(Handle item) { return item.getKey("/T").getStringValue(); }

  // Indirect handles resolve through this document, so it has to live as long as they are used.
  QPDF doc_;
};

TEST_F(WalkTest, PageTreeNodesParentsFirstKidsInOrderEachOnce) {
  Handle p1 = object("<< /T (p1) >>"), p2 = object("<< /T (p2) >>"), p3 = object("<< /T (p3) >>");
  Handle inner = object("<< /T (inner) >>");
  Handle root = object("<< /T (root) >>");
  // The links are set after both dictionaries exist, because root and inner refer to each other.
  inner.replaceKey("/Kids", Handle::newArray({p2, root, p2}));  // back to the root, a page twice
  // The integer is a kid that is no dictionary; it must not reach the callback, nor stop p3 after
  // it from being seen.
  root.replaceKey("/Kids", Handle::newArray({p1, inner, Handle::newInteger(7), p3}));
  std::vector<std::string> seen;
  // The slash marks what the walk reports as an inner node, so one list checks both order and
  // kind.
  forEachPageTreeNode(root, [&](Handle node, bool isNode) { seen.push_back(label(node) + (isNode ? "/" : "")); });
  EXPECT_EQ(seen, (std::vector<std::string>{"root/", "p1", "inner/", "p2", "p3"}));
  EXPECT_EQ(label(firstPage(root)), "p1");
  EXPECT_EQ(label(firstPage(inner)), "p2");
  EXPECT_TRUE(firstPage(object("<< /Kids [] >>")).isNull());
  EXPECT_TRUE(firstPage(Handle::newNull()).isNull());
}

TEST_F(WalkTest, PageTreeOfAnyDepth) {
  Handle node = object("<< /T (page) >>");
  // The last node made is the root: the page ends up below kDeep nested /Kids arrays.
  for (int i = 0; i < kDeep; ++i) node = holding("/Kids", Handle::newArray({node}));
  int nodes = 0;
  Handle first;
  onSmallStack([&] {
    forEachPageTreeNode(node, [&](Handle, bool isNode) { nodes += isNode ? 1 : 0; });
    first = firstPage(node);
  });
  EXPECT_EQ(nodes, kDeep);
  EXPECT_EQ(label(first), "page");
}

TEST_F(WalkTest, NameTreeEntriesNodeFirstThenKidsEachNodeOnce) {
  // The last key has no value after it, so it gives no entry.
  Handle leaf = object("<< /Names [(c) 3 (d) 4 (odd)] >>");
  // A key that is no string is dropped together with its value: skipping the name alone would pair
  // 9 with (b).
  Handle root = object("<< /Names [(a) 1 /notastring 9 (b) 2] >>");
  root.replaceKey("/Kids", Handle::newArray({leaf, root, leaf, object("<< /Names [(e) 5] >>")}));
  std::vector<std::string> seen;
  forEachNameTreeEntry(root,
                       [&](const std::string& key, Handle value) { seen.push_back(key + "=" + value.unparse()); });
  EXPECT_EQ(seen, (std::vector<std::string>{"a=1", "b=2", "c=3", "d=4", "e=5"}));

  Handle deep = object("<< /Names [(bottom) 0] >>");
  for (int i = 0; i < kDeep; ++i) deep = holding("/Kids", Handle::newArray({deep}));
  seen.clear();
  onSmallStack([&] { forEachNameTreeEntry(deep, [&](const std::string& key, Handle) { seen.push_back(key); }); });
  EXPECT_EQ(seen, std::vector<std::string>{"bottom"});
}

TEST_F(WalkTest, OutlineEntriesEachBeforeItsChildren) {
  // root: A (children A1, A2 (child A2x)), B; B's /Next leads back to A, A2x's /First to A.
  Handle a = object("<< /T (A) >>"), b = object("<< /T (B) >>");
  Handle a1 = object("<< /T (A1) >>"), a2 = object("<< /T (A2) >>"), a2x = object("<< /T (A2x) >>");
  a.replaceKey("/First", a1);
  a.replaceKey("/Next", b);
  b.replaceKey("/Next", a);
  a1.replaceKey("/Next", a2);
  a2.replaceKey("/First", a2x);
  a2x.replaceKey("/First", a);
  Handle root = object("<< /T (root) >>");
  root.replaceKey("/First", a);
  std::vector<std::string> seen;
  forEachOutlineEntry(root, [&](Handle entry) { seen.push_back(label(entry)); });
  // After A2x the link back to A adds nothing, so the walk returns to the top level for B, whose
  // /Next to A ends it.
  EXPECT_EQ(seen, (std::vector<std::string>{"A", "A1", "A2", "A2x", "B"}));
  std::vector<std::string> top;
  for (Handle entry : outlineChildren(root)) top.push_back(label(entry));
  EXPECT_EQ(top, (std::vector<std::string>{"A", "B"}));
  EXPECT_TRUE(outlineChildren(Handle::newNull()).empty());
}

TEST_F(WalkTest, OutlineOfAnyDepthAndLength) {
  Handle deep = object("<< /T (bottom) >>");
  for (int i = 0; i < kDeep; ++i) deep = holding("/First", deep, "level");
  Handle long_ = object("<< /T (last) >>");
  for (int i = 0; i < kDeep; ++i) long_ = holding("/Next", long_, "item");
  Handle root = object("<< >>");
  root.replaceKey("/First", deep);
  // By now deep is the outermost level, so the long chain becomes its siblings at the top level,
  // not children of the bottom.
  deep.replaceKey("/Next", long_);
  int count = 0;
  std::string last;
  std::size_t topLevel = 0;
  onSmallStack([&] {
    forEachOutlineEntry(root, [&](Handle entry) {
      ++count;
      last = label(entry);
    });
    topLevel = outlineChildren(root).size();
  });
  // Both chains have kDeep wrappers and one innermost entry, 20001 each, so 40002 in all; root
  // itself is not reported.
  EXPECT_EQ(count, 2 * kDeep + 2);
  EXPECT_EQ(last, "last");
  // The top level holds the outermost entry of deep and the 20001 entries of the long chain:
  // 20002.
  EXPECT_EQ(topLevel, static_cast<std::size_t>(kDeep + 2));
}

TEST(DestinationSlot, TheItemsDestOrItsGoToActionsD) {
  struct Case {
    std::string item;
    std::string destination;
    bool inAction;
  };
  const Case cases[] = {
      {"<< /Dest (a) >>", "(a)", false},
      {"<< /A << /S /GoTo /D /old >> >>", "/old", true},
      {"<< /Dest (a) /A << /S /GoTo /D /old >> >>", "(a)", false},
      {"<< /A << /S /GoTo >> >>", "null", true},
      {"<< /A << /S /URI /URI (https://example.org/) >> >>", "null", false},
      {"<< /Title (none) >>", "null", false},
      {"[1 2]", "null", false},
  };
  for (const auto& c : cases) {
    Handle item = Handle::parse(c.item);
    EXPECT_EQ(destinationOf(item).unparse(), c.destination) << c.item;
    auto slot = destinationSlot(item);
    // No slot and a slot in the item itself both count as false here. A GoTo action without /D
    // still has a slot in the action, though its destination reads as null.
    EXPECT_EQ(slot && slot->inAction(), c.inAction) << c.item;
  }
}

}  // namespace
}  // namespace kest::pdf::engine
