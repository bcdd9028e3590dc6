#include "simulators/pty_instrument.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

TPtyInstrument::TPtyInstrument() = default;

TPtyInstrument::~TPtyInstrument() { Stop(); }

bool TPtyInstrument::Start(Handler handler) {
    Stop();
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master_ < 0) return false;
    const char* name = nullptr;
    if (::grantpt(master_) == 0 && ::unlockpt(master_) == 0) name = ::ptsname(master_);
    if (name) device_ = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (device_ < 0) {
        Stop();
        return false;
    }
    devicePath_ = QString::fromLocal8Bit(name);
    // Raw from the start: no echo of the answers back to the instrument.
    termios tio{};
    if (::tcgetattr(device_, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(device_, TCSANOW, &tio);
    }
    handler_ = std::move(handler);
    notifier_ = std::make_unique<QSocketNotifier>(master_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { Serve(); });
    return true;
}

void TPtyInstrument::Stop() {
    notifier_.reset();
    if (device_ >= 0) ::close(device_);
    if (master_ >= 0) ::close(master_);
    device_ = master_ = -1;
    devicePath_.clear();
}

bool TPtyInstrument::Serve() {
    if (master_ < 0 || serving_) return false;
    serving_ = true;
    bool any = false;
    // A read on the terminal first takes in what is still under way to it,
    // so a byte the port has written is always seen here.
    uint8_t buffer[256];
    for (;;) {
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0) break;
        any = true;
        QByteArray out;
        for (ssize_t i = 0; i < n; ++i) {
            received_.append(static_cast<char>(buffer[i]));
            if (handler_) out += handler_(buffer[i]);
        }
        qsizetype sent = 0;
        while (sent < out.size()) {
            const ssize_t w = ::write(master_, out.constData() + sent, static_cast<size_t>(out.size() - sent));
            if (w > 0) {
                sent += w;
            } else if (w < 0 && errno != EAGAIN && errno != EINTR) {
                break;
            } else {
                pollfd p{master_, POLLOUT, 0};
                ::poll(&p, 1, 10);
            }
        }
    }
    serving_ = false;
    // Let the answers reach the port's side before anyone looks there.
    if (any) Busy();
    return any;
}

bool TPtyInstrument::Busy() const {
    if (device_ < 0) return false;
    // Looking takes in what is under way, as a read does.
    pollfd p{device_, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
}
