#pragma once
// The index of a folder's taken short and ISO names (inside the library).
#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class CFileNode;

namespace quillan {

struct ShortNameIndex {
    // Children by their short and ISO names in upper case.
    std::unordered_map<std::string, std::vector<CFileNode*>> holders;
    // Children by their long names in upper case.
    std::unordered_map<std::string, std::vector<CFileNode*>> longNames;
    // Entries of the child list the index stands for; a list of another
    // count was changed past the index.
    size_t listCount = 0;
    // Per stem of generated names ("~" or "_", base, extension): every
    // number below the value is known to be taken. Cleared whenever a
    // name leaves the index, since a lower number may then be free.
    std::unordered_map<std::string, unsigned> firstUntried;
};

// Counts look-ups and indexed children (ShortNameSteps).
void CountShortNameSteps(uint64_t steps);

}  // namespace quillan
