#include "hardware/serial_line.h"

// The kernel's terminal structures (with free baud rates); the C library's
// <termios.h> must not be included alongside.
#include <asm/termbits.h>
#include <cerrno>
#include <sys/ioctl.h>

int ApplySerialLine(int fd, const SerialLineSettings& s) {
    struct termios2 tio {};
    if (ioctl(fd, TCGETS2, &tio) != 0) return errno;

    tio.c_iflag = s.parity != 0 ? INPCK : IGNPAR;
    if (s.xonXoffOut) tio.c_iflag |= IXON;
    if (s.xonXoffIn) tio.c_iflag |= IXOFF;
    tio.c_oflag = 0;
    tio.c_lflag = 0;

    tcflag_t cflag = CLOCAL | CREAD | BOTHER;
    switch (s.dataBits) {
        case 5: cflag |= CS5; break;
        case 6: cflag |= CS6; break;
        case 7: cflag |= CS7; break;
        default: cflag |= CS8; break;
    }
    // One and a half stop bits is what the UART gives for two with five
    // data bits.
    if (s.stopBits != 0) cflag |= CSTOPB;
    switch (s.parity) {
        case 1: cflag |= PARENB | PARODD; break;
        case 2: cflag |= PARENB; break;
        case 3: cflag |= PARENB | CMSPAR | PARODD; break;
        case 4: cflag |= PARENB | CMSPAR; break;
        default: break;
    }
    if (s.ctsFlow || s.rts == 2) cflag |= CRTSCTS;
    tio.c_cflag = cflag;
    tio.c_ispeed = s.baudRate;
    tio.c_ospeed = s.baudRate;

    for (auto& c : tio.c_cc) c = 0;
    // A non-blocking read then returns what is queued, or "try again".
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    tio.c_cc[VSTART] = 17;
    tio.c_cc[VSTOP] = 19;
    if (ioctl(fd, TCSETS2, &tio) != 0) return errno;

    // Modem lines: devices without them (pseudo-terminals) refuse the
    // request, which is no fault of the settings.
    int dtr = TIOCM_DTR;
    ioctl(fd, s.dtr == 0 ? TIOCMBIC : TIOCMBIS, &dtr);
    if (s.rts != 2) {
        int rts = TIOCM_RTS;
        ioctl(fd, s.rts == 0 ? TIOCMBIC : TIOCMBIS, &rts);
    }
    return 0;
}
