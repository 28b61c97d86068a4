#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Module resources of Vaultex: blobs compiled into the program (vx_add_resources in
// support/CMakeLists.txt generates the arrays and registers them at start-up), found by
// module, numeric id and type name.
namespace ToralUtilities {

// Identifies the module a resource belongs to; nullptr is the program itself.
using ModuleHandle = const void*;

struct ResourceBlob {
    const std::uint8_t* data = nullptr;
    std::uint32_t size = 0;
};

// Registers a resource; a second registration of the same module, id and type (type
// compared without regard to ASCII letter case) replaces the first. Returns true.
bool registerResource(ModuleHandle module, std::uint32_t id, std::string_view type, const std::uint8_t* data,
                      std::size_t size);
[[nodiscard]] bool findResource(ModuleHandle module, std::uint32_t id, std::string_view type,
                                ResourceBlob& out);

} // namespace ToralUtilities
