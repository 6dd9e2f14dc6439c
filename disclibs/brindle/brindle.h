#pragma once
// The log-file library: session and copy logs that people read. A log is
// opened for appending (created with mode 0600), starts each session with a
// line holding the title and the date, and takes text from any thread; each
// write arrives whole and in the order of its thread. The file is UTF-8.
#include <cstdint>

#include "platform/ports/ports.h"

// A handle for the name (a path), or -1 when the name is null or empty or
// the file cannot be opened. The title and the path are UTF-8.
int CreateLogFile(const char* name, const char* title);
// Closes the log; 0, or -1 for a handle that is not open.
int CloseLogFile(int handle);
// Appends UTF-8 text as it stands. TRUE (1) when all of it was written;
// FALSE (0) for a handle that is not open or a failed write.
int WriteLogFile(int handle, const void* text, uint32_t bytes);
// Appends text given as Windows-1252 bytes (names from layouts and drive
// records), converted to UTF-8.
int WriteLogFileAnsi(int handle, const void* text, uint32_t bytes);

namespace brindle {
// The clock of the header lines; null restores the system clock.
void SetClock(const platform::ports::Clock* clock);
}  // namespace brindle
