/*
 * Opens PDF inputs through libqpdf and turns what goes wrong into errors for the caller. readInput
 * checks the header, loads the document and settles its version; parseAll then has every object of
 * the cross-reference table resolved, since libqpdf reads objects only when they are asked for.
 * Both end in takeWarnings, because libqpdf reports an unreadable object as a warning and carries
 * on. InputsAhead runs the two steps on background threads and hands the inputs out in the order
 * of their paths, with a mutex and one condition variable guarding the shared slots.
 */
#include "pdf/engine/read.hpp"

#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QUtil.hh>
#include <qpdf/RandomDataProvider.hh>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <limits>
#include <string>

#include "base/file_input.hpp"
#include "base/memory.hpp"
#include "pdf/engine/bounds.hpp"

namespace kest::pdf::engine {

namespace {

// The number written in digits from `at` on, held at the largest int; `at` moves past them.
int readNumber(std::string_view text, std::size_t& at) {
  constexpr int kMax = std::numeric_limits<int>::max();
  int number = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    int digit = text[at] - '0';
    // The test comes before the multiplication, so the int never overflows. Once held at kMax, the
    // number stays there whatever digits follow, while `at` still moves past them.
    number = number > (kMax - digit) / 10 ? kMax : number * 10 + digit;
  }
  return number;
}

// Major and minor number of a "major.minor" text; garbage counts as 0.0.
std::pair<int, int> versionNumbers(std::string_view version) {
  std::size_t at = 0;
  int major = readNumber(version, at), minor = 0;
  // For "1.7" the first call stops at index 1, the dot, and the second starts at 2, giving {1, 7}.
  // Without a dot the minor number stays 0.
  if (at < version.size() && version[at] == '.') minor = readNumber(version, ++at);
  return {major, minor};
}

bool hasHeader(std::string_view bytes) { return bytes.substr(0, 1024).find("%PDF-") != std::string_view::npos; }

// Kept per thread, so a failure must be taken on the thread that asked for the random data.
thread_local std::optional<std::string> randomDataFailure;

class RandomDataGuard final : public RandomDataProvider {
 public:
  void provideRandomData(unsigned char* data, size_t length) override {
    // After a first failure the provider behind is not asked again on this thread until the
    // failure is taken; requests are answered with zero bytes, and the first message is the one
    // kept.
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
  // Without this test a second call would make the guard its own source, and a request for data
  // would recurse without end. A different provider installed since the last call is wrapped anew.
  if (current == &guard) return;
  guard.source = current;
  QUtil::setRandomDataProvider(&guard);
}

std::optional<std::string> takeRandomDataFailure() {
  std::optional<std::string> failure = std::exchange(randomDataFailure, std::nullopt);
  // Trims trailing blanks and colons. If nothing else is in the text, find_last_not_of gives npos,
  // and npos + 1 wraps to 0, which erases it all.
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

// Compares by number, not as text, so "1.10" is later than "1.9". On a tie `a` is returned.
std::string laterVersion(const std::string& a, const std::string& b) {
  return versionNumbers(b) > versionNumbers(a) ? b : a;
}

// Just two results are possible: "1.4" and unreadable text give "1.7", "2.1" gives "2.0".
std::string writtenVersion(std::string_view effectiveVersion) {
  return isPdf20OrLater(effectiveVersion) ? "2.0" : "1.7";
}

// getWarnings also empties the document's list, so a warning is seen by one call only. The first
// unreadable object becomes the error and other warnings are dropped: "object 12/0: error reading
// object: std::bad_alloc" ends as "object 12 0 cannot be read: out of memory".
base::Result<> takeWarnings(QPDF& document, const FileSource* source) {
  constexpr std::string_view kUnread = ": error reading object: ";
  std::optional<base::Error> unread;
  for (const QPDFExc& warning : document.getWarnings()) {
    const std::string& detail = warning.getMessageDetail();
    const std::size_t at = detail.find(kUnread);
    if (at == std::string::npos || unread) continue;
    std::string object = detail.substr(0, at);  // "object 12/0"
    std::replace(object.begin(), object.end(), '/', ' ');
    std::string reason = detail.substr(at + kUnread.size());
    if (reason == "std::bad_alloc") reason = "out of memory";
    unread = engineError(object + " cannot be read: " + reason);
  }
  // The source knows better why an object could not be read.
  if (source && source->failure()) return std::unexpected(*source->failure());
  if (unread) return std::unexpected(*unread);
  return {};
}

base::Result<> Input::checkIntact() {
  if (auto taken = takeWarnings(*qpdf, source.get()); !taken) return taken;
  return source->checkUnchanged();
}

base::Result<Input> readInput(const std::string& path) {
  // Only a regular file is opened (a FIFO would block, a device never end).
  base::Result<std::shared_ptr<FileSource>> source = FileSource::open(path);
  if (!source) return std::unexpected(source.error());
  const std::uint64_t size = (*source)->size();
  if (size == 0) return std::unexpected(base::Error("The file could not be opened because it is empty."));
  std::string head(static_cast<std::size_t>(std::min<std::uint64_t>(size, 1024)), '\0');
  if (auto read = (*source)->readExactly(0, head.data(), head.size()); !read) return std::unexpected(read.error());
  if (!hasHeader(head))
    return std::unexpected(base::Error::wrap("Read: xRefTable failed: ", engineError("no header version available")));

  Input input;
  input.path = path;
  input.fileSize = size;
  input.source = std::move(*source);
  input.qpdf = std::make_unique<QPDF>();
  QPDF& q = *input.qpdf;
  q.setSuppressWarnings(true);
  q.setAttemptRecovery(true);
  guardRandomData();
  base::Result<> read = guardLibrary([&]() -> base::Result<> {
    q.processInputSource(input.source);
    input.classicXref = !q.getTrailer().getKey("/Type").isNameAndEquals("/XRef");
    input.version = q.getPDFVersion();
    QPDFObjectHandle catalogVersion = q.getRoot().getKey("/Version");
    // The catalog can raise the header's version but not lower it. substr(1) drops the name's
    // slash, "/1.7" becoming "1.7".
    if (catalogVersion.isName()) input.version = laterVersion(input.version, catalogVersion.getName().substr(1));
    return checkPageTree(q, input.fileSize);
  });
  // What could not be read explains the rest (a page the tree names, found null).
  if (auto taken = takeWarnings(q, input.source.get()); !taken) return std::unexpected(taken.error());
  if (!read) return std::unexpected(read.error());
  return input;
}

base::Result<> parseAll(Input& input) {
  QPDF& document = *input.qpdf;
  base::Result<> parsed = guardLibrary([&]() -> base::Result<> {
    document.getAllPages();
    // Asking for the type code is what forces the object to be read; the value itself is not
    // needed.
    for (auto& [id, entry] : document.getXRefTable()) document.getObjectByObjGen(id).getTypeCode();
    return {};
  });
  input.source->dropReadAhead();
  if (auto taken = takeWarnings(document, input.source.get()); !taken) return taken;
  return parsed;
}

namespace {

// Threads reading inputs, and inputs read and not yet taken, at most.
constexpr std::size_t kReaders = 2;
constexpr std::size_t kInputsAhead = 4;

// Reads and parses one input; what parsing finds wrong waits in the input.
base::Result<Input> readAhead(const std::string& path) {
  try {
    base::Result<Input> input = readInput(path);
    if (input) {
      // A parse failure does not replace the input: the caller still gets it, with the error in
      // parseFailure. Only a failure of readInput, or running out of memory, gives an error
      // instead.
      if (auto parsed = parseAll(*input); !parsed) input->parseFailure = parsed.error();
    }
    return input;
  } catch (const std::bad_alloc&) { return std::unexpected(base::Error("out of memory")); }
}

}  // namespace

InputsAhead::InputsAhead(std::vector<std::string> paths)
    : paths_(std::move(paths)), read_(paths_.size()), readWhenTaken_(kReaders, false) {
  // Reader i takes paths i, i + kReaders and so on, so no two threads share a slot. If a thread
  // cannot start, its share is read in next() on the caller's thread.
  for (std::size_t i = 0; i < kReaders && i < paths_.size(); ++i) {
    base::Result<base::StackThread> reader =
        base::StackThread::start(kEngineStackBytes, [this, i] { readEvery(i, kReaders); });
    if (reader) {
      readers_.push_back(std::move(*reader));
    } else {
      readWhenTaken_[i] = true;
    }
  }
}

InputsAhead::~InputsAhead() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex so that a reader about to wait cannot miss it. A reader in the middle of
    // an input finishes that one first, and the join waits for it.
    stopping_ = true;
  }
  changed_.notify_all();
  readers_.clear();  // joins
}

// To be called by one thread, at most once per path: there is no check for the end, and the lock
// is released while an input is read here.
base::Result<Input> InputsAhead::next() {
  std::unique_lock lock(mutex_);
  const std::size_t at = taken_;
  if (readWhenTaken_[at % kReaders]) {
    lock.unlock();
    base::Result<Input> input = readAhead(paths_[at]);
    lock.lock();
    ++taken_;
    lock.unlock();
    changed_.notify_all();
    return input;
  }
  changed_.wait(lock, [&] { return read_[at].has_value(); });
  base::Result<Input> input = std::move(*read_[at]);
  // Frees the slot and moves the window on, which may let a waiting reader start its next input.
  read_[taken_++].reset();
  lock.unlock();
  changed_.notify_all();
  return input;
}

void InputsAhead::readEvery(std::size_t first, std::size_t step) {
  base::keepFreedMemoryForReuse();
  for (std::size_t i = first; i < paths_.size(); i += step) {
    {
      std::unique_lock lock(mutex_);
      // Bounds the inputs held in memory: with taken_ at 0, indexes 0 to 3 may be read, and index
      // 4 waits until the first input is taken.
      changed_.wait(lock, [&] { return stopping_ || i < taken_ + kInputsAhead; });
      if (stopping_) return;
    }
    base::Result<Input> input = readAhead(paths_[i]);
    {
      std::lock_guard lock(mutex_);
      read_[i] = std::move(input);
    }
    changed_.notify_all();
  }
}

}  // namespace kest::pdf::engine
