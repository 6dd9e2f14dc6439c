#pragma once
// Discs for the virtual recorder made by the tests: one session of one
// Mode 1 track, open or complete, on a CD-R or a CD-RW.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "disclibs/ferrow/cd_sector.h"
#include "disclibs/ferrowex/virtual_disc.h"
#include "platform/testing/testing.h"

namespace brislex::testing {

inline void WriteOneTrackDisc(const std::filesystem::path& folder, ferrowex::Medium medium, bool sessionComplete,
                              uint32_t blocks = 1000) {
    ferrowex::VirtualDisc disc;
    disc.medium = medium;
    disc.capacity = 333000;
    disc.state = sessionComplete ? ferrowex::DiscState::Complete : ferrowex::DiscState::Appendable;
    ferrowex::VirtualSession session;
    session.format = 1;
    session.firstTrack = session.lastTrack = 1;
    session.leadOut = blocks;
    session.complete = sessionComplete;
    disc.sessions.push_back(session);
    ferrowex::VirtualTrack track;
    track.length = blocks;
    track.mode = 1;
    track.control = 0x04;
    disc.tracks.push_back(track);
    platform::testing::WriteFile(ferrowex::SessionFile(folder, 1, ".bin"),
                                 std::string(size_t(blocks) * ferrow::kRawSectorBytes, '\0'));
    ASSERT_TRUE(ferrowex::SaveVirtualDisc(folder, disc));
}

}  // namespace brislex::testing
