/*
 * Checks the parts of writing a PDF, namely dates, file identifiers and patches to finished bytes,
 * and then whole documents written to memory. Most of the whole writes start from sample(), look
 * at the raw bytes for what a parser would hide, and open the result again with QPDF to compare
 * its dictionaries. The encryption test goes further back: it writes an encrypted file, reads it
 * with readInput and writes it again while libqpdf's random source is replaced. That source is
 * shared by the whole process, so it must be put back before an assertion can leave the test.
 */
#include "pdf/engine/write.hpp"

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/QUtil.hh>
#include <qpdf/RandomDataProvider.hh>

#include <functional>
#include <regex>
#include <set>
#include <stdexcept>

#include "pdf/engine/read.hpp"
#include "tests/pdf/engine/written_form.hpp"
#include "tests/scratch_directory.hpp"

namespace kest::pdf::engine {
namespace {

std::tm at(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  // std::tm counts years from 1900 and months from 0: December 2026 is stored as 126 and 11.
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

TEST(PdfDate, FormatsLocalTimeWithItsOffset) {
  struct Case {
    std::tm time;
    // Seconds east of UTC: 5 * 3600 + 30 * 60 is 19800 and gives +05'30'. For -1800 the hours are
    // 00, so the sign has to come from the whole offset and not from the hours.
    long offset;
    const char* expected;
  } cases[] = {
      {at(2026, 12, 17, 6, 4, 21), 5 * 3600 + 30 * 60, "D:20261217060421+05'30'"},
      {at(2026, 12, 16, 21, 4, 21), -(3 * 3600 + 30 * 60), "D:20261216210421-03'30'"},
      {at(2026, 1, 2, 3, 4, 5), 0, "D:20260102030405+00'00'"},
      {at(1999, 12, 31, 23, 59, 59), -30 * 60, "D:19991231235959-00'30'"},
      {at(2030, 7, 1, 0, 0, 0), 14 * 3600, "D:20300701000000+14'00'"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatPdfDate(c.time, c.offset), c.expected);
  // The local time of second 0 still lies in 1969 west of UTC, so both years pass. The ten digits
  // are month, day, hour, minute and second.
  EXPECT_TRUE(std::regex_match(pdfDate(0), std::regex(R"(D:19(69|70)\d{10}[+-]\d\d'\d\d')")));
}

TEST(FileIdentifier, IsNewOnEveryCall) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    std::string id = newFileIdentifier("same material");
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{32}"))) << id;
    // The material is the same in all rounds, so a second insertion of one value would mean that
    // the identifier depends on the material alone.
    EXPECT_TRUE(seen.insert(id).second) << id;
  }
}

TEST(Patching, HeaderCommentAndIdentifierKeepTheLength) {
  std::string bytes = "%PDF-1.7\n%\xBF\xF7\xA2\xFE\n1 0 obj\n...trailer << /ID [<" + std::string(32, 'a') + "><" +
                      std::string(32, 'b') + ">] >>\n";
  // Offsets stored in a PDF count bytes from its start, so a patch that changed the length would
  // make those after it wrong.
  const std::size_t size = bytes.size();
  ASSERT_TRUE(patchHeaderComment(bytes));
  EXPECT_EQ(bytes.substr(0, 15), "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");
  const std::string id(32, 'c');
  // Only the second element is replaced; the 32 letters a of the first must still be there.
  ASSERT_TRUE(patchFileIdentifier(bytes, id, IdElements::Second));
  EXPECT_NE(bytes.find("/ID [<" + std::string(32, 'a') + "><" + id + ">]"), std::string::npos);
  ASSERT_TRUE(patchFileIdentifier(bytes, std::string(32, 'd'), IdElements::Both));
  EXPECT_NE(bytes.find("/ID [<" + std::string(32, 'd') + "><" + std::string(32, 'd') + ">]"), std::string::npos);
  EXPECT_EQ(bytes.size(), size);

  // A comment line with other bytes than the expected ones is refused, and so is a text without an
  // /ID.
  std::string other = "%PDF-1.7\n%abcd\n";
  EXPECT_FALSE(patchHeaderComment(other));
  EXPECT_FALSE(patchFileIdentifier(other, id, IdElements::Second));
  // Elements of two digits leave no room for 32, so the patch is refused.
  std::string shortId = "/ID [<00><11>]";
  EXPECT_FALSE(patchFileIdentifier(shortId, id, IdElements::Second));
}

// A one-page document with an identifier and an information dictionary.
std::unique_ptr<QPDF> sample() {
  auto q = std::make_unique<QPDF>();
  q->emptyPDF();
  // This version is lower than the one in the written header; the tests expect the key to be gone
  // from the catalog afterwards.
  q->getRoot().replaceKey("/Version", QPDFObjectHandle::newName("/1.4"));
  q->getRoot().replaceKey("/Outlines", QPDFObjectHandle::parse("<< /Type /Outlines >>"));
  q->getTrailer().replaceKey("/Info", q->makeIndirectObject(QPDFObjectHandle::parse("<< /Title (kept) >>")));
  q->getTrailer().replaceKey("/ID", QPDFObjectHandle::parse("[<00112233445566778899aabbccddeeff> <00>]"));
  return q;
}

// Element 1 is the first identifier and 2 the second, as the regular expression's groups are
// numbered. It searches the raw bytes, so the /ID must be in plain hexadecimal; without a match
// the result is an empty string.
std::string idOf(const std::string& bytes, int element) {
  std::smatch m;
  std::regex_search(bytes, m, std::regex("/ID \\[<([0-9a-f]+)><([0-9a-f]+)>\\]"));
  return m[static_cast<std::size_t>(element)];
}

TEST(WriteToMemory, WrittenForm) {
  struct Case {
    const char* name;
    WriteOptions options;
    bool infoKept;
    bool firstIdKept;
    bool catalogKept;
  } cases[] = {
      {"merge", WriteOptions{}, true, true, true},
      {"split", WriteOptions{.freshInfo = true, .bothIdsNew = true, .keepEncryption = false}, false, false, false},
  };
  // Not const, because the catalog of the split case can only be filled in once this round's
  // document exists.
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto q = sample();
    if (!c.catalogKept) {  // a catalog of its own, with the document's pages only
      c.options.catalog = QPDFObjectHandle::parse("<< /Type /Catalog >>");
      // The new catalog shares the page tree but has no /Outlines, which is how the check further
      // down tells the two catalogs apart.
      c.options.catalog.replaceKey("/Pages", q->getRoot().getKey("/Pages"));
    }
    auto written = writeToMemory(*q, c.options);
    ASSERT_TRUE(written) << written.error().message();
    const std::string& bytes = *written;
    // Nine bytes of version line and six of comment line make 15.
    EXPECT_EQ(bytes.substr(0, 15), "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");
    EXPECT_FALSE(crOutsideStreams(bytes));
    EXPECT_EQ(bytes.substr(bytes.size() - 6), "%%EOF\n");
    EXPECT_NE(bytes.find("/Type /XRef"), std::string::npos);
    EXPECT_EQ(idOf(bytes, 1) == "00112233445566778899aabbccddeeff", c.firstIdKept);
    // When both identifiers are new, they are the same value.
    if (!c.firstIdKept) { EXPECT_EQ(idOf(bytes, 1), idOf(bytes, 2)); }

    QPDF back;
    // QPDF reads this buffer in place, so the written bytes must outlive the reader.
    back.processMemoryFile("written", bytes.data(), bytes.size());
    EXPECT_FALSE(back.getRoot().hasKey("/Version"));
    EXPECT_EQ(back.getRoot().hasKey("/Outlines"), c.catalogKept);
    QPDFObjectHandle info = back.getTrailer().getKey("/Info");
    EXPECT_EQ(info.hasKey("/Title"), c.infoKept);
    // rfind from position 0 is a test for a prefix; the libqpdf version that follows is left open.
    EXPECT_EQ(info.getKey("/Producer").getUTF8Value().rfind("kestpdf (libqpdf ", 0), 0u);
    EXPECT_EQ(info.getKey("/CreationDate").getUTF8Value(), info.getKey("/ModDate").getUTF8Value());
  }
}

TEST(WriteToMemory, SecondIdentifierDiffersBetweenWritesInOneSecond) {
  // Two equal documents, so neither their content nor a time in whole seconds can account for
  // different second identifiers.
  auto a = sample(), b = sample();
  auto first = writeToMemory(*a, {});
  auto second = writeToMemory(*b, {});
  ASSERT_TRUE(first && second);
  EXPECT_EQ(idOf(*first, 1), idOf(*second, 1));
  EXPECT_NE(idOf(*first, 2), idOf(*second, 2));
}

TEST(WriteToMemory, Pdf20KeepsItsInformationDictionary) {
  auto q = sample();
  WriteOptions options;
  options.version = "2.0";
  auto written = writeToMemory(*q, options);
  ASSERT_TRUE(written);
  EXPECT_EQ(written->substr(0, 9), "%PDF-2.0\n");
  QPDF back;
  back.processMemoryFile("written", written->data(), written->size());
  // At 2.0 the writer adds no /Producer to the dictionary, unlike the default options tested
  // above.
  EXPECT_FALSE(back.getTrailer().getKey("/Info").hasKey("/Producer"));
}

// The system's random source when its crypto provider is out of reach.
class NoRandomData : public RandomDataProvider {
 public:
  // The text thrown here must come back in the brackets at the end of the expected error message.
  void provideRandomData(unsigned char*, size_t) override { throw std::runtime_error("no crypt context"); }
};

using EncryptionWithoutRandomData = testutil::ScratchDirectoryTest;

TEST_F(EncryptionWithoutRandomData, OpensAndFailsToEncryptWithAesInPlainWords) {
  // A merge whose first input is encrypted, without random data: opening needs none (an
  // AES-256 file draws 4 bytes that are never compared). Writing with AES draws a random
  // initialisation vector for every string and stream: that fails in plain words and
  // returns nothing (libqpdf's own source, throwing in the middle of a stream, ended the
  // process on Windows). RC4 needs no random data.
  struct Case {
    const char* name;
    std::function<void(QPDFWriter&)> encrypt;
    bool needsRandomData;
  } cases[] = {
      {"AES-256",
       [](QPDFWriter& w) {
         // The user password is empty, so readInput and the final check can open the file without
         // one; "o" is the owner password.
         w.setR6EncryptionParameters("", "o", true, true, true, true, true, true, qpdf_r3p_full, true);
       },
       true},
      {"AES-128",
       [](QPDFWriter& w) {
         w.setR4EncryptionParametersInsecure("", "o", true, true, true, true, true, true, qpdf_r3p_full, true, true);
       },
       true},
      {"RC4",
       [](QPDFWriter& w) {
         w.setR3EncryptionParametersInsecure("", "o", true, false, true, true, true, true, qpdf_r3p_full);
       },
       false},
  };
  // libqpdf keeps only the pointer, so this object has to live for as long as it is installed.
  NoRandomData none;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One page with a content stream, and a string in the information dictionary.
    QPDF q;
    q.emptyPDF();
    QPDFObjectHandle page = q.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 99 99] >>"));
    page.replaceKey("/Contents", QPDFObjectHandle::newStream(&q, "BT ET"));
    QPDFPageDocumentHelper(q).addPage(page, false);
    q.getTrailer().replaceKey("/Info", q.makeIndirectObject(QPDFObjectHandle::parse("<< /Title (kept) >>")));
    const std::string path = (dir_ / "encrypted.pdf").string();
    QPDFWriter w(q, path.c_str());
    c.encrypt(w);
    // The input is encrypted while the normal random source is still in place, since AES needs it
    // here too.
    w.write();

    QUtil::setRandomDataProvider(&none);
    auto read = readInput(path);
    // A failed read passes its error on instead of being dereferenced, so control reaches the line
    // that restores the random source in either case.
    auto written = read ? writeToMemory(*read->qpdf, {}) : std::unexpected(read.error());
    QUtil::setRandomDataProvider(nullptr);  // libqpdf's own again
    ASSERT_TRUE(read) << read.error().message();
    if (c.needsRandomData) {
      ASSERT_FALSE(written);
      EXPECT_EQ(written.error().message(),
                "kestpdf: the system gave no random data to encrypt the output with (no crypt context)");
      // With random data again, the same document is written.
      written = writeToMemory(*read->qpdf, {});
    }
    // Reached by all three ciphers: RC4 with the first result, AES with that of the second
    // attempt.
    ASSERT_TRUE(written) << written.error().message();
    QPDF back;
    back.processMemoryFile("written", written->data(), written->size());
    int revision = 0, permissions = 0;
    // Written with default options, the output is still encrypted, and the title read below shows
    // that its strings decrypt properly.
    EXPECT_TRUE(back.isEncrypted(revision, permissions));
    EXPECT_EQ(back.getTrailer().getKey("/Info").getKey("/Title").getUTF8Value(), "kept");
  }
}

}  // namespace
}  // namespace kest::pdf::engine
