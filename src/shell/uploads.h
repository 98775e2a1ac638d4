#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/error.h"

namespace vellora::shell {

// Browser mode's imports: the page sends the files a person chose or dropped, one request per
// file, into a batch that the host keeps in a staging folder until it imports the batch as one.
// A failure's `status` is the HTTP status to answer with.
class Uploads {
 public:
  struct Limits {
    std::uint64_t fileBytes;    // the largest file
    std::uint64_t uploadBytes;  // the largest batch, all of its files together
  };

  // One file on its way in. Destroyed before `finish`, it leaves nothing behind.
  class Incoming {
   public:
    virtual ~Incoming() = default;
    virtual Status write(std::string_view bytes) = 0;
    // Keeps the file; answers the name it was stored under, which differs from the one asked for
    // when the batch already held that name.
    virtual Result<std::string> finish() = 0;
  };

  virtual ~Uploads() = default;
  virtual Limits limits() const = 0;
  // A new, empty batch; answers its id.
  virtual Result<std::string> begin() = 0;
  // Starts receiving a file of `size` bytes under `name`, a relative path with "/" between its
  // parts.
  virtual Result<std::unique_ptr<Incoming>> receive(std::string_view batch, std::string_view name,
                                                    std::uint64_t size) = 0;
  // Drops the batch and everything received for it.
  virtual Status discard(std::string_view batch) = 0;
  // Imports the batch's files with the import options (a JSON object); answers the import's
  // result as JSON. The batch is gone afterwards, unless the options were refused: it can then be
  // imported again with others, or discarded.
  virtual Result<std::string> import(std::string_view batch, std::string_view optionsJson) = 0;
};

}  // namespace vellora::shell
