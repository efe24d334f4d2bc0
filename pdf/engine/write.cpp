#include "pdf/engine/write.hpp"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDFCryptoProvider.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include <qpdf/Pipeline.hh>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include "base/local_time.hpp"
#include "base/paths.hpp"
#include "pdf/engine/read.hpp"
#include "pdf/engine/serialise.hpp"
#include "pdf/engine/source.hpp"

namespace kest::pdf::engine {

namespace {

constexpr std::string_view kHex = "0123456789abcdef";

std::string hexOf(std::string_view bytes) {
  std::string hex;
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    hex += kHex[byte >> 4];
    hex += kHex[byte & 15];
  }
  return hex;
}

bool isHexDigits(std::string_view text) {
  return text.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

// Sets Producer and the dates of `info`; returns the string values for the identifier's digest.
std::string updateInfo(QPDFObjectHandle info) {
  std::string now = pdfDate(std::time(nullptr));
  info.replaceKey("/Producer", QPDFObjectHandle::newString(engineProducer()));
  info.replaceKey("/CreationDate", QPDFObjectHandle::newString(now));
  info.replaceKey("/ModDate", QPDFObjectHandle::newString(now));
  std::string material;
  for (auto& key : info.getKeys()) {
    QPDFObjectHandle value = info.getKey(key);
    if (value.isString()) material += value.getStringValue();
  }
  return material;
}

}  // namespace

std::string md5Digest(std::string_view data) {
  auto md5 = QPDFCryptoProvider::getImpl();
  md5->MD5_init();
  md5->MD5_update(reinterpret_cast<const unsigned char*>(data.data()), data.size());
  md5->MD5_finalize();
  QPDFCryptoImpl::MD5_Digest digest;
  md5->MD5_digest(digest);
  return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

std::string formatPdfDate(const std::tm& local, long offsetSeconds) {
  long offset = offsetSeconds < 0 ? -offsetSeconds : offsetSeconds;
  char text[64];
  std::snprintf(text, sizeof text, "D:%d%02d%02d%02d%02d%02d%s%02ld'%02ld'", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, offsetSeconds < 0 ? "-" : "+", offset / 3600,
                offset % 3600 / 60);
  return text;
}

std::string pdfDate(std::time_t moment) {
  base::LocalTime local = base::localTime(moment);
  return formatPdfDate(local.fields, local.offsetSeconds);
}

std::string newFileIdentifier(std::string_view material) {
  static std::atomic<unsigned long long> counter{0};
  auto nanos =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  std::string seed = std::to_string(nanos) + " " + std::to_string(counter++) + " ";
  seed += material;
  return hexOf(md5Digest(seed));
}

bool patchHeaderComment(std::string& bytes) {
  constexpr std::string_view written = "\xBF\xF7\xA2\xFE";
  constexpr std::string_view wanted = "\xE2\xE3\xCF\xD3";
  if (bytes.size() < 14 || bytes.compare(0, 5, "%PDF-") != 0 ||
      bytes.compare(9, 5, std::string("%") + std::string(written)) != 0)
    return false;
  bytes.replace(10, 4, wanted);
  return true;
}

bool patchFileIdentifier(std::string& bytes, std::string_view id, IdElements elements) {
  const bool first = elements == IdElements::Both;
  if (id.size() != 32) return false;
  std::size_t at = bytes.rfind("/ID [<");
  if (at == std::string::npos) return false;
  std::size_t firstStart = at + 6;
  std::size_t firstEnd = bytes.find('>', firstStart);
  if (firstEnd == std::string::npos || bytes.compare(firstEnd, 2, "><") != 0) return false;
  std::size_t secondStart = firstEnd + 2;
  if (secondStart + 33 > bytes.size() || bytes[secondStart + 32] != '>' ||
      !isHexDigits(std::string_view(bytes).substr(secondStart, 32)))
    return false;
  if (first && (firstEnd - firstStart != 32 || !isHexDigits(std::string_view(bytes).substr(firstStart, 32))))
    return false;
  bytes.replace(secondStart, 32, id);
  if (first) bytes.replace(firstStart, 32, id);
  return true;
}

namespace {

// The extension level of PDF 1.7 that the document's encryption needs: AES-256 is an
// extension (level 3 for revision 5, level 8 for revision 6); a lower level loses it.
int extensionLevelNeeded(QPDF& document) {
  int revision = 0, permissions = 0;
  if (!document.isEncrypted(revision, permissions)) return 0;
  return revision >= 6 ? 8 : revision == 5 ? 3 : 0;
}

std::string scratchDirectoryFor(const WriteOptions& options) {
  if (!options.scratchDirectory.empty()) return options.scratchDirectory;
  std::error_code ignored;
  return base::fromFsPath(std::filesystem::temp_directory_path(ignored));
}

base::Result<base::ScratchSink> newScratch(const WriteOptions& options) {
  base::Result<base::ScratchFile> file = base::ScratchFile::create(scratchDirectoryFor(options));
  if (!file) return std::unexpected(file.error());
  return base::ScratchSink(std::move(*file));
}

// libqpdf's writer into a sink; notes where each file identifier is written.
class ToSink final : public Pipeline {
 public:
  explicit ToSink(base::ByteSink& sink) : Pipeline("written document", nullptr), sink_(sink) {}
  void write(unsigned char const* data, size_t length) override {
    std::string_view bytes(reinterpret_cast<const char*>(data), length);
    // "/ID [<" may begin in an earlier piece: look again at its last bytes.
    constexpr std::string_view kId = "/ID [<";
    std::string seen = tail_ + std::string(bytes.substr(0, std::min(bytes.size(), kId.size())));
    if (std::size_t at = seen.find(kId); at != std::string::npos) idAt_ = sink_.size() - tail_.size() + at;
    for (std::size_t at = bytes.find(kId); at != std::string_view::npos; at = bytes.find(kId, at + 1)) {
      idAt_ = sink_.size() + at;
    }
    tail_ = std::string(bytes.substr(bytes.size() - std::min(bytes.size(), kId.size() - 1)));
    // Never thrown: libqpdf also writes while it unwinds. The failure is kept, the rest dropped.
    if (failure_) return;
    if (auto written = sink_.write(bytes); !written) failure_ = written.error();
  }
  void finish() override {}
  // Where the last "/ID [<" begins, if any was written.
  std::optional<std::uint64_t> lastIdentifier() const { return idAt_; }
  // The sink's failure, if it failed.
  const std::optional<base::Error>& failure() const { return failure_; }

 private:
  base::ByteSink& sink_;
  std::string tail_;
  std::optional<std::uint64_t> idAt_;
  std::optional<base::Error> failure_;
};

// A document read back from a file of bytes written here.
std::unique_ptr<QPDF> readBack(const std::shared_ptr<FileSource>& source) {
  auto document = std::make_unique<QPDF>();
  document->setSuppressWarnings(true);
  document->processInputSource(source);
  return document;
}

// `plain` (a file in the engine's form, unencrypted) written again with the encryption
// of `like`: libqpdf reads it back and encrypts every string and stream. Stream data
// passes as it is (never decoded); the object streams stay as they were, unless `like`
// had a classic cross-reference table: then there are none, and a classic table.
base::Result<> encryptLike(std::shared_ptr<FileSource> plain, QPDF& like, const WriteOptions& options,
                           const std::string& id, base::ByteSink& out) {
  guardRandomData();
  std::unique_ptr<QPDF> document = readBack(plain);
  base::Result<base::ScratchSink> encrypted = newScratch(options);
  if (!encrypted) return std::unexpected(encrypted.error());
  ToSink pipeline(*encrypted);
  QPDFWriter writer(*document);
  writer.setOutputPipeline(&pipeline);
  writer.copyEncryptionParameters(like);
  writer.setObjectStreamMode(options.classicXref ? qpdf_o_disable : qpdf_o_preserve);
  writer.setCompressStreams(false);
  writer.setDecodeLevel(qpdf_dl_none);
  // PDF 2.0 has AES-256 of its own; only 1.7 needs the extension.
  const int extensionLevel =
      isPdf20OrLater(options.version) ? 0 : std::max(like.getExtensionLevel(), extensionLevelNeeded(like));
  writer.forcePDFVersion(options.version, extensionLevel);
  // What this thread met before is not this write's.
  takeRandomDataFailure();
  writer.write();
  if (auto failure = takeRandomDataFailure())
    return std::unexpected(engineError("the system gave no random data to encrypt the output with (" + *failure + ")"));
  if (pipeline.failure()) return std::unexpected(*pipeline.failure());
  // The file written here is the serialiser's own: a warning while reading or writing it
  // again (stream data included) means the output would not be what was read.
  if (document->anyWarnings()) {
    std::vector<QPDFExc> warnings = document->getWarnings();
    return std::unexpected(
        engineError("the document cannot be encrypted again: " + std::string(warnings.front().what())));
  }
  if (plain->failure()) return std::unexpected(*plain->failure());
  const std::optional<std::uint64_t> idAt = pipeline.lastIdentifier();
  auto written = FileSource::over(std::move(*encrypted).takeContents());

  // Never an unencrypted file in place of an encrypted one.
  std::unique_ptr<QPDF> check = readBack(written);
  int revision = 0, permissions = 0, writtenRevision = 0, writtenPermissions = 0;
  like.isEncrypted(revision, permissions);
  if (!check->isEncrypted(writtenRevision, writtenPermissions) || writtenRevision != revision ||
      writtenPermissions != permissions)
    return std::unexpected(engineError("the encryption of the input cannot be kept"));

  // The header comment and the identifier are put right on the way out; the encryption key
  // hangs on the first element of the identifier, so only the second is new.
  constexpr std::size_t kHeader = 14, kIdentifier = 73;  // "/ID [<" 32 "><" 32 ">"
  if (written->size() < kHeader || !idAt || *idAt < kHeader || *idAt + kIdentifier > written->size())
    return std::unexpected(engineError("unexpected file identifier written"));
  std::string header(kHeader, '\0'), identifier(kIdentifier, '\0');
  if (auto read = written->readExactly(0, header.data(), header.size()); !read) return read;
  if (auto read = written->readExactly(*idAt, identifier.data(), identifier.size()); !read) return read;
  if (!patchHeaderComment(header)) return std::unexpected(engineError("unexpected header written"));
  if (!patchFileIdentifier(identifier, id, IdElements::Second))
    return std::unexpected(engineError("unexpected file identifier written"));
  const std::uint64_t rest = *idAt + kIdentifier;
  return written->withFile([&](const base::InputFile& file) -> base::Result<> {
    if (auto put = out.write(header); !put) return put;
    if (auto put = out.copy(file, kHeader, *idAt - kHeader); !put) return put;
    if (auto put = out.write(identifier); !put) return put;
    return out.copy(file, rest, written->size() - rest);
  });
}

}  // namespace

base::Result<> writeDocument(QPDF& document, const WriteOptions& options, base::ByteSink& out) {
  return guardLibrary([&]() -> base::Result<> {
    QPDFObjectHandle root = options.catalog.isInitialized() ? options.catalog : document.getRoot();
    // The catalog as written: the caller may have given a replacement for the document's.
    QPDFObjectHandle written = options.substitute && root.isIndirect() ? options.substitute(root) : root;
    if (written.isDictionary()) written.removeKey("/Version");
    std::string material = std::to_string(options.inputSize) + " ";
    QPDFObjectHandle info = options.freshInfo ? QPDFObjectHandle::newNull() : document.getTrailer().getKey("/Info");
    if (!isPdf20OrLater(options.version)) {
      if (!info.isDictionary()) info = QPDFObjectHandle::newDictionary();
      material += updateInfo(info);
    }

    SerialiseRequest request;
    request.version = options.version;
    request.catalog = root;
    request.info = info;
    request.secondId = newFileIdentifier(material);
    request.substitute = options.substitute;
    request.hexStringHolders = options.hexStringHolders;
    request.sourceOf = options.sourceOf;
    QPDFObjectHandle oldId = document.getTrailer().getKey("/ID");
    QPDFObjectHandle first = oldId.isArray() && oldId.getArrayNItems() >= 1 ? oldId.getArrayItem(0) : oldId;
    const bool keepFirst = !options.bothIdsNew && first.isString() && first.getStringValue().size() == 16;
    request.firstId = keepFirst ? hexOf(first.getStringValue()) : request.secondId;
    if (!(options.keepEncryption && document.isEncrypted())) return serialise(request, out);

    base::Result<base::ScratchSink> plain = newScratch(options);
    if (!plain) return std::unexpected(plain.error());
    if (auto serialised = serialise(request, *plain); !serialised) return serialised;
    return encryptLike(FileSource::over(std::move(*plain).takeContents()), document, options, request.secondId, out);
  });
}

base::Result<std::string> writeToMemory(QPDF& document, const WriteOptions& options) {
  base::StringSink out;
  if (auto written = writeDocument(document, options, out); !written) return std::unexpected(written.error());
  return std::move(out.bytes());
}

}  // namespace kest::pdf::engine
