#pragma once

namespace vx::gui {

class CMainFrame;

// Connects the main window's "Encrypt file...", "Decrypt file...", "Text encrypter...",
// "Passwords generator...", "Wipe manager..." and "Options..." to their windows.
void wireSecurityTools(CMainFrame& frame);

} // namespace vx::gui
