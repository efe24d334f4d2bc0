#include "base/file_output.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>

#include "base/paths.hpp"

namespace kest::base {

namespace {

// Writes smaller than this are gathered before they reach the system.
constexpr std::size_t kBufferSize = std::size_t{256} << 10;

// Copies that cannot go from file to file pass through a buffer of this size.
constexpr std::size_t kCopyBlock = std::size_t{4} << 20;

// Whether `name` is one of a temporary file: ".NAME.kest-PID-N-A.tmp".
bool isTemporaryFileName(std::string_view name) {
  constexpr std::string_view kMark = ".kest-";
  constexpr std::string_view kEnd = ".tmp";
  if (!name.starts_with('.') || !name.ends_with(kEnd)) return false;
  name.remove_suffix(kEnd.size());
  const std::size_t mark = name.rfind(kMark);
  if (mark == std::string_view::npos || mark == 0) return false;
  const char* at = name.data() + mark + kMark.size();
  const char* const end = name.data() + name.size();
  for (std::size_t i = 0; i < 3; ++i) {
    std::uint64_t number = 0;
    const auto [next, error] = std::from_chars(at, end, number);
    if (error != std::errc{} || next == at) return false;
    const bool last = i == 2;
    if (last ? next != end : (next == end || *next != '-')) return false;
    at = next + 1;
  }
  return true;
}

}  // namespace

void removeStaleTemporaryFiles(const std::string& directory) {
  static std::mutex mutex;
  static std::set<std::string> done;
  {
    std::lock_guard lock(mutex);
    if (!done.insert(cleanPath(directory)).second) return;
  }
  std::error_code code;
  std::filesystem::directory_iterator it(toFsPath(cleanPath(directory)), code);
  for (; !code && it != std::filesystem::directory_iterator(); it.increment(code)) {
    if (!isTemporaryFileName(fromFsPath(it->path().filename()))) continue;
    // Only regular files are opened to be judged: a FIFO or a device is never touched.
    std::error_code ignored;
    if (it->symlink_status(ignored).type() == std::filesystem::file_type::regular)
      (void)removeIfAbandoned(fromFsPath(it->path()));  // a leftover kept is a later run's to take
  }
}

OutputFile::OutputFile(std::string path, std::string temporary, std::intptr_t handle, PendingRegistration pending)
    : path_(std::move(path)), temporary_(std::move(temporary)), handle_(handle), pending_(std::move(pending)) {}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : path_(std::move(other.path_)),
      temporary_(std::move(other.temporary_)),
      handle_(other.handle_),
      pending_(std::move(other.pending_)),
      buffer_(std::move(other.buffer_)),
      size_(other.size_),
      writeFailed_(other.writeFailed_) {
  other.handle_ = InputFile::kNoHandle;
  other.temporary_.clear();
}

OutputFile::~OutputFile() { abandon(); }

Result<> OutputFile::write(std::string_view bytes) {
  if (buffer_.size() + bytes.size() > kBufferSize) {
    if (auto flushed = flush(); !flushed) return flushed;
    if (bytes.size() >= kBufferSize) {
      if (auto written = writeThrough(bytes); !written) return written;
      size_ += bytes.size();
      return {};
    }
  }
  buffer_ += bytes;
  size_ += bytes.size();
  return {};
}

Result<> OutputFile::copyThroughBuffer(const InputFile& input, std::uint64_t offset, std::uint64_t length) {
  std::string block;
  for (std::uint64_t done = 0; done < length;) {
    block.resize(static_cast<std::size_t>(std::min<std::uint64_t>(length - done, kCopyBlock)));
    auto read = input.readAt(offset + done, block.data(), block.size());
    if (!read) return std::unexpected(read.error());
    if (*read == 0) return std::unexpected(Error("read " + input.path() + ": unexpected EOF"));
    if (auto written = writeThrough(std::string_view(block.data(), *read)); !written) return written;
    done += *read;
    size_ += *read;
  }
  return {};
}

Result<> OutputFile::flush() {
  if (buffer_.empty()) return {};
  auto written = writeThrough(buffer_);
  buffer_.clear();
  return written;
}

Result<> replaceFile(const std::string& path, std::string_view bytes, unsigned mode, Commit commit) {
  auto file = OutputFile::create(path, mode);
  if (!file) return std::unexpected(file.error());
  if (auto written = file->write(bytes); !written) return written;
  return file->commit(commit);
}

Result<std::vector<std::string>> createDirectories(const std::string& path) {
  // The missing directories, from the innermost up to the first that exists.
  const std::filesystem::path target = toFsPath(cleanPath(path));
  std::vector<std::filesystem::path> missing;
  std::error_code code;
  for (std::filesystem::path at = target; !at.empty(); at = at.parent_path()) {
    if (std::filesystem::exists(at, code) || at == at.parent_path()) {
      // A file where a directory must go: the reason is the same on every system (Windows
      // alone would call the path missing).
      if (!missing.empty() && std::filesystem::exists(at, code) && !std::filesystem::is_directory(at, code))
        return std::unexpected(Error::fromSystem("mkdir", path, ENOTDIR));
      break;
    }
    missing.push_back(at);
  }
  std::vector<std::string> created;
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (std::filesystem::create_directory(*it, code)) created.push_back(fromFsPath(*it));
    if (code) break;
  }
  // The whole path once more: it gives the system's own reason when a part is no directory.
  if (!code) std::filesystem::create_directories(target, code);
  if (code) {
    removeCreatedDirectories(created);
    return std::unexpected(Error::fromSystem("mkdir", path, code));
  }
  return created;
}

void removeCreatedDirectories(const std::vector<std::string>& created) {
  for (auto it = created.rbegin(); it != created.rend(); ++it) {
    std::error_code ignored;
    if (!std::filesystem::remove(toFsPath(*it), ignored)) break;  // not empty: keep it and its parents
  }
}

}  // namespace kest::base
