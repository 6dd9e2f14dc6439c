/*
 * Carries out mounting and unmounting for the window, the command line and the auto-mount list.
 * The callers hand their request over in ManagerState: a path in g_strMountPath makes OnMount skip
 * the file dialog, and a drive in g_strDismountDrive or g_strCmdLetter makes OnDismount skip its
 * own. OnMount merges stored settings with command-line values, asks for a missing password, picks
 * a letter and sends the request. Only after the driver client reports success does it store the
 * password, set the label and extend the recent list.
 */
#include "velmorex/engine/mount_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <openssl/crypto.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include "platform/bytes/byte_order.h"
#include "platform/text/ascii.h"
#include "velmorex/engine/driver_requests.h"

namespace velmorex {
using platform::ports::MessageBoxRequest;
using platform::ports::MsgButtons;
using platform::ports::MsgIcon;
using platform::ports::MsgOwner;

namespace {

// Two names of one existing file: the same device and inode.
bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    // A path that stat cannot examine matches nothing, so the auto-mount loop treats it as not yet
    // mounted.
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

constexpr size_t kLabelLengthOffset = 10;
constexpr size_t kLabelOffset = 12;
constexpr size_t kMaxLabel = 11;
constexpr uint32_t kBadDriveLetter = 5;
constexpr uint32_t kNoFreeDriveLetter = 34;
constexpr char kFirstAutomaticLetter = 'D';

// The Enter/Escape filter is off while a dialog of the commands runs.
class DialogKeysGuard {
  public:
    // The filter is set to true at the end, not to its earlier value, so an inner guard would turn
    // it on too early for an outer one.
    explicit DialogKeysGuard(bool& filter) : filter_(filter) { filter_ = false; }
    ~DialogKeysGuard() { filter_ = true; }
    DialogKeysGuard(const DialogKeysGuard&) = delete;
    DialogKeysGuard& operator=(const DialogKeysGuard&) = delete;

  private:
    bool& filter_;
};

// Wipes a password when the command ends, however it ends.
class Wiped {
  public:
    // Holds a reference, so the string must be declared before the guard. Only the contents at
    // destruction are wiped, not a buffer the string gave up earlier.
    explicit Wiped(std::string& text) : text_(text) {}
    ~Wiped() { OPENSSL_cleanse(text_.data(), text_.size()); }
    Wiped(const Wiped&) = delete;
    Wiped& operator=(const Wiped&) = delete;

  private:
    std::string& text_;
};

// The first 24 bytes of a file, or the errno value of a file that does not
// open. A FIFO or device never blocks the open.
int ReadHead(const std::string& path, std::vector<uint8_t>& head) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno;
    head.assign(kContainerLabelBytes, 0);
    size_t got = 0;
    // A read may return fewer bytes than asked for, so it is repeated. End of file or a read error
    // just leaves a shorter head and still counts as success, which is why ContainerLabel checks
    // the size.
    while (got < head.size()) {
        const ssize_t n = ::read(fd, head.data() + got, head.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    head.resize(got);
    ::close(fd);
    return 0;
}

bool IsAsciiLetterOrDigit(uint8_t c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

// Returns the file name first and the folder second, with its slash: "/a/b.vx" gives "b.vx" and
// "/a/".
std::pair<std::string, std::string> SplitPath(const std::string& path) {
    const auto at = path.find_last_of('/');
    if (at == std::string::npos) return {path, ""};
    return {path.substr(at + 1), path.substr(0, at + 1)};
}

void PrepareCommandLineValues(CommandLineValues& values) {
    // CommandLineUnmount compares the letter with the mounted drives as exact text, so "x:" has to
    // become "X:" beforehand.
    for (char& c : values.g_strCmdLetter) c = platform::text::AsciiUpper(c);
}

// Reads a big-endian length at offset 10 and the text from offset 12. The length is capped at 11
// and at the data present, and the first character other than an ASCII letter or digit ends the
// label: length 5 with "AB-CD" gives "AB".
std::string ContainerLabel(const uint8_t* data, size_t size) {
    if (size < kLabelOffset) return {};
    const size_t length = platform::bytes::GetBe16(data + kLabelLengthOffset);
    std::string label;
    for (size_t i = 0; i < std::min(length, kMaxLabel) && kLabelOffset + i < size; ++i) {
        const uint8_t c = data[kLabelOffset + i];
        if (!IsAsciiLetterOrDigit(c)) break;
        label.push_back(static_cast<char>(c));
    }
    return label;
}

MountCommands::MountCommands(ManagerState& state, ContainerMountSettings& settings,
                             DriverClient& client, DriveTable& drives,
                             platform::ports::MessageBoxPort& boxes, MountCommandsUi& ui)
    : state_(state),
      settings_(settings),
      client_(client),
      drives_(drives),
      boxes_(boxes),
      ui_(ui) {}

std::optional<std::string> MountCommands::chooseContainer() {
    if (!state_.g_strMountPath.empty()) {
        std::string path = std::move(state_.g_strMountPath);
        // The path serves one mount only; if it stayed, the next OnMount would take it again
        // instead of asking. A moved-from string may still hold text, hence the explicit clear.
        state_.g_strMountPath.clear();
        return path;
    }
    FileDialogRequest request;
    request.open = true;
    request.flags = OFN_EXPLORER;
    request.filters = {{"Velmora Containers (*.vx)", "*.vx"}, {"All Files (*.*)", "*.*"}};
    request.title = "Open a Velmora Container";
    return ui_.OpenFileDialog(request);
}

// The fixed drive when nothing uses it, else the first letter from D: to Z:
// that nothing uses: not a system drive, not a letter the service has
// defined, not in the driver's mask or the mounted lists.
std::set<std::string> UsedDriveLetters(DriverClient& client, DriveTable& drives) {
    // Copied before the refresh, so a letter listed either before or after it counts as used.
    std::set<std::string> used(client.mountedDrives().begin(), client.mountedDrives().end());
    client.UpdateMountedList();
    used.insert(client.mountedDrives().begin(), client.mountedDrives().end());
    for (const auto& entry : drives.logicalDrives()) used.insert(entry.drive);
    return used;
}

std::vector<std::string> FreeDriveLetters(DriverClient& client, DriveTable& drives) {
    const auto used = UsedDriveLetters(client, drives);
    std::vector<std::string> free;
    for (char letter = kFirstAutomaticLetter; letter <= 'Z'; ++letter) {
        const std::string drive{letter, ':'};
        if (!used.count(drive)) free.push_back(drive);
    }
    return free;
}

std::optional<std::string> MountCommands::chooseDrive(const std::string& fixedDrive) {
    const auto used = UsedDriveLetters(client_, drives_);
    // A fixed drive in use is replaced without a message: with "F:" fixed and D: and F: taken, the
    // result is "E:". The fixed drive may lie before D:, which the automatic search does not
    // offer.
    if (!fixedDrive.empty() && !used.count(fixedDrive)) return fixedDrive;
    for (char letter = kFirstAutomaticLetter; letter <= 'Z'; ++letter) {
        const std::string drive{letter, ':'};
        if (!used.count(drive)) return drive;
    }
    return std::nullopt;
}

void MountCommands::OnMount() {
    // 1, 2: the mounted lists, then the container.
    client_.UpdateMountedList();
    const auto chosen = chooseContainer();
    if (!chosen) return;
    const std::string path = *chosen;

    // 3: the label from the head of the file.
    std::vector<uint8_t> head;
    // A file that does not open ends the command before a password is asked for. The first box
    // reports the errno value, the second names the container.
    if (const int error = ReadHead(path, head); error != 0) {
        ShowLastError(boxes_, MsgOwner::None, error);
        MessageBoxRequest box{"Unable to mount \"" + path + "\"", "Velmora", MsgButtons::Ok,
                              MsgIcon::Error};
        box.owner = MsgOwner::MainWindow;
        boxes_.show(box);
        return;
    }
    const std::string label = ContainerLabel(head.data(), head.size());

    // 4: the settings of the container, and what the command line changes.
    const std::string key = ContainerKey(path);
    bool remember = settings_.rememberPassword(key) != 0;
    std::string password;
    const Wiped wipePassword(password);
    std::string drive = settings_.fixedDrive(key);
    if (!state_.g_strCmdPassword.empty()) {
        password = state_.g_strCmdPassword;
        // This only keeps the password dialog away. Whether the password is stored is decided
        // again after the mount.
        remember = true;
    } else if (remember) {
        password = settings_.password(key);
    }
    if (!state_.g_strCmdLetter.empty()) {
        const auto given = NormalizeDrive(state_.g_strCmdLetter);
        if (!given) {
            ShowDriverError(boxes_, MsgOwner::MainWindow, kBadDriveLetter, 0);
            return;
        }
        drive = *given;
    } else if (state_.g_bCmdMount) {
        // A command-line mount without a letter passes over the stored fixed drive and takes the
        // first free one.
        drive.clear();
    }

    // 5: the password dialog, unless a remembered password is at hand.
    if (password.empty() || !remember) {
        const auto [fileName, folder] = SplitPath(path);
        std::optional<std::string> answer;
        {
            const DialogKeysGuard keys(state_.g_bFilterDialogKeys);
            answer = ui_.PasswordDialog(fileName, folder);
        }
        if (!answer) return;
        // The old password is wiped first because the move may release its buffer, which
        // wipePassword could then no longer reach.
        OPENSSL_cleanse(password.data(), password.size());
        password = std::move(*answer);
        OPENSSL_cleanse(answer->data(), answer->size());
        // Properties may have changed these.
        remember = settings_.rememberPassword(key) != 0;
        // This replaces the drive worked out above. A letter given with g_bCmdLetter still counts,
        // because CommandLineMount has stored it as the fixed drive.
        drive = settings_.fixedDrive(key);
    }

    // 6, 7: the drive, and the mount request with its letter.
    const auto target = chooseDrive(drive);
    if (!target) {
        ShowDriverError(boxes_, MsgOwner::MainWindow, kNoFreeDriveLetter, 0);
        return;
    }
    // Drives are numbered from A = 0, so "D:" is sent as 3.
    const uint32_t driveNumber = static_cast<uint32_t>((*target)[0] - 'A');
    if (!client_.SendMountRequest(path, password, driveNumber)) return;

    // 8: the remembered password.
    if (remember && (!state_.g_bCmdMount || state_.g_bCmdRemember)) {
        (void)settings_.storePassword(key, password);  // a failure is logged by the store
        // A command-line mount gets here only with g_bCmdRemember, so a password given for one
        // mount is not kept.
        settings_.setRememberPassword(key, 1);
    }

    // 9: the label, when the volume has none.
    if (client_.GetVolumeLabel(*target).empty() && !label.empty())
        (void)client_.SetVolumeLabel(*target, label);  // a failure is ignored

    // 10: the recent list.
    auto& recent = state_.g_recentContainers;
    // A path already listed keeps its place. New paths go to the end, so the one dropped from the
    // front is the earliest added.
    if (std::find(recent.begin(), recent.end(), path) == recent.end()) {
        recent.push_back(path);
        if (recent.size() > kMaxRecentContainers) recent.erase(recent.begin());
    }

    // 11: the views, and the drive's folder when so set.
    if (state_.g_bCmdMount) return;
    // Only mounts that did not come from the command line refresh the views or open the folder.
    ui_.Refresh();
    if (state_.bExploreDrive) {
        if (const auto folder = drives_.folderOf(*target)) ui_.OpenFolder(*folder);
    }
    ui_.Refresh();
}

void MountCommands::OnDismount() {
    // The command-line letter takes precedence over a drive already set in g_strDismountDrive.
    if (state_.g_bCmdUnmount && !state_.g_strCmdLetter.empty())
        state_.g_strDismountDrive = state_.g_strCmdLetter;
    std::string drive;
    if (!state_.g_strDismountDrive.empty()) {
        drive = state_.g_strDismountDrive;
    } else {
        std::optional<std::string> answer;
        {
            const DialogKeysGuard keys(state_.g_bFilterDialogKeys);
            answer = ui_.DismountDialog();
        }
        if (!answer) return;
        drive = *answer;
    }
    // Cleared before the letter is checked, so that even a rejected drive does not carry over into
    // the next call.
    state_.g_strDismountDrive.clear();
    const char letter = drive.empty() ? '\0' : platform::text::AsciiUpper(drive[0]);
    // An empty or malformed drive ends the command without a message.
    if (letter < 'A' || letter > 'Z') return;

    int lastError = 0;
    uint32_t status = 0;
    const bool answered =
        client_.DismountVolumeNt(static_cast<uint32_t>(letter - 'A'), lastError, status);
    // The request can fail in two ways: no answer at all, or an answer with a nonzero status. Both
    // values go to the same box.
    if (!answered || status != 0) ShowDriverError(boxes_, MsgOwner::MainWindow, status, lastError);
    ui_.Refresh();
}

void MountCommands::DismountAll() {
    client_.UpdateMountedList();
    // A copy, so that changes to the client's list during the dismounts do not disturb the loop.
    // While g_bCmdUnmount is set, g_strCmdLetter must be empty here, or OnDismount would take that
    // letter in each round.
    const std::vector<std::string> mounted = client_.mountedDrives();
    for (const auto& drive : mounted) {
        state_.g_strDismountDrive = drive;
        OnDismount();
    }
}

void MountCommands::CommandLineMount() {
    const std::string& path = state_.g_strCmdContainer;
    const std::string key = ContainerKey(path);
    state_.g_strMountPath = path;
    // Stored under the path itself, not under the key, because MountAutoMountContainers reads
    // these names back and opens them as paths.
    if (state_.g_bCmdAutoMount) settings_.setAutoMount(path, 1);
    if (state_.g_bCmdRemember) settings_.setRememberPassword(key, 1);
    if (state_.g_bCmdLetter) {
        // A letter that does not normalize is not stored; OnMount checks it again and shows the
        // error.
        if (const auto drive = NormalizeDrive(state_.g_strCmdLetter))
            settings_.setFixedDrive(key, *drive);
    }
    OnMount();
}

void MountCommands::CommandLineUnmount() {
    auto tell = [&](const std::string& text) {
        boxes_.show({text, "Velmora", MsgButtons::Ok, MsgIcon::Information});
    };
    // With neither a letter nor a container, the command applies to all mounted drives.
    if (!state_.g_bCmdLetter && state_.g_strCmdContainer.empty()) {
        DismountAll();
        return;
    }
    client_.UpdateMountedList();
    const auto& drives = client_.mountedDrives();
    const auto& paths = client_.mountedPaths();
    if (state_.g_bCmdLetter) {
        if (std::find(drives.begin(), drives.end(), state_.g_strCmdLetter) == drives.end()) {
            tell("No one container is mounted as drive " + state_.g_strCmdLetter);
            return;
        }
        OnDismount();
        return;
    }
    const auto at = std::find(paths.begin(), paths.end(), state_.g_strCmdContainer);
    if (at == paths.end()) {
        tell("Container " + state_.g_strCmdContainer + " is not mounted. Cannot unmount it");
        return;
    }
    // The two lists run in parallel, so the path's index also finds its drive. OnDismount picks
    // the letter up from g_strCmdLetter when g_bCmdUnmount is set.
    state_.g_strCmdLetter = drives[static_cast<size_t>(at - paths.begin())];
    OnDismount();
}

void MountCommands::MountAutoMountContainers() {
    client_.UpdateMountedList();
    for (const auto& name : settings_.profile().valueNames(kSectionAutoMount)) {
        // A name whose value is 0 stays in the section but is switched off.
        if (settings_.autoMount(name) == 0) continue;
        // Names differing only in case are different files here: only the
        // same text or the same file (device and inode) is mounted already.
        const auto& mounted = client_.mountedPaths();
        const bool already = std::any_of(mounted.begin(), mounted.end(), [&](const auto& path) {
            return path == name || SameFile(path, name);
        });
        if (already) continue;
        // Handing the path over this way spares the file dialog, but OnMount still asks for a
        // password when none is remembered.
        state_.g_strMountPath = name;
        OnMount();
    }
}

}  // namespace velmorex
