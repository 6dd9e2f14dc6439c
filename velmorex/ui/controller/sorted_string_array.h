#pragma once
// A string array with an in-place sort and a search, both without regard to
// ASCII case. The file collection keeps the folders it met in one, so that
// after sorting every folder precedes the folders inside it.
#include <string>
#include <vector>

namespace velmorex {

class CSortedStringArray : public std::vector<std::string> {
  public:
    using std::vector<std::string>::vector;
    // Ascending; equal elements keep their order (repeated exchange passes).
    void Sort();
    // The index of the first element equal to `text`, or -1.
    int Find(const std::string& text) const;

    // <0, 0 or >0, comparing bytes with ASCII letters in lower case.
    static int CompareNoCase(const std::string& a, const std::string& b);
};

}  // namespace velmorex
