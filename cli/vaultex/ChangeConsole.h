#pragma once

#include "app/external/IDriveControl.h"
#include "cli/vaultex/CommandTable.h"

#include <string>
#include <string_view>

namespace vx::cli {

// When an interrupted cipher change of the slot that `password` opens lies beside `path`,
// says so and offers to finish it (asked on the terminal unless `yes`), with a progress bar.
// kExitOk when there is nothing to finish or it was finished; otherwise the exit code, after
// a message.
[[nodiscard]] int offerToFinishChange(const std::string& command, engine::IDriveControl& control,
                                      const std::string& path, std::string_view password, bool yes);

} // namespace vx::cli
