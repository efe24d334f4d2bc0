#pragma once
// The zlib format through ISA-L, the fastest of the libraries measured for the images
// that must be inflated and compressed again (those with alpha): it compresses at its
// fastest level several times faster than zlib at its fastest, and inflates about twice
// as fast. Its error reports are codes, not zlib's messages: the caller that must show
// zlib's message for data that does not inflate runs that data through zlib again.

#include <memory>

#include "pdf/image/zlib.hpp"

namespace kest::pdf::image {

// ISA-L's compressor at its fastest level (1).
std::unique_ptr<Deflater> makeFastDeflater(ByteSink output);
// ISA-L's inflater; errors read "inflate: error N" with ISA-L's code.
std::unique_ptr<Inflater> makeFastInflater(ByteSink output);

}  // namespace kest::pdf::image
