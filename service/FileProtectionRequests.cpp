#include "service/FileProtectionRequests.h"

#include "service/ServiceLog.h"

#include <algorithm>
#include <string>

namespace vx::service {

ServiceResult FileProtectionRequests::handle(const ProtectFileArgs& args, const Requester& requester) {
    if (!requester.credentials) {
        return ServiceResult::ProtectionRefused;
    }
    const auto& who = *requester.credentials;
    if (!who.isRoot()) {
        const auto group = platform::vaultexGroupId();
        if (!group || !who.inGroup(*group)) {
            return ServiceResult::ProtectionRefused;
        }
    }
    auto holder = std::find_if(m_holders.begin(), m_holders.end(),
                               [&](const Holder& h) { return h.process.pid() == who.pid; });
    if (!args.protect) {
        if (holder != m_holders.end()) {
            m_holders.erase(holder);
        }
        return ServiceResult::Success;
    }
    if (args.path.empty() || args.path.front() != '/') {
        return ServiceResult::ProtectionRefused;
    }
    if (holder == m_holders.end()) {
        releaseEnded();
        Holder fresh;
        if (m_holders.size() >= kMaxProcesses || platform::ProcessWatch::watch(who.pid, fresh.process)) {
            return ServiceResult::ProtectionRefused;
        }
        m_holders.push_back(std::move(fresh));
        holder = m_holders.end() - 1;
    }
    const bool held = std::any_of(holder->files.begin(), holder->files.end(),
                                  [&](const platform::ProtectedFile& f) { return f.path() == args.path; });
    if (held) {
        return ServiceResult::Success;
    }
    if (holder->files.size() >= kMaxFilesPerProcess) {
        return ServiceResult::ProtectionRefused;
    }
    platform::ProtectedFile file;
    if (auto error = platform::ProtectedFile::protect(args.path, who.realUid, file, m_checkHook)) {
        serviceLog().write(who.realUid, "not protecting " + ServiceLog::escaped(args.path) + " for process " +
                                            std::to_string(who.pid) + ": " + error.message());
        return ServiceResult::ProtectionRefused;
    }
    holder->files.push_back(std::move(file));
    return ServiceResult::Success;
}

void FileProtectionRequests::releaseEnded() {
    std::erase_if(m_holders, [](const Holder& h) { return !h.process.isAlive(); });
}

std::size_t FileProtectionRequests::heldCount() const {
    std::size_t count = 0;
    for (const auto& h : m_holders) {
        count += h.files.size();
    }
    return count;
}

} // namespace vx::service
