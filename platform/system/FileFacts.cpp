#include "platform/system/FileFacts.h"

#include <sys/stat.h>

namespace vx::platform {

std::optional<FileFacts> fileFacts(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    FileFacts facts;
    facts.uid = st.st_uid;
    facts.gid = st.st_gid;
    facts.device = st.st_dev;
    facts.regular = S_ISREG(st.st_mode);
    facts.directory = S_ISDIR(st.st_mode);
    facts.symlink = S_ISLNK(st.st_mode);
    return facts;
}

} // namespace vx::platform
