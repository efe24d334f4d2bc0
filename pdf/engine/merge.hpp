#pragma once
// Merging PDF files into one: the first input is the base document, every further input
// is appended with all of its objects (links between its pages stay intact), and each
// input gets one top-level bookmark named after its file that leads to its first page.
// Forms, name trees and the old-style destinations dictionary are merged; the result is
// optimised and written in the engine's form into a temporary file beside the output as it
// is serialised, which takes the output's name once complete.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "pdf/engine/documents_read.hpp"

namespace kest::pdf::engine {

// Merges `inputs` (at least one) and writes the result to `outputPath` (0666 under the
// file-creation mask). A failure leaves no output file and an earlier file untouched.
base::Result<> mergeToFile(const std::vector<std::string>& inputs, const std::string& outputPath,
                           DocumentsRead afterwards = DocumentsRead::Freed);

// The merged document's bytes, for callers that put them somewhere themselves.
base::Result<std::string> mergeToMemory(const std::vector<std::string>& inputs,
                                        DocumentsRead afterwards = DocumentsRead::Freed);

// Fails with "output file PATH is one of the inputs" when `outputPath` names an existing
// file that is also one of `inputs` (the same file, also through links).
base::Result<> checkOutputIsNoInput(const std::vector<std::string>& inputs, const std::string& outputPath);

// `key`, with the byte 0x01 appended as often as needed until `taken` is false for it.
std::string uniqueName(std::string key, const std::function<bool(const std::string&)>& taken);

// /Count of the base's file entry: its own bookmarks start collapsed, so the negative of
// the old outline root's count, or of its number of top-level entries when that is 0.
std::int64_t collapsedCount(std::int64_t oldRootCount, std::int64_t topLevelEntries);
// /Count of an appended input's file entry: its bookmarks start expanded, so the number of
// its top-level entries plus each one's positive count.
std::int64_t expandedCount(const std::vector<std::int64_t>& topLevelCounts);

// a + b, held at the largest or smallest 64-bit value where it would go past it: counts
// taken from a file may be anything.
std::int64_t saturatingSum(std::int64_t a, std::int64_t b);

}  // namespace kest::pdf::engine
