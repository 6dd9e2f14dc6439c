#include "disclibs/ferrow/drive_backend.h"

#include <thread>

namespace ferrow {

void SystemSleeper::sleepFor(std::chrono::milliseconds duration) {
    std::this_thread::sleep_for(duration);
}

SystemSleeper& SystemSleeper::instance() {
    static SystemSleeper s;
    return s;
}

}  // namespace ferrow
