/*
 * Round-trip tests for serialise(), which turns a document held in memory into the bytes of a PDF
 * file. sample() builds a small document, requestFor() wraps its roots and two identifiers,
 * serialise() returns the bytes or an error, and reread() parses those bytes so that a test can
 * compare objects as well as text. Handles stay tied to the QPDF that made them, so a source
 * document must live until serialise() returns. Names and strings are also tested without a
 * document, through appendName() and appendString().
 */
#include "pdf/engine/serialise.hpp"

#include <gtest/gtest.h>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFXRefEntry.hh>

#include <cstdio>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "base/thread_stack.hpp"
#include "tests/pdf/engine/written_form.hpp"

namespace kest::pdf::engine {
namespace {

using Handle = QPDFObjectHandle;

// Each identifier is 32 hexadecimal digits, that is 16 bytes. The two differ so that swapping them
// in /ID would show.
const std::string kFirstId = "00112233445566778899aabbccddeeff";
const std::string kSecondId = "ffeeddccbbaa99887766554433221100";

// zlib data of "BT /F1 12 Tf (Hi) Tj ET", kept as stored by a filter given as an array.
const std::string kDeflated("x\x9cs\nQ\xd0w3T04R\bI\xd3P\xf0\xc8\xd4\x0c\xc9R\x08q\x05\x00N\xd6\x06\x8d", 31);

// A one-page document with a content stream, an outline, a structure tree, an
// information dictionary, and text that needs escaping.
std::unique_ptr<QPDF> sample() {
  auto q = std::make_unique<QPDF>();
  q->emptyPDF();
  Handle contents = Handle::newStream(q.get(), kDeflated);
  // The /Length of 999 disagrees with the 31 bytes of data, so a writer that merely copied this
  // dictionary would fail the length check.
  contents.replaceDict(Handle::parse("<< /Filter [/FlateDecode] /Length 999 >>"));
  Handle page = q->makeIndirectObject(Handle::parse("<< /Type /Page /MediaBox [0 0 300 200] >>"));
  page.replaceKey("/Contents", contents);
  page.replaceKey("/Parent", q->getRoot().getKey("/Pages"));
  // The count of 14 takes in the literal's closing NUL after the 13 visible and control
  // characters, so the string also tests a zero byte. Without the count it would end before that
  // byte.
  page.replaceKey("/Note", Handle::newString(std::string("a (b) \\ c\r\nd\x01", 14)));
  // Key and value are in libqpdf's form in memory, with escapes already resolved. The "#", the
  // spaces and the second "/" are plain characters here and need escaping when written.
  page.replaceKey("/A#B C", Handle::newName("/x y/z"));
  q->getRoot().getKey("/Pages").replaceKey("/Kids", Handle::newArray({page}));
  q->getRoot().getKey("/Pages").replaceKey("/Count", Handle::newInteger(1));
  Handle item = q->makeIndirectObject(Handle::parse("<< /Title (One) /Dest [] >>"));
  // The page is added after parsing because text parsed without a QPDF can't refer to an indirect
  // object.
  item.getKey("/Dest").appendItem(page);
  Handle outlines = q->makeIndirectObject(Handle::parse("<< /Type /Outlines /Count 1 >>"));
  outlines.replaceKey("/First", item);
  outlines.replaceKey("/Last", item);
  // Closes a cycle: the outline leads to the item and the item back to the outline. A writer that
  // did not remember which objects it had met would never finish.
  item.replaceKey("/Parent", outlines);
  q->getRoot().replaceKey("/Outlines", outlines);
  Handle element = q->makeIndirectObject(Handle::parse("<< /S /P >>"));
  element.replaceKey("/Pg", page);
  Handle tree = q->makeIndirectObject(Handle::parse("<< /Type /StructTreeRoot >>"));
  tree.replaceKey("/K", element);
  q->getRoot().replaceKey("/StructTreeRoot", tree);
  q->getTrailer().replaceKey("/Info", q->makeIndirectObject(Handle::parse("<< /Title (kept) >>")));
  return q;
}

// Leaves substitute and hexStringHolders at their defaults; tests that need them set them on the
// result. A document without /Info gives a null handle in info, which serialise() has to accept.
SerialiseRequest requestFor(QPDF& q) {
  SerialiseRequest request;
  request.catalog = q.getRoot();
  request.info = q.getTrailer().getKey("/Info");
  request.firstId = kFirstId;
  request.secondId = kSecondId;
  return request;
}

// libqpdf does not copy the buffer and reads objects from it on demand, so `bytes` must outlive
// the returned QPDF. Callers keep the result of serialise() in a local variable for that reason.
std::unique_ptr<QPDF> reread(const std::string& bytes) {
  auto q = std::make_unique<QPDF>();
  q->processMemoryFile("serialised", bytes.data(), bytes.size());
  return q;
}

// True when `object` of `q` was written inside an object stream.
bool compressed(QPDF& q, Handle object) { return q.getXRefTable().at(object.getObjGen()).getType() == 2; }

TEST(Serialise, WritesTheDocumentInTheEnginesForm) {
  auto q = sample();
  auto written = serialise(requestFor(*q));
  ASSERT_TRUE(written) << written.error().message();
  const std::string& bytes = *written;
  // The first line takes 9 bytes and the second 6, which makes the 15 compared. The four bytes
  // above 127 tell other programs that the file is binary.
  EXPECT_EQ(bytes.substr(0, 15), "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");
  EXPECT_EQ(bytes.substr(bytes.size() - 7), "\n%%EOF\n");
  EXPECT_FALSE(crOutsideStreams(bytes));
  EXPECT_NE(bytes.find("/ID [<" + kFirstId + "><" + kSecondId + ">]"), std::string::npos);

  // An empty warning list means that libqpdf opened the file without having to repair its
  // cross-reference data.
  auto back = reread(bytes);
  EXPECT_TRUE(back->getWarnings().empty());
  // libqpdf hands out the dictionary of a cross-reference stream as the trailer, so this type
  // shows that the file has such a stream and not a classic table.
  EXPECT_EQ(back->getTrailer().getKey("/Type").getName(), "/XRef");
  Handle root = back->getRoot();
  Handle page = root.getKey("/Pages").getKey("/Kids").getArrayItem(0);
  // Through the page tree and the structure tree: into object streams; the rest one by one.
  EXPECT_TRUE(compressed(*back, root.getKey("/Pages")));
  // compressed() looks the object up with at(), so an object written directly, which has no number
  // of its own, would throw here and not pass for uncompressed.
  EXPECT_TRUE(compressed(*back, page));
  EXPECT_TRUE(compressed(*back, root.getKey("/StructTreeRoot").getKey("/K")));
  EXPECT_FALSE(compressed(*back, root));
  EXPECT_FALSE(compressed(*back, root.getKey("/Outlines").getKey("/First")));
  EXPECT_FALSE(compressed(*back, back->getTrailer().getKey("/Info")));
  // The outline still leads to the page, the text and names are the same.
  EXPECT_EQ(root.getKey("/Outlines").getKey("/First").getKey("/Dest").getArrayItem(0).getObjGen(), page.getObjGen());
  EXPECT_EQ(page.getKey("/Note").getStringValue(), std::string("a (b) \\ c\r\nd\x01", 14));
  EXPECT_EQ(page.getKey("/A#B C").getName(), "/x y/z");
  EXPECT_EQ(back->getTrailer().getKey("/Info").getKey("/Title").getStringValue(), "kept");
  // Stream data as stored, its filter as it was, its length corrected.
  Handle contents = page.getKey("/Contents");
  // The raw data is what the file stores, before any filter is undone, so compressing the content
  // again would show even if it decoded to the same text.
  auto raw = contents.getRawStreamData();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize()), kDeflated);
  EXPECT_TRUE(contents.getDict().getKey("/Filter").isArray());
  EXPECT_EQ(contents.getDict().getKey("/Length").getIntValue(), static_cast<long long>(kDeflated.size()));
}

// Takes substitute through its kinds of answer: another indirect object, null, a direct
// dictionary, and the object itself, which means that it is written as it is.
TEST(Serialise, FollowsSubstitutes) {
  auto q = sample();
  Handle page = q->getRoot().getKey("/Pages").getKey("/Kids").getArrayItem(0);
  Handle other = q->makeIndirectObject(Handle::parse("<< /Type /Page /MediaBox [0 0 10 10] /Mark (other) >>"));
  Handle standIn = q->makeIndirectObject(Handle::parse("<< /StandIn true >>"));
  Handle dropped = q->makeIndirectObject(Handle::parse("<< /Dropped true >>"));
  Handle replaced = q->makeIndirectObject(Handle::parse("<< /Replaced false >>"));
  Handle holder = q->makeIndirectObject(Handle::newArray({standIn, dropped, replaced, standIn}));
  holder.appendItem(Handle::parse("(text)"));
  // The same two objects appear again as dictionary values, because null acts differently there:
  // in an array it must keep its slot so that later items don't move, in a dictionary it amounts
  // to no entry.
  Handle dict = Handle::newDictionary();
  dict.replaceKey("/Gone", dropped);
  dict.replaceKey("/Kept", replaced);
  holder.appendItem(dict);
  q->getRoot().replaceKey("/Holder", holder);  // outside the page tree: not in an object stream
  other.replaceKey("/Parent", q->getRoot().getKey("/Pages"));

  SerialiseRequest request = requestFor(*q);
  // isSameObjectAs compares identity, not content. The handles are captured by reference, so they
  // must stay in scope until serialise() has returned.
  request.substitute = [&](Handle object) {
    if (object.isSameObjectAs(standIn)) return other;
    if (object.isSameObjectAs(dropped)) return Handle::newNull();
    // Builds a new direct dictionary at each call, so the checks below look at its value. Only
    // `other` has an object number that can be compared.
    if (object.isSameObjectAs(replaced)) return Handle::parse("<< /Replaced true >>");
    return object;
  };
  // Without this entry a plain string such as this one would be written as (text), since nothing
  // in its bytes calls for hexadecimal.
  request.hexStringHolders = {holder};
  auto written = serialise(request);
  ASSERT_TRUE(written) << written.error().message();
  EXPECT_NE(written->find("<74657874>"), std::string::npos);  // "text" in hexadecimal

  auto back = reread(*written);
  Handle copy = back->getRoot().getKey("/Holder");
  ASSERT_EQ(copy.getArrayNItems(), 6);
  EXPECT_EQ(copy.getArrayItem(0).getKey("/Mark").getStringValue(), "other");
  EXPECT_EQ(copy.getArrayItem(0).getObjGen(), copy.getArrayItem(3).getObjGen());  // one object, written once
  EXPECT_TRUE(copy.getArrayItem(1).isNull());
  EXPECT_TRUE(copy.getArrayItem(2).getKey("/Replaced").getBoolValue());
  // hasKey is also false for a key whose value is null, so this holds whether the entry was left
  // out or written as null.
  EXPECT_FALSE(copy.getArrayItem(5).hasKey("/Gone"));
  EXPECT_TRUE(copy.getArrayItem(5).getKey("/Kept").getKey("/Replaced").getBoolValue());
  // An original left in the file with nothing pointing to it would go unnoticed when following
  // references, so the bytes themselves are searched for its key.
  EXPECT_EQ(written->find("/StandIn"), std::string::npos);
  EXPECT_EQ(written->find("/Dropped"), std::string::npos);
}

// sample() builds both documents in the same steps, so b's page has the same object number as a's
// page. The writer has to tell objects apart by document as well as by number, or the two pages
// would become one.
TEST(Serialise, WritesObjectsOfSeveralDocuments) {
  auto a = sample();
  auto b = sample();
  Handle bPage = b->getRoot().getKey("/Pages").getKey("/Kids").getArrayItem(0);
  bPage.replaceKey("/Mark", Handle::newString("from b"));
  // A stand-in in `a` for b's page (libqpdf keeps a document's objects to itself).
  Handle standIn = a->makeIndirectObject(Handle::newDictionary());
  Handle tree = a->getRoot().getKey("/Pages");
  tree.getKey("/Kids").appendItem(standIn);
  // Keeps /Count in step with the two entries now in /Kids.
  tree.replaceKey("/Count", Handle::newInteger(2));

  SerialiseRequest request = requestFor(*a);
  request.substitute = [&](Handle object) { return object.isSameObjectAs(standIn) ? bPage : object; };
  auto written = serialise(request);
  ASSERT_TRUE(written) << written.error().message();
  auto back = reread(*written);
  Handle kids = back->getRoot().getKey("/Pages").getKey("/Kids");
  ASSERT_EQ(kids.getArrayNItems(), 2);
  EXPECT_EQ(kids.getArrayItem(1).getKey("/Mark").getStringValue(), "from b");
  EXPECT_NE(kids.getArrayItem(0).getObjGen(), kids.getArrayItem(1).getObjGen());
}

TEST(Serialise, LongChainsOfObjects) {
  // 100,000 dictionaries, each leading to the next: written without deep recursion, on a
  // 1 MiB stack that a walk by recursion would exhaust many times over.
  constexpr int kLength = 100000;
  auto q = sample();
  // The chain is built from its tail. The first dictionary gets no /Next and ends the chain, and
  // after the loop `next` is the head, so 100,000 links hold 99,999 references.
  Handle next = Handle::newNull();
  for (int i = 0; i < kLength; ++i) {
    Handle link = q->makeIndirectObject(Handle::newDictionary());
    if (!next.isNull()) link.replaceKey("/Next", next);
    next = link;
  }
  Handle page = q->getRoot().getKey("/Pages").getKey("/Kids").getArrayItem(0);
  page.replaceKey("/Chain", next);
  // Starts as an error, so the result can't pass for success unless the callback has assigned it.
  base::Result<std::string> written = std::unexpected(base::Error("not run"));
  // Only the request and serialise() run on the small stack. Building the chain, reading it back
  // and counting use the test's own.
  ASSERT_TRUE(base::runWithStack(std::size_t{1} << 20, [&] { written = serialise(requestFor(*q)); }));
  ASSERT_TRUE(written) << written.error().message();
  auto back = reread(*written);
  int length = 0;
  // getKey gives null for a missing /Next, which is no dictionary and ends the loop. A chain cut
  // short anywhere therefore shows as a smaller count.
  for (Handle link = back->getRoot().getKey("/Pages").getKey("/Kids").getArrayItem(0).getKey("/Chain");
       link.isDictionary(); link = link.getKey("/Next"))
    ++length;
  EXPECT_EQ(length, kLength);
}

TEST(Serialise, FailsOnUnresolvedStandInsAndBadIdentifiers) {
  auto q = sample();
  Handle page = q->getRoot().getKey("/Pages").getKey("/Kids").getArrayItem(0);
  // A reserved object has a number but no value yet. The writer must report it as an error, not
  // write a reference that leads nowhere.
  page.replaceKey("/Pending", Handle::newReserved(q.get()));
  auto written = serialise(requestFor(*q));
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().message().find("stands for nothing"), std::string::npos) << written.error().message();

  // The request holds handles, not copies, so removing /Pending on the next line still takes
  // effect for it.
  SerialiseRequest circle = requestFor(*q);
  page.removeKey("/Pending");
  Handle x = q->makeIndirectObject(Handle::newDictionary());
  Handle y = q->makeIndirectObject(Handle::newDictionary());
  page.replaceKey("/Loop", x);
  // An answer is itself put to substitute again, so x gives y, y gives x, and no final object is
  // ever reached. The writer has to notice this and not loop.
  circle.substitute = [&](Handle object) {
    if (object.isSameObjectAs(x)) return y;
    if (object.isSameObjectAs(y)) return x;
    return object;
  };
  written = serialise(circle);
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().message().find("circle"), std::string::npos) << written.error().message();

  // /Pending is gone and, with no substitute set, /Loop leads to an ordinary empty dictionary. The
  // one-byte identifier is the only thing left to refuse.
  SerialiseRequest shortId = requestFor(*q);
  shortId.firstId = "00";
  EXPECT_FALSE(serialise(shortId));
}

TEST(Serialise, NamesAndStrings) {
  // `canonical` is the name as libqpdf holds it, `written` its spelling in a file. Only the
  // leading "/" stays bare: in "/x/y(z)" the second one becomes #2F. A lone "/" is the valid empty
  // name.
  struct Case {
    const char* canonical;
    const char* written;
  } names[] = {{"/Type", "/Type"},       {"/A B", "/A#20B"}, {"/a#b", "/a#23b"},    {"/x/y(z)", "/x#2Fy#28z#29"},
               {"/\xC3\xA9", "/#C3#A9"}, {"/", "/"},         {"/A\\0zz", "/A#23zz"}};
  for (const Case& c : names) {
    std::string out;
    // A NUL byte, which libqpdf keeps for a "#" that starts no escape, is spelt \\0 here.
    std::string canonical = c.canonical;
    // A real NUL would end the const char* early, so the table spells it with two characters. They
    // are swapped for one byte here, which takes "/A\0zz" from six characters to five.
    if (auto at = canonical.find("\\0"); at != std::string::npos) canonical.replace(at, 2, 1, '\0');
    appendName(out, canonical);
    EXPECT_EQ(out, c.written) << c.canonical;
  }
  // Bytes that start with FE FF are written in hexadecimal even when `hex` is false. Other control
  // bytes without a short escape take three octal digits, so that a digit following them can't be
  // read as part of the code.
  struct StringCase {
    std::string bytes;
    bool hex;
    const char* written;
  } strings[] = {
      {"plain text", false, "(plain text)"},
      {"(a) \\ b", false, "(\\(a\\) \\\\ b)"},
      {"line\r\nend\t\x01", false, "(line\\r\\nend\\t\\001)"},
      {std::string("\xFE\xFF\x00\x41", 4), false, "<feff0041>"},
      {"abc", true, "<616263>"},
      {"", false, "()"},
  };
  for (const StringCase& c : strings) {
    std::string out;
    appendString(out, c.bytes, c.hex);
    EXPECT_EQ(out, c.written) << c.bytes;
  }
}

// A name reads back as the name that was read: every byte value, and a "#" that starts no
// escape, which every reader takes as a "#" (libqpdf keeps it as a NUL byte, and a written
// "#00" would make the name unreadable).
TEST(Serialise, NamesReadBackAsTheyWereRead) {
  // In "/A#41" the escape is complete and the name is "/AA". In "/A##41" the first "#" starts no
  // escape but the second does.
  std::vector<std::string> tokens = {"/A#2", "/A#zz", "/A#", "/A#g1", "/A#2g", "/#", "/A##41", "/A#41", "/#23", "/a#b"};
  // Zero is left out, since libqpdf uses a NUL in a name for the lone "#". The longest token is
  // five characters and a NUL, which fits the buffer of eight.
  for (int byte = 1; byte < 256; ++byte) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "/x#%02X", byte);
    tokens.push_back(escaped);
  }
  // The same tokens serve as array items and as dictionary keys, because names in the two places
  // are written separately. Each key's value is its index.
  std::string names, dictionary;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    names += tokens[i] + " ";
    dictionary += tokens[i] + " " + std::to_string(i) + " ";
  }
  // The file is put together as text so that the tokens pass through libqpdf's own parser. It has
  // no cross-reference table, so libqpdf rebuilds one by scanning for objects, and the warnings
  // about that are silenced below.
  const std::string file =
      "%PDF-1.7\n1 0 obj << /Type /Catalog /Pages 2 0 R /Names 3 0 R /Keys 4 0 R >> endobj\n"
      "2 0 obj << /Type /Pages /Kids [] /Count 0 >> endobj\n3 0 obj [ " +
      names + "] endobj\n4 0 obj << " + dictionary + ">> endobj\ntrailer << /Root 1 0 R /Size 5 >>\n%%EOF\n";
  QPDF q;
  q.setSuppressWarnings(true);
  q.processMemoryFile("names", file.data(), file.size());
  auto written = serialise(requestFor(q));
  ASSERT_TRUE(written) << written.error().message();
  auto back = reread(*written);
  // libqpdf's own text of a name, in which a NUL it keeps for a lone "#" is a "#" again.
  auto texts = [](Handle array) {
    std::vector<std::string> out;
    // An item that did not read back as a name leaves a marker in its slot, so the lists differ
    // there and the items after it still line up.
    for (Handle name : array.getArrayAsVector()) out.push_back(name.isName() ? name.unparse() : "not a name");
    return out;
  };
  // Keys that every reader takes for the same name ("/#" and "/#23") are one key.
  auto keys = [](Handle keyed) {
    std::set<std::string> out;
    // One side may hold a NUL where the other holds a "#". Passing each key through unparse gives
    // both the same spelling before they are compared.
    for (const std::string& key : keyed.getKeys()) out.insert(Handle::newName(key).unparse());
    return out;
  };
  EXPECT_EQ(texts(back->getRoot().getKey("/Names")), texts(q.getRoot().getKey("/Names")));
  EXPECT_EQ(keys(back->getRoot().getKey("/Keys")), keys(q.getRoot().getKey("/Keys")));
  EXPECT_EQ(written->find("#00"), std::string::npos);
}

}  // namespace
}  // namespace kest::pdf::engine
