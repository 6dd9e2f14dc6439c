#pragma once
// Creation of a new container on a worker thread, reporting to the wizard's
// last page through the UI thread.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/ports/ports.h"
#include "platform/threads/ui_invoker.h"

namespace velmorex {

// What the creation needs from the wizard's pages.
struct ContainerSettings {
    std::filesystem::path path;
    uint16_t cipherId = 38;
    uint16_t hashId = 0;
    uint64_t sizeBytes = 0;
    std::string password;
    std::string volumeName = "Container";
};

// The wizard's last page as the creation drives it; every call arrives on
// the UI thread.
class CreationPage {
  public:
    virtual ~CreationPage() = default;
    virtual void setProgressVisible(bool visible) = 0;
    virtual void setProgressRange(uint32_t upper, uint32_t step) = 0;
    virtual void stepProgress() = 0;
    virtual void setTitle(const std::string& text) = 0;
    virtual void enableButtons(bool cancel, bool finish, bool back) = 0;
    virtual void setCancelText(const std::string& text) = 0;
};

extern const char* const kCreatedTitle;

class ContainerCreator {
  public:
    // `boxes` shows its messages on the UI thread.
    ContainerCreator(platform::threads::UiInvoker& ui, CreationPage& page,
                     platform::ports::MessageBoxPort& boxes);
    // Cancels a running creation and waits for its worker (pumping the UI
    // thread's queue meanwhile).
    ~ContainerCreator();
    ContainerCreator(const ContainerCreator&) = delete;
    ContainerCreator& operator=(const ContainerCreator&) = delete;

    // Starts the worker; false when one is still running.
    bool start(ContainerSettings settings);
    // Callable from any thread; the partial file is removed.
    void cancel();
    bool isRunning() const { return running_.load(); }
    // The success flag: false from the start of a creation, true once it
    // succeeded.
    bool succeeded() const { return succeeded_.load(); }
    // On the UI thread: serves the worker until it has ended or the deadline
    // passes; returns whether it ended.
    bool waitUntilDone(platform::threads::UiInvoker::Clock::time_point deadline);

  private:
    bool CreateContainer(const ContainerSettings& settings);
    void ui(std::function<void()> fn);
    void showLastError(int error);
    void reenable();

    platform::threads::UiInvoker& ui_;
    CreationPage& page_;
    platform::ports::MessageBoxPort& boxes_;
    std::thread worker_;
    std::atomic<bool> running_{false};
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> succeeded_{false};
    uint64_t stepsShown_ = 0;  // progress steps the page has shown (UI thread)
};

}  // namespace velmorex
