#pragma once
// Images made ready for their pages ahead of the PDF writer, on a pool of worker threads
// (one per core by default), and handed out in page order. The work that takes time
// (inflating, splitting and compressing images with alpha, decoding GIFs) so runs on
// every core while the writer copies the pages before. Only a few images are ahead of
// the writer at any time, each holding its file open and its streams in spools, so
// memory does not grow with the number or size of the images.

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/error.hpp"
#include "base/file_input.hpp"
#include "pdf/image/embed.hpp"
#include "pdf/image/source.hpp"

namespace kest::pdf::image {

// One image ready for its page, with the open file its streams read from.
struct PreparedImage {
  std::unique_ptr<base::InputFile> file;
  std::unique_ptr<ImageSource> source;
  EmbeddedImage image;
};

class ImagePreparer {
 public:
  struct Job {
    std::string path;
    ImagePlan plan;
  };

  // Starts preparing `jobs` in order on `workers` threads (0: one per core). Spools that
  // outgrow memory go to scratch files in `scratchDirectory`.
  ImagePreparer(std::vector<Job> jobs, std::string scratchDirectory, unsigned workers = 0);
  // Stops the workers once their current image is done.
  ~ImagePreparer();
  ImagePreparer(const ImagePreparer&) = delete;
  ImagePreparer& operator=(const ImagePreparer&) = delete;

  // The next image in order, once it is ready: errors are those of opening, reading and
  // embedding its file ("out of memory" when memory ran out on the way).
  base::Result<PreparedImage> next();

 private:
  void work();
  // Stops the workers once their current image is done, and waits for them.
  void stop();
  base::Result<PreparedImage> prepare(const Job& job) const;

  std::vector<Job> jobs_;
  std::string scratchDirectory_;
  std::size_t window_;  // images started but not yet handed out, at most
  std::vector<std::optional<base::Result<PreparedImage>>> results_;
  std::size_t nextToStart_ = 0;
  std::size_t nextToHand_ = 0;
  bool stopping_ = false;
  std::mutex mutex_;
  std::condition_variable canStart_, ready_;
  std::vector<std::thread> workers_;
};

}  // namespace kest::pdf::image
