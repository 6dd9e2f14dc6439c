#pragma once
// One running copy per user and program: a lock file in the runtime folder
// plus a local socket through which a second start speaks to the first.
#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace platform::threads {

class SingleInstance {
public:
    enum class Outcome {
        Primary,    // this copy holds the lock and listens
        Forwarded,  // another copy holds it and took the message
        NoAnswer,   // another copy holds it but did not answer
        Unavailable,  // no lock can be made in the folder (not writable, ...)
    };

    // `name` names the lock and the socket (name.lock, name.sock) in `folder`.
    SingleInstance(std::string name, std::filesystem::path folder);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Takes the lock; when another copy holds it, sends `message` to that
    // copy and waits up to `answerWait` for it to confirm.
    Outcome acquire(const std::string& message,
                    std::chrono::milliseconds answerWait = std::chrono::milliseconds(3000));

    // The folder that holds the lock and the socket.
    const std::filesystem::path& folder() const { return folder_; }

    // Moves lock and socket to the private folder "<tempRoot>/<name>-<uid>",
    // made with mode 0700 when missing. Refused (false, `why` tells why)
    // unless it is a real folder of this user that no one else may enter.
    bool usePrivateFolder(const std::filesystem::path& tempRoot, std::string* why = nullptr);

    // Primary only: starts listening. `onMessage` runs on the listener
    // thread, once per message line from a process of the same user.
    void listen(std::function<void(const std::string&)> onMessage);

    // Stops listening and gives the lock up.
    void release();

private:
    void serve();

    std::string name_;
    std::filesystem::path folder_;
    int lockFd_ = -1;
    int listenFd_ = -1;
    int stopPipe_[2] = {-1, -1};
    std::function<void(const std::string&)> onMessage_;
    std::thread listener_;
};

}  // namespace platform::threads
