#pragma once
// Positioned reads and writes that go on until every byte is moved: a short
// transfer continues, EINTR is retried. False on an error (errno as the call
// left it) or on an end before the last byte (errno EIO).
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace platform::files {

bool ReadFullAt(int fd, uint8_t* data, size_t size, off_t offset);
bool WriteFullAt(int fd, const uint8_t* data, size_t size, off_t offset);

}  // namespace platform::files
