/*
 * Opens port access for a range of ports. A factory set by tests answers first, whatever the
 * switch says. Otherwise the range must be switched on and lie within the 65536 ports, and on x86
 * Linux the process asks ioperm for it and gets SystemPorts, which gives the permission back when
 * destroyed.
 */
#include "platform/port_io.h"

#if defined(__linux__) && (defined(__x86_64__) || defined(__i386__))
#include <sys/io.h>
#define TAMRIX_HAVE_PORT_IO 1
#endif

namespace {
PortIOFactory& Factory() {
    static PortIOFactory f;
    return f;
}

#ifdef TAMRIX_HAVE_PORT_IO
class SystemPorts : public TPortIO {
public:
    SystemPorts(int base, int count) : base_(base), count_(count) {}
    // Drops the permission for exactly the range that OpenPortIO was granted.
    ~SystemPorts() override { ioperm(static_cast<unsigned long>(base_), static_cast<unsigned long>(count_), 0); }
    uint16_t In16(uint16_t port) override { return inw(port); }
    void Out16(uint16_t port, uint16_t value) override { outw(value, port); }

private:
    int base_;
    int count_;
};
#endif

bool& Enabled() {
    static bool on = false;
    return on;
}
}  // namespace

void SetPortIOEnabled(bool on) { Enabled() = on; }
bool PortIOEnabled() { return Enabled(); }

void SetPortIOFactory(PortIOFactory factory) { Factory() = std::move(factory); }

std::unique_ptr<TPortIO> OpenPortIO(int base, int count) {
    if (Factory()) return Factory()(base, count);
    // Example: base 0x300 with count 16 ends at 0x310 and passes; base 0xFFF8 with count 16
    // reaches 0x10008 and is refused.
    if (!Enabled() || base < 0 || count <= 0 || base + count > 0x10000) return nullptr;
#ifdef TAMRIX_HAVE_PORT_IO
    if (ioperm(static_cast<unsigned long>(base), static_cast<unsigned long>(count), 1) != 0) return nullptr;
    return std::make_unique<SystemPorts>(base, count);
#else
    return nullptr;
#endif
}
