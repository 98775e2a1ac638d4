#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/json.h"
#include "translation/http_client.h"

// The translation upload as it is kept on disk and sent: one JSON document holding every page in
// Base64. Works run to hundreds of megabytes, so the document is written page by page into the
// pending file and sent from that file, never held whole in memory.
namespace vellora::translation {

inline constexpr std::string_view kPendingFileName = "translation-pending.json";
// The service's ceiling for one upload request, and the part of it kept for everything but the
// pages' Base64 text.
inline constexpr std::uint64_t kMaxUploadBytes = std::uint64_t{512} << 20;
inline constexpr std::uint64_t kUploadEnvelopeBytes = std::uint64_t{64} << 10;
inline constexpr std::size_t kMaxUploadFiles = 1000;

// A printf format: the upload's size and the ceiling, in MiB.
inline constexpr const char* kUploadTooLarge =
    "作品过大（上传约 %.0f MiB），超过 %.0f MiB 上限。请拆分后再试。";

// One page of an upload: the file's base name and its whole content in standard Base64.
struct pendingUploadFile {
  std::string name;
  std::string data;
};

// The content of "translation-pending.json", and the body of the upload request.
struct pendingUploadPayload {
  // Made once per submission; a retry sends the same one, so the service can tell it apart.
  std::string requestId;
  std::string bookId;
  std::string title;
  std::string sourceLanguage;
  std::string targetLanguage;
  std::vector<pendingUploadFile> files;
};

void write(json::Writer& writer, const pendingUploadFile& file);
void write(json::Writer& writer, const pendingUploadPayload& payload);
void decode(json::Decoder& decoder, const json::Value& value, pendingUploadFile& file);
void decode(json::Decoder& decoder, const json::Value& value, pendingUploadPayload& payload);

// Refuses files whose upload would pass the service's ceiling; a file that cannot be examined
// gives the file system's error.
Status assertUploadSize(const std::vector<std::string>& files);

// Replaces the pending file at `path` with `header` and the content of `files` as its pages (the
// header's own files are not used): exactly the bytes `json::encode` gives for the whole payload.
// Each page is read and encoded in slices straight into a temporary file beside `path`, which is
// synced and renamed over it, so a crash at any moment leaves the old file or the new one. A page
// that cannot be read, or a stop, leaves `path` as it was.
Status writePendingUpload(const std::string& path, const pendingUploadPayload& header,
                          const std::vector<std::string>& files, std::stop_token stop = {});

// A pending upload opened for sending. The file is checked once when opened and then sent from
// the same open file, so what goes out is what was checked even if the file is replaced meanwhile.
class PendingUpload {
 public:
  // Reads the pending file back as a payload. A file as `writePendingUpload` writes it is checked
  // as it is read and then sent as it stands (encoding it again gives the same bytes); any other
  // valid payload is decoded and encoded again in memory. An unreadable file or one that is no
  // payload gives the file system's or the decoder's error.
  static Result<PendingUpload> open(const std::string& path);

  PendingUpload(PendingUpload&& other) noexcept;
  PendingUpload& operator=(PendingUpload&& other) noexcept;
  PendingUpload(const PendingUpload&) = delete;
  PendingUpload& operator=(const PendingUpload&) = delete;
  ~PendingUpload();

  const std::string& bookId() const { return bookId_; }
  std::uint64_t size() const { return size_; }
  // The request body, from its first byte. The upload must outlive the request.
  HttpBodySource body();
  // Why the body could not be read to its end, when it could not.
  const std::optional<Error>& readFailure() const { return readFailure_; }

 private:
  PendingUpload() = default;
  Result<std::size_t> read(char* buffer, std::size_t capacity);

  std::string path_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::uint64_t sent_ = 0;
  std::string bookId_;
  // The payload encoded again, for a file written some other way.
  std::optional<std::string> encoded_;
  std::optional<Error> readFailure_;
};

}  // namespace vellora::translation
