#include "app/core/PasswordChecks.h"

#include <filesystem>
#include <system_error>

namespace vx::gui {
namespace {

std::size_t codePoints(std::string_view text) {
    std::size_t count = 0;
    for (const char c : text) {
        // Continuation bytes (10xxxxxx) belong to the character before them.
        if ((static_cast<unsigned char>(c) & 0xC0U) != 0x80U) {
            ++count;
        }
    }
    return count;
}

} // namespace

bool keyfilePathAcceptable(const std::string& path) {
    if (path.empty()) {
        return true;
    }
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    // A folder is not a keyfile: folding it in would fail later with a less clear message.
    return !error && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

std::optional<PasswordProblem> checkNewPassword(const NewPasswordInput& input) {
    if (input.password != input.confirmation) {
        return PasswordProblem{kMsgPasswordsDiffer, ProblemIcon::Error};
    }
    if (input.checkRules) {
        if (input.password.empty()) {
            return PasswordProblem{kMsgPasswordEmpty, ProblemIcon::Error};
        }
        if (!input.allowWeakPasswords && codePoints(input.password) < kMinimumPasswordLength) {
            return PasswordProblem{kMsgPasswordTooShort, ProblemIcon::Error};
        }
    }
    if (input.showKeyfile && !keyfilePathAcceptable(input.keyfile)) {
        return PasswordProblem{kMsgInvalidKeyfile, ProblemIcon::Warning};
    }
    return std::nullopt;
}

} // namespace vx::gui
