/*
 * Runs ShowHelpSection over a table of section numbers, with a recording opener and scripted
 * message boxes in place of the real ports. A section with a page must open exactly one https URL,
 * and a section without one must open nothing and show a warning. Both ports are given pointers to
 * locals of the test, so they are set before the first call and set back to null at the end.
 */
#include "quorvane/ui/controller/help_links.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ports/testing/scripted_message_boxes.h"
#include "quorvane/core/log.h"
#include "quorvane/ui/controller/command_ports.h"

namespace quorvane {
namespace {

class RecordingOpener : public IWebPageOpener {
  public:
    bool OpenWebPage(const std::string& url) override {
        opened.push_back(url);
        return true;
    }
    std::vector<std::string> opened;
};

TEST(ShowHelpSection, OpensTheSectionsPageOrWarns) {
    RecordingOpener opener;
    SetUrlOpener(&opener);
    platform::ports::testing::ScriptedMessageBoxes boxes;
    SetMessageBoxPort(&boxes);
    struct Row {
        uint8_t section;
        const char* page;  // nullptr: a warning
    };
    const Row rows[] = {
        {15, "tutorial.php?s=3"}, {0, "tutorial.php"},     {20, "tutorial.php"},
        {5, "tutorial.php?s=12"}, {8, "tutorial.php?s=11"}, {11, "tutorial.php?s=14"},
        {16, "tutorial.php?s=4"}, {2, nullptr},            {21, nullptr},
        {255, nullptr},
    };
    for (const auto& r : rows) {
        opener.opened.clear();
        // The box is shown inside ShowHelpSection, so its expectation has to be queued before the
        // call.
        if (!r.page)
            boxes.expect(platform::ports::MsgIcon::Warning,
                         "Could not find help for section " + std::to_string(r.section));
        ShowHelpSection(r.section);
        if (r.page) {
            ASSERT_EQ(opener.opened.size(), 1u) << int(r.section);
            const std::string& url = opener.opened[0];
            // Only the part after the last slash is compared, which leaves the host and folder
            // free to change.
            EXPECT_EQ(url.substr(url.rfind('/') + 1), r.page);
            EXPECT_EQ(url.rfind("https://", 0), 0u);
        } else {
            EXPECT_TRUE(opener.opened.empty()) << int(r.section);
        }
    }
    boxes.verifyAllShown();
    SetMessageBoxPort(nullptr);
    SetUrlOpener(nullptr);
}

}  // namespace
}  // namespace quorvane
