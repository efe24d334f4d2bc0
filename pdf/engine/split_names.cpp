/*
 * Turns page counts and bookmark titles into page ranges and file names. A split by span takes its
 * ranges from spanRanges and names each range on its own with spanFileName. A split by bookmarks
 * takes ranges from outlineRanges and names from outlineFileNames, which match by index only.
 * decodeTitle first turns stored title bytes into the UTF-8 that outlineFileNames expects. The
 * latter needs the titles of the whole split in one call, since it settles clashes across the
 * list.
 */
#include "pdf/engine/split_names.hpp"

#include <array>
#include <map>
#include <set>

#include "base/case_fold.hpp"
#include "base/paths.hpp"
#include "base/utf8.hpp"

namespace kest::pdf::engine {

namespace {

constexpr std::size_t kMaxNameBytes = 255;
constexpr std::string_view kPdfSuffix = ".pdf";

// UTF-16BE without its byte-order mark. A language mark (ESC code ESC) is dropped.
std::optional<std::u32string> decodeUtf16(std::string_view s) {
  if (s.size() % 2 != 0) return std::nullopt;
  std::u32string out;
  bool inLanguageMark = false;
  for (std::size_t i = 0; i < s.size(); i += 2) {
    char32_t c = static_cast<char32_t>((static_cast<unsigned char>(s[i]) << 8) | static_cast<unsigned char>(s[i + 1]));
    // A second half met here has no first half before it: the second half of a valid pair is
    // skipped below.
    if (c >= 0xDC00 && c <= 0xDFFF) return std::nullopt;
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 3 >= s.size()) return std::nullopt;
      const char32_t low =
          static_cast<char32_t>((static_cast<unsigned char>(s[i + 2]) << 8) | static_cast<unsigned char>(s[i + 3]));
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      // For example D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    }
    // Each ESC flips the state, so a mark that is never closed drops the rest of the text without
    // failing.
    if (c == 0x1B) {
      inLanguageMark = !inLanguageMark;
      continue;
    }
    if (!inLanguageMark) out += c;
  }
  return out;
}

// PDFDocEncoding: Latin-1 with typographic characters in 0x18-0x1F and 0x80-0xA0.
// Its three unassigned bytes read as U+FFFD.
std::u32string decodePdfDoc(std::string_view s) {
  static constexpr std::array<char32_t, 8> kLow{0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};
  static constexpr std::array<char32_t, 33> kHigh{
      0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039, 0x203A, 0x2212,
      0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141,
      0x0152, 0x0160, 0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, 0xFFFD, 0x20AC};
  std::u32string out;
  for (char ch : s) {
    const auto b = static_cast<unsigned char>(ch);
    if (b >= 0x18 && b <= 0x1F) {
      out += kLow[b - 0x18];
    } else if (b >= 0x80 && b <= 0xA0) {
      out += kHigh[b - 0x80];
    } else if (b == 0x7F || b == 0xAD) {
      out += U'\uFFFD';
    } else {
      out += b;
    }
  }
  return out;
}

bool isReservedDeviceName(std::string_view stem) {
  // Windows' device names, also with an extension; the digits include ¹ ² ³, which it
  // takes for 1 2 3 here.
  static const std::set<std::string, std::less<>> kDevices = [] {
    std::set<std::string, std::less<>> names{"con", "prn", "aux", "nul", "conin$", "conout$"};
    for (std::string digit : {"1", "2", "3", "4", "5", "6", "7", "8", "9", "\xC2\xB9", "\xC2\xB2", "\xC2\xB3"}) {
      names.insert("com" + digit);
      names.insert("lpt" + digit);
    }
    return names;
  }();
  // Only the part before the first dot counts, so "con.notes" is looked up as "con".
  return kDevices.contains(base::foldCase(stem.substr(0, stem.find('.'))));
}

// The bookmark's title made into a name stem that file systems take, at most `maxBytes` long.
std::string safeStem(std::string_view title, std::size_t maxBytes) {
  // The order of steps matters. The leading "_" goes in before the cut, so that it counts towards
  // maxBytes, and the dots are handled last, because the cut can leave a new dot at the end.
  // "con." becomes "_con." and then "_con_".
  std::string stem;
  for (char c : title) {
    static constexpr std::string_view kRefused = " /\\<>:\"|?*";
    stem += (kRefused.find(c) != std::string_view::npos || static_cast<unsigned char>(c) < 0x20) ? '_' : c;
  }
  if (isReservedDeviceName(stem)) stem.insert(stem.begin(), '_');
  stem.resize(base::utf8PrefixLength(stem, maxBytes));
  for (std::size_t i = stem.size(); i > 0 && stem[i - 1] == '.'; --i) stem[i - 1] = '_';
  return stem;
}

}  // namespace

std::vector<PageRange> spanRanges(std::int64_t pageCount, std::int64_t span) {
  std::vector<PageRange> ranges;
  if (span < 1) return ranges;
  for (std::int64_t from = 1; from <= pageCount;) {
    const std::int64_t left = pageCount - from + 1;  // no overflow, whatever the span
    ranges.push_back({from, from + std::min(span, left) - 1});
    // Leaving here keeps the addition below from overflowing when span is near the type's maximum.
    if (span >= left) break;
    from += span;
  }
  return ranges;
}

// Gives exactly one range per entry, even when pages repeat or go backwards: entries 3, 7, 7, 5 of
// 10 pages give 3-6, 7-7, 7-7 and 5-10. Entry pages are not checked against pageCount.
std::vector<PageRange> outlineRanges(const std::vector<std::int64_t>& entryPages, std::int64_t pageCount) {
  std::vector<PageRange> ranges;
  for (std::size_t i = 0; i < entryPages.size(); ++i) {
    const std::int64_t from = entryPages[i];
    std::int64_t thru = pageCount;
    if (i + 1 < entryPages.size()) thru = entryPages[i + 1] > from ? entryPages[i + 1] - 1 : from;
    ranges.push_back({from, thru});
  }
  return ranges;
}

std::string spanFileName(std::string_view inputPath, PageRange range) {
  std::string name = base::baseName(inputPath);
  if (name.size() >= kPdfSuffix.size() && name.ends_with(kPdfSuffix)) name.resize(name.size() - kPdfSuffix.size());
  name += '_';
  name += std::to_string(range.from);
  if (range.thru != range.from) {
    name += '-';
    name += std::to_string(range.thru);
  }
  name += kPdfSuffix;
  return name;
}

std::optional<std::string> decodeTitle(std::string_view bytes) {
  std::optional<std::u32string> text;
  if (bytes.starts_with("\xFE\xFF")) {
    text = decodeUtf16(bytes.substr(2));
  } else if (bytes.starts_with("\xEF\xBB\xBF")) {
    text = base::decodeUtf8(bytes.substr(3));
  } else {
    text = decodePdfDoc(bytes);
  }
  // Only text with a byte-order mark can fail to decode. The result may still be empty, when
  // nothing is left after the filter below.
  if (!text) return std::nullopt;
  std::string out;
  for (char32_t c : *text) {
    if (c >= 0x20) base::appendUtf8(out, c);
  }
  return out;
}

std::vector<std::string> outlineFileNames(const std::vector<std::string>& titles,
                                          const std::function<bool(const std::string&)>& taken) {
  const std::size_t maxStem = kMaxNameBytes - kPdfSuffix.size();
  auto isTaken = [&](const std::string& name) { return taken && taken(name); };
  std::vector<std::string> natural;
  std::set<std::string> claimed;  // folded names that some title gives by itself
  // All titles claim their own names before any number is given out. Thus "Intro", "Intro",
  // "Intro_2" become Intro.pdf, Intro_3.pdf and Intro_2.pdf.
  for (const auto& title : titles) {
    natural.push_back(safeStem(title, maxStem));
    natural.back() += kPdfSuffix;
    claimed.insert(base::foldCase(natural.back()));
  }
  std::vector<std::string> names;
  std::set<std::string> used;  // folded names given out so far
  std::map<std::string, std::int64_t> nextNumber;  // per folded natural name: the next to try
  for (std::size_t i = 0; i < titles.size(); ++i) {
    std::string name = natural[i];
    if (used.contains(base::foldCase(name)) || isTaken(name)) {
      // A reference into the map, so the count carries over to the next title with the same folded
      // name and numbers already tried are not tried again.
      std::int64_t& n = nextNumber.try_emplace(base::foldCase(natural[i]), 2).first->second;
      for (;; ++n) {
        std::string suffix = "_" + std::to_string(n);
        // The stem is made anew from the title with less room, so a long name keeps its number
        // within the limit: "_2" leaves 249 bytes, and 249 + 2 + 4 = 255.
        std::string candidate = safeStem(titles[i], maxStem - suffix.size()) + suffix + std::string(kPdfSuffix);
        std::string folded = base::foldCase(candidate);
        if (!used.contains(folded) && !claimed.contains(folded) && !isTaken(candidate)) {
          name = std::move(candidate);
          // The break skips the loop's own increment, so the number just used is stepped over
          // here.
          ++n;
          break;
        }
      }
    }
    used.insert(base::foldCase(name));
    names.push_back(std::move(name));
  }
  return names;
}

}  // namespace kest::pdf::engine
