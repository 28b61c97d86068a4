#pragma once

#include "app/external/MountEngine.h"

#include <QStringList>
#include <functional>

namespace vx::gui {

class CMainFrame;

// The start-up of the desktop program, in order: switches, the "-sleep" pause, the single
// instance (a second start hands over to the first), the splash, on a logon start the wait
// for the driver (up to 120 s), the main window and its set-up, the driver checks, and on a
// logon start the hidden logon mode. Returns the process's exit code.
//
// `wire` is called with the main window before its set-up, so the program can connect the
// dialogs of its other parts (the creation wizard, the security tools, the options sheet).
// The engine comes from the program: the container engine's library sits above the
// windows in the link order.
int runDesktopProgram(const QStringList& arguments, const engine::MountEngineFunctions& api,
                      const std::function<void(CMainFrame&)>& wire = {});

} // namespace vx::gui
