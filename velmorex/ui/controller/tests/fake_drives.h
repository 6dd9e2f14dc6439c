#pragma once
// Drives for the views' tests: letters, folders and labels as a test sets them.
#include <map>
#include <string>
#include <vector>

#include "velmorex/ui/controller/shell_namespace.h"

namespace velmorex::ui::testing {

class FakeDrives : public DriveSource {
  public:
    std::vector<DriveEntry> drives;
    std::map<std::string, std::string> labels;
    std::vector<DriveEntry> logicalDrives() override { return drives; }
    std::string label(const std::string& drive) override {
        auto it = labels.find(drive);
        return it == labels.end() ? std::string() : it->second;
    }
};

}  // namespace velmorex::ui::testing
