/*
 * Worker threads claim job indexes in ascending order, prepare the images outside the lock and
 * park each result in the slot of its index. The consumer empties the slots in that same order, so
 * the order in which images finish does not matter. One mutex guards the slots, both counters and
 * the stop flag; canStart_ wakes workers when the window moves or a stop is asked for, ready_
 * wakes the consumer when a slot is filled.
 */
#include "pdf/image/preparer.hpp"

#include <algorithm>
#include <exception>
#include <new>

namespace kest::pdf::image {

ImagePreparer::ImagePreparer(std::vector<Job> jobs, std::string scratchDirectory, unsigned workers)
    : jobs_(std::move(jobs)), scratchDirectory_(std::move(scratchDirectory)) {
  if (workers == 0) workers = std::max(1u, std::thread::hardware_concurrency());
  // No more threads than jobs, but one even for an empty list: 8 asked for with 3 jobs gives 3,
  // and so a window of 6.
  workers = static_cast<unsigned>(std::min<std::size_t>(workers, std::max<std::size_t>(jobs_.size(), 1)));
  // Enough images ahead to keep every worker busy while the writer takes one.
  window_ = 2 * static_cast<std::size_t>(workers);
  results_.resize(jobs_.size());
  try {
    for (unsigned i = 0; i < workers; ++i) workers_.emplace_back([this] { work(); });
  } catch (...) {
    // A thread the system would not start (memory or threads ran out): the ones that did
    // start are stopped before the failure goes on.
    stop();
    throw;
  }
}

ImagePreparer::~ImagePreparer() { stop(); }

void ImagePreparer::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  canStart_.notify_all();
  for (std::thread& worker : workers_) worker.join();
  workers_.clear();
}

void ImagePreparer::work() {
  for (;;) {
    std::size_t index;
    {
      std::unique_lock lock(mutex_);
      // With a window of 4 and nothing handed out, indexes 0 to 3 may start; index 4 waits until
      // next() has moved nextToHand_ to 1.
      canStart_.wait(
          lock, [this] { return stopping_ || nextToStart_ >= jobs_.size() || nextToStart_ < nextToHand_ + window_; });
      if (stopping_ || nextToStart_ >= jobs_.size()) return;
      index = nextToStart_++;
    }
    base::Result<PreparedImage> result = prepare(jobs_[index]);
    {
      std::lock_guard lock(mutex_);
      results_[index] = std::move(result);
    }
    ready_.notify_all();
  }
}

// Runs on a worker: nothing may be thrown past it.
base::Result<PreparedImage> ImagePreparer::prepare(const Job& job) const {
  try {
    auto file = base::InputFile::open(job.path);
    if (!file) return std::unexpected(file.error());
    PreparedImage prepared;
    // The source keeps a pointer to the file, and a SourceRange a reference to its source. Both
    // live on the heap so that moving the PreparedImage leaves their addresses as they are.
    prepared.file = std::make_unique<base::InputFile>(std::move(*file));
    prepared.source = std::make_unique<ImageSource>(*prepared.file);
    auto image = embedImage(*prepared.source, job.plan, scratchDirectory_);
    if (!image) return std::unexpected(image.error());
    prepared.image = std::move(*image);
    return prepared;
  } catch (const std::bad_alloc&) {
    return std::unexpected(base::Error("out of memory"));
  } catch (const std::exception& e) { return std::unexpected(base::Error(e.what())); }
}

base::Result<PreparedImage> ImagePreparer::next() {
  std::unique_lock lock(mutex_);
  const std::size_t index = nextToHand_;
  if (index >= jobs_.size()) return std::unexpected(base::Error("no image left"));
  // Waits for this one slot: a later image that finishes first wakes the consumer without ending
  // the wait. A slot that holds an error counts as ready.
  ready_.wait(lock, [this, index] { return results_[index].has_value(); });
  base::Result<PreparedImage> result = std::move(*results_[index]);
  results_[index].reset();
  ++nextToHand_;
  lock.unlock();
  canStart_.notify_all();
  return result;
}

}  // namespace kest::pdf::image
