/*
 * Tests the checks made on a page tree before the engine walks it, and the helper that runs work
 * on the engine's stack. The fixture builds trees inside an empty document, and each test hands
 * that document to checkPageTree with a file size of its choosing. Refusals are compared by their
 * full message, so a change of wording in the engine shows up here.
 */
#include "pdf/engine/bounds.hpp"

#include <gtest/gtest.h>
#include <qpdf/QPDFObjectHandle.hh>

#include <string>

namespace kest::pdf::engine {
namespace {

using Handle = QPDFObjectHandle;

class BoundsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    doc_.setSuppressWarnings(true);
    // Supplies the catalog and the empty page tree root that setKids fills.
    doc_.emptyPDF();
  }
  Handle object(const std::string& text) { return doc_.makeIndirectObject(Handle::parse(&doc_, text)); }
  Handle page() { return object("<< /Type /Page /MediaBox [0 0 10 10] >>"); }
  // Makes `kids` the kids of the document's page tree root.
  void setKids(Handle kids) {
    Handle root = doc_.getRoot().getKey("/Pages");
    root.replaceKey("/Kids", kids);
    root.replaceKey("/Count", Handle::newInteger(kids.getArrayNItems()));
    for (Handle kid : kids.getArrayAsVector()) {
      // Some tests pass kids that are streams, numbers or null, which are no dictionaries to take
      // a /Parent.
      if (kid.isDictionary()) kid.replaceKey("/Parent", root);
    }
  }
  // A chain of `levels` page-tree nodes below the root, with one page at the bottom.
  void nestPages(std::int64_t levels) {
    // Builds from the bottom up, each turn wrapping the node so far in a new parent. nestPages(2)
    // gives root, node, node, page.
    Handle node = page();
    for (std::int64_t i = 0; i < levels; ++i) {
      Handle parent = object("<< /Type /Pages /Count 1 >>");
      parent.replaceKey("/Kids", Handle::newArray({node}));
      node.replaceKey("/Parent", parent);
      node = parent;
    }
    setKids(Handle::newArray({node}));
  }

  QPDF doc_;
};

TEST_F(BoundsTest, PageTreeDepthUpToTheLimit) {
  // The root is a level too: 9999 nodes below it make 10000 levels and pass, one more fails.
  nestPages(kMaxPageTreeDepth - 1);
  EXPECT_TRUE(checkPageTree(doc_, 1 << 20));
  nestPages(kMaxPageTreeDepth);
  auto checked = checkPageTree(doc_, 1 << 20);
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().message(), "kestpdf: page tree nested deeper than 10000 levels");
  // The walk starts where libqpdf's does: at the top of the /Parent chain of the catalog's /Pages.
  Handle deepest = doc_.getRoot().getKey("/Pages");
  while (deepest.getKey("/Kids").getArrayItem(0).hasKey("/Kids")) deepest = deepest.getKey("/Kids").getArrayItem(0);
  doc_.getRoot().replaceKey("/Pages", deepest);
  EXPECT_FALSE(checkPageTree(doc_, 1 << 20));
}

TEST_F(BoundsTest, PagesThatTheFileCannotHold) {
  Handle one = page(), two = page();
  struct Case {
    int references;  // to `one`, after one reference to `two`
    std::uintmax_t fileSize;
    std::string message;
  } cases[] = {
      {1, 4, ""},
      {2, 4, "kestpdf: page tree holds 3 pages, more than a file of 4 bytes can hold"},
      {kMaxRepeatedPages + 1, 1 << 20, ""},
      {kMaxRepeatedPages + 2, 1 << 20, "kestpdf: page tree refers to pages it already holds 10001 times"},
  };
  for (const Case& c : cases) {
    Handle kids = Handle::newArray({two});
    for (int i = 0; i < c.references; ++i) kids.appendItem(one);
    setKids(kids);
    auto checked = checkPageTree(doc_, c.fileSize);
    // An empty message stands for success, so one comparison covers accepted and refused trees.
    EXPECT_EQ(checked ? "" : checked.error().message(), c.message) << c.references;
  }
}

TEST_F(BoundsTest, KidsThatAreNoDictionaries) {
  // libqpdf takes any kid without /Kids for a page, and writes what no reader accepts.
  Handle stream = doc_.makeIndirectObject(Handle::newStream(&doc_, "q Q"));
  // No object has this number, so the reference resolves to null; the last case is a null written
  // directly into the array.
  Handle missing = doc_.getObject(900, 0);
  struct Case {
    Handle kid;
    const char* type;
  } cases[] = {{stream, "stream"},
               {missing, "null"},
               {Handle::newInteger(7), "integer"},
               {object("[1 2]"), "array"},
               {Handle::newNull(), "null"}};
  for (const Case& c : cases) {
    // A proper page comes first, so the check has to look past the first kid.
    setKids(Handle::newArray({page(), c.kid}));
    auto checked = checkPageTree(doc_, 1 << 20);
    ASSERT_FALSE(checked) << c.type;
    EXPECT_EQ(checked.error().message(),
              std::string("kestpdf: page tree lists an object of type ") + c.type + " as a page");
  }
}

TEST(OnEngineStack, ReturnsTheWorksResult) {
  auto value = onEngineStack<int>([] { return base::Result<int>(42); });
  ASSERT_TRUE(value);
  EXPECT_EQ(*value, 42);
  auto failure = onEngineStack<void>([]() -> base::Result<> { return base::fail("no"); });
  ASSERT_FALSE(failure);
  EXPECT_EQ(failure.error().message(), "no");
}

}  // namespace
}  // namespace kest::pdf::engine
