#include "processor/image.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "base/ascii.hpp"
#include "base/file_output.hpp"
#include "base/paths.hpp"
#include "console/progress.hpp"
#include "console/terminal.hpp"
#include "pdf/image/document.hpp"

// Fixed wording: the lead-ins of the errors and the progress bar's description are output
// that users and scripts read; every quoted text here stays byte for byte as it is.

namespace kest::processor {

namespace {

struct Entry {
  std::string name;
  bool directory = false;
};

// Every entry but "." and "..", hidden ones included, in plain byte order of names.
base::Result<std::vector<Entry>> listDirectory(const std::string& directory) {
  std::error_code code;
  std::filesystem::directory_iterator it(base::toFsPath(directory), code);
  if (code) return std::unexpected(base::Error::fromSystem("open", directory, code));
  std::vector<Entry> entries;
  for (; it != std::filesystem::directory_iterator(); it.increment(code)) {
    std::error_code kindCode;
    entries.push_back({base::fromFsPath(it->path().filename()), it->is_directory(kindCode)});
  }
  if (code) return std::unexpected(base::Error::fromSystem("read", directory, code));
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return entries;
}

// The extension from the last "." on, lower-cased, decides which files are tried.
bool hasImageExtension(const std::string& name) {
  const auto dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  const std::string extension = base::lowerAscii(name.substr(dot));
  return extension == ".png" || extension == ".jpg" || extension == ".jpeg";
}

pdf::image::PageSize pageSizeNamed(const std::string& name) {
  const std::string key = base::upperAscii(name);
  if (key == "A3") return pdf::image::kPageA3;
  if (key == "A5") return pdf::image::kPageA5;
  return pdf::image::kPageA4;
}

}  // namespace

base::Result<> ImageToPDF(const std::string& inputDir, const std::string& outputDir, const std::string& fileName,
                         const std::string& pageSize) {
  auto entries = listDirectory(inputDir);
  if (!entries) return std::unexpected(base::Error::wrap("failed to read input directory: ", entries.error()));

  pdf::image::ImageDocument document(pageSizeNamed(pageSize));
  console::ProgressRenderer bar(static_cast<std::int64_t>(entries->size()),
                                console::progressBarSettings("Converting Images"));
  for (const Entry& entry : *entries) {
    bar.advance(1);
    if (entry.directory) continue;
    const std::string path = base::joinPath(inputDir, entry.name);
    if (!hasImageExtension(entry.name)) continue;
    if (auto added = document.addImageFile(path); !added)
      return std::unexpected(base::Error::wrap("failed to add image " + path + ": ", added.error()));
  }
  if (document.pageCount() == 0) return std::unexpected(base::Error("no valid images found in input_dir"));

  if (auto created = base::createDirectories(outputDir); !created)
    return std::unexpected(base::Error::wrap("failed to create output directory: ", created.error()));
  if (auto written = document.writeFile(base::joinPath(outputDir, fileName)); !written)
    return std::unexpected(base::Error::wrap("failed to write pdf: ", written.error()));

  bar.finish();
  console::write(console::Stream::Out, "\n");
  return {};
}

}  // namespace kest::processor
