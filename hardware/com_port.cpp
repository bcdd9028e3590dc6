#include "hardware/com_port.h"

#include "core/date_time.h"
#include "core/message_hook.h"
#include "hardware/com_port_names.h"
#include "hardware/serial_line.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

// One read or write in flight. Its time-outs are fixed when it starts, as
// the driver fixes them when the request is queued.
struct TComport::Operation {
    bool read = false;
    uint8_t* readBuffer = nullptr;
    QByteArray writeData;
    int count = 0;
    int done = 0;
    bool complete = false;
    int error = 0;
    bool immediate = false;  // read: returns at once with what is queued
    bool anyByte = false;    // read: returns with the first bytes
    int64_t deadline = -1;   // -1: no total time-out
    int64_t interval = -1;   // read: longest gap between bytes, -1: none
    int64_t lastByte = 0;
};

namespace {

QString ErrorText(int error) { return QString::number(error); }

int64_t TotalTimeout(uint32_t multiplier, uint32_t constant, int count) {
    return static_cast<int64_t>(multiplier) * count + constant;
}

}  // namespace

uint32_t BaudRateValue(TBaudRate rate) {
    static const uint32_t values[] = {110,   300,   600,   1200,  2400,  4800,  9600,
                                      14400, 19200, 38400, 56000, 57600, 115200};
    const int index = static_cast<int>(rate);
    if (index < 0 || index >= static_cast<int>(std::size(values))) return 9600;
    return values[index];
}

QString PortName(TPortType port) { return QStringLiteral("COM%1").arg(static_cast<int>(port) + 1); }

TComport::TComport() = default;

TComport::~TComport() {
    try {
        TComport::Close();
    } catch (...) {
        // A port that fails to close while it is being freed has nothing
        // left to report to.
    }
}

void TComport::SetDataBits(int bits) {
    if (bits < 5) bits = 5;
    if (bits > 8) bits = 8;
    dataBits_ = static_cast<uint8_t>(bits);
}

void TComport::Open() {
    Close();
    const QString path = ComPortDevicePath(PortName(Port), ComPortMapTable());
    const auto fail = [](int error) {
        throw EComHandle(QStringLiteral("Unable to open com port. Last error: ") + ErrorText(error));
    };
    if (path.isEmpty() || !path.startsWith(QLatin1Char('/'))) fail(ENOENT);

    const int fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) fail(errno);
    // Only serial devices: a settings entry must not turn the port into a
    // way of writing to some other file.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || !::isatty(fd)) {
        ::close(fd);
        fail(ENOTTY);
    }
    // No sharing: one user of the device at a time.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        fail(error);
    }
    fd_ = fd;
    try {
        SetUp();
    } catch (...) {
        ::close(fd_);
        fd_ = -1;
        throw;
    }
    Events = 0;
    devicePath_ = path;
    if (OnOpen) OnOpen(this);
}

void TComport::SetUp() {
    SerialLineSettings line;
    line.baudRate = BaudRateValue(BaudRate);
    line.dataBits = dataBits_;
    line.parity = static_cast<int>(Parity);
    line.stopBits = static_cast<int>(StopBits);
    line.ctsFlow = FlowControl.OutCtsFlow;
    line.xonXoffOut = FlowControl.XonXoffOut;
    line.xonXoffIn = FlowControl.XonXoffIn;
    line.dtr = static_cast<int>(FlowControl.ControlDtr);
    line.rts = static_cast<int>(FlowControl.ControlRts);
    const int error = ApplySerialLine(fd_, line);
    if (error != 0) throw EComState(QStringLiteral("Unable to set com state: ") + ErrorText(error));
    // The time-outs are kept here and applied to each read and write.
}

void TComport::Close() {
    if (!Connected()) return;
    if (PendingOperations()) ShowMessageBox(QStringLiteral("COMPORT CLOSE"), QStringLiteral("Stack not empty"), 0);
    AbortAllOperations();
    ::close(fd_);
    fd_ = -1;
    devicePath_.clear();
    if (OnClose) OnClose(this);
}

bool TComport::OlderUnfinished(const Operation& op) const {
    for (const auto& other : stack_) {
        if (other.get() == &op) break;
        if (other->read == op.read && !other->complete) return true;
    }
    return false;
}

bool TComport::Progress(Operation& op) {
    if (op.complete) return true;
    const auto fail = [&op](int error) {
        op.error = error;
        op.complete = true;
    };
    // Reads and writes each keep their order, as the driver queues them.
    if (!OlderUnfinished(op)) {
        while (op.done < op.count) {
            const ssize_t r = op.read ? ::read(fd_, op.readBuffer + op.done, op.count - op.done)
                                      : ::write(fd_, op.writeData.constData() + op.done, op.count - op.done);
            if (r > 0) {
                op.done += static_cast<int>(r);
                op.lastByte = TickCount();
                continue;
            }
            if (r == 0) {
                // End of file on a serial device: it has gone away.
                fail(EIO);
                return true;
            }
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            fail(errno);
            return true;
        }
    }
    const int64_t now = TickCount();
    if (op.done >= op.count || (op.read && op.immediate) || (op.read && op.anyByte && op.done > 0) ||
        (op.deadline >= 0 && now >= op.deadline) ||
        (op.read && op.interval >= 0 && op.done > 0 && now - op.lastByte > op.interval)) {
        op.complete = true;
    }
    return op.complete;
}

void TComport::ProgressAll() {
    for (auto& op : stack_) Progress(*op);
}

void TComport::DropOperation(const Operation* op) {
    for (auto it = stack_.begin(); it != stack_.end(); ++it) {
        if (it->get() == op) {
            stack_.erase(it);
            return;
        }
    }
}

// Puts an operation on the pending stack and moves it as far as the line
// allows; with `wait` it is completed (or timed out) before returning.
int TComport::Submit(std::unique_ptr<Operation> op, bool wait) {
    Operation* raw = op.get();
    stack_.push_back(std::move(op));
    if (!Connected()) {
        DropOperation(raw);
        throw EComIO(QStringLiteral("Operation failed: ") + ErrorText(EBADF));
    }
    ProgressAll();
    if (raw->complete) {
        const int done = raw->done;
        const int error = raw->error;
        if (error != 0) {
            DropOperation(raw);
            throw EComIO(QStringLiteral("Operation failed: ") + ErrorText(error));
        }
        if (wait) DropOperation(raw);
        return done;
    }
    if (wait) return WaitForLastOperation();
    return -1;
}

int TComport::Write(const void* buffer, int count, bool wait) {
    auto op = std::make_unique<Operation>();
    op->read = false;
    op->count = count > 0 ? count : 0;
    op->writeData = QByteArray(static_cast<const char*>(buffer), op->count);
    const int64_t total = TotalTimeout(Timeouts.WrTotalTOMultiplier, Timeouts.WrTotalTOConstant, op->count);
    if (total > 0) op->deadline = TickCount() + total;
    return Submit(std::move(op), wait);
}

int TComport::Read(void* buffer, int count, bool wait) {
    auto op = std::make_unique<Operation>();
    op->read = true;
    op->count = count > 0 ? count : 0;
    op->readBuffer = static_cast<uint8_t*>(buffer);
    const TComTimeouts& t = Timeouts;
    if (t.RdIntervalTO == kComTimeoutAll && t.RdTotalTOMultiplier == 0 && t.RdTotalTOConstant == 0) {
        op->immediate = true;
    } else if (t.RdIntervalTO == kComTimeoutAll && t.RdTotalTOMultiplier == kComTimeoutAll &&
               t.RdTotalTOConstant != 0 && t.RdTotalTOConstant != kComTimeoutAll) {
        op->anyByte = true;
        op->deadline = TickCount() + t.RdTotalTOConstant;
    } else {
        if (t.RdIntervalTO != 0) op->interval = t.RdIntervalTO;
        const int64_t total = TotalTimeout(t.RdTotalTOMultiplier, t.RdTotalTOConstant, op->count);
        if (total > 0) op->deadline = TickCount() + total;
    }
    return Submit(std::move(op), wait);
}

bool TComport::PendingOperations() const { return !stack_.empty(); }

int TComport::WaitForLastOperation() {
    if (stack_.empty()) return -2;
    // Driving every operation keeps the older ones first in line.
    Operation* op = stack_.back().get();
    while (!op->complete) {
        ProgressAll();
        if (op->complete) break;
        pollfd p{fd_, static_cast<short>(op->read ? POLLIN : POLLOUT), 0};
        ::poll(&p, 1, 1);
    }
    const std::unique_ptr<Operation> last = std::move(stack_.back());
    stack_.pop_back();
    if (last->error != 0) throw EComIO(QStringLiteral("Operation failed: ") + ErrorText(last->error));
    return last->done;
}

void TComport::AbortAllOperations() {
    // Nothing is queued in the driver: an operation only moves while it is
    // driven from here, so dropping the records cancels them.
    stack_.clear();
}

int TComport::InputCount() {
    int queued = 0;
    if (::ioctl(fd_, FIONREAD, &queued) != 0)
        throw EComStatus(QStringLiteral("Unable to read com status: ") + ErrorText(errno));
    if (queued == 0) {
        // A device that has gone away (unplugged, far end closed) reports a
        // hang-up; say so instead of waiting on it for ever.
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
            throw EComStatus(QStringLiteral("Unable to read com status: ") + ErrorText(EIO));
    }
    return queued < 0 ? 0 : queued;
}

int TComport::OutputCount() {
    int queued = 0;
    if (::ioctl(fd_, TIOCOUTQ, &queued) != 0)
        throw EComStatus(QStringLiteral("Unable to read com status: ") + ErrorText(errno));
    return queued < 0 ? 0 : queued;
}

bool TComport::CTSState() {
    InputCount();
    if (!FlowControl.OutCtsFlow && FlowControl.ControlRts != rtsHandshake) return true;
    int lines = 0;
    if (::ioctl(fd_, TIOCMGET, &lines) != 0) return true;
    return (lines & TIOCM_CTS) != 0;
}

bool TComport::DSRState() {
    // Output is never held on DSR here: the line driver has no DSR flow.
    InputCount();
    return true;
}

bool TComport::RLSDState() {
    InputCount();
    return true;
}

void TComport::PurgeInput() {
    if (::tcflush(fd_, TCIFLUSH) != 0) throw EComPurge(QStringLiteral("Unable to purge com: ") + ErrorText(errno));
    for (auto& op : stack_) {
        if (op->read && !op->complete) {
            op->complete = true;
            op->error = ECANCELED;
        }
    }
}

void TComport::PurgeOutput() {
    if (::tcflush(fd_, TCOFLUSH) != 0) throw EComPurge(QStringLiteral("Unable to purge com: ") + ErrorText(errno));
    for (auto& op : stack_) {
        if (!op->read && !op->complete) {
            op->complete = true;
            op->error = ECANCELED;
        }
    }
}

void TComport::Idle(int ms) {
    if (ms < 0) ms = 0;
    if (fd_ < 0) {
        ::usleep(static_cast<useconds_t>(ms) * 1000);
        return;
    }
    pollfd p{fd_, POLLIN, 0};
    ::poll(&p, 1, ms);
}
