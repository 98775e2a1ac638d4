#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "common/claim.h"
#include "library/library.h"
#include "shell/uploads.h"

namespace vellora::app {

inline constexpr std::string_view kUploadFileTooLarge = "文件超过上传大小上限。";
inline constexpr std::string_view kUploadTooLarge = "上传内容超过大小上限。";
inline constexpr std::string_view kInvalidUploadName = "文件名无效。";
inline constexpr std::string_view kUploadNotFound = "上传已失效，请重新选择文件。";
inline constexpr std::string_view kUploadUnfinished = "上传尚未完成。";

// Browser mode's uploads on disk. A batch is a claimed folder of the staging folder while its
// files arrive; its import moves it below the kept folder, imports its entries as if their paths
// had been chosen (`ImportFolderContents`), and deletes every file that no work refers to, so that
// only uploaded image folders and issue catalogs (which works use where they lie) stay. Import
// options the library refuses leave the batch in the staging folder, to be imported again.
class UploadStaging final : public shell::Uploads {
 public:
  UploadStaging(library::Library& library, std::string stagingDir, std::string keptDir,
                Limits limits);
  ~UploadStaging() override;

  // At start, once the library has loaded its catalog: removes the batches that earlier runs left
  // (uploads never imported, imports killed midway) unless a live process claims them, and of the
  // kept batches every file that no work of the catalog refers to.
  void removeLeftovers();

  Limits limits() const override { return limits_; }
  Result<std::string> begin() override;
  Result<std::unique_ptr<Incoming>> receive(std::string_view batch, std::string_view name,
                                            std::uint64_t size) override;
  Status discard(std::string_view batch) override;
  Result<std::string> import(std::string_view batch, std::string_view optionsJson) override;

  // A batch left without a file for this long was abandoned (its page closed mid-upload) and goes
  // when the next one begins.
  static constexpr std::chrono::minutes kAbandonedAfter{60};
  // For tests: the clock that decides when a batch was last used.
  std::function<std::chrono::steady_clock::time_point()> now = std::chrono::steady_clock::now;

 private:
  class IncomingFile;
  struct Batch {
    Claim claim;              // on the batch's folder, wherever it is moved
    std::uint64_t bytes = 0;  // received and being received
    int receiving = 0;
    std::chrono::steady_clock::time_point used;
    bool importing = false;  // while it is, only the import removes the batch
    bool discarded = false;  // while importing: goes if the import is refused
  };

  std::string stagedFolder(std::string_view batch) const;
  // Stores a received file under its name, or under "name (2)", "name (3)" … when taken.
  Result<std::string> place(std::string_view batch, const std::string& temporary,
                            const std::string& name);
  // A file of the batch is no longer being received; `unused` bytes of its share go back.
  void settle(std::string_view batch, std::uint64_t unused);

  library::Library& library_;
  const std::string stagingDir_;
  const std::string keptDir_;
  const Limits limits_;
  std::mutex mu_;
  std::map<std::string, Batch, std::less<>> batches_;
};

}  // namespace vellora::app
