#pragma once

#include <string>
#include <string_view>

#include "common/error.h"

namespace vellora {

// Replaces the file at `path` with `bytes` so that a crash at any moment leaves either the old or
// the new content: a temporary file "<path>.<uuid>.tmp" in the same folder is written, synced and
// renamed over the target, then the folder is synced. On failure the temporary file is removed and
// the target is untouched. `mode` 0 means 0644.
Status WriteAtomic(const std::string& path, std::string_view bytes, unsigned mode = 0);

}  // namespace vellora
