#pragma once
// The record prompts answering from a script and noting what they were asked.
#include <vector>

#include "brislex/recording/record_routines.h"

namespace brislex::testing {

// The Write CD dialog: answers `answer` and keeps each request.
class ScriptedWriteCd : public WriteCdDialogPort {
  public:
    WriteCdChoice RunWriteCd(const WriteCdRequest& request) override {
        requests.push_back(request);
        return answer;
    }
    WriteCdChoice answer;
    std::vector<WriteCdRequest> requests;
};

// The Overburn question: answers `answer` and counts the times it was asked.
class CountingOverburn : public OverburnPort {
  public:
    int RunOverburn() override {
        ++asked;
        return answer;
    }
    int answer = IDOK;
    int asked = 0;
};

}  // namespace brislex::testing
