#pragma once
// What the Kivo client computes from a message: the anonymized text (version
// 101 of the anonymizer), and its signatures: a byte sum, an MD5 digest, and
// the signature of the optional outside library. Also the account number's
// form check.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

inline constexpr int32_t kKivoAnonymizerVersion = 101;

// Raised when the outside signature library cannot be used.
class EDLLNotAvailable : public std::runtime_error {
  public:
    EDLLNotAvailable() : std::runtime_error("Kivo signature algorithm DLL not available") {}
};

// Raised when removing addresses hit the expression's limits: the text may
// still hold an address and must not leave the program.
class EAnonymizeLimit : public std::runtime_error {
  public:
    EAnonymizeLimit() : std::runtime_error("Kivo anonymizer: expression limit reached") {}
};

// The message stripped to its content: the Subject, MIME-Version and
// Content- headers with their continuations, then the separator and the
// body, each line followed by CR LF, with every e-mail address removed and
// the characters that XML cannot carry mapped (MapNonXMLCharacters), as the
// text is sent. Throws EAnonymizeLimit.
std::string AnonymizeMessage(const std::vector<std::string>& lines);

// True when the number's decimal text has 8 digits and the last is the Luhn
// check digit of the first seven.
bool IsValidKivoAccountNumber(int32_t number);

// One signature of a message, computed over its anonymized text.
class TKivoSignature {
  public:
    // Kinds: text, text, integer, text sent in Base64.
    enum : uint8_t { kText = 0, kTextAlt = 1, kInteger = 2, kBase64 = 3 };
    virtual ~TKivoSignature() = default;
    std::string Name;
    int32_t Version = 0;
    std::string Value;
    uint8_t Kind = kText;
};

// "checksum": the byte sum as an unsigned 64-bit decimal.
class TKivoSignatureChecksum : public TKivoSignature {
  public:
    explicit TKivoSignatureChecksum(std::string_view anonymized);
};

// "digest": MD5 in lower-case hexadecimal.
class TKivoSignatureDigest : public TKivoSignature {
  public:
    explicit TKivoSignatureDigest(std::string_view anonymized);
};

// "KivoSignatureAlgorithm".
std::string GetSignatureDLLName();

// The outside signature library: loaded from its absolute path (the
// program's folder or a configured one) and, failing that, by its file name
// through the system's library search (LD_LIBRARY_PATH, the ld.so cache and
// the system's library folders). A failed load is tried again at the next
// question; once loaded it stays loaded. Safe from any thread.
class TSignatureLibrary {
  public:
    // "lib" + GetSignatureDLLName() + ".so", the name searched for.
    static std::string SearchName();
    // SearchName() in `folder`.
    static std::filesystem::path DefaultPath(const std::filesystem::path& folder);

    explicit TSignatureLibrary(std::filesystem::path path) : path_(std::move(path)) {}
    TSignatureLibrary(const TSignatureLibrary&) = delete;
    TSignatureLibrary& operator=(const TSignatureLibrary&) = delete;

    // Another library, when none is loaded yet.
    void SetPath(std::filesystem::path path);
    // SignatureDLLAvailable: loaded with all three entry points.
    bool Available();
    // The library's version and the signature of `text` (lower-case
    // hexadecimal; empty when the library reports failure). Throws
    // EDLLNotAvailable.
    int32_t Version();
    std::string Compute(std::string_view text);

  private:
    using VersionFn = int32_t (*)();
    using SizeFn = int32_t (*)();
    using ComputeFn = int32_t (*)(const char*, int32_t, unsigned char*, int32_t);

    std::mutex mutex_;
    std::filesystem::path path_;
    void* handle_ = nullptr;
    VersionFn version_ = nullptr;
    SizeFn size_ = nullptr;
    ComputeFn compute_ = nullptr;
};

// "signature", made by the outside library. Throws EDLLNotAvailable.
class TExternalKivoSignatureAlgorithm : public TKivoSignature {
  public:
    TExternalKivoSignatureAlgorithm(TSignatureLibrary& library, std::string_view anonymized);
};

// Makes the third signature of a message from its anonymized text.
using TKivoSignatureClass =
    std::function<std::unique_ptr<TKivoSignature>(std::string_view anonymized)>;

}  // namespace quorvane
