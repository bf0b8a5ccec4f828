#include "SafeRedis_Core/model_migration.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "SafeRedis_Core/file_cipher.h"
#include "SafeRedis_Core/key_derivation.h"
#include "support/temp_dir.h"

namespace vantrel::safe_redis {
namespace {

using vantrel::testing::TempDir;

class ModelMigrationTest : public ::testing::Test {
 protected:
  static constexpr const char* kApiKey = "0123456789abcdef0123456789abcdef";
  // With a 32-byte API key both derived keys come out at 56 bytes: the device-bound one joins 67
  // and keeps the last 56, the other joins 2 * 32 - 8 = 56.
  ModelMigrationTest() {
    keys_.oldKey = generate_key(kApiKey, "02:fc:00:00:00:01_VantrelApm");
    keys_.newKey = generate_key_1(kApiKey);
  }

  // The directory exists only once something has been written to it; a test that puts nothing runs
  // against a missing one.
  std::filesystem::path models() const { return dir_.path() / "models"; }
  std::string put(const std::string& name, const std::string& content) const {
    dir_.write("models/" + name, content);
    return content;
  }
  std::string read(const std::string& name) const { return dir_.read("models/" + name); }
  std::string sealOld(const std::string& plain) const { return *encryptFileData(keys_.oldKey, plain); }
  std::string marker() const { return (models() / kMigrationMarkerName).string(); }

  std::string run() {
    std::ostringstream out;
    EXPECT_EQ(migrateModelFiles(models(), keys_, out), keys_.newKey);
    return out.str();
  }

  TempDir dir_;
  MigrationKeys keys_;
};

// The files take different paths: 40 bytes are a 16-byte IV plus 24 of content and are rewritten;
// 16 bytes leave nothing after the IV and count as undecipherable; 10 bytes are too few for an IV.
// One rewritten file is enough for the "complete" message. notes.txt lacks "model_" in its name
// and model_dir is a directory, so neither is mentioned.
TEST_F(ModelMigrationTest, RewritesModelFilesOnlyAndLeavesTheMarker) {
  const std::string plain = "twenty-four byte model!!";
  const std::string before40 = put("a_model_40.bin", sealOld(plain));
  const std::string before16 = put("b_model_16.bin", std::string(16, 'x'));
  const std::string before10 = put("c_model_10.bin", "0123456789");
  const std::string notes = put("notes.txt", sealOld("not a model"));
  std::filesystem::create_directories(models() / "model_dir");
  ASSERT_EQ(before40.size(), 40u);

  EXPECT_EQ(run(),
            "Migrating encryption using new secret key\n"
            "Re-encrypted: a_model_40.bin\n"
            "Warning: Could not decrypt b_model_16.bin. This may be due to an API key change. File will be "
            "skipped.\n"
            "Skipping c_model_10.bin (too small to be encrypted)\n"
            "Migration complete. Marker file created: " +
                marker() + "\n");

  const std::string after40 = read("a_model_40.bin");
  EXPECT_EQ(after40.size(), 40u);
  EXPECT_NE(after40.substr(0, 16), before40.substr(0, 16)); // a new IV
  EXPECT_EQ(decryptFileData(keys_.newKey, after40).valueOr(std::string()), plain);
  EXPECT_EQ(read("b_model_16.bin"), before16);
  EXPECT_EQ(read("c_model_10.bin"), before10);
  EXPECT_EQ(read("notes.txt"), notes);
  EXPECT_EQ(read(kMigrationMarkerName.data()), kMigrationMarkerContent);
  struct stat info {};
  ASSERT_EQ(::stat(marker().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u & ~0022u);
  // Four files, model_dir and the marker make six.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(models()), {}), 6); // no temporary left

  // A second start only finds the marker.
  EXPECT_EQ(run(), "Marker file found. Using API-key-only encryption\n");
  EXPECT_EQ(read("a_model_40.bin"), after40);
}

// At rest every model set lives in its shift folder, so the one migration must reach them there;
// a marker that an older launcher packed into a shift folder does not count.
TEST_F(ModelMigrationTest, ShiftFoldersAreMigratedInTheSameRun) {
  put("model_a", sealOld("active model, shift 2"));
  put("1/model_1", sealOld("stored model of shift 1"));
  put(std::string("1/") + kMigrationMarkerName.data(), std::string(kMigrationMarkerContent));
  const std::string notes = put("2/notes.txt", sealOld("not a model"));
  std::filesystem::create_directories(models() / "2/deeper");
  put("2/deeper/model_x", "left where it is");

  EXPECT_EQ(run(),
            "Migrating encryption using new secret key\n"
            "Re-encrypted: model_a\n"
            "Re-encrypted: 1/model_1\n"
            "Migration complete. Marker file created: " +
                marker() + "\n");
  EXPECT_EQ(decryptFileData(keys_.newKey, read("model_a")).valueOr(std::string()), "active model, shift 2");
  EXPECT_EQ(decryptFileData(keys_.newKey, read("1/model_1")).valueOr(std::string()),
            "stored model of shift 1");
  EXPECT_EQ(read("2/notes.txt"), notes);
  EXPECT_EQ(read("2/deeper/model_x"), "left where it is");
  EXPECT_EQ(run(), "Marker file found. Using API-key-only encryption\n");
}

TEST_F(ModelMigrationTest, OnlyUndecipherableFilesEndWithWarnings) {
  put("model_a", std::string(16, 'x'));
  EXPECT_EQ(
      run(),
      "Migrating encryption using new secret key\n"
      "Warning: Could not decrypt model_a. This may be due to an API key change. File will be skipped.\n"
      "Migration completed with warnings. Some files could not be decrypted (API key may have changed).\n"
      "Training will create new model files. Marker file created: " +
          marker() + "\n");
}

TEST_F(ModelMigrationTest, OldKeyTooShortCountsAsUndecipherable) {
  keys_.oldKey = "short";
  // 40 bytes pass the size check, so the test reaches the cipher, which refuses the five-byte key.
  const std::string sealed = put("model_a", std::string(40, 'z'));
  EXPECT_EQ(
      run(),
      "Migrating encryption using new secret key\n"
      "Warning: the old key is too short for the file cipher; model files cannot be deciphered\n"
      "Warning: Failed to decrypt model_a with current key (API key may have changed). File will be "
      "skipped.\n"
      "Warning: Could not decrypt model_a. This may be due to an API key change. File will be skipped.\n"
      "Migration completed with warnings. Some files could not be decrypted (API key may have changed).\n"
      "Training will create new model files. Marker file created: " +
          marker() + "\n");
  EXPECT_EQ(read("model_a"), sealed);
}

TEST_F(ModelMigrationTest, PlainBusRewritesContentUnchanged) {
  keys_.cryptoOff = true;
  // 19 bytes, enough to pass the IV size check that applies with the cipher off too.
  put("model_a", "plain model content");
  EXPECT_EQ(run(),
            "Migrating encryption using new secret key\n"
            "Re-encrypted: model_a\n"
            "Migration complete. Marker file created: " +
                marker() + "\n");
  EXPECT_EQ(read("model_a"), "plain model content");
}

TEST_F(ModelMigrationTest, MissingDirectoryIsReportedAndRetriedNextStart) {
  EXPECT_EQ(run(),
            "Migrating encryption using new secret key\n"
            "Error reading model directory: open " +
                models().string() + ": No such file or directory\n");
  EXPECT_FALSE(std::filesystem::exists(models()));
  // No marker could be written into a directory that does not exist, so the second run starts the
  // migration again; 41 is the length of the compared text.
  EXPECT_EQ(run().substr(0, 41), "Migrating encryption using new secret key");
}

} // namespace
} // namespace vantrel::safe_redis
