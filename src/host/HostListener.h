#pragma once

#include <cstdint>

#include "machine/HostEvent.h"

// Someone who wants to hear about changes in a host (machine created, pause, tape state, ...). The
// host calls it while holding its listener lock, so an implementation must neither register nor
// remove listeners nor call anything that notifies again.
class HostListener
{
public:
    virtual ~HostListener() = default;
    virtual void OnHostEvent(HostEvent event, uint32_t value) = 0;
};
