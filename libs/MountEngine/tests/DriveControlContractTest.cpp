// The engine contract on the fake that the window tests use (the real engine runs the same
// suite on private daemons: tests/integration/DriveControlContractTest.cpp).
#include "libs/MountEngine/testing/DriveControlContract.h"

#include "libs/MountEngine/testing/FakeDriveControl.h"
#include "platform/testing/TempFolder.h"

#include <string>

namespace vx::engine::testing {
namespace {

class FakeEngine {
public:
    bool start() {
        m_fake.mountRoot = m_folder / "media/";
        return true;
    }
    [[nodiscard]] std::string log() const { return {}; }
    IDriveControl& control() { return m_fake; }
    [[nodiscard]] std::uint32_t lastError() const { return m_fake.lastError(); }
    [[nodiscard]] std::string path(const std::string& name) const { return m_folder / name; }
    [[nodiscard]] std::string mountPoint(char letter) const { return m_folder / "media/" + letter; }
    void holdFileOpen(char letter) { m_fake.busy.insert(letter); }
    void releaseFiles() { m_fake.busy.clear(); }

private:
    vx::testing::TempFolder m_folder{"vx-fake-engine"};
    FakeDriveControl m_fake;
};

} // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(FakeDriveControl, DriveControlContract, FakeEngine);

} // namespace vx::engine::testing
