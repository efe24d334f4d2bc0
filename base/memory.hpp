#pragma once
// Writing thousands of small files in a row compresses a few streams for each, and every
// compressor takes a few hundred kilobytes and gives them back; a merge reads a hundred
// files, one after another, with buffers of a few hundred kilobytes each. Where the C
// library would hand such memory back to the system each time (and fault it in again for
// the next use), this asks it to keep freed memory for reuse instead.

namespace kest::base {

// For the start of each thread that does such work, before it allocates: the settings are
// the process's, the heap grown in one step is the calling thread's.
void keepFreedMemoryForReuse();

}  // namespace kest::base
