#pragma once
// What becomes of the documents that merge and split read, once the work is done.

#include <memory>
#include <vector>

namespace kest::pdf::engine {

// Taken apart, or left for the end of the process to take back with all its memory. Taking
// apart the many small objects of a hundred documents costs about a sixth of a merge, and of
// a book split by its bookmarks a twelfth; a process that ends right after (the command line)
// need not pay it. After a failure they are always taken apart: the failure may have been
// memory running out.
enum class DocumentsRead { Freed, LeftToProcessEnd };

// Keeps `object` until the process ends: the pointer stays reachable, so leak checkers see
// memory in use, not lost.
template <class T>
void leaveToProcessEnd(std::unique_ptr<T> object) {
  static auto* const kept = new std::vector<std::unique_ptr<T>>;
  kept->push_back(std::move(object));
}

}  // namespace kest::pdf::engine
