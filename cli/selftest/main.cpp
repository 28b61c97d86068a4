// vaultex-selftest: runs the published known-answer vectors of every cipher and digest and the
// pinned stored form, as shipped on this machine. Exit code 0 when all hold, 1 otherwise.
#include "common/crypto/KnownAnswers.h"

#include <cstdio>
#include <exception>

int main() {
    try {
        bool allPassed = true;
        for (const vx::crypto::KnownAnswerResult& result : vx::crypto::runKnownAnswerTests()) {
            const bool passed = result.failed == 0 && result.passed > 0;
            allPassed = allPassed && passed;
            std::printf("%-12s %s (%d of %d vectors)\n", result.name.c_str(), passed ? "ok" : "FAILED",
                        result.passed, result.passed + result.failed);
            for (const std::string& failure : result.failures) {
                std::printf("    %s\n", failure.c_str());
            }
        }
        std::puts(allPassed ? "self-test passed" : "self-test failed");
        return allPassed ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vaultex-selftest: %s\n", error.what());
        std::puts("self-test failed");
        return 1;
    }
}
