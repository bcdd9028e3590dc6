#pragma once

#include <cstdint>
#include <functional>
#include <memory>

// 16-bit port input and output for the ISA signal-processor card. The
// system grants port access only to a privileged process on a PC that has
// such ports; opening fails otherwise and the caller goes on without the
// card. Nothing touches ports unless the ISA card is the configured card.
class TPortIO {
public:
    virtual ~TPortIO() = default;
    virtual uint16_t In16(uint16_t port) = 0;
    virtual void Out16(uint16_t port, uint16_t value) = 0;
};

using PortIOFactory = std::function<std::unique_ptr<TPortIO>(int base, int count)>;
// Tests put a register model in place of the ports; an empty factory gives
// the system's ports.
void SetPortIOFactory(PortIOFactory factory);

// Real port access is off until it is switched on: a PC without the ISA card
// must never have its ports written because of a stale card type.
void SetPortIOEnabled(bool on);
bool PortIOEnabled();

// Access to `count` ports from `base`; null when it is off or refused.
std::unique_ptr<TPortIO> OpenPortIO(int base, int count);
