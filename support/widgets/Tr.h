#pragma once

// How Vaultex marks and translates its texts (see docs/desktop-toolkit.md):
//   vx::tr("Please select disk")                  at the place of use;
//   QT_TRANSLATE_NOOP("vx", "Disks")              for a text kept in a constant, then
//   vx::tr(kText)                                 where it is shown.
// Every text lives in the one context "vx", so one source text has one translation
// wherever it appears. The translator (ToralUtilities) installs the loaded language into
// the application; with none loaded vx::tr returns its argument.

#include <QCoreApplication>
#include <QString>

namespace vx {

inline constexpr const char* kTextContext = "vx";

inline QString tr(const char* source) {
    return QCoreApplication::translate(kTextContext, source);
}
inline QString tr(const QString& source) {
    return QCoreApplication::translate(kTextContext, source.toUtf8().constData());
}

} // namespace vx
