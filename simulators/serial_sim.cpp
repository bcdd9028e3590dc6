/*
 * Starts socat to join two pseudo-terminals linked under a folder, and serves one end from a
 * background thread. PtyPair::Start waits until both links exist and records their resolved paths.
 * InstrumentSim::Start opens a path in raw mode and starts Run, which loops until Stop sets stop_,
 * feeding each received byte to the handler and writing back its answers together with bytes
 * queued by Send. received_ and outgoing_ are shared with the caller's thread under mutex_.
 */
#include "simulators/serial_sim.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

bool PtyPair::Start(const QString& folder) {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("socat"));
    if (program.isEmpty()) return false;
    const QString a = folder + QStringLiteral("/near");
    const QString b = folder + QStringLiteral("/far");
    socat_.setProgram(program);
    // raw and echo=0 pass bytes unchanged and keep answers from coming back; link= gives each end
    // a fixed path.
    socat_.setArguments({QStringLiteral("pty,raw,echo=0,link=") + a, QStringLiteral("pty,raw,echo=0,link=") + b});
    socat_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // socat ends with the program however the program ends (a crash, a
    // kill, a fatal exit that runs no destructor).
    const pid_t parent = ::getpid();
    // Runs in the child before exec: asks for SIGTERM when the parent dies, and exits at once if
    // the parent already died before that request took effect.
    socat_.setChildProcessModifier([parent] {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) ::_exit(1);
    });
    socat_.start();
    if (!socat_.waitForStarted(5000)) return false;
    QElapsedTimer timer;
    timer.start();
    // The links appear only once socat has made the terminals, so they are polled every 10 ms for
    // up to 5 s.
    while (timer.elapsed() < 5000) {
        if (QFileInfo::exists(a) && QFileInfo::exists(b)) {
            near_ = QFileInfo(a).canonicalFilePath();
            far_ = QFileInfo(b).canonicalFilePath();
            // canonicalFilePath resolves each link to its terminal device and is empty if the link
            // is gone by now.
            return !near_.isEmpty() && !far_.isEmpty();
        }
        QThread::msleep(10);
    }
    // Kills socat so a pair whose links never appeared is not left running.
    Stop();
    return false;
}

void PtyPair::Stop() {
    if (socat_.state() != QProcess::NotRunning) {
        socat_.kill();
        socat_.waitForFinished(5000);
    }
}

bool InstrumentSim::Start(const QString& path, Handler handler) {
    fd_ = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) return false;
    termios tio{};
    if (::tcgetattr(fd_, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(fd_, TCSANOW, &tio);
    }
    handler_ = std::move(handler);
    // Cleared before the thread starts, so Run does not exit at once after an earlier Stop.
    stop_ = false;
    thread_ = std::thread([this] { Run(); });
    return true;
}

void InstrumentSim::Stop() {
    stop_ = true;
    // Joined before fd_ is closed, since Run reads and writes fd_ until it sees stop_.
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void InstrumentSim::Send(const QByteArray& bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    outgoing_ += bytes;
}

QByteArray InstrumentSim::Received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

void InstrumentSim::ClearReceived() {
    std::lock_guard<std::mutex> lock(mutex_);
    received_.clear();
}

void InstrumentSim::Run() {
    while (!stop_) {
        QByteArray out;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The swap takes everything Send queued and leaves outgoing_ empty, holding the lock
            // only briefly.
            out.swap(outgoing_);
        }
        pollfd p{fd_, POLLIN, 0};
        // With nothing to send, waits up to 2 ms for input so stop_ is checked often; with bytes
        // queued it goes on, and the non-blocking read may then return -1, adding nothing.
        if (out.isEmpty() && ::poll(&p, 1, 2) <= 0) continue;
        uint8_t buffer[256];
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        for (ssize_t i = 0; i < n; ++i) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                received_.append(static_cast<char>(buffer[i]));
            }
            // The handler runs outside mutex_, so it may take its own instrument's lock.
            out += handler_ ? handler_(buffer[i]) : QByteArray();
        }
        qsizetype sent = 0;
        // Partial or refused writes are retried every 1 ms until all is sent or stop_ is set.
        while (sent < out.size() && !stop_) {
            const ssize_t w = ::write(fd_, out.constData() + sent, out.size() - sent);
            if (w > 0) sent += w;
            else QThread::msleep(1);
        }
    }
}
