#pragma once

#include <QString>

namespace vx::platform {

// Shows `body` under `summary` as a notification of the desktop's notification service
// (org.freedesktop.Notifications), for desktops without a notification area: on the
// session bus, or on the bus at `busAddress` (tests). Waits at most one second for the
// service; false when none answered.
bool showDesktopNotification(const QString& summary, const QString& body, const QString& busAddress = {});

} // namespace vx::platform
