#include "pdf/engine/links.hpp"

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <memory>
#include <string>

namespace kest::pdf::engine {
namespace {

using Handle = QPDFObjectHandle;

std::unique_ptr<QPDF> document(const char* mark) {
  auto q = std::make_unique<QPDF>();
  q->emptyPDF();
  q->getRoot().replaceKey("/Mark", Handle::newString(mark));
  return q;
}

TEST(Links, ReplacementsAndNewObjectsJoinDocumentsWithoutChangingThem) {
  auto a = document("a");
  auto b = document("b");
  const std::size_t aObjects = a->getAllObjects().size(), bObjects = b->getAllObjects().size();
  Links links;
  Handle aRoot = a->getRoot();
  Handle bTree = b->getRoot().getKey("/Pages");
  Handle bKids = bTree.getKey("/Kids");  // a direct array of b

  // Without the links libqpdf refuses the reference.
  EXPECT_ANY_THROW(aRoot.replaceKey("/Other", bTree));

  EXPECT_TRUE(links.put(aRoot, "/Other", bTree).isSameObjectAs(aRoot));
  Handle written = links.resolve(aRoot);
  EXPECT_FALSE(written.isIndirect());
  EXPECT_EQ(written.getOwningQPDF(), nullptr);
  EXPECT_TRUE(written.getKey("/Other").isSameObjectAs(bTree));
  EXPECT_TRUE(written.getKey("/Pages").isSameObjectAs(aRoot.getKey("/Pages")));  // items shared
  EXPECT_FALSE(aRoot.hasKey("/Other"));  // a as read
  EXPECT_TRUE(links.edit(aRoot).isSameObjectAs(written));  // one replacement

  // A direct object of a document is changed as a copy, which the caller puts in place.
  Handle kids = links.edit(bKids);
  EXPECT_EQ(kids.getOwningQPDF(), nullptr);
  EXPECT_TRUE(links.edit(kids).isSameObjectAs(kids));
  Handle tree = links.edit(bTree);
  EXPECT_TRUE(links.editIn(tree, "/Kids").getOwningQPDF() == nullptr);
  links.editIn(tree, "/Kids").appendItem(aRoot);
  EXPECT_EQ(bKids.getArrayNItems(), 0);

  // A new object, holding objects of both documents; a copy of b's tree leads to a's.
  Handle made = links.make(Handle::parse("<< /Made true >>"));
  links.resolve(made).replaceKey("/A", aRoot);
  links.resolve(made).replaceKey("/B", bTree);
  links.put(aRoot, "/Made", made);
  Handle twin = b->makeIndirectObject(Handle::parse("<< /Type /Pages /Kids [] /Count 0 >>"));
  const std::size_t bWithTwin = b->getAllObjects().size();
  written.replaceKey("/Twin", twin);
  links.alias(twin, aRoot.getKey("/Pages"));
  EXPECT_TRUE(links.resolve(twin).isSameObjectAs(aRoot.getKey("/Pages")));
  EXPECT_EQ(a->getAllObjects().size(), aObjects);  // nothing made in the documents read
  EXPECT_EQ(b->getAllObjects().size(), bWithTwin);
  EXPECT_EQ(bWithTwin, bObjects + 1);

  // The serialiser writes the replacements, the new object and the alias.
  SerialiseRequest request;
  request.catalog = aRoot;
  request.firstId = request.secondId = std::string(32, '0');
  request.substitute = links.substitute();
  auto bytes = serialise(request);
  ASSERT_TRUE(bytes) << bytes.error().message();
  QPDF reread;
  reread.processMemoryFile("joined", bytes->data(), bytes->size());
  Handle root = reread.getRoot();
  EXPECT_EQ(root.getKey("/Mark").getStringValue(), "a");
  EXPECT_EQ(root.getKey("/Other").getKey("/Type").getName(), "/Pages");
  EXPECT_EQ(root.getKey("/Other").getKey("/Kids").getArrayNItems(), 1);
  EXPECT_EQ(root.getKey("/Other").getKey("/Kids").getArrayItem(0).getObjGen(), root.getObjGen());
  EXPECT_TRUE(root.getKey("/Made").getKey("/Made").getBoolValue());
  EXPECT_EQ(root.getKey("/Made").getKey("/A").getObjGen(), root.getObjGen());
  EXPECT_EQ(root.getKey("/Made").getKey("/B").getObjGen(), root.getKey("/Other").getObjGen());
  EXPECT_EQ(root.getKey("/Twin").getObjGen(), root.getKey("/Pages").getObjGen());
}

}  // namespace
}  // namespace kest::pdf::engine
