#pragma once
// Writing thousands of small files in a row compresses a few streams for each, and every
// compressor takes a few hundred kilobytes and gives them back; a merge reads a hundred
// files whole, one after another, into buffers of a few hundred kilobytes each. Where the C
// library would hand such memory back to the system each time (and fault it in again for
// the next use), this asks it to keep freed memory for reuse instead.

namespace kest::base {

void keepFreedMemoryForReuse();

}  // namespace kest::base
