/*
 * Checks how names are collected from page content, and how resource dictionaries are then cut
 * down to the names that a span of pages uses. The first tests feed content in pieces and compare
 * the names found. The later ones write small PDFs as text, let libqpdf parse them, run the pruner
 * over chosen pages and compare the reduction as a line of text. Object numbers tie these
 * together: 1 is the catalog, 2 the page tree, 3 to 5 the images, and a case's own objects follow
 * from 6. An object put in the middle of a case therefore shifts the references and the expected
 * text after it.
 */
#include "pdf/engine/page_resources.hpp"

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using kest::pdf::engine::ContentNames;
using kest::pdf::engine::keyOf;
using kest::pdf::engine::NameSet;
using kest::pdf::engine::ResourcePruner;
using kest::pdf::engine::ResourceReduction;
using Names = std::vector<std::string>;

// The names of content given as streams, each as the pieces it arrives in.
Names namesOf(const std::vector<std::vector<std::string>>& streams) {
  ContentNames names;
  for (std::size_t i = 0; i < streams.size(); ++i) {
    // The end of a stream is told between two streams and not after the last, which finish()
    // closes. Pieces of one stream follow each other without it: "/I", "m", "0 D" give /Im0 alone,
    // while "/Im" and "0 Do" in two streams give both /Im and /Im0.
    if (i > 0) names.endStream();
    for (const std::string& piece : streams[i]) names.feed(piece);
  }
  NameSet found = names.finish();
  // Sorted by bytes, so that the comparison does not depend on the order in which the set gives
  // its names.
  Names sorted(found.begin(), found.end());
  std::sort(sorted.begin(), sorted.end());
  return sorted;
}

// Where a '#' starts no escape, several spellings of one name are expected. For "/A#41#" these are
// the raw text, and the decoded "/AA" followed by either a NUL byte or the '#' itself, so a
// resource key is found in whichever form it is held.
TEST(ContentNames, EveryNameTokenCountsInItsCanonicalForm) {
  using namespace std::string_literals;
  struct Case {
    const char* label;
    // The outer list holds the streams of one page's content, the inner ones the pieces of each
    // stream. A stream may have no pieces, or an empty one, as in the last case.
    std::vector<std::vector<std::string>> streams;
    // Must be written in byte order, as namesOf() sorts what it found: a NUL byte comes before
    // '#', and '#' before letters.
    Names expected;
  };
  // Literals that hold a NUL byte need the s suffix, since a plain literal would be cut off there
  // when it becomes a string. Where an octal digit follows, the byte is written in full: "\0004"
  // is a NUL and a '4', but "\04" would be one single byte.
  const Case cases[] = {
      {"operands of every kind",
       {{"q 1 0 0 1 0 0 cm /Im0 Do Q BT /F1 12 Tf ET /GS0 gs /P0 scn /Sh0 sh"}},
       {"/F1", "/GS0", "/Im0", "/P0", "/Sh0"}},
      {"marked content", {{"/OC /MC0 BDC EMC /Span <</MCID 3>> BDC"}}, {"/MC0", "/MCID", "/OC", "/Span"}},
      {"names run together", {{"/Im0/Im1[/Im2]<</Im3(x)>>"}}, {"/Im0", "/Im1", "/Im2", "/Im3"}},
      {"escapes decoded", {{"/A#20B Do /Im#30 Do"}}, {"/A B", "/Im0"}},
      // libqpdf holds a '#' that is no escape as a NUL byte ("\000"), also in resource dictionaries.
      {"a '#' that is no escape", {{"/A#zz /B#4"}}, {"/A\0zz"s, "/A#zz", "/B\0004"s, "/B#4"}},
      {"an escape kept when a stray '#' comes later", {{"/A#41#"}}, {"/A#41#", "/AA\0"s, "/AA#"}},
      {"a stray '#' before an escape", {{"/A##41"}}, {"/A\0A"s, "/A##41", "/A#A"}},
      {"the empty name", {{"/ Do"}}, {"/"}},
      {"names inside strings and comments count too",
       {{"(a /InString) Tj % /InComment\n/Real Do"}},
       {"/InComment", "/InString", "/Real"}},
      {"inline image data hides nothing after it",
       {{"BI /W 2 /H 1 /CS /CS0 /BPC 8 ID \x01(\xff/Junk EI /Im1 Do"}},
       {"/BPC", "/CS", "/CS0", "/H", "/Im1", "/Junk", "/W"}},
      {"pieces of one stream join", {{"/I", "m", "0 D", "o /F", "1"}}, {"/F1", "/Im0"}},
      {"a name cut by the end of a stream counts both ways", {{"q /Im"}, {"0 Do Q"}}, {"/Im", "/Im0"}},
      {"an escape cut by the end of a stream", {{"/Im#3"}, {"0 Do"}}, {"/Im\0003"s, "/Im#3", "/Im0"}},
      {"a name across three streams", {{"/A"}, {"B"}, {"C x"}}, {"/A", "/AB", "/ABC"}},
      {"nul bytes end names", {{"/Im0\0/Im1"s}}, {"/Im0", "/Im1"}},
      {"nothing", {{""}, {}}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(namesOf(c.streams), c.expected) << c.label;
}

TEST(ContentNames, TooManyDistinctNamesOverflow) {
  ContentNames names;
  // The loop includes kMaxNames itself, so it feeds one distinct name more than the limit, the
  // smallest number that has to overflow.
  for (std::size_t i = 0; i <= ContentNames::kMaxNames; ++i) names.feed("/N" + std::to_string(i) + " ");
  // The names themselves are of no interest here; the call ends the input, so the last name is
  // complete before the flag is read.
  names.finish();
  EXPECT_TRUE(names.overflowed());
}

// One object of a test document: a dictionary, and the data when it is a stream.
struct Object {
  // Must end with the ">>" of the outermost dictionary, because a stream's /Length is inserted
  // before the last one. It must not give a /Length of its own.
  std::string dictionary;
  // An empty string still makes a stream, of length 0; without a value the object is the
  // dictionary alone.
  std::optional<std::string> data;
};

// A document whose objects from 3 on are `objects`; object 1 is the catalog and 2 the page
// tree, whose kids are the objects whose dictionaries have "/Type /Page".
class Document {
 public:
  // Writes the file front to back and notes each offset on the way, then has libqpdf parse it.
  // objects[i] becomes object i + 3, because the catalog and the page tree are put before it.
  explicit Document(const std::vector<Object>& objects) {
    std::string kids;
    for (std::size_t i = 0; i < objects.size(); ++i) {
      // The space after /Page belongs to the search, so a name that merely begins with /Page does
      // not match. A page dictionary must therefore have something after its type.
      if (objects[i].dictionary.find("/Type /Page ") != std::string::npos) kids += std::to_string(i + 3) + " 0 R ";
    }
    std::vector<Object> all{{"<< /Type /Catalog /Pages 2 0 R >>", {}}, {"<< /Type /Pages /Kids [" + kids + "] >>", {}}};
    all.insert(all.end(), objects.begin(), objects.end());
    std::string file = "%PDF-1.7\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < all.size(); ++i) {
      // Taken before the object's header is added, since a cross-reference entry has to point at
      // the object's number. The first offset is 9, the length of the "%PDF-1.7" line.
      offsets.push_back(file.size());
      file += std::to_string(i + 1) + " 0 obj\n";
      const Object& o = all[i];
      if (o.data) {
        std::string dict = o.dictionary;
        // The last ">>" closes the outer dictionary even when others are nested in it. Data of 7
        // bytes turns "<< >>" into "<<  /Length 7 >>".
        dict.insert(dict.rfind(">>"), " /Length " + std::to_string(o.data->size()) + " ");
        file += dict + "\nstream\n" + *o.data + "\nendstream";
      } else {
        file += o.dictionary;
      }
      file += "\nendobj\n";
    }
    const std::size_t xref = file.size();
    // The count includes object 0, the head of the free list, hence one more than the objects
    // written.
    file += "xref\n0 " + std::to_string(all.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
      std::string digits = std::to_string(offset);
      // Entries have a fixed width of 20 bytes, including the space before the newline, so the
      // offset is padded to ten digits: 9 becomes "0000000009".
      file += std::string(10 - digits.size(), '0') + digits + " 00000 n \n";
    }
    file += "trailer\n<< /Size " + std::to_string(all.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
            std::to_string(xref) + "\n%%EOF\n";
    contents_ = file;
    // Set before parsing, so that the cases with damaged data or unknown filters do not fill the
    // test's output with warnings.
    doc_.setSuppressWarnings(true);
    doc_.processMemoryFile("test.pdf", contents_.data(), contents_.size());
    // Pages come in the order of /Kids, which is that of their object numbers; index 0 is the page
    // with the lowest number.
    pages_ = doc_.getAllPages();
  }

  QPDF& doc() { return doc_; }
  const std::vector<QPDFObjectHandle>& pages() const { return pages_; }

 private:
  // libqpdf reads from this buffer without copying it, and fetches objects and stream data only
  // when they are needed. It must stay unchanged as long as doc_ lives, and is declared first so
  // that it is destroyed last.
  std::string contents_;
  QPDF doc_;
  std::vector<QPDFObjectHandle> pages_;
};

// A dictionary's keys, each followed by the keys of a direct dictionary it holds: "/A /B[/C /D]".
std::string keysOf(QPDFObjectHandle dictionary, bool deeper = true) {
  // Goes one level down and no further. A category held by reference shows as its bare key: in "7
  // page: /Font[/F1] /XObject" the fonts are direct and /XObject is an indirect object, whose own
  // reduction has a line of its own.
  std::string out;
  for (auto [key, value] : dictionary.ditems()) {
    out += (out.empty() ? "" : " ") + key;
    if (deeper && value.isDictionary() && !value.isIndirect()) out += "[" + keysOf(value, false) + "]";
  }
  return out;
}

// The reduction as text: "N: keys" for each replaced object N, "page N: keys" for the new
// /Resources of page object N, in order of their numbers.
std::string describe(const ResourceReduction& reduction) {
  // Keyed by object number, so the text has a fixed order. A replaced object reads "6 /Im3", a
  // page with new resources "7 page: /Font[/F1]", and "; " stands between them. A reduction that
  // changes nothing gives the empty string.
  std::map<int, std::string> lines;
  for (const auto& [key, value] : reduction.replacements) lines[key.number] = keysOf(value);
  for (const auto& [key, value] : reduction.pageResources) lines[key.number] = "page: " + keysOf(value);
  std::string out;
  for (const auto& [number, text] : lines) out += (out.empty() ? "" : "; ") + std::to_string(number) + " " + text;
  return out;
}

// Images 3, 4 and 5 (objects 3-5), then what a case adds from object 6 on.
std::vector<Object> withImages(std::vector<Object> more) {
  // The images go in first and take the numbers 3 to 5, so more[0] is object 6. They are real
  // streams, as a reference to a missing object would read as null.
  std::vector<Object> objects;
  for (int i = 0; i < 3; ++i)
    objects.push_back(
        {"<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 "
         "/ColorSpace /DeviceGray >>",
         "x"});
  objects.insert(objects.end(), more.begin(), more.end());
  return objects;
}

const std::string kAllImages = "/Im1 3 0 R /Im2 4 0 R /Im3 5 0 R";

// Each case is a whole document, one or more of its pages as the span, and the reduction expected
// for that span. Besides the pages' own contents, the cases reach names through forms, glyphs,
// patterns, soft masks and appearance streams.
TEST(ResourcePruner, KeepsWhatThePagesOfTheSpanUse) {
  using namespace std::string_literals;
  struct Case {
    const char* label;
    std::vector<Object> objects;  // from object 6 on
    std::vector<std::size_t> span;  // indices of the span's pages
    // Empty where the resources must stay as they are, for instance when contents or a form cannot
    // be decoded: the names used in it are then unknown, and any entry might be needed.
    std::string expected;
    int keepWhole = 0;  // an object kept whole, as the form's default resources are
  };
  // Left open on purpose: each case adds its /Resources and the closing ">>".
  const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] ";
  // Stands outside the span and has no contents, so it adds no names of its own; it makes object 6
  // a dictionary that several pages share. A page's own resources with few entries are expected to
  // be left alone, as a case further down shows.
  const Object sharer{page + "/Resources 6 0 R >>", {}};  // another page with the same resources
  // In the first case object 6 is the resources, 7 and 8 the pages, 9 and 10 their contents. Span
  // {1} is page 8, whose contents draw /Im2, so /Im1 and /Im3 go. /ProcSet stays although no
  // content names it, since it is no dictionary of named resources.
  const Case cases[] = {
      {"one resource dictionary for every page",
       {{"<< /ProcSet [/PDF] /XObject << " + kAllImages + " >> >>", {}},
        {page + "/Resources 6 0 R /Contents 9 0 R >>", {}},
        {page + "/Resources 6 0 R /Contents 10 0 R >>", {}},
        {"<< >>", "q /Im1 Do Q"},
        {"<< >>", "q /Im2 Do Q"}},
       {1},
       "6 /ProcSet /XObject[/Im2]"},
      {"both pages of a span",
       {{"<< /XObject << " + kAllImages + " >> >>", {}},
        {page + "/Resources 6 0 R /Contents 9 0 R >>", {}},
        {page + "/Resources 6 0 R /Contents 10 0 R >>", {}},
        {"<< >>", "q /Im1 Do Q"},
        {"<< >>", "q /Im3 Do Q"}},
       {0, 1},
       "6 /XObject[/Im1 /Im3]"},
      {"one /XObject dictionary under resources of each page's own",
       {{"<< " + kAllImages + " >>", {}},
        {page + "/Resources << /XObject 6 0 R /Font << /F1 << /Type /Font >> /F2 << >> >> >> /Contents 9 0 R >>", {}},
        {page + "/Resources << /XObject 6 0 R >> /Contents 9 0 R >>", {}},
        {"<< >>", "BT /F1 1 Tf ET /Im3 Do"}},
       {0},
       "6 /Im3; 7 page: /Font[/F1] /XObject"},
      {"a form without resources uses the page's",
       {{"<< /XObject << " + kAllImages + " /Fm 8 0 R >> >>", {}},
        {page + "/Resources 6 0 R /Contents 9 0 R >>", {}},
        {"<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] >>", "/Im2 Do"},
        {"<< >>", "/Fm Do"},
        sharer},
       {0},
       "6 /XObject[/Fm /Im2]"},
      {"a form with the shared resources as its own, drawn from another form",
       {{"<< /XObject << " + kAllImages + " /Fa 8 0 R /Fb 9 0 R >> >>", {}},
        {page + "/Resources 6 0 R /Contents 10 0 R >>", {}},
        {"<< /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /Fb 9 0 R >> >> >>", "/Fb Do"},
        {"<< /Subtype /Form /BBox [0 0 1 1] /Resources 6 0 R >>", "/Im3 Do /Fb Do"},
        {"<< >>", "/Fa Do"},
        sharer},
       {0},
       "6 /XObject[/Fa /Fb /Im3]"},
      {"a Type 3 font whose glyphs use the page's resources",
       {{"<< /Font << /T3 8 0 R /F9 << >> >> /XObject << " + kAllImages + " >> >>", {}},
        {page + "/Resources 6 0 R /Contents 10 0 R >>", {}},
        {"<< /Type /Font /Subtype /Type3 /CharProcs << /a 9 0 R >> /FontMatrix [1 0 0 1 0 0] >>", {}},
        {"<< >>", "0 0 d0 /Im1 Do"},
        {"<< >>", "BT /T3 1 Tf (a) Tj ET"},
        sharer},
       {0},
       "6 /Font[/T3] /XObject[/Im1]"},
      {"a tiling pattern and a shading's colour space",
       {{"<< /Pattern << /P0 8 0 R /P1 << /PatternType 2 /Shading << /ColorSpace /CSs >> >> /P9 << >> >> "
         "/ColorSpace << /CSs /DeviceRGB /CS0 [/Indexed /CSb 0 <00>] /CSb /DeviceGray /CS9 /DeviceRGB >> "
         "/XObject << " +
             kAllImages + " >> >>",
         {}},
        {page + "/Resources 6 0 R /Contents 9 0 R >>", {}},
        {"<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 1] /XStep 1 /YStep 1 /Resources 6 0 R >>",
         "/Im3 Do"},
        {"<< >>", "/Pattern cs /P0 scn /P1 scn /CS0 cs"},
        sharer},
       {0},
       "6 /ColorSpace[/CS0 /CSb /CSs] /Pattern[/P0 /P1] /XObject[/Im3]"},
      {"a soft mask's group",
       {{"<< /ExtGState << /GS0 << /SMask << /S /Luminosity /G 8 0 R >> >> /GS9 << >> >> /XObject << " + kAllImages +
             " >> >>",
         {}},
        {page + "/Resources 6 0 R /Contents 9 0 R >>", {}},
        {"<< /Subtype /Form /BBox [0 0 1 1] /Group << /S /Transparency >> >>", "/Im2 Do"},
        {"<< >>", "/GS0 gs"},
        sharer},
       {0},
       "6 /ExtGState[/GS0] /XObject[/Im2]"},
      {"the glyphs of a Type 3 font that a graphics state sets",
       {{"<< /ExtGState << /GS0 << /Font [8 0 R 1] >> /GS9 << >> >> /XObject << " + kAllImages + " >> >>", {}},
        {page + "/Resources 6 0 R /Contents 10 0 R >>", {}},
        {"<< /Type /Font /Subtype /Type3 /CharProcs << /a 9 0 R >> >>", {}},
        {"<< >>", "/Im2 Do"},
        {"<< >>", "BT /GS0 gs (a) Tj ET"},
        sharer},
       {0},
       "6 /ExtGState[/GS0] /XObject[/Im2]"},
      {"a name with a '#' that is no escape, held by libqpdf with a NUL byte",
       {{"<< /XObject << /Im#zz 3 0 R /Im2 4 0 R /Im3 5 0 R >> >>", {}},
        {page + "/Resources 6 0 R /Contents 8 0 R >>", {}},
        {"<< >>", "/Im#zz Do"},
        sharer},
       {0},
       "6 /XObject[/Im\0zz]"s},
      {"appearance streams of every state",
       {{"<< /XObject << " + kAllImages + " /Im9 3 0 R >> >>", {}},
        {page + "/Resources 6 0 R /Contents 11 0 R /Annots [<< /Subtype /Widget /AP << /N << /On 8 0 R >> /D 9 0 R >> "
                "/MK << /I 10 0 R >> >>] >>",
         {}},
        {"<< /Subtype /Form /BBox [0 0 1 1] >>", "/Im1 Do"},
        {"<< /Subtype /Form /BBox [0 0 1 1] >>", "/Im2 Do"},
        {"<< /Subtype /Form /BBox [0 0 1 1] >>", "/Im3 Do"},
        {"<< >>", ""},
        sharer},
       {0},
       "6 /XObject[/Im1 /Im2 /Im3]"},
      {"a content array with a name cut in two, and an escape",
       {{"<< /XObject << " + kAllImages + " >> >>", {}},
        {page + "/Resources 6 0 R /Contents [8 0 R 9 0 R] >>", {}},
        {"<< >>", "q /Im"},
        {"<< >>", "1 Do /Im#33 Do Q"},
        sharer},
       {0},
       "6 /XObject[/Im1 /Im3]"},
      {"default colour spaces stay",
       {{"<< /ColorSpace << /DefaultRGB [/CalRGB << /WhitePoint [1 1 1] >>] /CS9 /DeviceRGB >> >>", {}},
        {page + "/Resources 6 0 R /Contents 8 0 R >>", {}},
        {"<< >>", "1 0 0 rg"},
        {page + "/Resources 6 0 R /Contents 8 0 R >>", {}}},
       {0},
       "6 /ColorSpace[/DefaultRGB]"},
      {"an unknown filter keeps everything",
       {{"<< /XObject << " + kAllImages + " >> >>", {}},
        {page + "/Resources 6 0 R /Contents 8 0 R >>", {}},
        {"<< /Filter /NoSuchFilter >>", "/Im1 Do"},
        {page + "/Resources 6 0 R /Contents 8 0 R >>", {}}},
       {0},
       ""},
      {"damaged data keeps everything",
       {{"<< /XObject << " + kAllImages + " >> >>", {}},
        {page + "/Resources 6 0 R /Contents 8 0 R >>", {}},
        {"<< /Filter /FlateDecode >>", "x\x9c not deflated"},
        {page + "/Resources 6 0 R /Contents 8 0 R >>", {}}},
       {0},
       ""},
      {"a form that cannot be read keeps the resources it uses",
       {{"<< /XObject << " + kAllImages + " /Fm 8 0 R >> >>", {}},
        {page + "/Resources 6 0 R /Contents 9 0 R >>", {}},
        {"<< /Subtype /Form /BBox [0 0 1 1] /Filter /NoSuchFilter >>", "/Im1 Do"},
        {"<< >>", "/Fm Do"},
        {page + "/Resources 6 0 R /Contents 9 0 R >>", {}}},
       {0},
       ""},
      {"default resources of the form are kept whole",
       {{"<< /Font 7 0 R /XObject << " + kAllImages + " >> >>", {}},
        {"<< /Helv << /Type /Font >> /ZaDb << /Type /Font >> >>", {}},
        {page + "/Resources 6 0 R /Contents 9 0 R >>", {}},
        {"<< >>", "/Im1 Do"},
        {"<< /Font 7 0 R >>", {}},
        {page + "/Resources 6 0 R /Contents 9 0 R >>", {}}},
       {0},
       "6 /Font /XObject[/Im1]",
       10},
      {"equal direct resource dictionaries, as the page tree hands them down",
       {{page + "/Resources << /XObject << " + kAllImages + " >> >> /Contents 8 0 R >>", {}},
        {page + "/Resources << /XObject << " + kAllImages + " >> >> /Contents 8 0 R >>", {}},
        {"<< >>", "/Im2 Do"}},
       {1},
       "7 page: /XObject[/Im2]"},
      {"resources of each page's own with few entries are left alone",
       {{page + "/Resources << /XObject << /Im1 3 0 R /Im2 4 0 R >> >> /Contents 7 0 R >>", {}}, {"<< >>", "/Im1 Do"}},
       {0},
       ""},
      {"many entries of a page's own are reduced",
       {{page + "/Resources << /Font << " +
             [] {
               // Forty fonts, /F0 to /F39, against the two images of the case before: enough
               // entries for a page's own dictionary to be worth reducing. The page is object 6
               // here, and as its resources are direct, the result is listed under the page.
               std::string fonts;
               for (int i = 0; i < 40; ++i) fonts += "/F" + std::to_string(i) + " << >> ";
               return fonts;
             }() +
             ">> >> /Contents 7 0 R >>",
         {}},
        {"<< >>", "/F7 1 Tf"}},
       {0},
       "6 page: /Font[/F7]"},
      {"a resource dictionary that is its own category, and a form drawing itself",
       {{"<< /XObject 6 0 R /Fm 8 0 R /Im1 3 0 R /Im2 4 0 R >>", {}},
        {page + "/Resources 6 0 R /Contents 9 0 R >>", {}},
        {"<< /Subtype /Form /BBox [0 0 1 1] >>", "/Fm Do /Im1 Do"},
        {"<< >>", "/Fm Do"},
        {page + "/Resources 6 0 R /Contents 9 0 R >>", {}}},
       {0},
       ""},
  };
  for (const auto& c : cases) {
    Document document(withImages(c.objects));
    // The pruner is given every page of the document, and the span only goes to reduce(). The
    // limit has to cover the work of each case; with too little, the reduction would come back
    // empty, as the next test shows.
    ResourcePruner pruner(document.pages(), ResourcePruner::workLimit(1000));
    std::vector<QPDFObjectHandle> span;
    // at() throws on an index past the last page, so a mistake in a case's span fails the test
    // instead of reading beyond the list.
    for (std::size_t index : c.span) span.push_back(document.pages().at(index));
    // 0 can mean "none", since object 0 is never a real object. The case that sets 10 names a
    // dictionary that shares font dictionary 7 with the page: 7 gets no line in the result
    // although the contents use no font, while /XObject is still reduced.
    QPDFObjectHandle keepWhole =
        c.keepWhole ? document.doc().getObjectByID(c.keepWhole, 0) : QPDFObjectHandle::newNull();
    EXPECT_EQ(describe(pruner.reduce(span, keepWhole)), c.expected) << c.label;
  }
}

// The work allowed is spent on bytes decoded and names looked up.
TEST(ResourcePruner, ReadingBeyondTheWorkAllowedKeepsEverything) {
  // The pages are objects 7 and 9. The first one's contents are 7 + 200 = 207 bytes long because
  // of the spaces, which name nothing but still cost work to read; the second one's are 7 bytes.
  Document document(withImages({{"<< /XObject << " + kAllImages + " >> >>", {}},
                                {"<< /Type /Page /Parent 2 0 R /Resources 6 0 R /Contents 8 0 R >>", {}},
                                {"<< >>", "/Im1 Do" + std::string(200, ' ')},
                                {"<< /Type /Page /Parent 2 0 R /Resources 6 0 R /Contents 10 0 R >>", {}},
                                {"<< >>", "/Im2 Do"}}));
  // Enough for the second page: 7 bytes, and five names (/Im2, its colour space and the three
  // default ones) looked up in one dictionary.
  ResourcePruner pruner(document.pages(), 7 + 5 * ResourcePruner::kLookupCost + 100);
  const QPDFObjectHandle none = QPDFObjectHandle::newNull();
  // The second page goes first and fits, with 100 to spare.
  EXPECT_EQ(describe(pruner.reduce({document.pages().data() + 1, 1}, none)), "6 /XObject[/Im2]");
  // The first page would not fit even in an untouched limit: it needs 207 bytes and the same five
  // lookups, against 107 and five. Running out is no error; the reduction is empty and the page
  // keeps all its resources.
  EXPECT_EQ(describe(pruner.reduce({document.pages().data(), 1}, none)), "");
}

}  // namespace
