/*
 * Checks a cabinet's detached Ed25519 signature against a configured or built-in public key.
 * Verify first tests the signature's length and decodes the key, then maps the file and hands all
 * its bytes to OpenSSL in one call. A failure at one of these steps gives the same false as a
 * signature that does not match.
 */
#include "updater/UpdateSignature.h"

#include "base/String.h"
#include "platform/Registry.h"

#include <openssl/evp.h>

#include <memory>
#include <sys/mman.h>
#include <sys/stat.h>
#include <vector>

namespace Updater {
namespace {

constexpr std::size_t kKeySize = 32;

bool DecodeKey(const std::string& text, std::vector<unsigned char>& key) {
    // 44 base64 characters, one '=' of padding, hold the 32 bytes.
    if (text.size() != 44 || text[43] != '=' || text[42] == '=') return false;
    // EVP_DecodeBlock turns each 4 characters into 3 bytes and counts padding as zero bytes: 44
    // characters give 33 bytes, of which the last is padding and is cut off below.
    key.assign(33, 0);
    int n = EVP_DecodeBlock(key.data(), reinterpret_cast<const unsigned char*>(text.data()),
                            static_cast<int>(text.size()));
    if (n != 33) return false;
    key.resize(kKeySize);
    return true;
}

// The file's bytes, mapped read-only for the one-shot signature check.
class Mapping {
public:
    explicit Mapping(int fd) {
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
        size_ = static_cast<std::size_t>(st.st_size);
        // mmap refuses a length of 0, so an empty file is marked valid without a mapping.
        if (size_ == 0) {
            valid_ = true;
            return;
        }
        void* data = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
        if (data == MAP_FAILED) return;
        data_ = static_cast<const unsigned char*>(data);
        valid_ = true;
    }
    ~Mapping() {
        if (data_) ::munmap(const_cast<unsigned char*>(data_), size_);
    }
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;

    bool Valid() const { return valid_; }
    // Gives a pointer that is not null even when nothing is mapped; Size is 0 then.
    const unsigned char* Data() const { return data_ ? data_ : reinterpret_cast<const unsigned char*>(""); }
    std::size_t Size() const { return size_; }

private:
    const unsigned char* data_ = nullptr;
    std::size_t size_ = 0;
    bool valid_ = false;
};

} // namespace

std::string CUpdateSignature::ConfiguredPublicKey() {
    Base::String key = Platform::CRegistry::GetString(PublicKeyKey, PublicKeyValue);
    // Only a null or blank setting falls back to the default. A malformed key is returned as it
    // is, and Verify then fails on it.
    if (key.IsNull() || key.Trim().get_Length() == 0) return DefaultPublicKey;
    return key.Trim().ToUtf8();
}

bool CUpdateSignature::Verify(int fd, std::string_view signature, const std::string& publicKeyBase64) {
    std::vector<unsigned char> key;
    if (signature.size() != SignatureSize || !DecodeKey(publicKeyBase64, key)) return false;
    Mapping file(fd);
    if (!file.Valid()) return false;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()), EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // The digest stays null because Ed25519 does its own hashing. It also takes the message only
    // as a whole, which is why the file is mapped and not fed in pieces.
    if (!pkey || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
        return false;
    // Only 1 means a match; 0 and negative values are failures, so the result must not be tested
    // as a plain boolean.
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                            signature.size(), file.Data(), file.Size()) == 1;
}

} // namespace Updater
