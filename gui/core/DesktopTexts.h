#pragma once

#include "support/widgets/Tr.h"

#include <QString>
#include <string>

namespace vx::gui {

// Texts keep the program's source form ("%s", "%d", "\r\n") so that one source text has one
// translation; these helpers fill and show them.

// The first "%s" (or "%d", "%c") of a translated text replaced by `value`.
[[nodiscard]] inline QString fillText(QString text, const QString& value) {
    for (const char* mark : {"%s", "%d", "%c"}) {
        const auto at = text.indexOf(QLatin1String(mark));
        if (at >= 0) {
            return text.replace(at, 2, value);
        }
    }
    return text;
}

// A source text translated and filled.
[[nodiscard]] inline QString trFill(const char* source, const QString& value) {
    return fillText(vx::tr(source), value);
}

[[nodiscard]] inline QString fromLocal(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace vx::gui
