/*
 * Picks the command and log texts that fit how the running program was installed and puts them
 * into message templates. daemonAdvice decides the setting from the executable's path and the
 * service manager, daemonAdviceFor maps a setting to its texts, and fillAdvice copies a template
 * while replacing its placeholders.
 */
#include "libs/MountEngine/DaemonAdvice.h"

#include "platform/system/HostInfo.h"
#include "platform/system/ServiceManager.h"

#include <cstring>

namespace vx::engine {

DaemonAdvice daemonAdviceFor(DaemonSetting setting) {
    switch (setting) {
    case DaemonSetting::Systemd:
        return {"as root: \"systemctl start VaultexService\"", "\"systemctl status VaultexService\"",
                "\"journalctl -u VaultexService\""};
    case DaemonSetting::PlainInit:
        return {"as root: \"/usr/lib/vaultex/SetupBridge on_install\"", "\"vaultex-cli version\"",
                "/run/vaultex/services/VaultexService.log"};
    case DaemonSetting::SourceTree:
        break;
    }
    return {"as root, in the source tree: \"bash scripts/run.sh\"", "\"vaultex-cli version\"",
            "/var/log/vaultex/VaultexSrv.log"};
}

DaemonAdvice daemonAdvice() {
    // A search from position 0 backwards can match only at the start, so this is a prefix test:
    // /usr/bin/x passes, /opt/usr/x does not.
    if (platform::executablePath().rfind("/usr/", 0) != 0) {
        return daemonAdviceFor(DaemonSetting::SourceTree);
    }
    const bool systemd = std::strcmp(platform::ServiceManager::forThisMachine()->formName(), "systemd") == 0;
    return daemonAdviceFor(systemd ? DaemonSetting::Systemd : DaemonSetting::PlainInit);
}

std::string fillAdvice(const std::string& text, const DaemonAdvice& advice) {
    std::string filled;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t open = text.find('{', at);
        // Without a '{' close becomes npos as well, so one check ends the loop for either missing
        // brace.
        const std::size_t close = open == std::string::npos ? open : text.find('}', open);
        if (close == std::string::npos) {
            break;
        }
        filled.append(text, at, open - at);
        const std::string key = text.substr(open + 1, close - open - 1);
        if (key == "start") {
            filled += advice.start;
        } else if (key == "status") {
            filled += advice.status;
        } else if (key == "log") {
            filled += advice.log;
        } else {
            // An unknown key keeps its braces and stays readable in the message.
            filled.append(text, open, close - open + 1);
        }
        at = close + 1;
    }
    filled.append(text, at, std::string::npos);
    return filled;
}

} // namespace vx::engine
