#pragma once

#include <memory>
#include <string>

// The update agent: asks the maker's web server whether a newer version of the program
// exists. It fetches one small version file over HTTPS and reports what it says; it never
// downloads or runs anything.
namespace vx::update {

// The per-user setting (section "General" of the program's settings) that holds the address
// of the version file, and its value when the setting is absent.
inline constexpr const char* kUpdateAddressSetting = "UpdateAddress";
inline constexpr const char* kDefaultUpdateAddress = "https://updates.vaultex.invalid/version.txt";

// Result status codes.
inline constexpr int kUpdateStatusNewer = 1;   // a newer version is offered
inline constexpr int kUpdateStatusCurrent = 2; // no newer version
inline constexpr int kUpdateStatusFailed = 0;  // with success = false

struct UpdateRequest {
    std::string currentVersion; // e.g. "2.02"
    std::string address;        // https:// address of the version file
};

struct UpdateResult {
    int status = kUpdateStatusFailed;
    std::string newVersion; // the offered version (also set when it is not newer)
    std::string details;    // what the version brings; on failure, why the check failed
};

// Receives the answer of one check, exactly once, on the agent's own thread.
class IUpdateResult {
public:
    virtual ~IUpdateResult() = default;
    virtual void onResult(bool success, const UpdateResult& result) = 0;
};

class IUpdater {
public:
    virtual ~IUpdater() = default;
    // Starts a check and returns at once. The agent keeps `result` alive until it has
    // reported.
    virtual void check(const UpdateRequest& request, std::shared_ptr<IUpdateResult> result) = 0;
};

// The program's update agent (one per process, never freed before exit). Needs a
// QCoreApplication.
[[nodiscard]] IUpdater* GetUpdater();

} // namespace vx::update
