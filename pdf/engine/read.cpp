#include "pdf/engine/read.hpp"

#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QUtil.hh>
#include <qpdf/RandomDataProvider.hh>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <limits>
#include <system_error>
#include <string>

#include "base/file_input.hpp"
#include "pdf/engine/bounds.hpp"

namespace kest::pdf::engine {

namespace {

// The number written in digits from `at` on, held at the largest int; `at` moves past them.
int readNumber(std::string_view text, std::size_t& at) {
  constexpr int kMax = std::numeric_limits<int>::max();
  int number = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    int digit = text[at] - '0';
    number = number > (kMax - digit) / 10 ? kMax : number * 10 + digit;
  }
  return number;
}

// Major and minor number of a "major.minor" text; garbage counts as 0.0.
std::pair<int, int> versionNumbers(std::string_view version) {
  std::size_t at = 0;
  int major = readNumber(version, at), minor = 0;
  if (at < version.size() && version[at] == '.') minor = readNumber(version, ++at);
  return {major, minor};
}

bool hasHeader(std::string_view bytes) { return bytes.substr(0, 1024).find("%PDF-") != std::string_view::npos; }

thread_local std::optional<std::string> randomDataFailure;

class RandomDataGuard final : public RandomDataProvider {
 public:
  void provideRandomData(unsigned char* data, size_t length) override {
    if (!randomDataFailure) {
      try {
        source.load()->provideRandomData(data, length);
        return;
      } catch (const std::exception& e) { randomDataFailure = e.what(); } catch (...) {
        randomDataFailure = "unknown failure";
      }
    }
    std::memset(data, 0, length);
  }

  // The provider it stands in front of; set before the guard is put in place.
  std::atomic<RandomDataProvider*> source{nullptr};
};

}  // namespace

void guardRandomData() {
  static std::mutex mutex;
  static RandomDataGuard guard;
  std::lock_guard lock(mutex);
  RandomDataProvider* current = QUtil::getRandomDataProvider();
  if (current == &guard) return;
  guard.source = current;
  QUtil::setRandomDataProvider(&guard);
}

std::optional<std::string> takeRandomDataFailure() {
  std::optional<std::string> failure = std::exchange(randomDataFailure, std::nullopt);
  if (failure) failure->erase(failure->find_last_not_of(" \t\r\n:") + 1);
  return failure;
}

base::Error engineError(std::string_view text) {
  std::string message(kEngineName);
  message += ": ";
  message += text;
  return base::Error(std::move(message));
}

std::string engineProducer() { return std::string(kEngineName) + " (libqpdf " + QPDF::QPDFVersion() + ")"; }

base::Error libraryError(const std::exception& e) {
  if (auto* qe = dynamic_cast<const QPDFExc*>(&e); qe && qe->getErrorCode() == qpdf_e_password) {
    return engineError("please provide the correct password");
  }
  return base::Error(e.what());
}

bool isPdf20OrLater(std::string_view version) { return versionNumbers(version) >= std::pair{2, 0}; }

std::string laterVersion(const std::string& a, const std::string& b) {
  return versionNumbers(b) > versionNumbers(a) ? b : a;
}

std::string writtenVersion(std::string_view effectiveVersion) {
  return isPdf20OrLater(effectiveVersion) ? "2.0" : "1.7";
}

base::Result<Input> readInput(const std::string& path) {
  // Only a regular file is opened (a FIFO would block, a device never end), and read whole.
  base::Result<base::InputFile> file = base::InputFile::open(path);
  if (!file) return std::unexpected(file.error());
  std::string bytes(file->size(), '\0');
  base::Result<std::size_t> read = file->readAt(0, bytes.data(), bytes.size());
  if (!read) return std::unexpected(read.error());
  bytes.resize(*read);  // cut while being read: what was there
  if (bytes.empty()) return std::unexpected(base::Error("The file could not be opened because it is empty."));
  if (!hasHeader(bytes))
    return std::unexpected(base::Error::wrap("Read: xRefTable failed: ", engineError("no header version available")));

  Input input;
  input.path = path;
  input.fileSize = bytes.size();
  input.contents = std::make_shared<const std::string>(std::move(bytes));
  input.qpdf = std::make_unique<QPDF>();
  QPDF& q = *input.qpdf;
  q.setSuppressWarnings(true);
  q.setAttemptRecovery(true);
  guardRandomData();
  return guardLibrary([&]() -> base::Result<Input> {
    q.processMemoryFile(path.c_str(), input.contents->data(), input.contents->size());
    input.classicXref = !q.getTrailer().getKey("/Type").isNameAndEquals("/XRef");
    input.version = q.getPDFVersion();
    QPDFObjectHandle catalogVersion = q.getRoot().getKey("/Version");
    if (catalogVersion.isName()) input.version = laterVersion(input.version, catalogVersion.getName().substr(1));
    if (auto checked = checkPageTree(q, input.fileSize); !checked) return std::unexpected(checked.error());
    return std::move(input);
  });
}

namespace {

// Threads reading inputs, and inputs read and not yet taken, at most.
constexpr std::size_t kReaders = 2;
constexpr std::size_t kInputsAhead = 4;

// Makes libqpdf's list of pages (which mends the page tree first), then parses every object
// of the document's cross-reference data.
void parseAll(QPDF& document) {
  document.getAllPages();
  for (auto& [id, entry] : document.getXRefTable()) document.getObjectByObjGen(id).getTypeCode();
}

}  // namespace

InputsAhead::InputsAhead(std::vector<std::string> paths) : paths_(std::move(paths)), read_(paths_.size()) {
  for (std::size_t i = 0; i < kReaders && i < paths_.size(); ++i) {
    try {
      readers_.emplace_back([this, i] { readEvery(i, kReaders); });
    } catch (const std::system_error& e) {
      failEvery(i, kReaders, base::Error(std::string("cannot start a thread: ") + e.what()));
    }
  }
}

InputsAhead::~InputsAhead() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (std::thread& reader : readers_) reader.join();
}

base::Result<Input> InputsAhead::next() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return read_[taken_].has_value(); });
  base::Result<Input> input = std::move(*read_[taken_]);
  read_[taken_++].reset();
  lock.unlock();
  changed_.notify_all();
  return input;
}

void InputsAhead::readEvery(std::size_t first, std::size_t step) {
  auto ran = base::runWithStack(kEngineStackBytes, [&] {
    for (std::size_t i = first; i < paths_.size(); i += step) {
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopping_ || i < taken_ + kInputsAhead; });
        if (stopping_) return;
      }
      base::Result<Input> input = readInput(paths_[i]);
      if (input) {
        auto parsed = guardLibrary([&]() -> base::Result<> {
          parseAll(*input->qpdf);
          return {};
        });
        if (!parsed) input->parseFailure = parsed.error();
      }
      {
        std::lock_guard lock(mutex_);
        read_[i] = std::move(input);
      }
      changed_.notify_all();
    }
  });
  if (!ran) failEvery(first, step, ran.error());
}

void InputsAhead::failEvery(std::size_t first, std::size_t step, const base::Error& reason) {
  {
    std::lock_guard lock(mutex_);
    for (std::size_t i = first; i < paths_.size(); i += step) read_[i] = std::unexpected(reason);
  }
  changed_.notify_all();
}

}  // namespace kest::pdf::engine
