#include <windows.h>

#include <climits>

#include "base/utf8.hpp"
#include "base/wide.hpp"

namespace kest::base {

// Texts longer than an int can count are converted in pieces that end on a whole
// character, so that no sequence is cut in two.
namespace {

constexpr std::size_t kPiece = INT_MAX / 4;

std::size_t widePieceEnd(std::wstring_view text) {
  if (text.size() <= kPiece) return text.size();
  return IS_LOW_SURROGATE(text[kPiece]) ? kPiece - 1 : kPiece;
}

}  // namespace

std::wstring toWide(std::string_view utf8) {
  std::wstring wide;
  while (!utf8.empty()) {
    const std::size_t end = utf8PieceLength(utf8, kPiece);
    const int length = static_cast<int>(end);
    const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
    const std::size_t at = wide.size();
    wide.resize(at + static_cast<std::size_t>(size));
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, wide.data() + at, size);
    utf8.remove_prefix(end);
  }
  return wide;
}

std::string fromWide(std::wstring_view wide) {
  std::string utf8;
  while (!wide.empty()) {
    const std::size_t end = widePieceEnd(wide);
    const int length = static_cast<int>(end);
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
    const std::size_t at = utf8.size();
    utf8.resize(at + static_cast<std::size_t>(size));
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, utf8.data() + at, size, nullptr, nullptr);
    wide.remove_prefix(end);
  }
  return utf8;
}

}  // namespace kest::base
