#pragma once

#include <string>

// How to start the Vaultex daemons and where to read their logs, in the form that works on
// this machine: an error text never suggests a command that cannot work here.
namespace vx::engine {

struct DaemonAdvice {
    std::string start;  // how to start the service, which starts the driver
    std::string status; // how to see whether it runs
    std::string log;    // where the service's log is
};

enum class DaemonSetting {
    Systemd,    // installed, systemd is the init system
    PlainInit,  // installed, another init system or none (containers)
    SourceTree, // a program of a build tree
};

[[nodiscard]] DaemonAdvice daemonAdviceFor(DaemonSetting setting);
// The setting of the running program: installed when it lies below /usr, with systemd when
// the service manager of this machine is systemd.
[[nodiscard]] DaemonAdvice daemonAdvice();
// A text with {start}, {status} and {log} replaced by the advice.
[[nodiscard]] std::string fillAdvice(const std::string& text, const DaemonAdvice& advice);

} // namespace vx::engine
