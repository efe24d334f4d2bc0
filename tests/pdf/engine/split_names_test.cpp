/*
 * Table-driven tests of the functions that divide a document into page ranges and name the
 * resulting files. Ranges count pages from 1 and include both ends. The naming tests cover both
 * ways of splitting: by a fixed span, where the name comes from the input file and the range, and
 * by outline, where it comes from bookmark titles. Each function is called directly with plain
 * values, so no PDF is needed.
 */
#include "pdf/engine/split_names.hpp"

#include <gtest/gtest.h>

namespace {

using kest::pdf::engine::PageRange;
using R = std::vector<PageRange>;

TEST(SpanRanges, CutsIntoSpansWithTheRemainderLast) {
  struct Case {
    std::int64_t pages, span;
    R expected;
  };
  // With 51 pages and a span of 10, five full ranges end at page 50 and page 51 stands alone. A
  // span beyond the document is cut to its last page, and INT64_MAX checks that working out a
  // range's end does not overflow. No pages give no ranges.
  const Case cases[] = {
      {5, 2, {{1, 2}, {3, 4}, {5, 5}}},
      {5, 1, {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}}},
      {5, 5, {{1, 5}}},
      {5, 9, {{1, 5}}},
      {1, 1, {{1, 1}}},
      {6, 3, {{1, 3}, {4, 6}}},
      {51, 10, {{1, 10}, {11, 20}, {21, 30}, {31, 40}, {41, 50}, {51, 51}}},
      {0, 1, {}},
      {3, INT64_MAX, {{1, 3}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kest::pdf::engine::spanRanges(c.pages, c.span), c.expected) << c.pages << " pages, span " << c.span;
  }
}

TEST(OutlineRanges, RunFromEachBookmarkToTheNext) {
  struct Case {
    std::vector<std::int64_t> entries;
    std::int64_t pages;
    R expected;
  };
  // A range ends on the page before the next entry, but never before its own start. For {4, 4, 6}
  // the first would end at 3 and is raised to 4, and the second ends at 5. For {6, 2} the end of 1
  // is raised to 6. There is one range for each entry, in the order given, so ranges may overlap.
  const Case cases[] = {
      {{1, 3, 7}, 9, {{1, 2}, {3, 6}, {7, 9}}},  // Intro, Part A, Part B
      {{3, 5}, 9, {{3, 4}, {5, 9}}},  // pages 1-2 belong to no file
      {{4, 4, 6}, 8, {{4, 4}, {4, 5}, {6, 8}}},  // two bookmarks on one page
      {{6, 2}, 8, {{6, 6}, {2, 8}}},  // a bookmark pointing back
      {{8}, 8, {{8, 8}}},
      {{}, 8, {}},
  };
  for (const auto& c : cases) { EXPECT_EQ(kest::pdf::engine::outlineRanges(c.entries, c.pages), c.expected); }
}

TEST(SpanFileName, NamesAfterTheInputsBaseName) {
  struct Case {
    const char* input;
    PageRange range;
    const char* expected;
  };
  // The directory is dropped, and one ".pdf" is removed only when it is in lower case, so
  // "Report.PDF" keeps its ending and "a.pdf.pdf" loses one of two. A range of one page gives a
  // single number.
  const Case cases[] = {
      {"in/report.pdf", {1, 1}, "report_1.pdf"},
      {"in/report.pdf", {3, 4}, "report_3-4.pdf"},
      {"Report.PDF", {1, 2}, "Report.PDF_1-2.pdf"},
      {"Doc.PDF", {1, 1}, "Doc.PDF_1.pdf"},
      {"notes", {1, 1}, "notes_1.pdf"},
      {".pdf", {1, 1}, "_1.pdf"},
      {"pdf", {2, 2}, "pdf_2.pdf"},
      {"a.pdf.pdf", {10, 12}, "a.pdf_10-12.pdf"},
      {"/deep/dir/x.Pdf", {1, 1}, "x.Pdf_1.pdf"},
  };
  for (const auto& c : cases) EXPECT_EQ(kest::pdf::engine::spanFileName(c.input, c.range), c.expected) << c.input;
}

TEST(DecodeTitle, ReadsThePdfTextEncodingsAndDropsControlCharacters) {
  // `bytes` is a std::string with explicit lengths because UTF-16 text contains zero bytes. An
  // empty optional means malformed input, which differs from an empty title.
  struct Case {
    std::string bytes;
    std::optional<std::string> expected;
  };
  // The leading bytes choose the encoding: FE FF for UTF-16BE, EF BB BF for UTF-8, otherwise
  // PDFDocEncoding. Control characters go after decoding, not before, which is why byte 0x1F
  // survives as a tilde. The pair D83D DE00 gives 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600.
  const Case cases[] = {
      {"Intro", "Intro"},
      {"Part\tA\r\n", "PartA"},
      {"\x84 Caf\xE9 \x92", "\xE2\x80\x94 Caf\xC3\xA9 \xE2\x84\xA2"},  // PDFDocEncoding
      {std::string("\xFE\xFF\0P\0a\0r\0t", 10), "Part"},  // UTF-16BE
      {std::string("\xFE\xFF\x65\xE5\x67\x2C", 6), "\xE6\x97\xA5\xE6\x9C\xAC"},  // 日本
      {std::string("\xFE\xFF\xD8\x3D\xDE\x00", 6), "\xF0\x9F\x98\x80"},  // a surrogate pair
      {std::string("\xFE\xFF\0\x1B\0e\0n\0\x1B\0H\0i", 14), "Hi"},  // language mark
      {std::string("\xFE\xFF\xD8\x3D\0A", 6), std::nullopt},  // unpaired surrogate
      {std::string("\xFE\xFF\0A\0", 5), std::nullopt},  // odd length
      {"\xEF\xBB\xBF\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},  // UTF-8 with BOM
      {"\xEF\xBB\xBF\xC3", std::nullopt},  // cut short
      {"\xEF\xBB\xBF\xC0\xAF", std::nullopt},  // overlong
      {std::string("\0\x01\x1F", 3), "\xCB\x9C"},  // 0x1F is a tilde
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(kest::pdf::engine::decodeTitle(c.bytes), c.expected) << c.bytes;
}

// Each replaced character gives its own underscore and runs are not merged: the space, ">" and
// space in "x > y" become three.
TEST(OutlineFileNames, WriteSeparatorsAndSpacesAsUnderscores) {
  EXPECT_EQ(kest::pdf::engine::outlineFileNames({"Intro", "Part A", "Part B", "a/b\\c", "x > y"}),
            (std::vector<std::string>{"Intro.pdf", "Part_A.pdf", "Part_B.pdf", "a_b_c.pdf", "x___y.pdf"}));
}

TEST(OutlineFileNames, GiveEveryTitleANameFileSystemsTake) {
  struct Case {
    std::string title;
    std::string expected;
  };
  // A device name is recognised in any letter case and by the part before the first dot, so
  // "nul.txt" gets a leading underscore too. Dots at the end of a title become underscores, while
  // the one inside "v1.2" stays. Long titles are cut to 251 bytes, leaving 4 of 255 for ".pdf".
  const Case cases[] = {
      {"What? <Now>: \"a|b*\"", "What___Now____a_b__.pdf"},
      {"CON", "_CON.pdf"},
      {"con", "_con.pdf"},
      {"Lpt9", "_Lpt9.pdf"},
      {"nul.txt", "_nul.txt.pdf"},
      {"COM0", "COM0.pdf"},
      {"COM\xC2\xB9", "_COM\xC2\xB9.pdf"},  // COM¹
      {"lpt\xC2\xB3.txt", "_lpt\xC2\xB3.txt.pdf"},  // lpt³.txt
      {"COM\xE2\x81\xB4", "COM\xE2\x81\xB4.pdf"},  // COM⁴ is no device
      {"CONIN$", "_CONIN$.pdf"},
      {"conout$.log", "_conout$.log.pdf"},
      {"CONSOLE", "CONSOLE.pdf"},
      {"Intro.", "Intro_.pdf"},
      {".", "_.pdf"},
      {"..", "__.pdf"},
      {"v1.2 notes", "v1.2_notes.pdf"},
      {std::string(300, 'a'), std::string(251, 'a') + ".pdf"},
      // two-byte characters: the cut at 251 bytes would fall inside one
      {"xy" +
           [] {
             // 2 + 130 * 2 = 262 bytes, which is over the limit of 251.
             std::string s;
             for (int i = 0; i < 130; ++i) s += "\xC3\xA9";
             return s;
           }(),
       "xy" +
           [] {
             // 2 + 124 * 2 = 250 bytes. One more character would reach 252, so the cut falls one
             // byte short of the limit to keep the text valid UTF-8.
             std::string s;
             for (int i = 0; i < 124; ++i) s += "\xC3\xA9";
             return s;
           }() +
           ".pdf"},
  };
  for (const auto& c : cases) {
    const auto names = kest::pdf::engine::outlineFileNames({c.title});
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0], c.expected) << c.title;
    // size() counts bytes, not characters, so the limit also holds for titles in other scripts.
    EXPECT_LE(names[0].size(), 255u);
  }
}

TEST(OutlineFileNames, MakeEqualNamesUnique) {
  struct Case {
    std::vector<std::string> titles;
    std::vector<std::string> expected;
  };
  // Titles are compared as finished names and without regard to letter case, so "Part A" and
  // "Part/A" clash. The first keeps its plain name and later ones are numbered from 2. In
  // {"Intro", "Intro", "Intro_2"} the second skips 2 because the third title owns that name, so
  // the plain names of all titles must be known before numbering starts.
  const Case cases[] = {
      {{"Intro", "Intro", "Intro"}, {"Intro.pdf", "Intro_2.pdf", "Intro_3.pdf"}},
      {{"Part A", "Part_A", "Part/A"}, {"Part_A.pdf", "Part_A_2.pdf", "Part_A_3.pdf"}},
      {{"Intro", "INTRO", "intro"}, {"Intro.pdf", "INTRO_2.pdf", "intro_3.pdf"}},
      {{"\xC3\x89t\xC3\xA9", "\xC3\xA9t\xC3\xA9"}, {"\xC3\x89t\xC3\xA9.pdf", "\xC3\xA9t\xC3\xA9_2.pdf"}},
      // a suffix that another title takes by itself is skipped, whichever comes first
      {{"Intro", "Intro", "Intro_2"}, {"Intro.pdf", "Intro_3.pdf", "Intro_2.pdf"}},
      {{"Intro_2", "Intro", "Intro"}, {"Intro_2.pdf", "Intro.pdf", "Intro_3.pdf"}},
      {{"CON", "con"}, {"_CON.pdf", "_con_2.pdf"}},
      // letter case in every script, as NTFS compares: Łódź, łódź; Šumava, šumava; ΣΟΦΙΑ, σοφια
      {{"\xC5\x81\xC3\xB3"
        "d\xC5\xBA",
        "\xC5\x82\xC3\xB3"
        "d\xC5\xBA"},
       {"\xC5\x81\xC3\xB3"
        "d\xC5\xBA.pdf",
        "\xC5\x82\xC3\xB3"
        "d\xC5\xBA_2.pdf"}},
      {{"\xC5\xA0umava", "\xC5\xA1umava"}, {"\xC5\xA0umava.pdf", "\xC5\xA1umava_2.pdf"}},
      {{"\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x99\xCE\x91", "\xCF\x83\xCE\xBF\xCF\x86\xCE\xB9\xCE\xB1"},
       {"\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x99\xCE\x91.pdf", "\xCF\x83\xCE\xBF\xCF\x86\xCE\xB9\xCE\xB1_2.pdf"}},
      {{"Ti", "T\xC4\xB1"}, {"Ti.pdf", "T\xC4\xB1_2.pdf"}},  // dotless i is "I" on Windows
  };
  for (const auto& c : cases) EXPECT_EQ(kest::pdf::engine::outlineFileNames(c.titles), c.expected);

  // Each name keeps its next free number: ten thousand equal titles take one pass.
  const auto many = kest::pdf::engine::outlineFileNames(std::vector<std::string>(10000, "Intro"));
  EXPECT_EQ(many[1], "Intro_2.pdf");
  EXPECT_EQ(many.back(), "Intro_10000.pdf");

  const std::string longTitle(300, 'z');
  // The suffix counts towards the limit: 249 + 2 for "_2" + 4 for ".pdf" is 255, so the second
  // title is cut two bytes shorter than the first.
  const auto names = kest::pdf::engine::outlineFileNames({longTitle, longTitle});
  EXPECT_EQ(names[0], std::string(251, 'z') + ".pdf");
  EXPECT_EQ(names[1], std::string(249, 'z') + "_2.pdf");
}

TEST(OutlineFileNames, NeverGiveANameThatIsTaken) {
  // The input "book.pdf" sits in the output directory of a system that ignores letter case.
  auto taken = [](const std::string& name) { return name == "book.pdf" || name == "Book.pdf" || name == "BOOK.pdf"; };
  // "book.pdf" is taken, which gives book_2.pdf. "Book.pdf" is taken too, and Book_2.pdf would
  // equal book_2.pdf but for letter case, so the number moves on to 3.
  EXPECT_EQ(kest::pdf::engine::outlineFileNames({"book", "Book", "Intro"}, taken),
            (std::vector<std::string>{"book_2.pdf", "Book_3.pdf", "Intro.pdf"}));
}

}  // namespace
