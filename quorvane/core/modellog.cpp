/*
 * Hands each log line to one process-wide sink, or to stderr while none is set.
 */
#include "quorvane/core/modellog.h"

#include <cstdio>
#include <mutex>

namespace quorvane {

namespace {
std::mutex sinkMutex;
std::function<void(const std::string&)> sink;
}  // namespace

void SetModelLogSink(std::function<void(const std::string&)> s) {
    std::lock_guard lock(sinkMutex);
    sink = std::move(s);
}

void ModelLog(std::string_view line) {
    std::function<void(const std::string&)> s;
    {
        // The sink is copied under the lock and called after its release, so a sink may itself log
        // or set another sink without locking the non-recursive mutex twice.
        std::lock_guard lock(sinkMutex);
        s = sink;
    }
    if (s) {
        s(std::string(line));
    } else {
        std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    }
}

void ModelInternalError(const std::string& code) {
    ModelLog("internal error " + code);
}

std::string ModelStripControlChars(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 32 || c == '\t') out += c;
    }
    return out;
}

}  // namespace quorvane
