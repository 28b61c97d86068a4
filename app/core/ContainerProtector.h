#pragma once

#include "app/core/Settings.h"
#include "app/external/IDriveControl.h"

#include <string>
#include <vector>

namespace vx::gui {

// Protection of favourite and startup containers through the helper service: the service
// holds each file as a mount point of its own while this process runs. The set is replaced
// as a whole; an unchanged set costs nothing, and the files are released on destruction
// (the service also releases them when the process dies).
class ContainerProtector : public IContainerProtector {
public:
    explicit ContainerProtector(engine::IDriveControl& engine) : m_engine(engine) {}
    ~ContainerProtector() override;
    ContainerProtector(const ContainerProtector&) = delete;
    ContainerProtector& operator=(const ContainerProtector&) = delete;

    void protect(const std::vector<std::string>& paths) override;
    // The paths the service accepted in the last protect().
    [[nodiscard]] const std::vector<std::string>& held() const { return m_held; }

private:
    engine::IDriveControl& m_engine;
    std::vector<std::string> m_requested;
    std::vector<std::string> m_held;
    bool m_asked = false;
};

} // namespace vx::gui
