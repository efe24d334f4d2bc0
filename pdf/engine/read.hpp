#pragma once
// Reading one input PDF for the engine behind merge and split: opened relaxed (damaged
// cross-reference data is rebuilt), the library's warnings kept off the terminal, and the
// failures a user can meet turned into the engine's own messages. The file is read in
// pieces (source.hpp): memory holds its objects, not its bytes. Also the engine's name and
// the guard that keeps libqpdf's exceptions inside this folder.

#include <qpdf/QPDF.hh>

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "base/thread_stack.hpp"
#include "pdf/engine/source.hpp"

namespace kest::pdf::engine {

// The engine's name: the prefix of its own messages and the start of its Producer value.
inline constexpr std::string_view kEngineName = "kestpdf";

// "kestpdf: " followed by `text`.
base::Error engineError(std::string_view text);

// The Producer value of every file the engine writes, e.g. "kestpdf (libqpdf 11.3.0)".
std::string engineProducer();

// One input as read. `version` is the document's effective version: the later of the
// header's and the catalog's /Version. `classicXref` says whether the file's last
// cross-reference section was a classic table (read before anything was changed).
struct Input {
  // Where libqpdf reads the file from. Declared first: outlives the document.
  std::shared_ptr<FileSource> source;
  std::unique_ptr<QPDF> qpdf;
  std::string path;
  std::uintmax_t fileSize = 0;
  std::string version;
  bool classicXref = true;
  // What parsing the whole document ahead of its turn found wrong (its page list, an object),
  // reported where the pages are first asked for, so that the checks before keep their place.
  std::optional<base::Error> parseFailure;

  // Fails when an object could not be read (see takeWarnings()) or the file is no longer
  // the one read (see FileSource); for after the work, before its result is kept.
  base::Result<> checkIntact();
};

// Opens and reads `path`: its cross-reference data, trailer and page tree (the other objects
// as they are needed, or all of them with parseAll()). Failures, in the order they are looked for:
//   the file cannot be opened: "open PATH: <system error>", also for a directory ("open PATH:
//   Is a directory") and "open PATH: not a regular file" for anything else that is no
//   regular file (a FIFO, a device such as /dev/urandom);
//   it cannot be read: "read PATH: <system error>";
//   it is empty: "The file could not be opened because it is empty.";
//   no "%PDF-" in its first 1024 bytes: "Read: xRefTable failed: kestpdf: no header version available";
//   it needs a password: "kestpdf: please provide the correct password";
//   other damage that recovery cannot mend: libqpdf's own message;
//   an object could not be read for a reason other than damage (takeWarnings()).
base::Result<Input> readInput(const std::string& path);

// Parses every object of the input's cross-reference data (libqpdf's list of pages made
// first, which mends the page tree), so that what cannot be read is known before the work
// starts; fails as takeWarnings() does.
base::Result<> parseAll(Input& input);

// Takes the warnings libqpdf has given on `document` since they were last taken. Damage in
// the file is mended as libqpdf can (its warnings are dropped); but an object that could
// not be read for another reason (memory ran out, the file could not be read) is a failure:
// the failure of the file's source when it has one, else "kestpdf: object 12 0 cannot be
// read: out of memory" (or the library's reason).
base::Result<> takeWarnings(QPDF& document, const FileSource* source = nullptr);

// The inputs of a list, each read as readInput() reads it and then parsed whole (parseAll()),
// on threads of their own (with the engine's stack) and a few ahead of the one taken last:
// reading and parsing overlap with the work on the inputs before. They are taken in list
// order, each failure (of reading, or while parsing) in its place. Where a reading thread
// cannot be started, its inputs are read when taken. Stops reading when destroyed.
class InputsAhead {
 public:
  explicit InputsAhead(std::vector<std::string> paths);
  ~InputsAhead();
  InputsAhead(const InputsAhead&) = delete;
  InputsAhead& operator=(const InputsAhead&) = delete;

  // The next input of the list, or why it could not be read; waits until it is read.
  // Not to be called more often than the list has inputs.
  base::Result<Input> next();

 private:
  void readEvery(std::size_t first, std::size_t step);

  const std::vector<std::string> paths_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::optional<base::Result<Input>>> read_;  // by place in the list
  std::vector<bool> readWhenTaken_;  // by reader: it could not be started
  std::size_t taken_ = 0;
  bool stopping_ = false;
  std::vector<base::StackThread> readers_;  // last: start when everything else is ready
};

// Versions as "major.minor" texts: true when `version` is 2.0 or later.
bool isPdf20OrLater(std::string_view version);
// The later of two versions.
std::string laterVersion(const std::string& a, const std::string& b);
// The version a written document carries: "2.0" for 2.0 and later, "1.7" below.
std::string writtenVersion(std::string_view effectiveVersion);

// libqpdf draws random data from its provider (on Windows the system's crypto provider):
// for the initialisation vector of every string and stream it encrypts with AES, in the
// middle of writing it, and 4 bytes it never compares while opening an AES-256 file. A
// provider that throws in the middle of a stream ends the process (the exception leaves
// a destructor that finishes the stream's cipher, or the unwinding finishes a cipher that
// was never set up). guardRandomData() puts a guard in front of libqpdf's provider,
// whichever it is, unless it is there already; the engine calls it before every use of
// libqpdf that may draw. The guard never throws: when the provider fails, it keeps the
// failure for the thread that drew and hands out zeros; until that thread takes the
// failure, its draws get zeros without asking the provider again.
void guardRandomData();
// The failure of this thread's random data since the last call (the provider's message
// without trailing line breaks, spaces and colons), or nothing.
std::optional<std::string> takeRandomDataFailure();

// The message for a caught library exception.
base::Error libraryError(const std::exception& e);

// Runs `work` and turns any exception it throws into an error value; memory running out
// gives "out of memory".
template <class Work>
auto guardLibrary(Work&& work) -> decltype(work()) {
  try {
    return std::forward<Work>(work)();
  } catch (const std::bad_alloc&) {
    return std::unexpected(base::Error("out of memory"));
  } catch (const std::exception& e) { return std::unexpected(libraryError(e)); } catch (...) {
    return std::unexpected(base::Error("unknown failure in the PDF library"));
  }
}

}  // namespace kest::pdf::engine
