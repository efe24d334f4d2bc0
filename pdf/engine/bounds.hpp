#pragma once
// What the engine refuses to take in, so that no input can crash it or make it take memory
// out of all proportion to the file.
//
// libqpdf walks a page tree and copies objects between documents by recursion: one call per
// level of the page tree, and one per object (or nested array and dictionary) along the path
// its copier follows. Every engine operation therefore runs on a thread with a large stack,
// and before libqpdf walks or copies, the engine measures the depth it would reach (with
// walks of its own that keep an explicit stack) and refuses anything deeper than a limit
// that stays far inside that stack on every platform.
//
// libqpdf also makes one page object for every reference to a page in the page tree; a
// small file whose tree refers to one page hundreds of thousands of times would become
// hundreds of thousands of pages. A page tree with more pages than the file could hold is
// refused, as is one that refers to pages it already has more often than damage explains.

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <utility>

#include "base/error.hpp"
#include "base/thread_stack.hpp"

namespace kest::pdf::engine {

// The stack of the thread every engine operation runs on (address space only; memory is
// taken as it is used).
inline constexpr std::size_t kEngineStackBytes = std::size_t{256} << 20;
// Levels of a page tree below its root, and levels of libqpdf's copier, that are accepted.
// Measured on Linux and Windows, one level takes at most about 400 and 200 bytes of stack.
inline constexpr std::int64_t kMaxPageTreeDepth = 10000;
inline constexpr std::int64_t kMaxCopyDepth = 250000;
// The least number of bytes a file needs for each page in it, even in compressed object
// streams (real files take hundreds), and the references to a page already in the tree
// that are taken as damage.
inline constexpr std::uintmax_t kMinBytesPerPage = 2;
inline constexpr std::int64_t kMaxRepeatedPages = 10000;

// Runs `work` on a thread with the engine's stack and returns its result.
template <class T>
base::Result<T> onEngineStack(const std::function<base::Result<T>()>& work) {
  base::Result<T> result = std::unexpected(base::Error("engine did not run"));
  auto ran = base::runWithStack(kEngineStackBytes, [&] { result = work(); });
  if (!ran) return std::unexpected(ran.error());
  return result;
}

// Checks the page tree of `document` (a file of `fileSize` bytes) before anything walks it.
// Failures: "kestpdf: page tree nested deeper than N levels", "kestpdf: page tree holds N
// pages, more than a file of N bytes can hold", "kestpdf: page tree refers to pages it
// already holds N times".
base::Result<> checkPageTree(QPDF& document, std::uintmax_t fileSize);

// Copies objects of one document into another through libqpdf's copier after measuring
// how deep the copier would go; one instance for each pair of documents, since the copier
// takes along only what earlier copies between the same pair did not.
class ForeignCopier {
 public:
  explicit ForeignCopier(QPDF& target) : target_(target) {}

  // The copy of `object` (indirect, of another document) in the target, or
  // "kestpdf: objects nested deeper than N levels" before anything is copied.
  base::Result<QPDFObjectHandle> copy(QPDFObjectHandle object);

  // The depth, in nested calls, that libqpdf's copier reaches for `object`.
  std::int64_t depthOf(QPDFObjectHandle object);

 private:
  QPDF& target_;
  std::set<QPDFObjGen> reached_;  // objects an earlier copy took along
};

}  // namespace kest::pdf::engine
