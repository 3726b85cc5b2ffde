#pragma once

// The end-of-frame check the machine runs on the host's active recording player, or else on its
// current snapshot reader. Readers derive from it; the base check does nothing.
class FrameEndObserver
{
public:
    virtual ~FrameEndObserver() = default;
    virtual void EndFrame() {}
};
