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

TEST(Links, StandInsJoinDocuments) {
  auto a = document("a");
  auto b = document("b");
  Links links;
  Handle aRoot = a->getRoot();
  Handle bTree = b->getRoot().getKey("/Pages");
  Handle bDirect = b->getRoot().getKey("/Pages").getKey("/Kids");  // a direct array of b

  // Without a stand-in libqpdf refuses the reference.
  EXPECT_ANY_THROW(aRoot.replaceKey("/Other", bTree));

  links.put(aRoot, "/Other", bTree);
  Handle standIn = aRoot.getKey("/Other");
  EXPECT_TRUE(standIn.isReserved());
  EXPECT_EQ(standIn.getOwningQPDF(), a.get());
  EXPECT_TRUE(links.resolve(standIn).isSameObjectAs(bTree));
  EXPECT_TRUE(links.fit(aRoot, bTree).isSameObjectAs(standIn));  // one stand-in per object
  EXPECT_TRUE(links.fit(aRoot, standIn).isSameObjectAs(standIn));  // a stand-in is not wrapped
  Handle back = links.fit(bTree, standIn);  // b refers to its own object
  EXPECT_TRUE(back.isSameObjectAs(bTree));

  Handle own = a->getRoot().getKey("/Pages");
  EXPECT_TRUE(links.fit(aRoot, own).isSameObjectAs(own));
  Handle copy = links.fit(aRoot, bDirect);
  EXPECT_EQ(copy.getOwningQPDF(), nullptr);
  EXPECT_FALSE(copy.isIndirect());
  Handle loose = Handle::newArray();
  links.append(loose, bTree);  // a container of no document holds anything
  EXPECT_TRUE(loose.getArrayItem(0).isSameObjectAs(bTree));

  // The serialiser follows the stand-in to b's object.
  SerialiseRequest request;
  request.catalog = aRoot;
  request.firstId = request.secondId = std::string(32, '0');
  request.substitute = links.substitute();
  auto written = serialise(request);
  ASSERT_TRUE(written) << written.error().message();
  QPDF reread;
  reread.processMemoryFile("joined", written->data(), written->size());
  EXPECT_EQ(reread.getRoot().getKey("/Mark").getStringValue(), "a");
  EXPECT_TRUE(reread.getRoot().getKey("/Other").isDictionary());
  EXPECT_EQ(reread.getRoot().getKey("/Other").getKey("/Type").getName(), "/Pages");
}

}  // namespace
}  // namespace kest::pdf::engine
