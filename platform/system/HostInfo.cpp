/*
 * Small stateless helpers: two ask the kernel and give an empty string on failure, two just take a
 * string apart.
 */
#include "platform/system/HostInfo.h"

#include <climits>
#include <sys/utsname.h>
#include <unistd.h>

namespace vx::platform {

std::string machineArchitecture() {
    struct utsname name {};
    if (::uname(&name) != 0) {
        return {};
    }
    return name.machine;
}

// Matches i386, i486, i586 and i686 by shape; "x86_64" already fails on its length.
bool isX86Family32(const std::string& machine) {
    return machine.size() == 4 && machine[0] == 'i' && machine[1] >= '3' && machine[1] <= '6' &&
           machine.compare(2, 2, "86") == 0;
}

std::string executablePath() {
    char path[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) {
        return {};
    }
    // readlink writes no terminating NUL, so the returned count sets the length.
    return std::string(path, static_cast<std::size_t>(n));
}

// "/usr/bin/app" gives "/usr/bin", "/app" gives "/", and "app" gives ".".
std::string folderOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace vx::platform
