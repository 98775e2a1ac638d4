#pragma once

#include <optional>
#include <string>

#include "common/error.h"

namespace vellora {

// What a run works on in a shared folder (a temporary file, a folder of files on their way in) is
// marked as in use by an advisory lock (flock), which the system drops when the process ends,
// however it ends. So a later start can sweep what a killed run left behind while other live
// processes (test mode runs several on one data root) keep theirs: only what nobody claims goes.
// On a file system without such locks nothing is ever taken for abandoned.
class Claim {
 public:
  Claim() = default;
  Claim(Claim&& other) noexcept;
  Claim& operator=(Claim&& other) noexcept;
  Claim(const Claim&) = delete;
  Claim& operator=(const Claim&) = delete;
  ~Claim();

  // Makes the folder `path` (0755, with its missing parents) and claims it. The claim follows the
  // folder when it is renamed.
  static Result<Claim> NewFolder(const std::string& path);
  // Claims the file or folder at `path` for removing it, when no live process claims it; nothing
  // when one does, when nothing (or a link) is there, or when the file system cannot tell.
  static std::optional<Claim> Abandoned(const std::string& path);

 private:
  explicit Claim(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Claims the file or folder just created and opened as `fd` (which stays the caller's: closing it
// ends the claim). False when a sweeper removed it before the claim took: make another.
bool claimOpened(int fd);

}  // namespace vellora
