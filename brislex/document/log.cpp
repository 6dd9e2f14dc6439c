/*
 * Sends each diagnostic line to the installed sink, or to standard error when none is set. One
 * mutex is held even while the sink runs, so a sink must not call LogLine or SetLogSink.
 */
#include "brislex/document/log.h"

#include <cstdio>
#include <mutex>

namespace brislex {
namespace {

std::mutex& sinkMutex() {
    static std::mutex m;
    return m;
}
std::function<void(const std::string&)>& sink() {
    static std::function<void(const std::string&)> s;
    return s;
}

}  // namespace

void LogLine(std::string_view line) {
    std::lock_guard lock(sinkMutex());
    std::string text(line);
    if (sink())
        sink()(text);
    else
        std::fprintf(stderr, "brislex: %s\n", text.c_str());
}

void SetLogSink(std::function<void(const std::string&)> s) {
    std::lock_guard lock(sinkMutex());
    sink() = std::move(s);
}

}  // namespace brislex
