#pragma once

#include <atomic>
#include <cstdint>

namespace ToralUtilities {

// Reference counting for the library's objects: handed out with one reference; the last
// release destroys the object through destroy().
template <class Interface> class Counted : public Interface {
public:
    std::int32_t addRef() override { return m_references.fetch_add(1) + 1; }
    std::int32_t release() override {
        const std::int32_t left = m_references.fetch_sub(1) - 1;
        if (left == 0) {
            destroy();
        }
        return left;
    }

protected:
    // Objects that own windows override this to tear them down on the GUI thread.
    virtual void destroy() { delete this; }

private:
    std::atomic<std::int32_t> m_references{1};
};

} // namespace ToralUtilities
