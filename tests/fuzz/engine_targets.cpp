// Fuzz targets of the engine behind merge and split, and of split's file names.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/case_fold.hpp"
#include "base/process.hpp"
#include "base/utf8.hpp"
#include "pdf/engine/merge.hpp"
#include "pdf/engine/split.hpp"
#include "pdf/engine/split_names.hpp"
#include "tests/fuzz/targets.hpp"

namespace kest::fuzz {

namespace {

namespace fs = std::filesystem;

// A folder of this process's own under the system's temporary folder, removed at exit.
const fs::path& scratch() {
  static const fs::path dir = [] {
    fs::path path = fs::temp_directory_path() / ("kest-fuzz-" + std::to_string(base::currentProcessId()));
    // Clears what an earlier process with the same id may have left behind.
    fs::remove_all(path);
    fs::create_directories(path / "out");
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(scratch(), ignored);
    });
    return path;
  }();
  return dir;
}

void writeFile(const fs::path& path, std::string_view bytes) {
  // The stream is a temporary, closed at the end of this statement, so the bytes are on file
  // before the engine opens it by path.
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A small, sound one-page PDF for the inputs to be merged with.
const std::string& smallPdf() {
  static const std::string path = [] {
    std::string text = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    auto object = [&](const std::string& body) {
      // The offset is taken before the object's text is added, and the new size of the list is the
      // object's number. The calls below must therefore keep their order, since the bodies refer
      // to each other as 1 to 6.
      offsets.push_back(text.size());
      text += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    object("<< /Type /Catalog /Pages 2 0 R /Outlines 5 0 R >>");
    object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R >>");
    const std::string content = "0 0 m 100 50 l S";
    object("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    object("<< /Type /Outlines /First 6 0 R /Last 6 0 R /Count 1 >>");
    object("<< /Title (Small) /Parent 5 0 R /Dest [3 0 R /Fit] >>");
    const std::size_t xref = text.size();
    // One entry more than there are objects: entry 0 is the head of the free list.
    text += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
      std::string number = std::to_string(offset);
      // A cross-reference entry is exactly 20 bytes, its offset padded to ten digits. Object 1
      // follows the 9-byte header line, so its entry reads "0000000009 00000 n ".
      text += std::string(10 - number.size(), '0') + number + " 00000 n \n";
    }
    text += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
            std::to_string(xref) + "\n%%EOF\n";
    fs::path file = scratch() / "small.pdf";
    writeFile(file, text);
    return file.string();
  }();
  return path;
}

void clearOutput() {
  // Empties the folder but keeps it, because scratch() creates it only once per process.
  for (const auto& entry : fs::directory_iterator(scratch() / "out")) fs::remove_all(entry.path());
}

// Stops the run with `what` when a file name breaks a rule split's names must keep.
void require(bool kept, const char* what, const std::string& name) {
  if (kept) return;
  std::fprintf(stderr, "split name rule broken: %s: \"%s\"\n", what, name.c_str());
  // An abort counts as a crash for libFuzzer, which then saves the input; unlike assert, it also
  // works in builds with NDEBUG.
  std::abort();
}

}  // namespace

int engine(const std::uint8_t* data, std::size_t size) {
  const fs::path input = scratch() / "input.pdf";
  // Each run overwrites the same file, so runs within one process must not overlap.
  writeFile(input, std::string_view(reinterpret_cast<const char*>(data), size));
  (void)pdf::engine::mergeToMemory({smallPdf(), input.string()});
  // A span of 1 splits page by page, 0 by bookmarks. The results are dropped because an error is a
  // proper answer to arbitrary bytes; only a crash, hang or leak counts.
  for (std::int64_t span : {1, 0}) {
    (void)pdf::engine::splitToFiles(input.string(), (scratch() / "out").string(), span);
    clearOutput();
  }
  return 0;
}

int splitNames(const std::uint8_t* data, std::size_t size) {
  // One bookmark title a line, as raw PDF text string bytes.
  std::vector<std::string> titles;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  while (!rest.empty()) {
    std::size_t end = rest.find('\n');
    std::optional<std::string> title = pdf::engine::decodeTitle(rest.substr(0, end));
    // Titles that do not decode or come out empty are left out here, so the count of names is
    // compared with the titles kept, not with the lines.
    if (title && !title->empty()) titles.push_back(*title);
    // Without a last newline `end` is npos, and npos + 1 would wrap to 0 and loop for ever. For
    // "A\nB" the first pass removes two bytes, the second the one left.
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  }
  // The input "book.pdf" sits in the output directory of a system that ignores case.
  auto taken = [](const std::string& name) { return base::foldCase(name) == "book.pdf"; };
  const std::vector<std::string> names = pdf::engine::outlineFileNames(titles, taken);
  require(names.size() == titles.size(), "one name per title", "");
  std::set<std::string> folded;
  for (const std::string& name : names) {
    // More than 4 bytes means something stands before the suffix, which also keeps the index
    // size() - 5 below in range.
    require(name.size() > 4 && name.size() <= 255 && name.ends_with(".pdf"), "a .pdf name of at most 255 bytes", name);
    require(base::decodeUtf8(name).has_value(), "well-formed UTF-8", name);
    require(name.find_first_of("/\\<>:\"|?*") == std::string::npos, "no character Windows refuses", name);
    // Where char is signed, the bytes of non-ASCII UTF-8 are negative and would fail this test
    // without the cast.
    for (char c : name) require(static_cast<unsigned char>(c) >= 0x20, "no control character", name);
    // In "a..pdf" this is the second character, a dot, so that name is refused.
    require(name[name.size() - 5] != '.', "no dot before the suffix", name);
    require(!taken(name), "never a taken name", name);
    // The set holds folded names, so "A.pdf" after "a.pdf" fails to insert.
    require(folded.insert(base::foldCase(name)).second, "unique without regard to case", name);
    // Windows reserves a device name whatever follows its first dot, so "con.x.pdf" is tested as
    // "con".
    std::string head = base::foldCase(name.substr(0, name.find('.')));
    for (const char* device : {"con", "prn", "aux", "nul", "conin$", "conout$"}) {
      require(head != device, "no device name", name);
    }
    // Refuses com1 to com9 and lpt1 to lpt9; "com0" and "com10" pass. The length is tested first,
    // so head[3] exists.
    require(!(head.size() == 4 && (head.starts_with("com") || head.starts_with("lpt")) && head[3] >= '0' &&
              head[3] <= '9' && head[3] != '0'),
            "no device name", name);
  }
  return 0;
}

}  // namespace kest::fuzz
