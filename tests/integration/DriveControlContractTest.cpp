// The engine contract on the real engine, over a private driver daemon and helper service
// (the fake that the window tests use runs the same suite: libs/MountEngine/tests).
#include "libs/MountEngine/testing/DriveControlContract.h"

#include "app/external/MountEngine.h"
#include "tests/integration/EngineFixture.h"

#include <fstream>
#include <list>
#include <string>

namespace vx::engine::testing {
namespace {

class RealEngine {
public:
    bool start() {
        if (!m_fx.start()) {
            return false;
        }
        m_fx.applyEnvironment();
        getToralDriveControl()->setRawMountAllowed(false);
        return true;
    }
    [[nodiscard]] std::string log() const { return m_fx.log(); }
    IDriveControl& control() { return *getToralDriveControl(); }
    [[nodiscard]] std::uint32_t lastError() const { return getLastError(); }
    [[nodiscard]] std::string path(const std::string& name) const { return m_fx.path(name); }
    [[nodiscard]] std::string mountPoint(char letter) const { return m_fx.mountPoint(letter); }
    void holdFileOpen(char letter) {
        m_held.emplace_back(m_fx.mountPoint(letter) + "/held");
        EXPECT_TRUE(m_held.back().is_open()) << "cannot open a file on " << letter << ":";
    }
    void releaseFiles() { m_held.clear(); }

private:
    vx::testing::EngineFixture m_fx;
    std::list<std::ofstream> m_held;
};

} // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(RealDriveControl, DriveControlContract, RealEngine);

} // namespace vx::engine::testing
