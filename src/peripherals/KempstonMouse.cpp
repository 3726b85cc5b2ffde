#include "peripherals/KempstonMouse.h"

#include "machine/Machine.h"
#include "machine/MouseInput.h"

namespace
{

constexpr uint16_t kAxisMask = 0x0720;
constexpr uint16_t kXPort = 0x0300;
constexpr uint16_t kYPort = 0x0700;
constexpr uint16_t kButtonMask = 0x0320;
constexpr uint16_t kButtonPort = 0x0200;
constexpr uint8_t kFirstButton = 0x02;
constexpr uint8_t kSecondButton = 0x01;

} // namespace

bool KempstonMouse::ReadPort(uint16_t address, uint8_t& value)
{
    const MouseInput* mouse = m_machine.GetMouseInput();
    if ((address & kAxisMask) == kXPort)
    {
        value = mouse != nullptr ? static_cast<uint8_t>(mouse->x) : 0;
        return true;
    }
    if ((address & kAxisMask) == kYPort)
    {
        // Negated in unsigned arithmetic: the low byte of -Y for every Y.
        value = mouse != nullptr ? static_cast<uint8_t>(0u - static_cast<uint32_t>(mouse->y)) : 0;
        return true;
    }
    if ((address & kButtonMask) == kButtonPort)
    {
        value = 0xFF;
        if (mouse != nullptr && mouse->firstButton)
            value &= static_cast<uint8_t>(~kFirstButton);
        if (mouse != nullptr && mouse->secondButton)
            value &= static_cast<uint8_t>(~kSecondButton);
        return true;
    }
    return false;
}
