#pragma once
// Detached Ed25519 signatures in minisign's key and signature formats.

#include <optional>
#include <string>
#include <string_view>

namespace kelvanor::platform::updater {

// Checks a package against a signature. public_key_b64 is the base64 of the
// two-line public key file, signature_b64 the base64 of the signature file.
// nullopt when it verifies, otherwise why not.
std::optional<std::string> verify_signature(std::string_view package, std::string_view public_key_b64,
                                            std::string_view signature_b64);

}  // namespace kelvanor::platform::updater
