#pragma once

#include <QString>
#include <optional>

// The desktop program's start at login: the XDG autostart entry
// $XDG_CONFIG_HOME/autostart/Vaultex.desktop (~/.config when XDG_CONFIG_HOME is unset or not
// absolute) whose Exec line is `"<program>" -minimize`, quoted as the Desktop Entry
// specification asks: inside the double quotes `"`, `` ` ``, `$` and `\` get a backslash,
// `%` is doubled (field codes), and the value's own escaping then doubles every backslash.
namespace vx::platform {

class AutostartEntry {
public:
    // The entry named `fileName` in the user's autostart folder.
    explicit AutostartEntry(const QString& fileName = QStringLiteral("Vaultex.desktop"));

    [[nodiscard]] QString path() const { return m_path; }
    // Present and not hidden (an entry with Hidden=true counts as removed).
    [[nodiscard]] bool exists() const;
    // The program the Exec line starts; nullopt when there is no entry or its Exec line
    // cannot be read.
    [[nodiscard]] std::optional<QString> program() const;
    // Writes the entry (atomically) for `programPath` with the switch "-minimize"; false
    // with errorText on failure. A path with a line break or an empty path is refused.
    [[nodiscard]] bool write(const QString& programPath);
    // Removes the entry; true when it is gone afterwards.
    [[nodiscard]] bool remove();
    [[nodiscard]] QString errorText() const { return m_error; }

    // The Exec value for `programPath`, escaped for the file; empty when not representable.
    [[nodiscard]] static QString execValue(const QString& programPath);
    // The program of an Exec value as it stands in the file (first argument, unescaped).
    [[nodiscard]] static std::optional<QString> programFromExecValue(const QString& value);

private:
    QString m_path;
    QString m_error;
};

} // namespace vx::platform
