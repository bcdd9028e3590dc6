#include "platform/termination_signals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr int kSignalCount = int(sizeof(kSignals) / sizeof(kSignals[0]));

int gPipe[2] = {-1, -1};
std::atomic<bool> gInstalled{false};  // the handlers are set
bool gConnected = false;  // the event loop takes the signals (main thread)
std::atomic<int> gSignal{0};
// Per signal: whether it was ignored when the program started (nohup, a
// background job); it stays ignored then.
bool gIgnored[kSignalCount] = {};

void Handler(int signal) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    // A full pipe already holds a signal to handle.
    [[maybe_unused]] const ssize_t written = ::write(gPipe[1], &byte, 1);
    errno = saved;
}

void SetHandler(int index) {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    action.sa_handler = gIgnored[index] ? SIG_IGN : Handler;
    struct sigaction current {};
    if (::sigaction(kSignals[index], nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO) &&
        current.sa_handler == action.sa_handler)
        return;
    ::sigaction(kSignals[index], &action, nullptr);
}

}  // namespace

void CatchTerminationSignals() {
    if (gInstalled.load()) return;
    if (::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    for (int i = 0; i < kSignalCount; ++i) {
        struct sigaction current {};
        gIgnored[i] = ::sigaction(kSignals[i], nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO) &&
                      current.sa_handler == SIG_IGN;
    }
    gInstalled.store(true);
    for (int i = 0; i < kSignalCount; ++i) SetHandler(i);
}

void InstallTerminationSignals(std::function<void(int signal)> onSignal) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || gConnected) return;
    CatchTerminationSignals();
    if (!gInstalled.load()) return;
    gConnected = true;
    if (!onSignal) onSignal = [](int) { QCoreApplication::exit(0); };
    const auto take = [onSignal]() {
        unsigned char byte = 0;
        int last = 0;
        while (::read(gPipe[0], &byte, 1) == 1) last = byte;
        if (last == 0) return;
        int none = 0;
        gSignal.compare_exchange_strong(none, last);
        onSignal(last);
    };
    auto* notifier = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, app);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, take);
    // A signal of the start, before the application was there.
    take();
}

void KeepTerminationSignals() {
    if (!gInstalled.load()) return;
    for (int i = 0; i < kSignalCount; ++i) SetHandler(i);
}

int TerminationSignal() { return gSignal.load(); }

int RunEventLoop() {
    const int result = TerminationSignal() ? 0 : QCoreApplication::exec();
    // Marks every event loop started from now on as ended before it runs.
    if (TerminationSignal()) QCoreApplication::exit(0);
    return result;
}
