/*
 * Runs the creation of a container on one worker thread, while the wizard's page and the message
 * boxes are used on the UI thread alone. start launches the worker, whose CreateContainer asks
 * about an existing file, passes progress callbacks to CreateVolumeFile and then shows the result.
 * Calls through ui wait for the UI thread, so that thread must go on serving its queue, as
 * waitUntilDone does. Both cancel and a vanished UI raise cancelled_, which the next progress step
 * reads.
 */
#include "velmorex/engine/container_creation.h"
#include "velmorex/engine/driver_client.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "velmorex/engine/container_file.h"

namespace velmorex {

const char* const kCreatedTitle =
    "Done! New container has just been created. Press Close to finish.";

namespace {

// Puts the path in place of the first %s. As this is no printf, a percent sign within the path
// stays as it is.
std::string WithPath(const char* format, const std::string& path) {
    std::string text = format;
    const auto at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, path);
    return text;
}

}  // namespace

ContainerCreator::ContainerCreator(platform::threads::UiInvoker& ui, CreationPage& page,
                                   platform::ports::MessageBoxPort& boxes)
    : ui_(ui), page_(page), boxes_(boxes) {}

ContainerCreator::~ContainerCreator() {
    cancel();
    // The worker may be waiting in ui for this very thread, and a join without pumping would then
    // block both. After 30 seconds the join below waits regardless.
    if (worker_.joinable() && ui_.onUiThread())
        waitUntilDone(platform::threads::UiInvoker::Clock::now() + std::chrono::seconds(30));
    if (worker_.joinable()) worker_.join();
}

bool ContainerCreator::start(ContainerSettings settings) {
    if (running_.load()) return false;
    // The previous worker has ended but may not have been joined; assigning to a joinable
    // std::thread would terminate the program.
    if (worker_.joinable()) worker_.join();
    cancelled_ = false;
    succeeded_ = false;
    // Set before the thread exists, so that isRunning cannot report false while the worker is
    // still getting going.
    running_ = true;
    worker_ = std::thread([this, settings = std::move(settings)]() mutable {
        CreateContainer(settings);
        std::fill(settings.password.begin(), settings.password.end(), '\0');
        running_ = false;
    });
    return true;
}

void ContainerCreator::cancel() {
    cancelled_ = true;
}

bool ContainerCreator::waitUntilDone(platform::threads::UiInvoker::Clock::time_point deadline) {
    const bool done = ui_.pumpUntil([this] { return !running_.load(); }, deadline);
    if (done && worker_.joinable()) worker_.join();
    return done;
}

void ContainerCreator::ui(std::function<void()> fn) {
    if (!ui_.invoke(std::move(fn))) cancelled_ = true;  // the UI has gone
}

void ContainerCreator::reenable() {
    ui([this] { page_.enableButtons(true, true, true); });
}

void ContainerCreator::showLastError(int error) {
    const std::string text = LastErrorText(error);
    ui([this, text] {
        boxes_.show(
            {text, "Velmora", platform::ports::MsgButtons::Ok, platform::ports::MsgIcon::Error});
    });
}

bool ContainerCreator::CreateContainer(const ContainerSettings& s) {
    using platform::ports::MsgButtons;
    using platform::ports::MsgIcon;
    using platform::ports::MsgResult;
    succeeded_ = false;
    const std::string path = s.path.string();

    // The target: an existing file is overwritten only when the user agrees.
    if (::access(s.path.c_str(), R_OK | W_OK) == 0) {
        // Shared with the UI thread, which may still run the question when a
        // shut-down invoker has already let this thread go.
        auto answer = std::make_shared<MsgResult>(MsgResult::No);
        ui([this, answer, path] {
            *answer = boxes_.show({WithPath("File %s is already existing. Do you want to "
                                            "overwrite it?",
                                            path),
                                   "Please answer...", MsgButtons::YesNo, MsgIcon::Question});
        });
        // Without an answer, as when the UI has gone, the initial No stands and nothing is
        // written.
        if (*answer != MsgResult::Yes) {
            reenable();
            return false;
        }
    } else if (errno == EACCES) {
        // Other errors, such as that of a file which does not exist yet, go on to the creation.
        ui([this] {
            boxes_.show(
                {"Access Denied. Cannot open this file", "Error", MsgButtons::Ok, MsgIcon::Error});
        });
        reenable();
        return false;
    }

    // stepsShown_ belongs to the UI thread, so it is reset there, before a step of this run is
    // posted.
    ui([this] {
        stepsShown_ = 0;
        page_.setProgressVisible(true);
    });
    FormatRecord record;
    record.volumeName = s.volumeName;
    CreationProgress progress;
    progress.setRange = [this](uint32_t upper, uint32_t step) {
        ui([this, upper, step] { page_.setProgressRange(upper, step); });
    };
    // Steps are posted without waiting for the UI thread: when it gets to
    // them it catches up with the latest count. What comes after (result,
    // messages) waits in the queue behind them.
    uint64_t stepsDone = 0;
    progress.step = [this, &stepsDone] {
        if (cancelled_.load()) return false;
        // The posted function gets a copy of the count, as it runs later. With stepsShown_ at 3,
        // one that carries 8 advances the page five times, and one that carries 5 after it does
        // nothing.
        const uint64_t done = ++stepsDone;
        const bool posted = ui_.post(&stepsShown_, [this, done] {
            for (; stepsShown_ < done; ++stepsShown_) page_.stepProgress();
        });
        if (!posted) cancelled_ = true;  // the UI has gone
        return !cancelled_.load();
    };
    const int result = CreateVolumeFile(s.path, 0, s.sizeBytes, kVolumeTypeContainer, s.password,
                                        s.cipherId, s.hashId, record, progress);
    const int error = errno;  // the writer's error survives what follows

    ui([this, result] {
        page_.setProgressVisible(false);
        if (result == kCreateOk) page_.setTitle(kCreatedTitle);
    });
    // The result alone decides: a cancel that arrives after the last step does not undo a finished
    // file.
    if (result == kCreateOk) {
        ui([this] {
            page_.enableButtons(true, false, false);
            page_.setCancelText("Close");
        });
        succeeded_ = true;
        return true;
    }
    // A cancelled creation ends without an error message; the buttons come back all the same.
    if (!cancelled_.load()) {
        showLastError(error);
        ui([this, path] {
            boxes_.show(
                {WithPath("Unable to create: %s", path), "Error", MsgButtons::Ok, MsgIcon::Error});
        });
    }
    reenable();
    return false;
}

}  // namespace velmorex
