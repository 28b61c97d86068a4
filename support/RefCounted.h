#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

namespace ToralUtilities {

// The reference counting of file objects, data sources and archives: an object is handed
// out with one reference taken; whoever receives it calls release once. The first three
// virtual operations are the destructor, addRef and release.
class RefCounted {
public:
    RefCounted(const RefCounted&) = delete;
    RefCounted& operator=(const RefCounted&) = delete;
    virtual ~RefCounted() = default;

    virtual std::int32_t addRef() { return m_references.fetch_add(1) + 1; }
    // Destroys the object when the count falls to zero or below; returns the new count.
    virtual std::int32_t release() {
        const std::int32_t left = m_references.fetch_sub(1) - 1;
        if (left <= 0) {
            delete this;
        }
        return left;
    }

protected:
    RefCounted() = default;

private:
    std::atomic<std::int32_t> m_references{1};
};

// Holds one reference: adopts the reference it is given and releases it when it goes.
template <class T> class Ref {
public:
    Ref() = default;
    explicit Ref(T* adopted) : m_object(adopted) {}
    Ref(const Ref& other) : m_object(other.m_object) {
        if (m_object != nullptr) {
            m_object->addRef();
        }
    }
    Ref(Ref&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    Ref& operator=(Ref other) noexcept {
        std::swap(m_object, other.m_object);
        return *this;
    }
    ~Ref() {
        if (m_object != nullptr) {
            m_object->release();
        }
    }

    [[nodiscard]] T* get() const { return m_object; }
    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }
    explicit operator bool() const { return m_object != nullptr; }
    // Gives the reference away to the caller.
    [[nodiscard]] T* detach() { return std::exchange(m_object, nullptr); }

private:
    T* m_object = nullptr;
};

} // namespace ToralUtilities
