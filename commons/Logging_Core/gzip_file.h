#pragma once
// gzip compression of one file (zlib), used for rotated log backups.

#include <filesystem>

#include "util/error.h"

namespace vantrel::logging {

// Writes `source` compressed to `target` (gzip format). On failure the partial target is removed
// and the source is left as it was.
Result<void> gzipFile(const std::filesystem::path& source, const std::filesystem::path& target);

} // namespace vantrel::logging
