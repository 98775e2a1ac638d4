#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "common/error.h"

namespace vellora::vault {

// Turns a text into protected bytes that only the same user on the same machine can turn back.
// Holds no state that changes after construction; safe from any thread.
class Vault {
 public:
  virtual ~Vault() = default;
  virtual Result<std::string> DecryptString(std::string_view cipher) const = 0;
  virtual Result<std::string> EncryptString(std::string_view text) const = 0;
  virtual bool IsEncryptionAvailable() const = 0;
};

// The platform's vault. `configRoot` is the user configuration folder (the key file lives in its
// "vellora-local-reader" folder); `machineIdPath` names the machine id the key is bound to.
std::unique_ptr<Vault> NewPlatformVault(std::string configRoot,
                                        std::string machineIdPath = "/etc/machine-id");

}  // namespace vellora::vault
