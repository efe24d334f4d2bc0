#pragma once
// What `kest split` writes, decided before any PDF object is touched: the page range
// of every span file and its name. Pure functions, so the rules can be tested alone.
//
// Span N >= 1 on P pages: files of pages 1..N, N+1..2N, ..., the last one holding the
// remainder. A file is named after the input's base name (a final ".pdf" removed when it
// is exactly lower case and the name has at least four bytes) plus "_FROM.pdf", or
// "_FROM-THRU.pdf" when it holds more than one page: report.pdf gives report_3-4.pdf,
// Report.PDF gives Report.PDF_1.pdf, notes gives notes_1.pdf.
//
// Span 0, one file per kept top-level bookmark: it runs from the bookmark's page to the
// page before the next kept bookmark's page (when that is further on; else it is one page),
// the last to the end of the document; pages before the first bookmark are in no file.
// The name is the title (decoded PDF text, characters below U+0020 removed) with every
// space, "/" and "\" written as "_", plus ".pdf". Titles are free text, so on top of that
// the name is made one that every common file system takes and that no other bookmark of
// the same split gets:
//   - characters Windows refuses in names, < > : " | ? * (and control characters), become "_";
//   - a title ending in dots ("Intro.", ".", "..") has those dots written as "_";
//   - a name Windows reserves for devices (CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM1-COM9,
//     LPT1-LPT9, COM¹-COM³, LPT¹-LPT³, in any letter case, also followed by an extension)
//     gets a leading "_": "_CON.pdf";
//   - a name longer than 255 bytes is cut at a UTF-8 character boundary, ".pdf" kept;
//   - a name that an earlier bookmark already got, compared without regard to letter case in
//     any script (as Windows and macOS compare), or that is taken otherwise (the input file
//     itself, when it sits in the output directory), becomes "Intro_2.pdf", "Intro_3.pdf",
//     ..., skipping any name another bookmark gets by its own title.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kest::pdf::engine {

// One span file's pages, 1-based and inclusive.
struct PageRange {
  std::int64_t from = 0;
  std::int64_t thru = 0;
  bool operator==(const PageRange&) const = default;
};

// The ranges of a split by `span` (at least 1) of a document of `pageCount` pages, in order.
std::vector<PageRange> spanRanges(std::int64_t pageCount, std::int64_t span);

// The ranges of a split by bookmarks whose pages are `entryPages` (1-based, outline order).
std::vector<PageRange> outlineRanges(const std::vector<std::int64_t>& entryPages, std::int64_t pageCount);

// The name of a span file of `inputPath` holding `range`: "report_3-4.pdf".
std::string spanFileName(std::string_view inputPath, PageRange range);

// A PDF text string (UTF-16BE or UTF-8 with byte-order mark, else PDFDocEncoding) as UTF-8
// without the characters below U+0020; nothing when the bytes are not valid text.
std::optional<std::string> decodeTitle(std::string_view bytes);

// The file names of the bookmark files, one per (decoded, non-empty) title, in order.
// `taken`, when given, says whether a name is taken by a file that must not be replaced.
std::vector<std::string> outlineFileNames(const std::vector<std::string>& titles,
                                          const std::function<bool(const std::string&)>& taken = {});

}  // namespace kest::pdf::engine
