#include "pdf/engine/split_dests.hpp"

#include <gtest/gtest.h>
#include <qpdf/QPDFObjectHandle.hh>

namespace {

using kest::pdf::engine::DestinationResolver;

// A document with three page objects, a /Names /Dests tree split over two kids, and an
// old-style /Dests dictionary, one of whose entries loops back on itself.
class DestinationResolverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    doc_.setSuppressWarnings(true);
    doc_.emptyPDF();
    for (int i = 0; i < 3; ++i) pages_.push_back(doc_.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page >>")));
    auto dest = [&](std::size_t page) { return "[" + pages_[page].unparse() + " /Fit]"; };
    QPDFObjectHandle root = doc_.getRoot();
    root.replaceKey(
        "/Names",
        QPDFObjectHandle::parse(
            &doc_, "<< /Dests << /Kids [ << /Limits [(a) (b)] /Names [(a) " + dest(0) + " (b) << /D " + dest(1) +
                       " >>] >>"
                       "                     << /Limits [(c) (c)] /Names [(c) /viaName] >> ] >> >>"));
    root.replaceKey("/Dests", QPDFObjectHandle::parse(&doc_, "<< /old << /D " + dest(2) + " >> /viaName " + dest(1) +
                                                                 " /loop << /D /loop >> >>"));
  }

  QPDF doc_;
  std::vector<QPDFObjectHandle> pages_;
};

TEST_F(DestinationResolverTest, FindsThePageOfEveryKindOfDestination) {
  DestinationResolver resolver(doc_, pages_);
  struct Case {
    std::string destination;
    std::optional<std::int64_t> page;
  };
  const Case cases[] = {
      {"[" + pages_[2].unparse() + " /XYZ 0 0 0]", 3},
      {"(a)", 1},  // string in the name tree
      {"(b)", 2},  // ... whose value is << /D [...] >>
      {"(c)", 2},  // ... whose value is a name in the /Dests dictionary
      {"/old", 3},  // name in the /Dests dictionary, value << /D [...] >>
      {"/a", 1},  // a name that only the tree has
      {"(old)", 3},  // a string that only the dictionary has
      {"/loop", std::nullopt},
      {"(missing)", std::nullopt},
      {"[5 /Fit]", std::nullopt},  // a page number is no page of this document
      {"[]", std::nullopt},
      {"42", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolver.pageOf(QPDFObjectHandle::parse(&doc_, c.destination)), c.page) << c.destination;
  }
  EXPECT_EQ(resolver.pageNumber(doc_.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page >>"))), std::nullopt);
}

}  // namespace
