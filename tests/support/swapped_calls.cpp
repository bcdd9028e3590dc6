#include "support/swapped_calls.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <mutex>
#include <string>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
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
// The room left on the disk of the folder: -1 for none counted (every
// write fails with writeError).
qint64 roomLeft = -1;
bool setsRoomAside = true;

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
    roomLeft = -1;
    setsRoomAside = true;
    writeError = folder.isEmpty() ? 0 : error;
}

void FillDiskUnder(const QString& folder, qint64 room, bool roomAside) {
    FailWritesUnder(folder, ENOSPC);
    const std::lock_guard<std::mutex> lock(Guard());
    roomLeft = room;
    setsRoomAside = roomAside;
}

namespace {

// How many of `size` bytes the disk of the folder takes now (all of them
// where the file lies elsewhere); -1 with errno set where it takes none.
// Bytes written over what the file holds take no room; bytes past its end
// take the room left.
ssize_t TakenOf(int fd, size_t size) {
    if (size == 0 || !WriteFails(fd)) return ssize_t(size);
    struct stat st {};
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    const bool appending = (::fcntl(fd, F_GETFL) & O_APPEND) != 0;
    const qint64 held = ::fstat(fd, &st) == 0 ? qint64(st.st_size) : 0;
    const qint64 from = appending || at < 0 ? held : qint64(at);
    const std::lock_guard<std::mutex> lock(Guard());
    if (roomLeft < 0) {
        errno = writeError.load();
        return -1;
    }
    const qint64 over = std::max<qint64>(0, std::min<qint64>(held - from, qint64(size)));
    const qint64 grows = qint64(size) - over;
    const qint64 taken = over + std::min(grows, roomLeft);
    if (taken == 0) {
        errno = writeError.load();
        return -1;
    }
    roomLeft -= taken - over;
    return ssize_t(taken);
}

// Room asked for ahead: refused past what is left (as not there at all on
// a disk that sets no room aside).
int RoomRefused(int fd, off_t length) {
    if (!WriteFails(fd)) return 0;
    const std::lock_guard<std::mutex> lock(Guard());
    if (!setsRoomAside) return EOPNOTSUPP;
    struct stat st {};
    const qint64 held = ::fstat(fd, &st) == 0 ? qint64(st.st_size) : 0;
    return roomLeft < 0 || length - held > roomLeft ? ENOSPC : 0;
}

}  // namespace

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
    const ssize_t taken = TakenOf(fd, size);
    if (taken < 0) return -1;
    return next(fd, data, size_t(taken));
}

int fallocate(int fd, int mode, off_t offset, off_t length) {
    using TFallocate = int (*)(int, int, off_t, off_t);
    static const TFallocate next = Next<TFallocate>("fallocate");
    if (const int refused = RoomRefused(fd, length)) {
        errno = refused;
        return -1;
    }
    return next(fd, mode, offset, length);
}

int fallocate64(int fd, int mode, off64_t offset, off64_t length) {
    using TFallocate = int (*)(int, int, off64_t, off64_t);
    static const TFallocate next = Next<TFallocate>("fallocate64");
    if (const int refused = RoomRefused(fd, length)) {
        errno = refused;
        return -1;
    }
    return next(fd, mode, offset, length);
}

}  // extern "C"
