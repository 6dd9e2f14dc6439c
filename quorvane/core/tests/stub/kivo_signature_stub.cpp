// A stand-in for the outside signature library: a 4-byte signature made of
// the text's length and its first, last and middle bytes.
#include <cstdint>

extern "C" {

int32_t getSignatureAlgorithmVersion() { return 7; }
int32_t getSignatureAlgorithmSignatureSize() { return 4; }
int32_t computeMessageSignature(const char* text, int32_t length, unsigned char* out, int32_t size) {
    if (size < 4 || length < 1) return 0;
    out[0] = static_cast<unsigned char>(length);
    out[1] = static_cast<unsigned char>(text[0]);
    out[2] = static_cast<unsigned char>(text[length / 2]);
    out[3] = static_cast<unsigned char>(text[length - 1]);
    return 1;
}
}
