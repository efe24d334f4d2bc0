#include "processor/image.hpp"

#include <algorithm>
#include <expected>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "base/ascii.hpp"
#include "base/byte_sink.hpp"
#include "base/file_output.hpp"
#include "base/paths.hpp"
#include "console/progress.hpp"
#include "console/terminal.hpp"
#include "base/file_input.hpp"
#include "pdf/image/document.hpp"
#include "pdf/image/embed.hpp"
#include "pdf/image/preparer.hpp"
#include "pdf/image/stream.hpp"

// Fixed wording (README.md, Layout): the lead-ins of the errors and the progress bar's description.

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

// Each listed entry as the run sees it: an image planned for its page, or nothing (a
// directory or another name, passed over).
using PlannedEntries = std::vector<std::optional<pdf::image::ImagePreparer::Job>>;

// What stopped the document, and where: in an image (refused late, or unreadable) or in
// the output.
struct WriteFailure {
  enum class Where { Image, Output };
  Where where;
  base::Error error;
};

// Writes the document into a temporary file beside `outputPath` and puts it in place,
// advancing the bar once per listed entry as the writer reaches it.
std::expected<void, WriteFailure> writeDocument(const std::string& outputPath, pdf::image::PageSize pageSize,
                                                const PlannedEntries& entries, console::ProgressRenderer& bar) {
  auto outputFailed = [](base::Error cause) {
    return std::unexpected(
        WriteFailure{WriteFailure::Where::Output, base::Error::wrap("failed to write pdf: ", std::move(cause))});
  };
  auto output = base::OutputFile::create(outputPath, 0644);
  if (!output) return outputFailed(output.error());
  base::FileSink sink(*output);
  std::vector<pdf::image::ImagePreparer::Job> jobs;
  std::vector<pdf::image::ImageLayout> layouts;
  for (const auto& entry : entries) {
    if (!entry) continue;
    jobs.push_back(*entry);
    layouts.push_back(entry->plan.layout);
  }
  auto document = pdf::image::ImageDocument::begin(pageSize, layouts, sink);
  if (!document) return outputFailed(document.error());

  std::string scratch = base::fromFsPath(base::toFsPath(outputPath).parent_path());
  if (scratch.empty()) scratch = ".";
  pdf::image::ImagePreparer preparer(std::move(jobs), scratch);
  for (const auto& entry : entries) {
    bar.advance(1);
    if (!entry) continue;
    auto prepared = preparer.next();
    base::Result<> added = prepared ? document->addPage(prepared->image) : std::unexpected(prepared.error());
    if (added) continue;
    if (sink.outputFailed()) return outputFailed(added.error());
    return std::unexpected(WriteFailure{WriteFailure::Where::Image,
                                        base::Error::wrap("failed to add image " + entry->path + ": ", added.error())});
  }
  if (auto finished = document->finish(); !finished) return outputFailed(finished.error());
  if (auto committed = output->commit(); !committed) return outputFailed(committed.error());
  return {};
}

// The images' openings are read first, all of them: that refuses what can be refused
// early, before anything is created, and fixes the document's layout. Then the output
// directory and the temporary output file are made and the document is written once, front
// to back, while workers prepare the images ahead of it. A late failure leaves no output
// file; a file refused late also takes away the directories made for it.
base::Result<> convert(const std::string& inputDir, const std::string& outputDir, const std::string& fileName,
                       const std::string& pageSize) {
  auto listing = listDirectory(inputDir);
  if (!listing) return std::unexpected(base::Error::wrap("failed to read input directory: ", listing.error()));

  console::ProgressRenderer bar(static_cast<std::int64_t>(listing->size()),
                                console::progressBarSettings("Converting Images"));
  auto refuse = [](const std::string& path, base::Error cause) {
    return std::unexpected(base::Error::wrap("failed to add image " + path + ": ", std::move(cause)));
  };

  PlannedEntries entries(listing->size());
  for (std::size_t i = 0; i < listing->size(); ++i) {
    const Entry& entry = (*listing)[i];
    if (entry.directory || !hasImageExtension(entry.name)) continue;
    const std::string path = base::joinPath(inputDir, entry.name);
    auto file = base::InputFile::open(path);
    base::Result<pdf::image::ImagePlan> plan =
        file ? pdf::image::planImage(pdf::image::ImageSource(*file)) : std::unexpected(file.error());
    if (!plan) {
      // The bar stands where it would had every entry before been handled.
      for (std::size_t k = 0; k <= i; ++k) bar.advance(1);
      return refuse(path, plan.error());
    }
    entries[i] = pdf::image::ImagePreparer::Job{path, std::move(*plan)};
  }
  if (std::ranges::none_of(entries, [](const auto& entry) { return entry.has_value(); })) {
    for (std::size_t k = 0; k < listing->size(); ++k) bar.advance(1);
    return std::unexpected(base::Error("no valid images found in input_dir"));
  }

  auto created = base::createDirectories(outputDir);
  if (!created) return std::unexpected(base::Error::wrap("failed to create output directory: ", created.error()));
  std::expected<void, WriteFailure> written;
  try {
    written = writeDocument(base::joinPath(outputDir, fileName), pageSizeNamed(pageSize), entries, bar);
  } catch (...) {
    base::removeCreatedDirectories(*created);  // memory ran out: no directory made for the run stays
    throw;
  }
  if (!written) {
    // An image refused late takes away what was made for the document; a failed write
    // leaves the output directory, as a write that fails at once would.
    if (written.error().where == WriteFailure::Where::Image) base::removeCreatedDirectories(*created);
    return std::unexpected(std::move(written.error().error));
  }
  bar.finish();
  console::write(console::Stream::Out, "\n");
  return {};
}

}  // namespace

base::Result<> ImageToPDF(const std::string& inputDir, const std::string& outputDir, const std::string& fileName,
                          const std::string& pageSize) {
  // Memory running out is a failure like any other, never an abort.
  return base::catchFailures([&] { return convert(inputDir, outputDir, fileName, pageSize); });
}

}  // namespace kest::processor
