#pragma once

#include "app/core/Settings.h"

#include <string>

namespace vx::gui {

// The XDG autostart entry "Vaultex.desktop" that starts the program at login with
// "-minimize": $XDG_CONFIG_HOME/autostart, or ~/.config/autostart.
class AutostartEntry : public ILogonEntry {
public:
    // The entry in the user's autostart folder, from the environment at the time of the call
    // (empty when there is no home folder).
    [[nodiscard]] static std::string defaultPath();

    AutostartEntry() : AutostartEntry(defaultPath()) {}
    explicit AutostartEntry(std::string path) : m_path(std::move(path)) {}

    [[nodiscard]] const std::string& path() const { return m_path; }
    [[nodiscard]] bool exists() const override;
    // Refuses a program path with a line break or another control character: it could not be
    // written as one Exec line, and a line break would add keys of its own.
    [[nodiscard]] bool write(const std::string& programPath) override;
    [[nodiscard]] bool remove() override;

    // The entry's text for a program; empty when the path cannot be written.
    [[nodiscard]] static std::string entryText(const std::string& programPath);

private:
    std::string m_path;
};

} // namespace vx::gui
