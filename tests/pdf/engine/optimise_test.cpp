#include "pdf/engine/optimise.hpp"

#include <gtest/gtest.h>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdint>
#include <string>
#include <string_view>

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

// Stream data is compared whole, byte for byte, whatever pieces it is read in: data read
// from a file (in pieces of 10 KB) against data held in memory (one piece), data longer
// than the comparison's window of a few megabytes, and data made to hash alike.
TEST(Optimise, ComparesStreamDataByteForByte) {
  // XORed into data anywhere, these bytes (CRC-64/ECMA's polynomial) keep its CRC-64.
  const std::string collision("\x85\x1e\x0e\xaf\x2b\xaf\xd8\x92\x01", 9);
  constexpr std::size_t kSame = SIZE_MAX, kLarge = std::size_t{5} << 20;  // two windows
  struct Case {
    std::size_t size, changedAt;
  };
  for (auto [size, changedAt] :
       {Case{16, kSame}, Case{16, 3}, Case{kLarge, kSame}, Case{kLarge, 10}, Case{kLarge, kLarge - collision.size()}}) {
    SCOPED_TRACE(std::to_string(size) + " bytes, changed at " + std::to_string(changedAt));
    std::string data;
    for (int i = 0; data.size() < size; ++i) data += std::to_string(i);
    data.resize(size);
    Sample s;
    s.resource(0, "/XObject", "/Im1").replaceStreamData(data, Handle::newNull(), Handle::newNull());
    QPDFWriter writer(s.q);
    writer.setOutputMemory();
    writer.setCompressStreams(false);
    writer.write();
    std::shared_ptr<Buffer> file = writer.getBufferSharedPointer();
    QPDF read;
    read.processMemoryFile("written", reinterpret_cast<const char*>(file->getBuffer()), file->getSize());
    auto image = [&](std::size_t page) {
      return Handle(read.getAllPages()[page]).getKey("/Resources").getKey("/XObject").getKey("/Im1");
    };
    if (changedAt != kSame) {
      for (std::size_t i = 0; i < collision.size(); ++i) data[changedAt + i] ^= collision[i];
    }
    image(1).replaceStreamData(data, Handle::newNull(), Handle::newNull());
    ASSERT_TRUE(optimise(read));
    EXPECT_EQ(image(0).getObjGen() == image(1).getObjGen(), changedAt == kSame);
  }
}

// One page whose fonts or images lead round a loop, as tests/data/pdf/lookalike.py makes
// them: the data behind the loop is `behind`, and `shift` objects made first move every
// object number. Built with the same shift, two documents number their objects alike.
struct Looped {
  QPDF q;
  Handle tree;
  // holder[name] is the image or font whose loop leads to `behind` (the one that a merge
  // once took for its look-alike in another document)
  Handle holder;
  std::string name;

  Looped(std::string_view shape, const std::string& behind, int shift) {
    q.emptyPDF();
    for (int i = 0; i < shift; ++i) q.makeIndirectObject(Handle::newNull());
    Handle resources = Handle::newDictionary();
    if (shape == "palette") {  // the palette leads back to the second image's colour space
      Handle palette = q.newStream(behind);
      Handle space = q.makeIndirectObject(Handle::parse("[/Indexed /DeviceRGB 1]"));
      space.appendItem(palette);
      palette.getDict().replaceKey("/Back", space);
      Handle first = image(Handle::parse("[/Indexed /DeviceRGB 1]"));
      first.getDict().getKey("/ColorSpace").appendItem(palette);
      resources.replaceKey("/XObject", Handle::newDictionary());
      resources.getKey("/XObject").replaceKey("/Im1", first);
      resources.getKey("/XObject").replaceKey("/Im2", image(space));
      holder = resources.getKey("/XObject"), name = "/Im2";
    } else if (shape == "charprocs") {  // the glyph leads back to the second font's /CharProcs
      Handle glyph = q.newStream(behind);
      Handle charprocs = q.makeIndirectObject(Handle::newDictionary());
      charprocs.replaceKey("/g", glyph);
      glyph.getDict().replaceKey("/Back", charprocs);
      Handle own = Handle::newDictionary();
      own.replaceKey("/g", glyph);
      resources.replaceKey("/Font", Handle::newDictionary());
      resources.getKey("/Font").replaceKey("/F1", font(own, Handle::newDictionary()));
      resources.getKey("/Font").replaceKey("/F2", font(charprocs, Handle::newDictionary()));
      holder = resources.getKey("/Font"), name = "/F2";
    } else {  // both fonts' /Resources are the page's, whose image their glyphs paint
      resources = q.makeIndirectObject(Handle::parse("<< /Font << >> /XObject << >> >>"));
      for (const char* font_name : {"/F1", "/F2"}) {
        Handle charprocs = Handle::newDictionary();
        charprocs.replaceKey("/g", q.newStream(std::string("1000 0 d0 /Im Do ") + font_name));
        resources.getKey("/Font").replaceKey(font_name, font(charprocs, resources));
      }
      resources.getKey("/XObject").replaceKey("/Im", q.newStream(behind));
      holder = resources.getKey("/Font"), name = "/F2";
    }
    Handle page = q.makeIndirectObject(Handle::parse("<< /Type /Page /MediaBox [0 0 40 20] >>"));
    page.replaceKey("/Resources", resources);
    tree = q.getRoot().getKey("/Pages");
    page.replaceKey("/Parent", tree);
    tree.replaceKey("/Kids", Handle::newArray({page}));
    tree.replaceKey("/Count", Handle::newInteger(1));
  }

  Handle held() { return holder.getKey(name); }

  Handle image(Handle space) {
    Handle result = q.newStream(std::string("\x00\x01", 2));
    result.replaceDict(Handle::parse("<< /Subtype /Image /Width 2 /Height 1 /BitsPerComponent 8 >>"));
    result.getDict().replaceKey("/ColorSpace", space);
    return result;
  }

  Handle font(Handle charprocs, Handle resources) {
    Handle result = q.makeIndirectObject(Handle::parse("<< /Type /Font /Subtype /Type3 /FirstChar 97 >>"));
    result.replaceKey("/CharProcs", charprocs);
    result.replaceKey("/Resources", resources);
    return result;
  }
};

// Two documents numbered alike whose second image or font differs from the other's only
// behind a loop stay apart; alike behind the loop they are shared, however numbered.
TEST(Optimise, SharesLoopsOnlyWhenAlikeBehindThem) {
  struct Case {
    std::string behind;
    int shift;
    bool shared;
  };
  for (std::string_view shape : {"palette", "charprocs", "resources"}) {
    for (auto [behind, shift, shared] : {Case{"other", 0, false}, Case{"same", 0, true}, Case{"same", 3, true}}) {
      SCOPED_TRACE(std::string(shape) + " behind: " + behind + ", shift " + std::to_string(shift));
      Looped first(shape, "same", 0), later(shape, behind, shift);
      if (shift == 0) { ASSERT_EQ(first.held().getObjGen(), later.held().getObjGen()); }
      Links links;
      PageTreeOptimiser optimiser(links);
      ASSERT_TRUE(optimiser.add(first.tree));
      ASSERT_TRUE(optimiser.add(later.tree));
      EXPECT_EQ(keyOf(links.resolve(later.held())) == keyOf(first.held()), shared);
    }
  }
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
