#pragma once
// The engine's own PDF serialiser. It writes the objects that libqpdf read (and that the
// engine rearranged) as one new file, in one pass from the catalog and the information
// dictionary: each object it reaches gets the next number at first sight and is written
// once; stream data is copied as it is stored (still encoded, never decoded), from the input
// file straight into the output where the document was read from one; the objects
// first reached through the page tree and the structure tree (not streams, generation 0)
// go into compressed object streams of at most 100 objects; a cross-reference stream ends
// the file. The objects may come from several documents: an object is known by its
// document and its number, and a reference from one document to another is made through a
// stand-in that `Substitute` resolves (see below). Every walk keeps its own stack, so any
// depth of nested or linked objects is written without deep recursion.

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_sink.hpp"
#include "base/error.hpp"

namespace kest::pdf::engine {

class FileSource;

// An indirect object by its document and its number there.
struct ObjectKey {
  const QPDF* document = nullptr;
  int number = 0;
  int generation = 0;
  bool operator==(const ObjectKey&) const = default;
};
struct ObjectKeyHash {
  std::size_t operator()(const ObjectKey& key) const noexcept;
};
ObjectKey keyOf(const QPDFObjectHandle& object);

// Which object the serialiser writes where it meets a reference to the indirect object
// `object`: `object` itself; another indirect object (the reference leads there instead:
// `object` is a stand-in for it); a direct object (written as `object`'s contents under
// `object`'s number); or a null handle (the reference is written as null, and a dictionary
// entry holding it is left out). It may be asked more than once for one object and must
// answer the same each time.
using Substitute = std::function<QPDFObjectHandle(QPDFObjectHandle object)>;

struct SerialiseRequest {
  // Header version: "1.7" or "2.0".
  std::string version = "1.7";
  // The catalog and the information dictionary (may be null) that the trailer names.
  QPDFObjectHandle catalog;
  QPDFObjectHandle info;
  // The two elements of the file identifier, 32 hexadecimal digits each.
  std::string firstId;
  std::string secondId;
  // Empty: every reference leads to the object it names.
  Substitute substitute;
  // Strings held directly by these objects (also inside their direct arrays and
  // dictionaries) are written in hexadecimal form.
  std::vector<QPDFObjectHandle> hexStringHolders;
  // The file a document was read from, where stream data can be copied from; null (or
  // empty) for a document not read from a file.
  std::function<FileSource*(const QPDF*)> sourceOf;
};

// Writes the whole file into `out`. Fails on stream data that libqpdf cannot hand over
// unchanged (it then warns or fails), on an object that could not be read (takeWarnings()),
// on an object that cannot be written (a stand-in left unresolved), on a file whose offsets
// would not fit the cross-reference stream, and with the sink's own errors.
base::Result<> serialise(const SerialiseRequest& request, base::ByteSink& out);
// The same, into a string.
base::Result<std::string> serialise(const SerialiseRequest& request);

// The PDF forms of single values, as the serialiser writes them.
// A name given in libqpdf's canonical form ("/A B"), with every byte that is not a regular
// printable character written as #xx ("/A#20B"); a NUL byte, libqpdf's mark of a "#" that
// started no escape, is written as the "#" it stood for ("#23").
void appendName(std::string& out, std::string_view canonicalName);
// A string as a literal "(...)" with escapes, or in hexadecimal "<...>" when `hex` is set or
// when most of its bytes are not printable text.
void appendString(std::string& out, std::string_view bytes, bool hex);

}  // namespace kest::pdf::engine
