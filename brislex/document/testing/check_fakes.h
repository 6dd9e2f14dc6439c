#pragma once
// Fakes of the ports of the checks before recording: scripted answers in
// order, and what each port was asked.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "brislex/document/layout_checks.h"
#include "brislex/document/layout_document.h"

namespace brislex::testing {

// The Validating window: records every update; answers 201 from the
// `cancelAt`-th update on (0: never).
class FakeValidateProgress : public ValidateProgressPort {
  public:
    void Open() override { ++opened; }
    uint32_t UpdateProgress(const std::string& current, uint64_t done, uint64_t total) override {
        updates.push_back(current);
        lastDone = done;
        lastTotal = total;
        return cancelAt && updates.size() >= cancelAt ? kResultCancelled : 0;
    }
    void Close() override { ++closed; }
    int opened = 0, closed = 0;
    size_t cancelAt = 0;
    std::vector<std::string> updates;
    uint64_t lastDone = 0, lastTotal = 0;
};

// File Not Found: the scripted answers in order (Cancel when none left).
class ScriptedFileNotFound : public FileNotFoundPort {
  public:
    Answer AskFileNotFound(const std::string& missing) override {
        asked.push_back(missing);
        if (answers.empty()) return {};
        Answer a = answers.front();
        answers.pop_front();
        return a;
    }
    std::deque<Answer> answers;
    std::vector<std::string> asked;
};

// The ISO name dialog: each answer is computed from the request (default:
// Cancel).
class ScriptedIsoName : public IsoNamePort {
  public:
    Answer AskIsoName(const Request& request) override {
        requests.push_back(request);
        if (answers.empty()) return {};
        auto fn = answers.front();
        answers.pop_front();
        return fn(request);
    }
    std::deque<std::function<Answer(const Request&)>> answers;
    std::vector<Request> requests;
};

// The converter: writes `bytes` into the target and answers `status`.
class FakeConversion : public ConversionPort {
  public:
    uint32_t ConvertToWave(const CAudioNode& track, const std::filesystem::path& target) override {
        targets.push_back(target);
        tracks.push_back(&track);
        if (status == 0) std::ofstream(target, std::ios::binary) << "RIFF";
        return status;
    }
    uint32_t status = 0;
    std::vector<std::filesystem::path> targets;
    std::vector<const CAudioNode*> tracks;
};

class ScriptedInsertDisc : public InsertDiscPort {
  public:
    int RunInsertDisc(CDrive*, uint32_t kind, uint32_t id) override {
        asked.push_back({kind, id});
        return answer;
    }
    int answer = IDCANCEL;
    std::vector<std::pair<uint32_t, uint32_t>> asked;
};

class FakeBootFloppy : public BootFloppyPort {
  public:
    std::optional<int> ChooseFloppy() override { return choice; }
    uint32_t CopyFloppyImage(int drive, const std::filesystem::path& image) override {
        copiedDrive = drive;
        copiedTo = image;
        return status;
    }
    std::optional<int> choice;
    uint32_t status = 0;
    int copiedDrive = 0;
    std::filesystem::path copiedTo;
};

// The Loading session dialog: runs `merge` (when set) and answers.
class FakeLoadingSession : public LoadingSessionPort {
  public:
    int RunLoadingSession(CBrislexDoc& doc, const DISC_SESSION_TRACK_INFO&) override {
        ++runs;
        if (merge) merge(doc);
        return answer;
    }
    int runs = 0;
    int answer = IDOK;
    std::function<void(CBrislexDoc&)> merge;
};

}  // namespace brislex::testing
