#pragma once
// The protocol file: one line per start, exit, watch switch and transfer,
// appended to "<product>-Protokoll.txt" in the program's data folder.
#include <filesystem>
#include <string>

#include "platform/ports/ports.h"

namespace traytools::tarnwick {

// "dd.MM.yyyy HH:mm:ss" and "HH:mm:ss" in local time.
std::string DateTimeText(const platform::ports::Clock& clock);
std::string TimeText(const platform::ports::Clock& clock);

class Protocol {
  public:
    explicit Protocol(const platform::ports::Clock& clock);

    // The file: AppDataFolder() + AppProductName() + "-Protokoll.txt".
    const std::filesystem::path& path() const { return path_; }
    bool exists() const;

    // Appends the date and time, one blank and the text, with CR LF; a line
    // that cannot be written is lost.
    void WriteProtocolLine(const std::string& text);
    // Asks, and unless the answer is No deletes the file (an error box when
    // that fails).
    void DeleteProtocolFile();

  private:
    const platform::ports::Clock& clock_;
    std::filesystem::path path_;
};

}  // namespace traytools::tarnwick
