#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "common/error.h"

namespace vellora {

// Replaces the file at `path` with `bytes` so that a crash at any moment leaves either the old or
// the new content: a temporary file "<path>.<uuid>.tmp" in the same folder is written, synced and
// renamed over the target, then the folder is synced. On failure the temporary file is removed and
// the target is untouched. `mode` 0 means 0644.
Status WriteAtomic(const std::string& path, std::string_view bytes, unsigned mode = 0);

// Writes the new content into the open temporary file `fd` (named `temporary`, for errors).
using AtomicWriter = std::function<Status(int fd, const std::string& temporary)>;
// The same replacement for content written piece by piece, too large to hold in memory at once.
Status WriteAtomicWith(const std::string& path, unsigned mode, const AtomicWriter& write);

// Removes the temporary files that writers into `folder` were killed before renaming; a live
// writer's file is left alone (it is claimed while written).
void removeAbandonedTemporaries(const std::string& folder);

}  // namespace vellora
