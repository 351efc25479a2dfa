#pragma once
// The detached Ed25519 signature of an update cabinet: 64 bytes, published at the
// cabinet's address with ".sig" appended, made over the whole cabinet file with the
// maker's release key (scripts/sign-update.sh). The public key is the base64 text of
// the raw 32-byte key, read from the machine hive's "UpdatePublicKey", with a
// built-in default.
#include <string>
#include <string_view>

namespace Updater {

class CUpdateSignature {
public:
    static constexpr std::size_t SignatureSize = 64;
    static constexpr const char* SignatureSuffix = ".sig";
    static constexpr const char16_t* PublicKeyKey = u"HKLM\\Software\\Vantrel\\Quolvex";
    static constexpr const char16_t* PublicKeyValue = u"UpdatePublicKey";
    static constexpr const char* DefaultPublicKey = "mdrTU9K36mUlkwCSuZATxe4flndRcz854+rvmKoHgec=";

    // The setting, or DefaultPublicKey when it is not set.
    static std::string ConfiguredPublicKey();

    // True only when signature is a valid Ed25519 signature of the whole file behind
    // fd (read from offset 0, the descriptor's position untouched) under the key.
    static bool Verify(int fd, std::string_view signature, const std::string& publicKeyBase64);
};

} // namespace Updater
