#pragma once
// What the engine refuses to take in, so that no input can crash it or make it take memory
// out of all proportion to the file.
//
// libqpdf walks a page tree by recursion: one call per level. Every engine operation
// therefore runs on a thread with a large stack, and before libqpdf walks a page tree, the
// engine measures its depth (with a walk of its own that keeps an explicit stack) and
// refuses anything deeper than a limit that stays far inside that stack on every platform.
// The engine itself never copies objects between documents (libqpdf's copier recurses):
// it writes them where they are.
//
// libqpdf also makes one page object for every reference to a page in the page tree; a
// small file whose tree refers to one page hundreds of thousands of times would become
// hundreds of thousands of pages. A page tree with more pages than the file could hold is
// refused, as is one that refers to pages it already has more often than damage explains.

#include <qpdf/QPDF.hh>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <new>

#include "base/error.hpp"
#include "base/memory.hpp"
#include "base/thread_stack.hpp"

namespace kest::pdf::engine {

// Levels of a page tree below its root that are accepted. Measured on Linux and Windows,
// one level takes at most about 400 bytes of stack: the deepest tree accepted needs 4 MiB
// (3.5 MiB fail, 4 MiB work in a release build).
inline constexpr std::int64_t kMaxPageTreeDepth = 10000;
// The stack of the threads the engine runs on (address space only; memory is taken as it
// is used): four times what the deepest page tree accepted needs, and four times that again
// where the sanitizers make every frame larger. Every other walk keeps its own stack.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr std::size_t kEngineStackBytes = std::size_t{64} << 20;
#else
inline constexpr std::size_t kEngineStackBytes = std::size_t{16} << 20;
#endif
// The least number of bytes a file needs for each page in it, even in compressed object
// streams (real files take hundreds), and the references to a page already in the tree
// that are taken as damage.
inline constexpr std::uintmax_t kMinBytesPerPage = 2;
inline constexpr std::int64_t kMaxRepeatedPages = 10000;

// Runs `work` on a thread with the engine's stack (and the memory settings of
// base/memory.hpp) and returns its result; memory running out on the way, also while the
// thread is started, gives "out of memory".
template <class T>
base::Result<T> onEngineStack(const std::function<base::Result<T>()>& work) {
  return base::catchFailures([&]() -> base::Result<T> {
    base::Result<T> result = std::unexpected(base::Error("engine did not run"));
    auto ran = base::runWithStack(kEngineStackBytes, [&] {
      base::keepFreedMemoryForReuse();
      result = base::catchFailures(work);
    });
    if (!ran) return std::unexpected(ran.error());
    return result;
  });
}

// Checks the page tree of `document` (a file of `fileSize` bytes) before anything walks it.
// Failures: "kestpdf: page tree nested deeper than N levels", "kestpdf: page tree lists an
// object of type T as a page", "kestpdf: page tree holds N pages, more than a file of N bytes
// can hold", "kestpdf: page tree refers to pages it already holds N times".
base::Result<> checkPageTree(QPDF& document, std::uintmax_t fileSize);

}  // namespace kest::pdf::engine
