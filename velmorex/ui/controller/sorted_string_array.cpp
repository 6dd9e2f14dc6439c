/*
 * One comparison, which folds ASCII case, serves both the exchange sort and the linear search, so
 * the two agree on which strings are equal. The search does not need a sorted array.
 */
#include "velmorex/ui/controller/sorted_string_array.h"

#include <utility>

namespace velmorex {

namespace {
unsigned char LowerAscii(char c) {
    // Unsigned values put bytes from 0x80 up after ASCII, even where char is signed.
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'A' && u <= 'Z') ? static_cast<unsigned char>(u + ('a' - 'A')) : u;
}
}  // namespace

int CSortedStringArray::CompareNoCase(const std::string& a, const std::string& b) {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        const unsigned char x = LowerAscii(a[i]), y = LowerAscii(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    // A prefix comes first: "/a" sorts before "/a/b".
    return a.size() < b.size() ? -1 : 1;
}

void CSortedStringArray::Sort() {
    if (size() < 2) return;
    bool swapped = true;
    while (swapped) {
        swapped = false;
        for (size_t i = 0; i + 1 < size(); ++i) {
            if (CompareNoCase((*this)[i], (*this)[i + 1]) > 0) {
                std::swap((*this)[i], (*this)[i + 1]);
                swapped = true;
            }
        }
    }
}

int CSortedStringArray::Find(const std::string& text) const {
    for (size_t i = 0; i < size(); ++i)
        if (CompareNoCase((*this)[i], text) == 0) return static_cast<int>(i);
    return -1;
}

}  // namespace velmorex
