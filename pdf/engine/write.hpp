#pragma once
// The one written form of every PDF the engine produces: header "%PDF-1.7" or "%PDF-2.0"
// followed by "%" E2 E3 CF D3, single line feeds, object streams with a cross-reference
// stream, an information dictionary with new dates and Producer, and a file identifier
// whose second element is new on every write (distinct even for files written within one
// second). The engine's own serialiser writes the bytes (stream data as stored); an
// encrypted document is then encrypted again by libqpdf, which never decodes stream data
// on the way and must keep the encryption, or the write fails. The bytes go to a sink as
// they are made (through scratch files beside the output when encrypting).

#include <qpdf/QPDF.hh>

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_sink.hpp"
#include "base/error.hpp"
#include "pdf/engine/serialise.hpp"

namespace kest::pdf::engine {

struct WriteOptions {
  // Header version: "1.7" or "2.0" (see writtenVersion()).
  std::string version = "1.7";
  // Below 2.0 the information dictionary keeps its entries and gets new Producer,
  // CreationDate and ModDate (a new one is made if missing). With freshInfo it is
  // replaced by a new dictionary holding only those three. A 2.0 document's is left alone.
  bool freshInfo = false;
  // First /ID element: the document's own when it has one, else the new one; with
  // bothIdsNew both elements are the same new identifier.
  bool bothIdsNew = false;
  // Keep the document's encryption (as read); with a classic cross-reference table in
  // the file read (classicXref), the output then has a classic table and no object streams.
  bool keepEncryption = true;
  bool classicXref = false;
  // Size of the file that was read; part of the identifier's digest.
  std::uintmax_t inputSize = 0;
  // How references lead into other documents (see links.hpp); empty when none do.
  Substitute substitute{};
  // Objects whose strings are written in hexadecimal form.
  std::vector<QPDFObjectHandle> hexStringHolders{};
  // The catalog written (a dictionary, which may be direct); the document's own by default.
  QPDFObjectHandle catalog{};
  // The files the documents were read from (see SerialiseRequest::sourceOf).
  std::function<FileSource*(const QPDF*)> sourceOf{};
  // Where scratch files go while an encrypted document is written; the system's temporary
  // directory when empty.
  std::string scratchDirectory{};
};

// Writes `document` in the engine's form into `out`. Changes the catalog written (/Version
// removed) and information dictionary as described above.
base::Result<> writeDocument(QPDF& document, const WriteOptions& options, base::ByteSink& out);
// The same, as a string.
base::Result<std::string> writeToMemory(QPDF& document, const WriteOptions& options);

// "D:YYYYMMDDHHmmSS+HH'mm'" for a local time with its offset east of UTC in seconds.
std::string formatPdfDate(const std::tm& local, long offsetSeconds);
// The PDF date of `moment` in the process's local time zone.
std::string pdfDate(std::time_t moment);

// 32 lower-case hexadecimal digits: an MD5 digest over `material`, a nanosecond clock
// and a per-process counter, so that two calls never give the same identifier.
std::string newFileIdentifier(std::string_view material);

// The 16 bytes of the MD5 digest of `data`.
std::string md5Digest(std::string_view data);

// Replaces the header comment bytes BF F7 A2 FE after "%PDF-x.y\n%" with E2 E3 CF D3.
bool patchHeaderComment(std::string& bytes);
// Which elements of the file identifier get the new value: the second, or both.
enum class IdElements { Second, Both };
// Replaces the hexadecimal digits of the /ID elements of the last "/ID [<...><...>]" in
// `bytes`: the second always, the first too with IdElements::Both. Both must be 32 digits
// long (the length stays the same, so every offset stays valid).
bool patchFileIdentifier(std::string& bytes, std::string_view id, IdElements elements);

}  // namespace kest::pdf::engine
