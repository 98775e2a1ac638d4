/*
 * Exercises the platform vault through its public calls, each test building vaults over a
 * temporary config folder and a machine-id file. A blob is a 4-byte magic, a 12-byte nonce, the
 * ciphertext and a 16-byte tag. The tests check which changes to the blob, key file or machine id
 * stop a blob from opening. The key file is made by encrypting a non-empty text or by
 * IsEncryptionAvailable, never by decrypting. Later tests check file modes, setting aside a key of
 * the wrong size, and threads racing to publish one key.
 */
#include "vault/vault.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "test_support.h"

namespace vellora::vault {
namespace {

using testing::permissionBits;
using testing::readText;
using testing::TempDir;
using testing::writeText;

// Every blob that fails to open under a readable key must give exactly this message, whichever
// part was damaged.
constexpr std::string_view kCannotDecrypt = "受保护的数据无法解密";
// Bytes a blob adds to its text: magic at 0..3, nonce at 4..15, then the trailing tag, so a 1-byte
// text gives a 33-byte blob.
constexpr std::size_t kOverhead = 4 + 12 + 16;

class VaultTest : public ::testing::Test {
 protected:
  // This body runs after all member initializers, so vault already exists before the id file is
  // written; the tests pass only because the id is read when the vault is used.
  VaultTest() { writeText(machineId, "4c4c4544003957108052b4c04f384d32\n"); }

  std::unique_ptr<Vault> vaultAt(const std::string& root) const {
    return NewPlatformVault(root, machineId);
  }

  // Declared first because members initialize in declaration order and the paths below are built
  // from it.
  TempDir dir;
  std::string machineId = dir / "machine-id";
  std::string config = dir / "config";
  // The key lives in a program folder under config; tests read, damage and list that folder
  // directly.
  std::string keyFile = dir / "config/vellora-local-reader/vault.key";
  std::unique_ptr<Vault> vault = vaultAt(config);
};

TEST_F(VaultTest, RoundTripsTextsAsTheirBytes) {
  std::string longText;
  // Each repeat is 17 UTF-8 bytes, so the long text is 340000 bytes.
  for (int i = 0; i < 20000; ++i) longText += "令牌-token-😀";
  // The NUL case uses the length constructor so all 10 bytes are kept; built from a C string it
  // would stop at the NUL.
  for (std::string text :
       {std::string("a"), std::string("会话令牌：abc123"), std::string("emoji 😀🎉 and ünïcödé"),
        std::string("nul\0inside", 10), longText}) {
    auto blob = vault->EncryptString(text);
    ASSERT_TRUE(blob) << blob.error().message;
    EXPECT_TRUE(blob->starts_with("VLT1"));
    // No padding or encoding: the NUL case gives 10 + 32 = 42 bytes.
    EXPECT_EQ(blob->size(), text.size() + kOverhead);
    // A text of a byte or two may turn up among random bytes by chance.
    if (text.size() > 8) {
      EXPECT_EQ(blob->find(text), std::string::npos) << "the text is stored in the clear";
    }
    auto back = vault->DecryptString(*blob);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, text);
  }
}

TEST_F(VaultTest, SameTextGivesDifferentBlobs) {
  auto first = vault->EncryptString("token");
  auto second = vault->EncryptString("token");
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second) << "the nonce is reused";
}

TEST_F(VaultTest, EmptyTextIsEmptyBytesAndEmptyBytesDoNotOpen) {
  auto blob = vault->EncryptString("");
  ASSERT_TRUE(blob);
  // An empty text maps to an empty blob without reading or making the key, so the config folder is
  // still absent.
  EXPECT_EQ(*blob, "");
  EXPECT_FALSE(std::filesystem::exists(dir / "config")) << "the key was touched";

  // The reverse does not hold: an empty blob is refused with its own message instead of decoding
  // to an empty text.
  auto back = vault->DecryptString("");
  ASSERT_FALSE(back);
  EXPECT_EQ(back.error().message, "empty cipher");
}

TEST_F(VaultTest, DamagedBlobsDoNotOpen) {
  auto made = vault->EncryptString("session-token-1234");
  ASSERT_TRUE(made);
  const std::string blob = *made;
  // Inverts the lowest bit of one byte in a copy, leaving blob intact for the final check.
  auto flip = [&](std::size_t at) {
    std::string changed = blob;
    changed[at] = static_cast<char>(changed[at] ^ 0x01);
    return changed;
  };
  struct Case {
    std::string name;
    std::string cipher;
  };
  // Byte 0 hits the magic, 4 and 15 the ends of the nonce, 16 the first ciphertext byte; the
  // length cases cut or add bytes, and the last case keeps everything after a different magic.
  std::vector<Case> cases = {
      {"magic", flip(0)},
      {"nonce", flip(4)},
      {"last nonce byte", flip(15)},
      {"ciphertext", flip(16)},
      {"tag", flip(blob.size() - 1)},
      {"one byte short", blob.substr(0, blob.size() - 1)},
      {"one byte more", blob + "x"},
      {"tag missing", blob.substr(0, blob.size() - 16)},
      {"shorter than any blob", blob.substr(0, kOverhead - 1)},
      {"magic only", "VLT1"},
      {"older format", "VLT0" + blob.substr(4)},
  };
  for (const auto& c : cases) {
    auto back = vault->DecryptString(c.cipher);
    ASSERT_FALSE(back) << c.name << " opened as " << *back;
    // Format errors and failed checks alike must give the one shared message.
    EXPECT_EQ(back.error().message, kCannotDecrypt) << c.name;
  }
  // Checked last to show the cases worked on copies.
  EXPECT_TRUE(vault->DecryptString(blob)) << "the original no longer opens";
}

TEST_F(VaultTest, BlobOpensOnlyWithTheSameKeyFileAndMachine) {
  auto blob = vault->EncryptString("token");
  ASSERT_TRUE(blob);

  // Another root gets its own key file, made here by IsEncryptionAvailable; with the same machine
  // id the blob still fails, so the key file takes part.
  auto otherUser = vaultAt(dir / "other-config");
  ASSERT_TRUE(otherUser->IsEncryptionAvailable());
  auto back = otherUser->DecryptString(*blob);
  ASSERT_FALSE(back);
  EXPECT_EQ(back.error().message, kCannotDecrypt);

  std::string otherId = dir / "other-machine-id";
  writeText(otherId, "0000000000000000000000000000beef\n");
  // Same key file under another machine id also fails, so the id takes part too.
  auto otherMachine = NewPlatformVault(config, otherId);
  back = otherMachine->DecryptString(*blob);
  ASSERT_FALSE(back);
  EXPECT_EQ(back.error().message, kCannotDecrypt);

  // Only the white space around the id is not part of it.
  writeText(machineId, "  4c4c4544003957108052b4c04f384d32");
  // The id above has leading blanks and no newline yet the blob opens, so the id is trimmed and
  // read again on each call.
  back = vault->DecryptString(*blob);
  ASSERT_TRUE(back) << back.error().message;
}

TEST_F(VaultTest, KeyFileIsPrivateAndKeptAcrossVaults) {
  auto blob = vault->EncryptString("token");
  ASSERT_TRUE(blob);
  std::string key = readText(keyFile);
  // The key file holds exactly 32 bytes.
  EXPECT_EQ(key.size(), 32u);
  EXPECT_EQ(permissionBits(keyFile), 0600u);
  EXPECT_EQ(permissionBits(dir / "config/vellora-local-reader"), 0700u);

  auto again = vaultAt(config);
  EXPECT_TRUE(again->IsEncryptionAvailable());
  auto back = again->DecryptString(*blob);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, "token");
  ASSERT_TRUE(again->EncryptString("more"));
  // A second vault reuses the file unchanged rather than writing a new key.
  EXPECT_EQ(readText(keyFile), key);
  EXPECT_THAT(readText(keyFile), ::testing::Not(::testing::HasSubstr(*blob)));
}

TEST_F(VaultTest, ExistingProgramFolderKeepsItsMode) {
  std::filesystem::create_directories(dir / "config/vellora-local-reader");
  // A program folder made beforehand with 0755 keeps that mode; only the key file is forced to
  // 0600.
  std::filesystem::permissions(dir / "config/vellora-local-reader", std::filesystem::perms(0755));
  ASSERT_TRUE(vault->EncryptString("token"));
  EXPECT_EQ(permissionBits(dir / "config/vellora-local-reader"), 0755u);
  EXPECT_EQ(permissionBits(keyFile), 0600u);
}

TEST_F(VaultTest, OpeningNeverMakesAKey) {
  // Sealed under a key at another root; decrypting at config, where no key exists, must fail and
  // leave no key file.
  auto blob = vaultAt(dir / "elsewhere")->EncryptString("token");
  ASSERT_TRUE(blob);
  auto back = vault->DecryptString(*blob);
  ASSERT_FALSE(back);
  EXPECT_EQ(back.error().message, kCannotDecrypt);
  EXPECT_FALSE(std::filesystem::exists(keyFile));
}

TEST_F(VaultTest, KeyFileOfWrongSizeIsSetAsideForANewKey) {
  // Empty, one byte short of 32 and one byte over all count as damaged.
  for (std::string content : {std::string(), std::string(31, 'k'), std::string(33, 'k')}) {
    SCOPED_TRACE(content.size());
    writeText(keyFile, content);
    // Opening never makes a key, nor moves one.
    auto opened = vault->DecryptString("VLT1" + std::string(40, 'x'));
    ASSERT_FALSE(opened);
    EXPECT_THAT(opened.error().message, ::testing::HasSubstr("vault.key"));
    EXPECT_EQ(readText(keyFile), content);

    // This is what replaces a damaged key: the old file is moved aside unchanged and a new 32-byte
    // key is written.
    EXPECT_TRUE(vault->IsEncryptionAvailable());
    EXPECT_EQ(readText(keyFile).size(), 32u);
    EXPECT_EQ(permissionBits(keyFile), 0600u);
    auto blob = vault->EncryptString("token");
    ASSERT_TRUE(blob) << blob.error().message;
    EXPECT_EQ(*vault->DecryptString(*blob), "token");

    std::vector<std::string> aside;
    for (const auto& entry :
         std::filesystem::directory_iterator(dir / "config/vellora-local-reader")) {
      if (entry.path().filename() != "vault.key") aside.push_back(entry.path());
    }
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_THAT(aside[0], ::testing::HasSubstr("/vault.key.damaged-"));
    EXPECT_EQ(readText(aside[0]), content) << "the damaged key was changed";
    // Removed so that on the next pass the new set-aside file is the only one.
    std::filesystem::remove(aside[0]);
  }
}

TEST_F(VaultTest, UnavailableWhenTheKeyCannotBeMade) {
  writeText(dir / "plain-file", "not a folder");
  // The path runs through a regular file, so the folders cannot be made; the error names that
  // file.
  auto blocked = vaultAt(dir / "plain-file/config");
  EXPECT_FALSE(blocked->IsEncryptionAvailable());
  auto blob = blocked->EncryptString("token");
  ASSERT_FALSE(blob);
  EXPECT_THAT(blob.error().message, ::testing::HasSubstr("plain-file"));
}

TEST_F(VaultTest, UnavailableWithoutMachineId) {
  auto blob = vault->EncryptString("token");
  ASSERT_TRUE(blob);
  struct Case {
    std::string name;
    std::function<void()> arrange;
  };
  std::vector<Case> cases = {
      {"missing", [&] { std::filesystem::remove(machineId); }},
      {"empty", [&] { writeText(machineId, ""); }},
      {"white space", [&] { writeText(machineId, " \n\t\n"); }},
  };
  for (const auto& c : cases) {
    c.arrange();
    EXPECT_FALSE(vault->IsEncryptionAvailable()) << c.name;
    auto sealed = vault->EncryptString("token");
    ASSERT_FALSE(sealed) << c.name;
    EXPECT_THAT(sealed.error().message, ::testing::HasSubstr("machine id")) << c.name;
    // An existing key is not enough: decrypting also needs a non-blank machine id.
    EXPECT_FALSE(vault->DecryptString(*blob)) << c.name;
  }
}

// Every thread makes the key through its own vault, as separate processes would, so they race to
// publish it (and, with a damaged key in place, to set that aside); all must end up with the same
// key and the folder with one key file.
TEST_F(VaultTest, ConcurrentUseSharesOneKey) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 20;
  for (bool damaged : {false, true}) {
    SCOPED_TRACE(damaged ? "a damaged key" : "a fresh folder");
    // Each pass starts with no config folder; the damaged pass then puts a 5-byte key in place.
    std::filesystem::remove_all(dir / "config");
    if (damaged) writeText(keyFile, std::string(5, 'k'));
    std::vector<std::vector<std::string>> blobs(kThreads);
    std::vector<std::string> failures(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        auto own = vaultAt(config);
        // Even threads use their own vault and odd ones share the fixture's, so separate and
        // shared instances both race.
        const Vault& use = t % 2 == 0 ? *own : *vault;
        for (int i = 0; i < kRounds; ++i) {
          std::string text = "令牌 " + std::to_string(t) + "/" + std::to_string(i);
          auto blob = use.EncryptString(text);
          if (!blob) {
            // Each thread writes only its own slot, so no lock is needed; the slots are read after
            // join.
            failures[t] = blob.error().message;
            return;
          }
          auto back = use.DecryptString(*blob);
          if (!back || *back != text) {
            failures[t] = back ? "wrong text" : back.error().message;
            return;
          }
          blobs[t].push_back(*blob);
        }
      });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], "") << "thread " << t;

    std::vector<std::string> names;
    for (const auto& entry :
         std::filesystem::directory_iterator(dir / "config/vellora-local-reader"))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    // One key survives the race, and the damaged pass adds exactly one set-aside file.
    ASSERT_EQ(names.size(), damaged ? 2u : 1u);
    EXPECT_EQ(names[0], "vault.key");
    if (damaged) {
      EXPECT_THAT(names[1], ::testing::StartsWith("vault.key.damaged-"));
    }
    // A vault made after the race must open every thread's blobs, which holds only if all threads
    // used the one published key.
    auto fresh = vaultAt(config);
    for (const auto& perThread : blobs) {
      for (const auto& blob : perThread) EXPECT_TRUE(fresh->DecryptString(blob));
    }
  }
}

}  // namespace
}  // namespace vellora::vault
