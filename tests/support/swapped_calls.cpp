#include "support/swapped_calls.h"

#include <QByteArray>
#include <QFile>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <mutex>
#include <string>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

std::mutex& Guard() {
    static std::mutex mutex;
    return mutex;
}

struct TSwap {
    std::string path;
    std::function<void()> swap;
};
TSwap& PendingSwap() {
    static TSwap swap;
    return swap;
}
std::atomic<bool> swapArmed{false};

std::string& FailingFolder() {
    static std::string folder;
    return folder;
}
std::atomic<int> writeError{0};

// The swap for this path, taken out once.
std::function<void()> TakeSwap(const char* path) {
    if (!swapArmed.load() || !path) return {};
    const std::lock_guard<std::mutex> lock(Guard());
    if (PendingSwap().path != path) return {};
    swapArmed = false;
    return std::move(PendingSwap().swap);
}

// Whether the open file lies in the folder whose writes fail.
bool WriteFails(int fd) {
    if (writeError.load() == 0) return false;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (n <= 0) return false;
    target[n] = '\0';
    const std::lock_guard<std::mutex> lock(Guard());
    const std::string& folder = FailingFolder();
    return !folder.empty() && std::string(target).rfind(folder + "/", 0) == 0;
}

template <class F>
F Next(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

int OpenThrough(const char* name, const char* path, int flags, mode_t mode) {
    using TOpen = int (*)(const char*, int, ...);
    static const TOpen next = Next<TOpen>(name);
    if (auto swap = TakeSwap(path)) swap();
    return next(path, flags, mode);
}

mode_t ModeOf(int flags, va_list args) {
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

}  // namespace

void SwapBeforeNextOpen(const QString& path, std::function<void()> swap) {
    const std::lock_guard<std::mutex> lock(Guard());
    PendingSwap() = {QFile::encodeName(path).toStdString(), std::move(swap)};
    swapArmed = true;
}

void FailWritesUnder(const QString& folder, int error) {
    const std::lock_guard<std::mutex> lock(Guard());
    FailingFolder() = QFile::encodeName(folder).toStdString();
    while (FailingFolder().size() > 1 && FailingFolder().back() == '/') FailingFolder().pop_back();
    writeError = folder.isEmpty() ? 0 : error;
}

extern "C" {

int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    return OpenThrough("open", path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    return OpenThrough("open64", path, flags, mode);
}

ssize_t write(int fd, const void* data, size_t size) {
    using TWrite = ssize_t (*)(int, const void*, size_t);
    static const TWrite next = Next<TWrite>("write");
    if (size > 0 && WriteFails(fd)) {
        errno = writeError.load();
        return -1;
    }
    return next(fd, data, size);
}

}  // extern "C"
