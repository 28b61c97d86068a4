#pragma once

namespace vx::engine {

// Receives the progress of formatDisk. onPercent's answer false asks to cancel; the engine
// then stops waiting for the format at the next point it can (the file system may already be
// half made, so the disk is left for the caller to unmount). onTick is called at least every
// 100 ms while the format runs, so a caller can animate without a timer of its own.
class IFormatProgress {
public:
    virtual ~IFormatProgress() = default;
    virtual bool onPercent(int percent) = 0;
    virtual void onTick() = 0;
};

} // namespace vx::engine
