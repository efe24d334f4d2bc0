#include "pdf/engine/source.hpp"

#include <qpdf/Pipeline.hh>

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <unordered_set>
#include <vector>

namespace kest::pdf::engine {

namespace {

// Bytes read ahead of libqpdf, which reads a few at a time while it parses; larger reads
// (of stream data) go straight to the file.
constexpr std::size_t kWindow = std::size_t{16} << 10;
constexpr std::size_t kLargeRead = 1024;
// Input files open at once, at most, however many inputs a merge holds.
constexpr std::size_t kOpenAtOnce = 64;

// A pipeline that only counts what passes.
class Count final : public Pipeline {
 public:
  Count() : Pipeline("stream data located", nullptr) {}
  void write(unsigned char const*, size_t length) override { bytes += length; }
  void finish() override {}
  std::uint64_t bytes = 0;
};

// The failure of a file found to be another, or changed, since it was first opened.
base::Error fileChanged(const std::string& path) {
  return base::Error("read " + path + ": file changed while being read");
}

}  // namespace

// The sources whose files may be closed to make room for another. Never destroyed: sources
// kept to the end of the process still leave it.
class FileSource::Pool {
 public:
  static Pool& instance() {
    static Pool* const pool = new Pool;
    return *pool;
  }

  void add(FileSource* source, bool open) {
    std::lock_guard lock(mutex_);
    sources_.insert(source);
    if (open) ++open_;
  }

  // Only while no other thread uses `source`; its file is closed by the pool's lock alone.
  void remove(FileSource* source) {
    std::lock_guard lock(mutex_);
    sources_.erase(source);
    if (source->file_) --open_;
  }

  // Before `opening` opens its file again: closes the least recently read idle files while
  // too many are open. Never waits for a source that is reading.
  void makeRoom(FileSource* opening) {
    std::lock_guard lock(mutex_);
    if (open_ < kOpenAtOnce) return;
    std::vector<FileSource*> byUse(sources_.begin(), sources_.end());
    std::sort(byUse.begin(), byUse.end(),
              [](FileSource* a, FileSource* b) { return a->lastUse_.load() < b->lastUse_.load(); });
    for (FileSource* source : byUse) {
      if (open_ < kOpenAtOnce) break;
      if (source != opening && source->closeIfIdle()) --open_;
    }
  }

  void opened() {
    std::lock_guard lock(mutex_);
    ++open_;
  }

 private:
  std::mutex mutex_;
  std::unordered_set<FileSource*> sources_;
  std::size_t open_ = 0;
};

namespace {

std::atomic<std::uint64_t> useClock{0};

}  // namespace

FileSource::FileSource(std::string path, base::InputFile file, bool reopenable)
    : path_(std::move(path)),
      reopenable_(reopenable),
      stamp_(file.stamp()),
      size_(file.size()),
      file_(std::move(file)) {
  Pool::instance().add(this, true);
}

FileSource::~FileSource() { Pool::instance().remove(this); }

base::Result<std::shared_ptr<FileSource>> FileSource::open(const std::string& path) {
  Pool::instance().makeRoom(nullptr);
  base::Result<base::InputFile> file = base::InputFile::open(path);
  if (!file) return std::unexpected(file.error());
  return std::shared_ptr<FileSource>(new FileSource(path, std::move(*file), true));
}

std::shared_ptr<FileSource> FileSource::over(base::InputFile file) {
  std::string path = file.path();
  return std::shared_ptr<FileSource>(new FileSource(std::move(path), std::move(file), false));
}

std::optional<base::Error> FileSource::failure() const {
  std::lock_guard lock(mutex_);
  return failure_;
}

void FileSource::keep(const base::Error& error) {
  if (!failure_) failure_ = error;
}

void FileSource::failAndThrow(base::Error error) {
  {
    std::lock_guard lock(mutex_);
    keep(error);
  }
  throw std::runtime_error(error.message());
}

bool FileSource::closeIfIdle() {
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock() || !reopenable_ || !file_) return false;
  file_.reset();
  std::string().swap(window_);
  return true;
}

base::Result<const base::InputFile*> FileSource::openedLocked() {
  lastUse_.store(++useClock, std::memory_order_relaxed);
  if (file_) return &*file_;
  if (failure_) return std::unexpected(*failure_);
  Pool::instance().makeRoom(this);
  base::Result<base::InputFile> file = base::InputFile::open(path_);
  if (file && file->stamp() != stamp_) file = std::unexpected(fileChanged(path_));
  if (!file) {
    keep(file.error());
    return std::unexpected(file.error());
  }
  file_.emplace(std::move(*file));
  Pool::instance().opened();
  return &*file_;
}

base::Result<> FileSource::readLocked(std::uint64_t offset, char* into, std::size_t length) {
  base::Result<const base::InputFile*> file = openedLocked();
  if (!file) return std::unexpected(file.error());
  base::Result<std::size_t> read = (*file)->readAt(offset, into, length);
  if (!read) {
    keep(read.error());
    return std::unexpected(read.error());
  }
  // Within the size the file had when first opened: it shrank.
  if (*read != length) {
    keep(fileChanged(path_));
    return std::unexpected(*failure_);
  }
  return {};
}

base::Result<> FileSource::readExactly(std::uint64_t offset, char* into, std::size_t length) {
  if (offset > size_ || length > size_ - offset)
    return std::unexpected(base::Error("read " + path_ + ": unexpected EOF"));
  std::lock_guard lock(mutex_);
  return readLocked(offset, into, length);
}

base::Result<> FileSource::checkUnchanged() {
  std::lock_guard lock(mutex_);
  if (failure_) return std::unexpected(*failure_);
  base::Result<const base::InputFile*> file = openedLocked();
  if (!file) return std::unexpected(file.error());
  if ((*file)->unchanged()) return {};
  keep(fileChanged(path_));
  return std::unexpected(*failure_);
}

void FileSource::dropReadAhead() {
  std::lock_guard lock(mutex_);
  std::string().swap(window_);
}

base::Result<> FileSource::withFile(const std::function<base::Result<>(const base::InputFile&)>& use) {
  std::lock_guard lock(mutex_);
  base::Result<const base::InputFile*> file = openedLocked();
  if (!file) return std::unexpected(file.error());
  base::Result<> used = use(**file);
  if (!used) {
    // A copy that came up short: the file changed under it, if it did, is the reason.
    if (!(*file)->unchanged()) {
      keep(fileChanged(path_));
      return std::unexpected(*failure_);
    }
  }
  return used;
}

std::optional<StoredRange> FileSource::locate(QPDFObjectHandle stream) {
  // Parsed first, for real: nothing but the stream's data may be read while locating.
  if (!stream.isStream()) return std::nullopt;
  // A stream written into many files (a split's shared fonts) is located once.
  const QPDFObjGen id = stream.getObjGen();
  const std::uint64_t key = (std::uint64_t(std::uint32_t(id.getObj())) << 32) | std::uint32_t(id.getGen());
  if (auto known = located_.find(key); known != located_.end()) return known->second;
  return located_.emplace(key, probe(stream)).first->second;
}

std::optional<StoredRange> FileSource::probe(QPDFObjectHandle stream) {
  Count count;
  probe_.emplace();
  bool piped = false;
  try {
    piped = stream.pipeStreamData(&count, nullptr, 0, qpdf_dl_none, true, false);
  } catch (const std::exception&) { piped = false; }
  ProbedReads seen = *probe_;
  probe_.reset();
  if (!piped || !seen.contiguous || seen.length != count.bytes) return std::nullopt;
  if (count.bytes == 0) return StoredRange{};
  if (seen.start < 0) return std::nullopt;
  return StoredRange{static_cast<std::uint64_t>(seen.start), seen.length};
}

void FileSource::seek(qpdf_offset_t offset, int whence) {
  qpdf_offset_t base = whence == SEEK_SET ? 0 : whence == SEEK_END ? static_cast<qpdf_offset_t>(size_) : position_;
  if (whence != SEEK_SET && whence != SEEK_END && whence != SEEK_CUR)
    throw std::logic_error("invalid argument to seek");
  qpdf_offset_t to = 0;
  if (__builtin_add_overflow(base, offset, &to)) throw std::range_error(path_ + ": seek past the end of numbers");
  if (to < 0) throw std::runtime_error(path_ + ": seek before beginning of file");
  position_ = to;
}

size_t FileSource::read(char* buffer, size_t length) {
  if (position_ < 0) throw std::logic_error("read before the beginning of a file");
  const auto at = static_cast<std::uint64_t>(position_);
  if (at >= size_) {
    last_offset = static_cast<qpdf_offset_t>(size_);
    return 0;
  }
  last_offset = position_;
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(length, size_ - at));
  if (probe_) {
    // Located, not read: libqpdf hands these bytes to a pipeline that only counts them.
    if (probe_->start < 0) {
      probe_->start = position_;
    } else if (static_cast<std::uint64_t>(probe_->start) + probe_->length != at) {
      probe_->contiguous = false;
    }
    probe_->length += n;
    position_ += static_cast<qpdf_offset_t>(n);
    return n;
  }
  base::Result<> copied;
  {
    std::lock_guard lock(mutex_);
    if (at >= windowStart_ && at + n <= windowStart_ + window_.size()) {
      std::memcpy(buffer, window_.data() + (at - windowStart_), n);
    } else if (n >= kLargeRead) {
      copied = readLocked(at, buffer, n);
    } else {
      const std::size_t ahead = static_cast<std::size_t>(std::min<std::uint64_t>(kWindow, size_ - at));
      window_.resize(ahead);
      windowStart_ = at;
      copied = readLocked(at, window_.data(), ahead);
      if (copied) {
        std::memcpy(buffer, window_.data(), n);
      } else {
        window_.clear();
      }
    }
  }
  if (!copied) failAndThrow(copied.error());
  position_ += static_cast<qpdf_offset_t>(n);
  return n;
}

qpdf_offset_t FileSource::findAndSkipNextEOL() {
  if (position_ < 0) throw std::logic_error("read before the beginning of a file");
  char chunk[4096];
  for (;;) {
    const qpdf_offset_t start = position_;
    const std::size_t n = read(chunk, sizeof chunk);
    if (n == 0) {
      position_ = static_cast<qpdf_offset_t>(size_);
      return position_;
    }
    const char* end = chunk + n;
    const char* eol = std::find_if(static_cast<const char*>(chunk), end, [](char c) { return c == '\r' || c == '\n'; });
    if (eol == end) continue;
    const qpdf_offset_t found = start + (eol - chunk);
    // Past the line end and any further line ends.
    position_ = found + 1;
    for (;;) {
      char c;
      if (read(&c, 1) == 0) break;
      if (c != '\r' && c != '\n') {
        --position_;
        break;
      }
    }
    return found;
  }
}

}  // namespace kest::pdf::engine
