#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vx::gui {

// The checks of the new-password dialog, in the order it makes them, so that the dialog
// only shows what they answer.
struct NewPasswordInput {
    std::string_view password;
    std::string_view confirmation;
    std::string keyfile;
    bool checkRules = false;  // refuse empty and (unless weak ones are allowed) short passwords
    bool showKeyfile = false; // the keyfile box is shown, so its path is checked
    bool allowWeakPasswords = false;
};

enum class ProblemIcon { Error, Warning };

struct PasswordProblem {
    const char* text; // untranslated; the dialog translates it
    ProblemIcon icon;
};

inline constexpr std::size_t kMinimumPasswordLength = 8;

inline constexpr const char* kMsgPasswordsDiffer = "Password and confirmation are not equal";
inline constexpr const char* kMsgPasswordEmpty = "Password can not be empty";
inline constexpr const char* kMsgPasswordTooShort = "Password must be as least 8 characters long";
inline constexpr const char* kMsgInvalidKeyfile = "Invalid secret keyfile path";

// The first problem with a new password, or none when the dialog may close. The length
// counts characters (UTF-8 code points), not bytes.
[[nodiscard]] std::optional<PasswordProblem> checkNewPassword(const NewPasswordInput& input);

// A keyfile path the password dialogs accept: empty, or an existing file.
[[nodiscard]] bool keyfilePathAcceptable(const std::string& path);

} // namespace vx::gui
