#include "vault/vault.h"

#include <fcntl.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <memory>

#include "common/files.h"
#include "common/random.h"
#include "common/text.h"

namespace vellora::vault {
namespace {

constexpr std::string_view kProgramFolder = "vellora-local-reader";
constexpr std::string_view kKeyFileName = "vault.key";
constexpr std::string_view kMagic = "VLT1";
constexpr std::size_t kKeySize = 32;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
// Fixed labels keep this key apart from any other key ever derived from the same file.
constexpr std::string_view kSalt = "vellora-local-reader/vault/salt/v1";
constexpr std::string_view kInfoLabel = "vellora-local-reader/vault/aes-256-gcm/v1";

// One text for every blob that does not open (damaged, foreign key, foreign machine): the reason
// is of no use to the caller and would only tell an attacker which check failed.
constexpr std::string_view kCannotDecrypt = "受保护的数据无法解密";

// Key bytes that are wiped when they go out of scope.
struct SecretKey {
  std::array<unsigned char, kKeySize> bytes{};
  SecretKey() = default;
  SecretKey(const SecretKey&) = delete;
  SecretKey& operator=(const SecretKey&) = delete;
  ~SecretKey() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

struct CipherContextDeleter {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

Result<std::string> readMachineId(const std::string& path) {
  auto content = readFile(path);
  if (!content) return fail("machine id unavailable: " + content.error().message);
  std::string id = trimSpace(*content);
  if (id.empty()) return fail("machine id unavailable: " + path + " is empty");
  return id;
}

// Folders made here are private to the user, as for any folder made for a secret.
Status makePrivateFolders(const std::string& path) {
  std::string folder = cleanPath(path);
  if (::mkdir(folder.c_str(), 0700) == 0) return {};
  int error = errno;
  if (error == ENOENT) {
    std::string parent = dirOf(folder);
    if (parent == folder) return std::unexpected(Error::fromErrno("mkdir", folder, error));
    if (auto made = makePrivateFolders(parent); !made) return made;
    if (::mkdir(folder.c_str(), 0700) == 0) return {};
    error = errno;
  }
  struct stat info {};
  if (error == EEXIST && ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return {};
  if (error == EEXIST) error = ENOTDIR;
  return std::unexpected(Error::fromErrno("mkdir", folder, error));
}

// Why a key file could not be read.
enum class KeyProblem { None, Missing, WrongSize, Other };

// Reads the key; `problem` says why when it cannot be read.
Status readKey(const std::string& path, SecretKey& key, KeyProblem* problem) {
  *problem = KeyProblem::Other;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) *problem = KeyProblem::Missing;
    return std::unexpected(Error::fromErrno("open", path, errno));
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return fail("vault key is not a regular file: " + path);
  }
  // One byte more than a key so that a longer file is seen as such.
  std::array<unsigned char, kKeySize + 1> buffer{};
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    ssize_t got = ::read(fd, buffer.data() + filled, buffer.size() - filled);
    if (got == 0) break;
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      int error = errno;
      ::close(fd);
      OPENSSL_cleanse(buffer.data(), buffer.size());
      return std::unexpected(Error::fromErrno("read", path, error));
    }
    filled += static_cast<std::size_t>(got);
  }
  ::close(fd);
  bool rightSize = filled == kKeySize;
  if (rightSize) std::copy_n(buffer.begin(), kKeySize, key.bytes.begin());
  OPENSSL_cleanse(buffer.data(), buffer.size());
  if (!rightSize) {
    *problem = KeyProblem::WrongSize;
    return fail("vault key file has the wrong size: " + path);
  }
  *problem = KeyProblem::None;
  return {};
}

// Renames a key file of the wrong size to "<key>.damaged-<Unix milliseconds>", unchanged. No blob
// can open with such a key, so nothing is lost by making a new one, and the old bytes stay for
// whoever looks into it. Under an exclusive lock of the folder, and only when the key there is
// still of the wrong size: a caller that found the same damaged key must not move aside the new
// key another caller has made meanwhile.
Status setAsideDamagedKey(const std::string& folder, const std::string& path) {
  int lock = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (lock < 0) return std::unexpected(Error::fromErrno("open", folder, errno));
  Status moved;
  if (::flock(lock, LOCK_EX) != 0) {
    moved = std::unexpected(Error::fromErrno("lock", folder, errno));
  } else {
    SecretKey probe;
    KeyProblem problem = KeyProblem::None;
    (void)readKey(path, probe, &problem);
    if (problem == KeyProblem::WrongSize) moved = setAside(path);
  }
  ::close(lock);
  return moved;
}

// Publishes `temporary` as `path` unless a key is already there. A hard link never replaces its
// target; file systems without hard links get the same guarantee from RENAME_NOREPLACE.
// 0, or the errno of the failure (EEXIST when another process was first).
int publishWithoutReplacing(const std::string& temporary, const std::string& path) {
  if (::link(temporary.c_str(), path.c_str()) == 0) return 0;
  int error = errno;
  if (error != EPERM && error != EOPNOTSUPP && error != ENOSYS) return error;
  if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0)
    return 0;
  return errno;
}

void syncFolder(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Writes a new key to a private temporary file and publishes it whole, so that a reader, a crash
// or a racing process never sees a short key. EEXIST from publishing means another process won.
Status createKey(const std::string& folder, const std::string& path) {
  SecretKey fresh;
  if (RAND_bytes(fresh.bytes.data(), static_cast<int>(fresh.bytes.size())) != 1)
    return fail("vault key cannot be made: no random bytes");
  std::string temporary = path + "." + newUuid() + ".tmp";
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(Error::fromErrno("open", temporary, errno));
  std::string_view bytes(reinterpret_cast<const char*>(fresh.bytes.data()), fresh.bytes.size());
  Status written = writeAll(fd, bytes, temporary);
  if (written && ::fsync(fd) != 0)
    written = std::unexpected(Error::fromErrno("sync", temporary, errno));
  if (::close(fd) != 0 && written)
    written = std::unexpected(Error::fromErrno("close", temporary, errno));
  if (written) {
    int error = publishWithoutReplacing(temporary, path);
    if (error != 0 && error != EEXIST)
      written = std::unexpected(Error::fromErrno("link", temporary + " " + path, error));
  }
  ::unlink(temporary.c_str());
  if (written) syncFolder(folder);
  return written;
}

class PlatformVault final : public Vault {
 public:
  PlatformVault(std::string configRoot, std::string machineIdPath)
      : folder_(joinPath(configRoot, kProgramFolder)),
        keyPath_(joinPath(folder_, kKeyFileName)),
        machineIdPath_(std::move(machineIdPath)) {}

  Result<std::string> DecryptString(std::string_view cipher) const override {
    if (cipher.empty()) return fail("empty cipher");
    if (cipher.size() < kMagic.size() + kNonceSize + kTagSize || !cipher.starts_with(kMagic))
      return fail(std::string(kCannotDecrypt));
    // Opening never makes a key: without one, no blob can open anyway.
    SecretKey key;
    if (auto derived = deriveKey(key, false); !derived) return std::unexpected(derived.error());
    return openBlob(key, cipher);
  }

  Result<std::string> EncryptString(std::string_view text) const override {
    if (text.empty()) return std::string();
    SecretKey key;
    if (auto derived = deriveKey(key, true); !derived) return std::unexpected(derived.error());
    return sealText(key, text);
  }

  bool IsEncryptionAvailable() const override {
    SecretKey key;
    return deriveKey(key, true).has_value();
  }

 private:
  // The key is read on every call rather than cached, so the object has no state to guard.
  // A missing key file when opening is reported like any blob that does not open.
  Status deriveKey(SecretKey& key, bool create) const {
    auto machineId = readMachineId(machineIdPath_);
    if (!machineId) return std::unexpected(machineId.error());
    SecretKey fileKey;
    if (auto loaded = loadKey(fileKey, create); !loaded) return loaded;
    return expand(fileKey, *machineId, key);
  }

  Status loadKey(SecretKey& key, bool create) const {
    KeyProblem problem = KeyProblem::None;
    Status read = readKey(keyPath_, key, &problem);
    if (read || !create) {
      if (problem == KeyProblem::Missing) return fail(std::string(kCannotDecrypt));
      return read;
    }
    if (problem == KeyProblem::WrongSize) {
      if (auto moved = setAsideDamagedKey(folder_, keyPath_); !moved) return moved;
    } else if (problem != KeyProblem::Missing) {
      return read;
    }
    if (auto made = makePrivateFolders(folder_); !made) return made;
    if (auto created = createKey(folder_, keyPath_); !created) return created;
    // Read back whichever key was published, ours or a racing process's.
    return readKey(keyPath_, key, &problem);
  }

  static Status expand(const SecretKey& fileKey, const std::string& machineId, SecretKey& key) {
    std::string info(kInfoLabel);
    info.push_back('\0');
    info += machineId;
    EVP_KDF* kdf = EVP_KDF_fetch(nullptr, OSSL_KDF_NAME_HKDF, nullptr);
    EVP_KDF_CTX* context = kdf != nullptr ? EVP_KDF_CTX_new(kdf) : nullptr;
    EVP_KDF_free(kdf);
    if (context == nullptr) return fail("vault key cannot be derived: HKDF unavailable");
    char digest[] = "SHA256";
    std::array<OSSL_PARAM, 5> params{
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY,
                                          const_cast<unsigned char*>(fileKey.bytes.data()),
                                          fileKey.bytes.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<char*>(kSalt.data()),
                                          kSalt.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, info.data(), info.size()),
        OSSL_PARAM_construct_end()};
    int derived = EVP_KDF_derive(context, key.bytes.data(), key.bytes.size(), params.data());
    EVP_KDF_CTX_free(context);
    if (derived != 1) return fail("vault key cannot be derived");
    return {};
  }

  static Result<std::string> sealText(const SecretKey& key, std::string_view text) {
    if (text.size() > INT_MAX - kTagSize) return fail("text too long to protect");
    std::string blob(kMagic);
    blob.resize(kMagic.size() + kNonceSize + text.size() + kTagSize);
    auto* nonce = reinterpret_cast<unsigned char*>(blob.data() + kMagic.size());
    auto* body = nonce + kNonceSize;
    if (RAND_bytes(nonce, static_cast<int>(kNonceSize)) != 1)
      return fail("text cannot be protected: no random bytes");
    CipherContext context(EVP_CIPHER_CTX_new());
    int written = 0;
    int finalWritten = 0;
    // The magic is authenticated too, so a blob cannot be relabelled as another format.
    bool sealed = context &&
                  EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.bytes.data(),
                                     nonce) == 1 &&
                  EVP_EncryptUpdate(context.get(), nullptr, &written,
                                    reinterpret_cast<const unsigned char*>(kMagic.data()),
                                    static_cast<int>(kMagic.size())) == 1 &&
                  EVP_EncryptUpdate(context.get(), body, &written,
                                    reinterpret_cast<const unsigned char*>(text.data()),
                                    static_cast<int>(text.size())) == 1 &&
                  EVP_EncryptFinal_ex(context.get(), body + written, &finalWritten) == 1 &&
                  EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG,
                                      static_cast<int>(kTagSize), body + text.size()) == 1;
    if (!sealed) return fail("text cannot be protected");
    return blob;
  }

  static Result<std::string> openBlob(const SecretKey& key, std::string_view blob) {
    const auto* nonce = reinterpret_cast<const unsigned char*>(blob.data() + kMagic.size());
    const auto* body = nonce + kNonceSize;
    std::size_t bodySize = blob.size() - kMagic.size() - kNonceSize - kTagSize;
    if (bodySize > INT_MAX) return fail(std::string(kCannotDecrypt));
    std::array<unsigned char, kTagSize> tag{};
    std::copy_n(body + bodySize, kTagSize, tag.begin());

    std::string text(bodySize, '\0');
    auto* out = reinterpret_cast<unsigned char*>(text.data());
    CipherContext context(EVP_CIPHER_CTX_new());
    int written = 0;
    int finalWritten = 0;
    bool opened =
        context &&
        EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.bytes.data(), nonce) ==
            1 &&
        EVP_DecryptUpdate(context.get(), nullptr, &written,
                          reinterpret_cast<const unsigned char*>(kMagic.data()),
                          static_cast<int>(kMagic.size())) == 1 &&
        EVP_DecryptUpdate(context.get(), out, &written, body, static_cast<int>(bodySize)) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize),
                            tag.data()) == 1 &&
        EVP_DecryptFinal_ex(context.get(), out + written, &finalWritten) == 1;
    if (!opened) {
      // The text was decrypted before the tag was checked; none of it may leave.
      OPENSSL_cleanse(text.data(), text.size());
      return fail(std::string(kCannotDecrypt));
    }
    return text;
  }

  std::string folder_;
  std::string keyPath_;
  std::string machineIdPath_;
};

}  // namespace

std::unique_ptr<Vault> NewPlatformVault(std::string configRoot, std::string machineIdPath) {
  return std::make_unique<PlatformVault>(std::move(configRoot), std::move(machineIdPath));
}

}  // namespace vellora::vault
