/*
 * Holds files on behalf of processes, using two linked tables: one lists the file ids of each
 * asking process, the other has one entry per held file with the number of its holders. A request
 * passes the checks on requester, file and per-user bounds before anything is mounted; the first
 * holder causes the mount and its record, later ones only raise the count. Releasing goes through
 * drop, which lowers the counts and ends a protection at zero. releaseLeftovers goes by the
 * records alone, so it has to run before this object protects anything, or it would treat the
 * current records as leftovers too.
 */
#include "service/FileProtectionRequests.h"

#include "platform/system/FileFacts.h"
#include "platform/system/TrustedFolder.h"
#include "service/ServiceLog.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace vx::service {

FileProtectionRequests::FileProtectionRequests(std::string recordFolder)
    : m_records(std::move(recordFolder)) {}

FileProtectionRequests::~FileProtectionRequests() {
    releaseAll();
}

ServiceResult FileProtectionRequests::handle(const ProtectFileArgs& args, const Requester& requester) {
    // Without credentials there is no process or user to hold the file for, so even a release is
    // refused.
    if (!requester.credentials) {
        return ServiceResult::ProtectionRefused;
    }
    const auto& who = *requester.credentials;
    if (!who.isRoot()) {
        const auto group = platform::vaultexGroupId();
        // If the group does not exist on the system, only root gets through.
        if (!group || !who.inGroup(*group)) {
            return ServiceResult::ProtectionRefused;
        }
    }
    auto holder = std::find_if(m_holders.begin(), m_holders.end(),
                               [&](const Holder& h) { return h.process.pid() == who.pid; });
    // A release gives up all files of the process at once; the path is not looked at, and a
    // process that holds nothing gets Success too.
    if (!args.protect) {
        if (holder != m_holders.end()) {
            drop(*holder);
            m_holders.erase(holder);
        }
        return ServiceResult::Success;
    }
    // A relative path would be resolved against the service's working directory, not the
    // requester's.
    if (args.path.empty() || args.path.front() != '/') {
        return ServiceResult::ProtectionRefused;
    }
    platform::FileToProtect file;
    if (auto error = platform::FileToProtect::open(args.path, who.realUid, file)) {
        serviceLog().write(who.realUid, "not protecting " + ServiceLog::escaped(args.path) + " for process " +
                                            std::to_string(who.pid) + ": " + error.message());
        return ServiceResult::ProtectionRefused;
    }
    if (holder == m_holders.end()) {
        // Ended processes are cleared first so that they do not use up the user's bound. This can
        // erase from m_holders, and push_back can move its elements, so the iterator is set anew
        // after both.
        releaseEnded();
        const auto processes = std::count_if(m_holders.begin(), m_holders.end(),
                                             [&](const Holder& h) { return h.uid == who.realUid; });
        Holder fresh;
        fresh.uid = who.realUid;
        if (static_cast<std::size_t>(processes) >= kMaxProcessesPerUser ||
            platform::ProcessWatch::watch(who.pid, fresh.process)) {
            return ServiceResult::ProtectionRefused;
        }
        m_holders.push_back(std::move(fresh));
        holder = m_holders.end() - 1;
    }
    const platform::FileId id = file.id();
    // A repeated request must not raise the count, because drop lowers it only once for each id in
    // the holder's list.
    if (std::find(holder->files.begin(), holder->files.end(), id) != holder->files.end()) {
        return ServiceResult::Success;
    }
    // With two processes on one file the count is 2; the first drop leaves 1 and the mount stays,
    // the second reaches 0 and releases it.
    auto held = std::find_if(m_held.begin(), m_held.end(), [&](const Held& h) { return h.file.id() == id; });
    if (held != m_held.end()) {
        ++held->holders;
        holder->files.push_back(id);
        return ServiceResult::Success;
    }
    // A file counts against the user whose request mounted it. Joining a file that is already
    // held, handled above, is not charged to the joining user.
    const auto owned =
        std::count_if(m_held.begin(), m_held.end(), [&](const Held& h) { return h.owner == who.realUid; });
    if (static_cast<std::size_t>(owned) >= kMaxFilesPerUser) {
        return ServiceResult::ProtectionRefused;
    }
    Held fresh;
    if (auto error = platform::ProtectedFile::protect(file, fresh.file, m_checkHook)) {
        serviceLog().write(who.realUid, "not protecting " + ServiceLog::escaped(args.path) + " for process " +
                                            std::to_string(who.pid) + ": " + error.message());
        return ServiceResult::ProtectionRefused;
    }
    // The record is named after the mount id, so it can only be written once the mount exists. A
    // failed write is logged and the protection stays.
    writeRecord(fresh.file);
    fresh.owner = who.realUid;
    fresh.holders = 1;
    m_held.push_back(std::move(fresh));
    holder->files.push_back(id);
    return ServiceResult::Success;
}

void FileProtectionRequests::drop(Holder& holder) {
    for (const platform::FileId& id : holder.files) {
        auto held =
            std::find_if(m_held.begin(), m_held.end(), [&](const Held& h) { return h.file.id() == id; });
        if (held != m_held.end() && --held->holders == 0) {
            // Worked out before the release, while the held file still has the mount id that names
            // its record.
            const std::string record = recordPath(held->file);
            held->file.release();
            if (!record.empty()) {
                std::error_code ignored;
                std::filesystem::remove(record, ignored);
            }
            // The loop walks the holder's own ids, not m_held, so erasing here does not disturb
            // it.
            m_held.erase(held);
        }
    }
    holder.files.clear();
}

void FileProtectionRequests::releaseEnded() {
    for (Holder& holder : m_holders) {
        if (!holder.process.isAlive()) {
            drop(holder);
        }
    }
    std::erase_if(m_holders, [](const Holder& h) { return !h.process.isAlive(); });
}

void FileProtectionRequests::releaseAll() {
    for (Holder& holder : m_holders) {
        drop(holder);
    }
    m_holders.clear();
}

bool FileProtectionRequests::prepareRecordFolder() const {
    if (m_records.empty()) {
        return false;
    }
    return !platform::prepareTrustedFolder(m_records, 0, 0700);
}

std::string FileProtectionRequests::recordPath(const platform::ProtectedFile& file) const {
    // An empty result means there is no record: writeRecord then writes nothing and drop removes
    // nothing. Otherwise mount 57 is recorded in the file "57" of the folder.
    if (m_records.empty() || file.mountId() == 0) {
        return {};
    }
    return m_records + "/" + std::to_string(file.mountId());
}

void FileProtectionRequests::writeRecord(const platform::ProtectedFile& file) const {
    const std::string path = recordPath(file);
    if (path.empty() || !prepareRecordFolder()) {
        return;
    }
    std::ostringstream text;
    // releaseLeftovers reads these fields in the same order, so both must change together. The
    // path has its own line because it may contain spaces.
    text << file.mountId() << " " << file.id().device << " " << file.id().inode << "\n"
         << file.path() << "\n";
    platform::DirectoryHandle folder;
    std::error_code error = platform::openTrustedFolder(m_records, 0, folder);
    if (!error) {
        error = folder.placeFile(std::to_string(file.mountId()), text.str(), 0, 0, 0600);
    }
    if (error) {
        serviceLog().write(0, "the protection of " + ServiceLog::escaped(file.path()) +
                                  " could not be recorded: " + error.message());
    }
}

std::size_t FileProtectionRequests::releaseLeftovers() {
    if (!prepareRecordFolder()) {
        return 0;
    }
    std::size_t released = 0;
    std::error_code error;
    // If the folder cannot be listed, the error overload gives an empty range and the answer is 0.
    for (const auto& entry : std::filesystem::directory_iterator(m_records, error)) {
        std::ifstream in(entry.path());
        std::uint64_t mountId = 0;
        platform::FileId id;
        std::string path;
        // ignore(1) skips the line end after the inode; without it getline would read an empty
        // path.
        if (in >> mountId >> id.device >> id.inode && in.ignore(1) && std::getline(in, path) &&
            !platform::ProtectedFile::releaseLeftover(path, mountId, id)) {
            ++released;
        }
        std::error_code ignored;
        // The record goes whether or not its mount was released, so each one is tried at a single
        // start only.
        std::filesystem::remove(entry.path(), ignored);
    }
    return released;
}

} // namespace vx::service
