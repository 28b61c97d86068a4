/*
 * Drives loop devices, mounts, file system creation and Samba user shares, mostly by running the
 * system's own programs and otherwise by reading /proc and /sys or calling the kernel. The usual
 * path of a volume is to attach its file to a loop device, probe or format that device, mount it,
 * and later unmount before detaching. No state is kept between calls: each question about devices
 * or mounts is answered afresh from the kernel, so an answer can be out of date as soon as another
 * process acts. Program failures become error codes, and where the caller passes a message string,
 * the last lines of the program's output go there.
 */
#include "platform/system/VolumeTools.h"

#include "platform/system/ProcessRunner.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <linux/loop.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

namespace vx::platform {
namespace {

// Full paths, so the PATH this process inherited has no say in which program runs.
constexpr const char* kLosetup = "/usr/sbin/losetup";
constexpr const char* kMount = "/usr/bin/mount";
constexpr const char* kBlkid = "/usr/sbin/blkid";
constexpr const char* kDebugfs = "/usr/sbin/debugfs";
using namespace tools;
constexpr const char* kNet = "/usr/bin/net";
constexpr const char* kTestparm = "/usr/bin/testparm";

// Folds two kinds of failure into one code: an error of the run itself is passed on, while a
// program that ran and ended with a non-zero code gives io_error. An empty code means success,
// which is why callers test it as a condition.
std::error_code failed(const RunResult& result) {
    if (result.error) {
        return result.error;
    }
    return result.exitCode == 0 ? std::error_code{} : std::make_error_code(std::errc::io_error);
}

std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) {
        s.pop_back();
    }
    return s;
}

// The last `count` lines of a program's output that say anything, without progress noise.
std::string lastLines(const std::string& output, std::size_t count) {
    std::vector<std::string> lines;
    std::string line;
    // A carriage return ends a line just as a newline does, so the states of a progress display
    // that redraws itself become separate lines. Backspaces are dropped. "a\n\nb\nc\n" with a
    // count of 2 gives "b\nc".
    for (char c : output) {
        if (c == '\n' || c == '\r') {
            if (!trimmed(line).empty()) {
                lines.push_back(trimmed(line));
            }
            line.clear();
        } else if (c != '\b') {
            line.push_back(c);
        }
    }
    // The last line may come without a line end.
    if (!trimmed(line).empty()) {
        lines.push_back(trimmed(line));
    }
    std::string text;
    // The test before the subtraction matters: the sizes are unsigned, and 2 - 3 would wrap to a
    // huge index.
    for (std::size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i) {
        text += (text.empty() ? "" : "\n") + lines[i];
    }
    return text;
}

// Falls back to the path as given when it cannot be resolved, for instance because the file is
// gone. Callers then compare names as spelled.
std::string realPath(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

// mountinfo escapes blanks, tabs, newlines and backslashes as \ooo.
std::string unescape(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Needs three more characters after the backslash; a shorter tail is copied unchanged.
        if (s[i] == '\\' && i + 3 < s.size()) {
            int value = 0;
            bool octal = true;
            for (std::size_t k = 1; k <= 3; ++k) {
                if (i + k >= s.size() || s[i + k] < '0' || s[i + k] > '7') {
                    octal = false;
                    break;
                }
                // For "\040" the value goes 0, 4, 32, which is a blank.
                value = value * 8 + (s[i + k] - '0');
            }
            if (octal) {
                out.push_back(static_cast<char>(value));
                // Skips the three digits; the loop's own step skips the backslash.
                i += 3;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

// Turns a making program's progress output ("12/64", "37%") into a rising percentage.
class ProgressParser {
public:
    // Keeps a reference to the sink, not a copy, so the function object must outlive the parser.
    // An empty function is allowed and is never called.
    explicit ProgressParser(const std::function<void(unsigned)>& sink) : m_sink(sink) {}

    // Output arrives in pieces that can break anywhere: "12/6" and then "4\b" still make one
    // token, because m_token survives between calls. A token is judged only when a separator
    // follows it, so a last one without a separator is not reported.
    void feed(std::string_view chunk) {
        for (char c : chunk) {
            if (c == '\b' || c == '\r' || c == '\n' || c == ' ' || c == '\t') {
                token();
            } else {
                m_token.push_back(c);
            }
        }
    }

private:
    void token() {
        if (m_token.empty()) {
            return;
        }
        unsigned percent = 0;
        bool found = false;
        auto slash = m_token.find('/');
        if (!m_token.empty() && m_token.back() == '%') {
            std::string digits = m_token.substr(0, m_token.size() - 1);
            found = allDigits(digits);
            if (found) {
                percent = static_cast<unsigned>(std::strtoul(digits.c_str(), nullptr, 10));
            }
        } else if (slash != std::string::npos) {
            std::string done = m_token.substr(0, slash);
            std::string total = m_token.substr(slash + 1);
            if (allDigits(done) && allDigits(total)) {
                unsigned long d = std::strtoul(done.c_str(), nullptr, 10);
                unsigned long t = std::strtoul(total.c_str(), nullptr, 10);
                if (t > 0 && d <= t) {
                    // "12/64" gives 1200 / 64 = 18, rounded down. A total of 0 has been ruled out
                    // above, as has a count beyond its total.
                    percent = static_cast<unsigned>(d * 100 / t);
                    found = true;
                }
            }
        }
        m_token.clear();
        // Only a rise is passed on. When a program starts a second counter from the beginning, the
        // sink hears nothing until it exceeds the highest value so far; 0 is not reported either,
        // as m_last starts there.
        if (found && percent <= 100 && percent > m_last && m_sink) {
            m_last = percent;
            m_sink(percent);
        }
    }

    static bool allDigits(const std::string& s) {
        // Nine digits at most keep strtoul in range, and on a 64-bit system the multiplication by
        // 100 as well.
        if (s.empty() || s.size() > 9) {
            return false;
        }
        for (char c : s) {
            if (c < '0' || c > '9') {
                return false;
            }
        }
        return true;
    }

    const std::function<void(unsigned)>& m_sink;
    std::string m_token;
    unsigned m_last = 0;
};

} // namespace

// ---- loop devices

bool isLoopDevice(const std::string& path) {
    // stat follows links, so a link to a loop device passes too; the functions that build /sys
    // paths therefore resolve the name first.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) {
        return false;
    }
    return major(st.st_rdev) == 7; // LOOP_MAJOR
}

namespace {

// The largest request the loop device sends its file. A volume file takes at most 1 MiB per
// request (the daemon's largest FUSE transfer), and the loop device's own limit (1,280 KiB)
// would reach it as two requests of 1 MiB and 256 KiB, each ciphered, stored and written
// back on its own: buffered writes through ext4 on an AES volume ran 9-15% faster with
// requests of 1 MiB (docs/driver-daemon.md). The limit can only be set once the device is
// attached; a device that refuses it keeps the kernel's.
constexpr const char* kLoopLargestRequestKiB = "1024";

void limitLoopRequests(const std::string& device) {
    // /sys/block knows only the kernel's name: "/dev/loop3", or a link to it, has to become
    // "loop3".
    std::string name = realPath(device);
    std::ofstream out("/sys/block/" + name.substr(name.rfind('/') + 1) + "/queue/max_sectors_kb");
    out << kLoopLargestRequestKiB;
}

} // namespace

// With direct I/O the loop device hands the file all its requests at once: a volume serves
// requests that do not overlap side by side, and without it the loop device's one worker
// sends them one at a time (4 KiB random reads at depth 32 on an AES volume: 3,200-3,700
// IOPS without, 12,900-16,300 with; docs/driver-daemon.md).
std::optional<std::string> attachLoop(const std::string& file, std::error_code& error) {
    // Another process may take the free device that losetup found before it attaches:
    // losetup then fails, and a new search finds the next free one.
    RunResult result;
    // At most five tries, 100 ms apart. The loop ends early on success, and also when the run
    // itself failed, since searching for another device would not cure that.
    for (int attempt = 0; attempt < 5; ++attempt) {
        result = runProgram(kLosetup, {"--find", "--show", "--direct-io=on", "--", file});
        error = failed(result);
        if (!error || result.error) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (error) {
        return std::nullopt;
    }
    std::string device = trimmed(result.output);
    // The device name comes from the program's text output, so it is checked before it is used or
    // handed on.
    if (!isLoopDevice(device)) {
        error = std::make_error_code(std::errc::no_such_device);
        return std::nullopt;
    }
    limitLoopRequests(device);
    return device;
}

// Attaches to one given device instead of searching for a free one, so there is no second try: a
// device already in use is reported as a failure.
std::error_code attachLoopAt(const std::string& device, const std::string& file) {
    if (!isLoopDevice(device)) {
        return std::make_error_code(std::errc::no_such_device);
    }
    std::error_code error = failed(runProgram(kLosetup, {"--direct-io=on", "--", device, file}));
    if (!error) {
        limitLoopRequests(device);
    }
    return error;
}

std::error_code detachLoop(const std::string& device) {
    if (!isLoopDevice(device)) {
        return std::make_error_code(std::errc::no_such_device);
    }
    return failed(runProgram(kLosetup, {"-d", device}));
}

// Empty for a path that is no loop device and also for a device with nothing attached, whose /sys
// folder has no such file. The name is the one the kernel reports; whether that name still leads
// to the same file is for loopIsOnFile to decide.
std::string loopBackingFile(const std::string& device) {
    if (!isLoopDevice(device)) {
        return {};
    }
    std::string name = realPath(device);
    auto slash = name.rfind('/');
    std::ifstream in("/sys/block/" + name.substr(slash + 1) + "/loop/backing_file");
    std::string line;
    std::getline(in, line);
    return line;
}

// Gives nothing for a free device. Otherwise the file name is always filled in, while device and
// inode number count only when `identified` is set: opening the device node can need rights that
// reading /sys does not.
std::optional<LoopBacking> loopBacking(const std::string& device) {
    LoopBacking backing;
    backing.file = loopBackingFile(device);
    if (backing.file.empty()) {
        return std::nullopt;
    }
    const int fd = ::open(device.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return backing;
    }
    loop_info64 info{};
    if (::ioctl(fd, LOOP_GET_STATUS64, &info) == 0) {
        backing.device = static_cast<dev_t>(info.lo_device);
        backing.inode = static_cast<ino_t>(info.lo_inode);
        backing.identified = true;
    }
    ::close(fd);
    return backing;
}

// Compares the name first and then, if the device could be asked, the device and inode numbers. A
// file that was deleted and made again under the same name has the right name but is not the file
// the loop device holds open.
bool loopIsOnFile(const std::string& device, const std::string& file) {
    auto backing = loopBacking(device);
    if (!backing || backing->file != realPath(file)) {
        return false;
    }
    if (!backing->identified) {
        return true; // a caller that may not ask the device goes by the name
    }
    // If the file can no longer be examined, the answer is no, even though the name matched.
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 && backing->device == st.st_dev && backing->inode == st.st_ino;
}

// Narrows the matches by name from loopsNamed to those that really hold this file. Several devices
// may be attached to one file, hence a list.
std::vector<std::string> loopsFor(const std::string& file) {
    std::vector<std::string> devices;
    std::string wanted = realPath(file);
    for (const auto& device : loopsNamed(wanted)) {
        // The same name may be an older file in its place (a volume of a driver that died).
        if (loopIsOnFile(device, wanted)) {
            devices.push_back(device);
        }
    }
    return devices;
}

// Compares `wanted` letter by letter with the kernel's name, so pass a resolved path; a relative
// one or one through a link finds nothing. An unreadable /sys/block looks the same as no match.
std::vector<std::string> loopsNamed(const std::string& wanted) {
    std::vector<std::string> devices;
    DIR* dir = ::opendir("/sys/block");
    if (dir == nullptr) {
        return devices;
    }
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        // rfind with position 0 only tests the start of the name.
        if (name.rfind("loop", 0) != 0) {
            continue;
        }
        std::ifstream in("/sys/block/" + name + "/loop/backing_file");
        std::string line;
        // A free loop device has no backing_file, so the read fails and it is passed over.
        if (std::getline(in, line) && line == wanted) {
            devices.push_back("/dev/" + name);
        }
    }
    ::closedir(dir);
    return devices;
}

// ---- mount table

std::vector<MountEntry> mountTable() {
    // The entries keep the order of the kernel's table, which mountAt depends on.
    std::vector<MountEntry> entries;
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, numbers, root, mountPoint;
        fields >> id >> parent >> numbers >> root >> mountPoint;
        std::string field;
        // A varying number of optional fields stands before the lone "-", so type and source can
        // only be found by reading up to it. In "40 28 7:3 / /mnt/a rw shared:5 - ext4 /dev/loop3
        // rw" the loop skips "rw" and "shared:5" and stops at "-".
        while (fields >> field && field != "-") {
        }
        MountEntry entry;
        fields >> entry.type >> entry.source;
        // Decoded only after the line was split: a mount point with a blank is still one field
        // while the blank reads \040.
        entry.mountPoint = unescape(mountPoint);
        entry.source = unescape(entry.source);
        auto colon = numbers.find(':');
        if (colon != std::string::npos) {
            // "7:3" becomes makedev(7, 3), the same form as st_rdev, so loopOfMount can compare
            // the two directly.
            entry.device =
                makedev(static_cast<unsigned>(std::strtoul(numbers.substr(0, colon).c_str(), nullptr, 10)),
                        static_cast<unsigned>(std::strtoul(numbers.substr(colon + 1).c_str(), nullptr, 10)));
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

// Matches the exact text of a mount point: a trailing slash or a link in the argument finds
// nothing. Where several file systems are stacked on one folder, the loop goes on to the end to
// get the top one.
std::optional<MountEntry> mountAt(const std::string& mountPoint) {
    std::optional<MountEntry> found;
    for (auto& entry : mountTable()) {
        if (entry.mountPoint == mountPoint) {
            found = entry; // the last one is the visible one
        }
    }
    return found;
}

std::vector<MountEntry> mountsOfDevice(const std::string& device) {
    std::vector<MountEntry> found;
    std::string wanted = realPath(device);
    for (auto& entry : mountTable()) {
        // The table holds the name that was used when mounting, which may be a link or the
        // resolved device, so both spellings count.
        if (entry.source == device || entry.source == wanted) {
            found.push_back(entry);
        }
    }
    return found;
}

// The source of a mount is only text, and a FUSE file system can put any name there. The name is
// accepted only if the device node's number equals the one the kernel lists for the mount:
// "/dev/loop3" with number 7:3 needs an entry that also says 7:3.
std::optional<std::string> loopOfMount(const MountEntry& entry) {
    struct stat st {};
    if (!isLoopDevice(entry.source) || ::stat(entry.source.c_str(), &st) != 0 || st.st_rdev != entry.device) {
        return std::nullopt;
    }
    return entry.source;
}

// `toolMessage` is written only on failure, so a caller should not read an older text in it as
// news. An empty type leaves the detection to mount, and empty options leave out -o.
std::error_code mountDevice(const std::string& device, const std::string& mountPoint, const std::string& type,
                            const std::string& options, std::string* toolMessage) {
    // Absolute paths only. Since both begin with "/", neither can be taken for an option by the
    // programs they are passed to.
    if (device.empty() || device.front() != '/' || mountPoint.empty() || mountPoint.front() != '/') {
        return std::make_error_code(std::errc::invalid_argument);
    }
    if (type == "fusefat") {
        // fusefat has no mount helper: it is started directly.
        std::vector<std::string> args = {"-o", "rw+," + options, device, mountPoint};
        auto result = runProgram(kFusefat, args);
        if (failed(result) && toolMessage != nullptr) {
            *toolMessage = lastLines(result.output, 3);
        }
        return failed(result);
    }
    std::vector<std::string> args;
    if (!type.empty()) {
        args.insert(args.end(), {"-t", type});
    }
    if (!options.empty()) {
        args.insert(args.end(), {"-o", options});
    }
    args.insert(args.end(), {device, mountPoint});
    auto result = runProgram(kMount, args);
    if (failed(result) && toolMessage != nullptr) {
        *toolMessage = lastLines(result.output, 3);
    }
    return failed(result);
}

std::error_code unmount(const std::string& mountPoint, bool lazy) {
    // A lazy unmount takes the mount point away at once, and the file system lives on until its
    // last user is gone; the device may thus still be busy after success. Without it, open files
    // make the call fail with EBUSY. UMOUNT_NOFOLLOW refuses to go through a link at the mount
    // point.
    if (::umount2(mountPoint.c_str(), (lazy ? MNT_DETACH : 0) | UMOUNT_NOFOLLOW) != 0) {
        return {errno, std::generic_category()};
    }
    return {};
}

// ---- file systems

ProbeResult probeFileSystem(const std::string& device) {
    ProbeResult probe;
    // -p reads the device itself instead of blkid's cache, which could still describe what was
    // there before a format.
    auto result = runProgram(kBlkid, {"-p", "-o", "export", "--", device});
    // Only a failed run returns early. An exit code that says "nothing recognised" goes on, finds
    // no matching lines and leaves the type empty, so callers cannot tell the two apart.
    if (result.error) {
        return probe;
    }
    std::istringstream lines(result.output);
    std::string line;
    while (std::getline(lines, line)) {
        // The key must stand at the start of the line, so "PARTLABEL=x" is not taken for a LABEL.
        if (line.rfind("TYPE=", 0) == 0) {
            probe.type = line.substr(5);
        } else if (line.rfind("LABEL=", 0) == 0) {
            probe.label = line.substr(6);
        } else if (line.rfind("VERSION=", 0) == 0) {
            probe.version = line.substr(8);
        }
    }
    // blkid's export form escapes blanks and specials with backslashes.
    std::string label;
    for (std::size_t i = 0; i < probe.label.size(); ++i) {
        if (probe.label[i] == '\\' && i + 1 < probe.label.size()) {
            ++i;
        }
        label.push_back(probe.label[i]);
    }
    probe.label = label;
    return probe;
}

bool canMakeFileSystem(FileSystemKind kind) {
    return fileSystemSupport(kind, thisMachine()).usable();
}

// Formats a loop device with the program for the chosen kind and reports progress on the way.
// Whatever was on the device is lost, and the device must not be mounted.
std::error_code makeFileSystem(const std::string& device, const FormatOptions& options,
                               std::string* toolMessage) {
    // Keeps a mistaken path from wiping a real disk: only loop devices get past here.
    if (!isLoopDevice(device)) {
        return std::make_error_code(std::errc::no_such_device);
    }
    if (!canMakeFileSystem(options.kind)) {
        return std::make_error_code(std::errc::not_supported);
    }
    ProgressParser parser(options.onProgress);
    RunOptions run;
    // The callback holds a reference to the parser, and the parser one to options.onProgress, so
    // both must stay alive until the program has ended.
    run.onOutput = [&parser](std::string_view chunk) { parser.feed(chunk); };
    // Only ext4 takes this at creation, so that the owner can write to the new root folder instead
    // of root alone.
    std::string owner = std::to_string(options.ownerUid) + ":" + std::to_string(options.ownerGid);
    RunResult result;
    switch (options.kind) {
    case FileSystemKind::Ext4: {
        std::vector<std::string> args = {"-F", "-E", "root_owner=" + owner};
        if (!options.label.empty()) {
            args.insert(args.end(), {"-L", options.label});
        }
        args.push_back(device);
        result = runProgram(kMkfsExt4, args, run);
        // Inode 2 is the root folder of an ext4 file system. The mode is given in full: 040000
        // marks a folder and 0700 is its permissions, so leaving out the first part would make the
        // root something other than a folder.
        if (!failed(result)) {
            // mke2fs makes the root 0755; the owner's disk is private to the owner, set on
            // the unmounted file system so nobody can open its root in between.
            result = runProgram(kDebugfs, {"-w", "-R", "set_inode_field <2> mode 040700", device});
        }
        break;
    }
    case FileSystemKind::Ntfs: {
        // Here, as for ext4, -F means "force": the program would otherwise object to a device that
        // does not look like an ordinary partition.
        std::vector<std::string> args = {"-F"};
        if (!options.label.empty()) {
            args.insert(args.end(), {"-L", options.label});
        }
        args.push_back(device);
        result = runProgram(kMkntfs, args, run);
        break;
    }
    case FileSystemKind::Fat:
    case FileSystemKind::Fat32: {
        std::vector<std::string> args;
        if (options.kind == FileSystemKind::Fat32) {
            // For this program -F sets the width of the FAT and is not a force option. Without it
            // the program picks the width from the size of the volume.
            args.insert(args.end(), {"-F", "32"});
        }
        if (!options.label.empty()) {
            args.insert(args.end(), {"-n", options.label});
        }
        args.push_back(device);
        result = runProgram(kMkfsFat, args, run);
        break;
    }
    }
    if (failed(result) && toolMessage != nullptr) {
        *toolMessage = lastLines(result.output, 3);
    }
    return failed(result);
}

// Fills in this machine's abilities; the overload that takes them as an argument makes the actual
// choice.
std::optional<MountPlan> mountPlanFor(const ProbeResult& probe, uid_t uid, gid_t gid) {
    return mountPlanFor(probe.type, uid, gid, thisMachine());
}

// ---- Samba user shares

namespace {

// The common start of each net call: an optional "-s config" has to come before the word
// "usershare", and the caller appends its subcommand. An empty config means Samba's default file.
std::vector<std::string> netArgs(const std::string& config) {
    std::vector<std::string> args;
    if (!config.empty()) {
        args.insert(args.end(), {"-s", config});
    }
    args.push_back("usershare");
    return args;
}

} // namespace

// Answers in order of cost: without the net program nothing else is asked, then the configured
// limit is read, and last the folder that holds the shares is looked at.
UserShareSupport userShareSupport(const std::string& config) {
    if (::access(kNet, X_OK) != 0) {
        return UserShareSupport::NoNetTool;
    }
    // testparm comes with net (samba-common-bin); it prints the value smb.conf gives or the default.
    const auto parameter = [&config](const char* name) {
        // For testparm -s means "do not wait for a key press", unlike for net, where it names the
        // config file; here the file is a plain last argument.
        std::vector<std::string> args = {"-s", "--parameter-name", name};
        if (!config.empty()) {
            args.push_back(config);
        }
        auto result = runProgram(kTestparm, args);
        return result.succeeded() ? lastLines(result.output, 1) : std::string(); // the value comes last
    };
    const std::string maxShares = parameter("usershare max shares");
    // The comparison is with the text "0". An empty answer, from a testparm that failed, does not
    // count as turned off.
    if (maxShares == "0") {
        return UserShareSupport::TurnedOff;
    }
    const std::string folder = parameter("usershare path");
    struct stat st {};
    // Samba keeps each user share as a file in this folder, so without the folder no share can be
    // added, whatever the limit says.
    if (!folder.empty() && (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
        return UserShareSupport::TurnedOff;
    }
    return UserShareSupport::Available;
}

std::error_code addUserShare(const UserShare& share, const std::string& config, std::string* toolMessage) {
    auto args = netArgs(config);
    // net reads these by position, so the order is fixed, and an empty comment must still be
    // passed as an argument or the ACL would slide into its place. guest_ok=n keeps out guests who
    // have not logged in.
    args.insert(args.end(), {"add", share.name, share.path, share.comment, share.acl, "guest_ok=n"});
    auto result = runProgram(kNet, args);
    if (failed(result) && toolMessage != nullptr) {
        *toolMessage = lastLines(result.output, 3);
    }
    return failed(result);
}

// The program's text is dropped here: a share that does not exist and a refused deletion both
// arrive as io_error.
std::error_code deleteUserShare(const std::string& name, const std::string& config) {
    auto args = netArgs(config);
    args.insert(args.end(), {"delete", name});
    return failed(runProgram(kNet, args));
}

std::optional<UserShare> userShareInfo(const std::string& name, const std::string& config) {
    auto args = netArgs(config);
    args.insert(args.end(), {"info", name});
    auto result = runProgram(kNet, args);
    if (!result.succeeded()) {
        return std::nullopt;
    }
    UserShare share;
    std::istringstream lines(result.output);
    std::string line;
    bool seen = false;
    while (std::getline(lines, line)) {
        // The share's name is the section header: "[disk]" has 6 characters and gives the 4 in
        // between. A bare "[]" is no header.
        if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
            share.name = line.substr(1, line.size() - 2);
            seen = true;
        } else if (line.rfind("path=", 0) == 0) {
            share.path = line.substr(5);
        } else if (line.rfind("comment=", 0) == 0) {
            share.comment = line.substr(8);
        } else if (line.rfind("usershare_acl=", 0) == 0) {
            // 14 is the length of "usershare_acl=", just as 5 and 8 are the lengths of the keys
            // above; what follows is kept as printed. Lines with other keys are ignored.
            share.acl = line.substr(14);
        }
    }
    // net can succeed without printing a share, so success alone does not prove that the name
    // exists; a header must have been seen.
    if (!seen) {
        return std::nullopt;
    }
    return share;
}

} // namespace vx::platform
