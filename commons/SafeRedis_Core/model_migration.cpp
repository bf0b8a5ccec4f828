#include "SafeRedis_Core/model_migration.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "SafeRedis_Core/file_cipher.h"
#include "util/error.h"

namespace vantrel::safe_redis {
namespace {

std::string errnoText() {
  return std::generic_category().message(errno);
}

Result<std::string> readWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error("open " + path.string() + ": " + errnoText());
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) return Error("read " + path.string() + ": " + errnoText());
  return content.str();
}

// One write may take only part of the data, so the loop drops what was taken and sends the rest:
// of 100 bytes with 60 written, 40 remain. EINTR means a signal came before anything was written,
// so the same bytes are sent again.
Result<void> writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return Error(errnoText());
    }
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return success();
}

// Writes `data` to a new file beside `path` and renames it over `path`. The replacement keeps the
// old file's permission bits (0644 when there was none).
Result<void> replaceFile(const std::filesystem::path& path, std::string_view data) {
  mode_t mode = 0644;
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) mode = info.st_mode & 07777;

  // The temporary file sits in the same directory because rename is atomic only within one file
  // system. Its name lacks "model_", so one left by a crash is not taken for a model.
  std::string temp = (path.parent_path() / ".migrating-XXXXXX").string();
  int fd = ::mkstemp(temp.data());
  if (fd < 0) return Error("create " + temp + ": " + errnoText());
  Result<void> done = writeAll(fd, data);
  // mkstemp creates the file with mode 0600, so the bits are set explicitly. fsync comes before
  // the rename so that the final name does not point at content still missing from the disk. After
  // a failed step the later ones are skipped and the first error is kept, but close still runs.
  if (done && ::fchmod(fd, mode) != 0) done = Error(errnoText());
  if (done && ::fsync(fd) != 0) done = Error(errnoText());
  if (::close(fd) != 0 && done) done = Error(errnoText());
  if (done && ::rename(temp.c_str(), path.c_str()) != 0) done = Error(errnoText());
  if (!done) {
    ::unlink(temp.c_str());
    return Error("replace " + path.string() + ": " + done.error().message());
  }
  return success();
}

Result<void> writeMarker(const std::filesystem::path& marker) {
  int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return Error("open " + marker.string() + ": " + errnoText());
  auto wrote = writeAll(fd, kMigrationMarkerContent);
  if (::close(fd) != 0 && wrote) return Error("close " + marker.string() + ": " + errnoText());
  if (!wrote) return Error("write " + marker.string() + ": " + wrote.error().message());
  return success();
}

Result<std::string> decipher(const MigrationKeys& keys, std::string_view data) {
  if (keys.cryptoOff) return std::string(data);
  return decryptFileData(keys.oldKey, data);
}

Result<std::string> encipher(const MigrationKeys& keys, std::string_view data) {
  if (keys.cryptoOff) return std::string(data);
  return encryptFileData(keys.newKey, data);
}

struct ModelFile {
  std::string name; // as reported: "model_1", or "2/model_1" in the folder of shift 2
  std::filesystem::path path;
};

// Files of `dir` (not folders) whose name contains "model_", in ascending name order, each
// reported as `prefix` + its name.
Result<std::vector<ModelFile>> modelFilesIn(const std::filesystem::path& dir, const std::string& prefix,
                                            std::vector<std::filesystem::path>* folders) {
  std::error_code ec;
  std::vector<std::filesystem::directory_entry> entries;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    entries.push_back(*it);
  }
  if (ec) return Error(ec.message());
  std::sort(entries.begin(), entries.end(),
            [](const auto& x, const auto& y) { return x.path().filename() < y.path().filename(); });
  std::vector<ModelFile> files;
  for (const auto& entry : entries) {
    const std::string name = entry.path().filename().string();
    std::error_code typeError;
    if (entry.symlink_status(typeError).type() == std::filesystem::file_type::directory) {
      if (folders != nullptr) folders->push_back(entry.path());
      continue;
    }
    if (name.find("model_") != std::string::npos) files.push_back({prefix + name, entry.path()});
  }
  return files;
}

// The model files of the model directory, then those of each shift folder in it: the launcher
// keeps every shift's model set in a folder of its own when the shift is not active (and all of
// them at rest), so a migration that left those out would leave them unreadable under the new key.
Result<std::vector<ModelFile>> modelFilesToMigrate(const std::filesystem::path& modelDir, std::ostream& out) {
  std::vector<std::filesystem::path> folders;
  auto files = modelFilesIn(modelDir, "", &folders);
  if (!files) return files;
  for (const auto& folder : folders) {
    auto inFolder = modelFilesIn(folder, folder.filename().string() + "/", nullptr);
    if (!inFolder) {
      out << "Error reading model directory: open " << folder.string() << ": " << inFolder.error().message()
          << '\n';
      continue;
    }
    files->insert(files->end(), inFolder->begin(), inFolder->end());
  }
  return files;
}

} // namespace

std::string migrateModelFiles(const std::filesystem::path& modelDir, const MigrationKeys& keys,
                              std::ostream& out) {
  const std::filesystem::path marker = modelDir / kMigrationMarkerName;
  std::error_code ec;
  if (std::filesystem::exists(marker, ec)) {
    out << "Marker file found. Using API-key-only encryption\n" << std::flush;
    return keys.newKey;
  }
  out << "Migrating encryption using new secret key\n";

  auto listed = modelFilesToMigrate(modelDir, out);
  if (!listed) {
    out << "Error reading model directory: open " << modelDir.string() << ": " << listed.error().message()
        << '\n'
        << std::flush;
    (void)writeMarker(marker); // the directory is missing or unreadable: this fails as well, silently
    return keys.newKey;
  }

  if (!keys.cryptoOff) {
    // Reported once here; each file then fails to decipher or to re-encipher on its own.
    if (keys.oldKey.size() < kFileCipherKeyBytes) {
      out << "Warning: the old key is too short for the file cipher; model files cannot be deciphered\n";
    }
    if (keys.newKey.size() < kFileCipherKeyBytes) {
      out << "Warning: the new key is too short for the file cipher; model files cannot be re-encrypted\n";
    }
  }

  bool failed = false;
  bool succeeded = false;
  for (const auto& [name, path] : *listed) {
    auto content = readWholeFile(path);
    if (!content) {
      out << "Error reading: " << name << " " << content.error().message() << '\n';
      continue;
    }
    if (content->size() < kFileCipherIvBytes) {
      out << "Skipping " << name << " (too small to be encrypted)\n";
      continue;
    }
    auto plain = decipher(keys, *content);
    if (!plain) {
      out << "Warning: Failed to decrypt " << name
          << " with current key (API key may have changed). File will be skipped.\n";
      failed = true;
    }
    if (!plain || plain->empty()) {
      out << "Warning: Could not decrypt " << name
          << ". This may be due to an API key change. File will be skipped.\n";
      failed = true;
      continue;
    }
    auto cipherText = encipher(keys, *plain);
    if (!cipherText) {
      out << "Error re-encrypting: " << name << " " << cipherText.error().message() << '\n';
      continue;
    }
    if (auto written = replaceFile(path, *cipherText); !written) {
      out << "Error writing re-encrypted file: " << name << " " << written.error().message() << '\n';
      continue;
    }
    out << "Re-encrypted: " << name << '\n';
    succeeded = true;
  }

  if (auto wroteMarker = writeMarker(marker); !wroteMarker) {
    out << "Warning: Could not create marker file: " << wroteMarker.error().message() << '\n';
  } else if (!failed || succeeded) {
    out << "Migration complete. Marker file created: " << marker.string() << '\n';
  } else {
    out << "Migration completed with warnings. Some files could not be decrypted (API key may have "
           "changed).\n"
        << "Training will create new model files. Marker file created: " << marker.string() << '\n';
  }
  out << std::flush;
  return keys.newKey;
}

} // namespace vantrel::safe_redis
