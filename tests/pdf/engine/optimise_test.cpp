#include "pdf/engine/optimise.hpp"

#include <gtest/gtest.h>
#include <qpdf/QPDFObjectHandle.hh>

#include "base/thread_stack.hpp"

namespace kest::pdf::engine {
namespace {

using Handle = QPDFObjectHandle;

// Two pages, each with its own copies of one font and one image (as two merged inputs
// have); the fonts differ in their widths but embed the same program.
struct Sample {
  QPDF q;
  Handle pages[2];

  Sample() {
    q.emptyPDF();
    Handle kids = Handle::newArray();
    for (int i = 0; i < 2; ++i) {
      Handle program = q.newStream("same font program");
      Handle descriptor = q.makeIndirectObject(Handle::parse("<< /Type /FontDescriptor /FontName /F >>"));
      descriptor.replaceKey("/FontFile3", program);
      Handle font = q.makeIndirectObject(Handle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /F >>"));
      font.replaceKey("/FontDescriptor", descriptor);
      font.replaceKey("/Widths", Handle::parse(i == 0 ? "[500]" : "[600]"));
      Handle plain = q.makeIndirectObject(Handle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"));
      Handle image = q.newStream("\x01\x02\x03");
      image.replaceDict(
          Handle::parse("<< /Type /XObject /Subtype /Image /Height 1 /ColorSpace /DeviceRGB "
                        "/BitsPerComponent 8 >>"));
      image.getDict().replaceKey("/Width", q.makeIndirectObject(Handle::newInteger(1)));
      Handle resources = Handle::newDictionary();
      resources.replaceKey("/Font", Handle::newDictionary());
      resources.getKey("/Font").replaceKey("/F1", font);
      resources.getKey("/Font").replaceKey("/F2", plain);
      resources.replaceKey("/XObject", Handle::newDictionary());
      resources.getKey("/XObject").replaceKey("/Im1", image);
      pages[i] = q.makeIndirectObject(Handle::parse("<< /Type /Page /MediaBox [0 0 10 10] >>"));
      pages[i].replaceKey("/Resources", resources);
      pages[i].replaceKey("/Parent", q.getRoot().getKey("/Pages"));
      kids.appendItem(pages[i]);
    }
    q.getRoot().getKey("/Pages").replaceKey("/Kids", kids);
    q.getRoot().getKey("/Pages").replaceKey("/Count", Handle::newInteger(2));
    q.getRoot().replaceKey("/PieceInfo", Handle::parse("<< >>"));
  }

  Handle resource(int page, const char* kind, const char* name) {
    return pages[page].getKey("/Resources").getKey(kind).getKey(name);
  }
};

TEST(Optimise, SharesIdenticalFontsImagesAndFontPrograms) {
  Sample s;
  auto counts = optimise(s.q);
  ASSERT_TRUE(counts) << counts.error().message();
  EXPECT_EQ(counts->shared, 3);  // the plain font, the image, the font program
  EXPECT_EQ(s.resource(0, "/Font", "/F2").getObjGen(), s.resource(1, "/Font", "/F2").getObjGen());
  EXPECT_EQ(s.resource(0, "/XObject", "/Im1").getObjGen(), s.resource(1, "/XObject", "/Im1").getObjGen());
  Handle first = s.resource(0, "/Font", "/F1"), second = s.resource(1, "/Font", "/F1");
  EXPECT_NE(first.getObjGen(), second.getObjGen());  // different widths: not the same font
  EXPECT_EQ(first.getKey("/FontDescriptor").getKey("/FontFile3").getObjGen(),
            second.getKey("/FontDescriptor").getKey("/FontFile3").getObjGen());
  Handle width = s.resource(1, "/XObject", "/Im1").getDict().getKey("/Width");
  EXPECT_FALSE(width.isIndirect());
  EXPECT_EQ(width.getIntValue(), 1);
  EXPECT_FALSE(s.q.getRoot().hasKey("/PieceInfo"));
}

// Streams are shared only for equal data, not for data of the same length.
TEST(Optimise, KeepsStreamsWithOtherDataOfTheSameLengthApart) {
  Sample s;
  s.resource(1, "/XObject", "/Im1").replaceStreamData("\x01\x02\x04", Handle::newNull(), Handle::newNull());
  auto counts = optimise(s.q);
  ASSERT_TRUE(counts) << counts.error().message();
  EXPECT_EQ(counts->shared, 2);  // the plain font, the font program
  EXPECT_NE(s.resource(0, "/XObject", "/Im1").getObjGen(), s.resource(1, "/XObject", "/Im1").getObjGen());
}

// Each page's fonts lead through a chain of linked dictionaries, and its image sits at the
// bottom of nested form XObjects; both far deeper than a recursive walk could follow on the
// 1 MiB stack the optimiser runs on here.
TEST(Optimise, FollowsChainsAndNestingOfAnyDepth) {
  constexpr int kDeep = 20000;
  Sample s;
  for (int page = 0; page < 2; ++page) {
    Handle link = Handle::newNull();
    for (int i = 0; i < kDeep; ++i) {
      Handle item = Handle::newDictionary();
      item.replaceKey("/Next", link);
      link = s.q.makeIndirectObject(item);
    }
    s.resource(page, "/Font", "/F2").replaceKey("/Chain", link);
    Handle resources = s.pages[page].getKey("/Resources");
    for (int i = 0; i < kDeep; ++i) {
      Handle form = s.q.newStream("q Q");
      form.replaceDict(Handle::parse("<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] >>"));
      form.getDict().replaceKey("/Resources", resources);
      resources = Handle::newDictionary();
      resources.replaceKey("/XObject", Handle::newDictionary());
      resources.getKey("/XObject").replaceKey("/Fm", form);
    }
    s.pages[page].replaceKey("/Resources", resources);
  }
  base::Result<OptimiseCounts> counts = std::unexpected(base::Error("not run"));
  ASSERT_TRUE(base::runWithStack(std::size_t{1} << 20, [&] { counts = optimise(s.q); }));
  ASSERT_TRUE(counts) << counts.error().message();
  EXPECT_EQ(counts->shared, 3);
  EXPECT_EQ(counts->directWidths, 2);
}

// A merge adds its inputs' trees one by one: they share as parts of one tree would, and a
// tree without pages waits until a page is met.
TEST(Optimise, TreesAddedOneByOneShareAsOneTree) {
  Sample s;
  Links links;
  PageTreeOptimiser optimiser(links);
  Handle pageless = s.q.makeIndirectObject(Handle::parse("<< /Type /Pages /Kids [] /Count 0 >>"));
  pageless.replaceKey("/Resources", s.pages[0].getKey("/Resources"));
  ASSERT_TRUE(optimiser.add(pageless));
  EXPECT_TRUE(s.resource(0, "/XObject", "/Im1").getDict().getKey("/Width").isIndirect());
  for (Handle page : s.pages) {
    Handle tree = s.q.makeIndirectObject(Handle::parse("<< /Type /Pages /Count 1 >>"));
    tree.replaceKey("/Kids", Handle::newArray({page}));
    ASSERT_TRUE(optimiser.add(tree));
    EXPECT_FALSE(s.resource(0, "/XObject", "/Im1").getDict().getKey("/Width").isIndirect());
  }
  auto counts = optimiser.finish(s.q.getRoot());
  ASSERT_TRUE(counts) << counts.error().message();
  EXPECT_EQ(counts->shared, 3);
  EXPECT_EQ(counts->directWidths, 2);
  EXPECT_EQ(s.resource(0, "/XObject", "/Im1").getObjGen(), s.resource(1, "/XObject", "/Im1").getObjGen());
  EXPECT_FALSE(s.q.getRoot().hasKey("/PieceInfo"));
}

TEST(Optimise, LeavesADocumentWithoutPagesAlone) {
  QPDF q;
  q.emptyPDF();
  q.getRoot().replaceKey("/PieceInfo", Handle::parse("<< >>"));
  ASSERT_TRUE(optimise(q));
  EXPECT_TRUE(q.getRoot().hasKey("/PieceInfo"));
}

}  // namespace
}  // namespace kest::pdf::engine
