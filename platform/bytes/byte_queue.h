#pragma once
// Bytes added at the back in pieces of one size and taken from the front in
// pieces of another: a decoder's output waiting for the caller's buffers.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace platform::bytes {

class ByteQueue {
  public:
    size_t size() const { return data_.size() - start_; }
    bool empty() const { return size() == 0; }
    void clear() {
        data_.clear();
        start_ = 0;
    }

    // Room for `n` bytes at the back, to be written in place; what is not
    // written is given back with Unadd.
    uint8_t* Add(size_t n) {
        const size_t at = data_.size();
        data_.resize(at + n);
        return data_.data() + at;
    }
    void Add(const void* bytes, size_t n) { std::memcpy(Add(n), bytes, n); }
    void Unadd(size_t n) { data_.resize(data_.size() - (n < size() ? n : size())); }

    // Moves up to `max` bytes from the front into `out`; the count moved.
    size_t Take(void* out, size_t max) {
        const size_t n = size() < max ? size() : max;
        if (n) std::memcpy(out, data_.data() + start_, n);
        start_ += n;
        if (start_ == data_.size()) {
            clear();
        } else if (start_ > kCompactAfter) {
            data_.erase(data_.begin(), data_.begin() + static_cast<std::ptrdiff_t>(start_));
            start_ = 0;
        }
        return n;
    }

  private:
    static constexpr size_t kCompactAfter = size_t{1} << 20;
    std::vector<uint8_t> data_;
    size_t start_ = 0;
};

}  // namespace platform::bytes
