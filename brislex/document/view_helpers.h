#pragma once
// The shared view helpers the cores call: the 8.3 name test and the check
// that no other program holds a drive before recording.
#include <string>

namespace brislex {

// 1 to 12 characters, a base name of at most 8 and an extension (with its
// dot) of at most 4, only digits, upper-case letters A-Z, '_' and '.'.
// Lower case is refused: this is not the question whether a name can be
// upper-cased into 8.3.
bool IsShortFileName(const char* name);
bool IsShortFileNameString(const std::string& name);

// Asks every drive of the reader and recorder lists (the installed drive
// port) whether another program holds it. When one does, message 381 is
// shown and the answer is TRUE; the Record routines then stop.
bool IsCDPlayerRunning();

}  // namespace brislex
