#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// The version file the update agent fetches: UTF-8 text, at most kMaxVersionFileBytes.
//
//   # Vaultex version file
//   version=2.03
//   details=Faster mounting.
//   details=German translation.
//
// One `key=value` per line (LF or CRLF); blank lines and lines starting with '#' are
// skipped; spaces around key and value are ignored. `version` is required, exactly once:
// one to four dot-separated numbers of at most nine digits. Each `details` line adds one line
// to the details text (at most kMaxDetailsChars in all). Unknown keys are skipped, so later
// files can say more. Anything else (empty file, control characters, invalid UTF-8, a line without
// '=', a bad or second version) makes the whole file invalid.
namespace vx::update {

inline constexpr qsizetype kMaxVersionFileBytes = 64 * 1024;
inline constexpr qsizetype kMaxDetailsChars = 4096;

struct VersionFile {
    QString version;
    QString details;
};

struct VersionFileError {
    QString reason;
};

// nullopt with `error` set when the file is invalid.
[[nodiscard]] std::optional<VersionFile> parseVersionFile(const QByteArray& bytes, QString* error = nullptr);

// "2.3" → {2, 3}; nullopt unless one to four numbers of at most nine digits.
[[nodiscard]] std::optional<QList<quint32>> parseVersionNumber(const QString& text);

// Compares numerically, missing parts counting as 0 ("2.1" == "2.1.0"): <0, 0, >0.
[[nodiscard]] int compareVersions(const QList<quint32>& a, const QList<quint32>& b);

} // namespace vx::update
