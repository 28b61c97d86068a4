// Timings for bench/tools_ratio.sh, printed as "name seconds" lines:
//   vx_tools_bench file <input>   zlib compress / uncompress of the input's 1 MiB chunks in
//                                 memory, then the file tool's encryption and decryption of
//                                 the same file (no pause); best of three runs each
//   vx_tools_bench wipe <file>    the wipe engine on one file (35 passes, flushed)
#include "app/utilities/EncryptedFile.h"
#include "app/utilities/WipeEngine.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>
#include <zlib.h>

namespace {

using Clock = std::chrono::steady_clock;
using namespace vx::utilities;

// Both modes time a callable that reports success or failure, and a failure ends the program so
// that no figure is printed for broken work. The file mode keeps the input in memory for the zlib
// figures, then runs the file tool from path to path, so its times include file access. In each
// pair the first half produces what the second consumes: packed chunks for uncompress, the sealed
// file for decryption. The wipe mode makes a single timed pass through the wipe engine.
double timeIt(const std::function<bool()>& work) {
    const auto start = Clock::now();
    if (!work()) {
        std::fprintf(stderr, "benchmark step failed\n");
        std::exit(1);
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The fastest run is the one least disturbed by other activity: 0.30, 0.25 and 0.28 give 0.25.
// With no runs the starting value 1e30 would come back, so runs must be at least 1.
double bestOf(int runs, const std::function<bool()>& work) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        best = std::min(best, timeIt(work));
    }
    return best;
}

// Does nothing on each callback, so progress display adds no real cost to the timing, and never
// reports a cancel, so the wipe is not cut short.
class QuietWipe : public IWipeProgress {
public:
    void setCaption(std::string_view) override {}
    void setText(std::string_view) override {}
    void setRange(std::uint64_t) override {}
    void setPos(std::uint64_t) override {}
    void pumpMessages() override {}
    bool isCancelled() override { return false; }
    void showProgress(bool) override {}
    void showSubProgress(bool) override {}
    void setSubPos(unsigned) override {}
};

int benchFile(const std::string& input) {
    std::ifstream in(input, std::ios::binary);
    const std::vector<std::uint8_t> data{std::istreambuf_iterator<char>(in),
                                         std::istreambuf_iterator<char>()};
    std::vector<std::vector<std::uint8_t>> packed;
    std::vector<std::uint8_t> out(kFileBufferSize);

    const double compressTime = bestOf(3, [&] {
        // Each run starts afresh; otherwise three runs would leave three copies of the chunks for
        // uncompress to work through.
        packed.clear();
        for (std::size_t at = 0; at < data.size(); at += kFileChunkSize) {
            // The last chunk takes what is left: 2.5 MiB of input gives chunks of 1, 1 and 0.5
            // MiB.
            const std::size_t n = std::min<std::size_t>(kFileChunkSize, data.size() - at);
            // zlib reads this as the room available and overwrites it with the compressed length,
            // so it is set again for each chunk.
            uLongf size = out.size();
            if (compress(out.data(), &size, data.data() + at, n) != Z_OK) {
                return false;
            }
            packed.emplace_back(out.begin(), out.begin() + static_cast<long>(size));
        }
        return true;
    });
    const double uncompressTime = bestOf(3, [&] {
        for (const auto& chunk : packed) {
            uLongf size = kFileChunkSize;
            if (uncompress(out.data(), &size, chunk.data(), chunk.size()) != Z_OK) {
                return false;
            }
        }
        return true;
    });

    const std::string sealed = input + ".sealed";
    const std::string opened = input + ".opened";
    const vx::SecureBuffer password = vx::SecureBuffer::fromText("benchmark password");
    NullProgress progress;
    const double encryptTime = bestOf(3, [&] { return encryptFile(input, sealed, password, progress).ok(); });
    // Reads the sealed file left by the last encryption run, so it must come after encryptTime and
    // before the files are removed.
    const double decryptTime =
        bestOf(3, [&] { return decryptFile(sealed, opened, password, progress).ok(); });
    std::error_code ec;
    std::filesystem::remove(sealed, ec);
    std::filesystem::remove(opened, ec);

    std::printf("compress %.6f\nencrypt %.6f\nuncompress %.6f\ndecrypt %.6f\n", compressTime, encryptTime,
                uncompressTime, decryptTime);
    return 0;
}

int benchWipe(const std::string& file) {
    // Built before the clock starts, so looking up the file is not counted.
    const auto entry = makeWipeEntry(file);
    if (!entry) {
        std::fprintf(stderr, "no such file: %s\n", file.c_str());
        return 1;
    }
    QuietWipe progress;
    WipeResult result;
    const double seconds = timeIt([&] {
        result = wipeEntries({*entry}, progress);
        // Completing is not enough, since a finished wipe can still list files it failed on.
        return result.status == WipeResult::Status::Completed && result.failed.empty();
    });
    std::printf("wipe %.6f\n", seconds);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "file") == 0) {
        return benchFile(argv[2]);
    }
    if (argc == 3 && std::strcmp(argv[1], "wipe") == 0) {
        return benchWipe(argv[2]);
    }
    std::fprintf(stderr, "usage: vx_tools_bench file <input> | wipe <file>\n");
    return 2;
}
