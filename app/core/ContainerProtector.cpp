#include "app/core/ContainerProtector.h"

namespace vx::gui {

ContainerProtector::~ContainerProtector() {
    if (!m_held.empty()) {
        (void)m_engine.releaseProtectedFiles();
    }
}

void ContainerProtector::protect(const std::vector<std::string>& paths) {
    if (m_asked && paths == m_requested) {
        return;
    }
    m_asked = true;
    m_requested = paths;
    if (!m_held.empty()) {
        (void)m_engine.releaseProtectedFiles();
    }
    m_held.clear();
    for (const auto& path : paths) {
        // A file the service will not hold (missing, not the user's, on a removable or network
        // disk) is simply not protected.
        if (m_engine.protectFile(path)) {
            m_held.push_back(path);
        }
    }
}

} // namespace vx::gui
