// Loaded into a program (LD_PRELOAD) by the tests that look at how it puts
// files on the disk: every fsync, fdatasync, rename and link it makes, every
// file it creates and every mode it gives and every umask it sets is written,
// in order, as one line ("fsync PATH", "rename FROM TO", "link FROM TO",
// "create PATH MODE", "chmod PATH MODE", "umask MASK"; modes in octal, a
// created file's as asked, before the umask) into the file named by
// TAMRIX_FILE_TRACE, and then done as asked. With TAMRIX_FAIL_FOLDER_SYNC=N
// every fsync of a folder from the N-th on fails (EIO), as on a failing disk;
// with TAMRIX_FAIL_FOLDER_SYNC=renamed the fsync of a folder that comes
// straight after a rename into it fails (the rename stands). With
// TAMRIX_STOP_BEFORE_RENAME_TO=PATH the program stops itself (SIGSTOP) just
// before it renames a file to PATH, for a test to meet it there.
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <string>

namespace {

template <typename Function>
Function Next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

using OpenFunction = int (*)(const char*, int, ...);
using OpenAtFunction = int (*)(int, const char*, int, ...);

// The lines written so far.
std::atomic<long> logged{0};

void Log(const std::string& line) {
    ++logged;
    const char* path = getenv("TAMRIX_FILE_TRACE");
    if (!path || !*path) return;
    const int saved = errno;
    // The trace file itself is made by the real open, and not traced.
    const int fd = Next<OpenFunction>("open")(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) {
        const std::string text = line + "\n";
        [[maybe_unused]] const ssize_t n = write(fd, text.data(), text.size());
        close(fd);
    }
    errno = saved;
}

std::string PathOf(int fd) {
    char link[64];
    char target[PATH_MAX] = {};
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, target, sizeof target - 1);
    return n > 0 ? std::string(target, size_t(n)) : std::string("?");
}

std::string At(int dirfd, const char* path) {
    if (!path) return "?";
    if (path[0] == '/' || dirfd == AT_FDCWD) return path;
    return PathOf(dirfd) + "/" + path;
}

std::string Octal(unsigned value) {
    char text[16];
    snprintf(text, sizeof text, "%o", value);
    return text;
}

// The last rename: the folder it renamed into, and its line.
std::mutex renameLock;
std::string renamedInto;
long renameLine = -1;

void LogRename(const std::string& from, const std::string& to) {
    Log("rename " + from + " " + to);
    if (const char* stop = getenv("TAMRIX_STOP_BEFORE_RENAME_TO"); stop && to == stop) raise(SIGSTOP);
    const std::lock_guard<std::mutex> hold(renameLock);
    const size_t slash = to.rfind('/');
    renamedInto = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : to.substr(0, slash);
    renameLine = logged;
}

// Whether this fsync of a folder is one the disk fails.
bool FolderSyncFails(int fd) {
    const char* from = getenv("TAMRIX_FAIL_FOLDER_SYNC");
    if (!from || !*from) return false;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    if (strcmp(from, "renamed") == 0) {
        const std::lock_guard<std::mutex> hold(renameLock);
        return renameLine == logged && PathOf(fd) == renamedInto;
    }
    static std::atomic<long> folderSyncs{0};
    return ++folderSyncs >= atol(from);
}

// The mode argument of an open that creates a file (0 when it does not).
mode_t CreatedMode(int flags, va_list modes) {
    if (!(flags & O_CREAT) && (flags & O_TMPFILE) != O_TMPFILE) return 0;
    return static_cast<mode_t>(va_arg(modes, int));
}

int Opened(const std::string& path, int flags, mode_t mode, int fd) {
    if (fd >= 0 && (flags & O_CREAT)) Log("create " + path + " " + Octal(mode));
    return fd;
}

}  // namespace

extern "C" {

int fsync(int fd) {
    const bool fails = FolderSyncFails(fd);
    Log("fsync " + PathOf(fd));
    if (fails) {
        errno = EIO;
        return -1;
    }
    return Next<int (*)(int)>("fsync")(fd);
}

// The mode argument of the variadic open being run (0 when it creates no file).
#define CREATED_MODE(flags, mode)                 \
    mode_t mode = 0;                              \
    {                                             \
        va_list modes;                            \
        va_start(modes, flags);                   \
        mode = CreatedMode(flags, modes);         \
        va_end(modes);                            \
    }

int open(const char* path, int flags, ...) {
    static const OpenFunction real = Next<OpenFunction>("open");
    CREATED_MODE(flags, mode)
    return Opened(path, flags, mode, real(path, flags, mode));
}

int open64(const char* path, int flags, ...) {
    static const OpenFunction real = Next<OpenFunction>("open64");
    CREATED_MODE(flags, mode)
    return Opened(path, flags, mode, real(path, flags, mode));
}

int openat(int dirfd, const char* path, int flags, ...) {
    static const OpenAtFunction real = Next<OpenAtFunction>("openat");
    CREATED_MODE(flags, mode)
    return Opened(At(dirfd, path), flags, mode, real(dirfd, path, flags, mode));
}

int openat64(int dirfd, const char* path, int flags, ...) {
    static const OpenAtFunction real = Next<OpenAtFunction>("openat64");
    CREATED_MODE(flags, mode)
    return Opened(At(dirfd, path), flags, mode, real(dirfd, path, flags, mode));
}

int chmod(const char* path, mode_t mode) {
    Log(std::string("chmod ") + path + " " + Octal(mode));
    return Next<int (*)(const char*, mode_t)>("chmod")(path, mode);
}

int fchmod(int fd, mode_t mode) {
    Log("chmod " + PathOf(fd) + " " + Octal(mode));
    return Next<int (*)(int, mode_t)>("fchmod")(fd, mode);
}

int fchmodat(int dirfd, const char* path, mode_t mode, int flags) {
    Log("chmod " + At(dirfd, path) + " " + Octal(mode));
    return Next<int (*)(int, const char*, mode_t, int)>("fchmodat")(dirfd, path, mode, flags);
}

mode_t umask(mode_t mask) {
    Log("umask " + Octal(mask));
    return Next<mode_t (*)(mode_t)>("umask")(mask);
}

int fdatasync(int fd) {
    Log("fsync " + PathOf(fd));
    return Next<int (*)(int)>("fdatasync")(fd);
}

int rename(const char* from, const char* to) {
    LogRename(from, to);
    return Next<int (*)(const char*, const char*)>("rename")(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
    LogRename(At(fromDir, from), At(toDir, to));
    return Next<int (*)(int, const char*, int, const char*)>("renameat")(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags) {
    LogRename(At(fromDir, from), At(toDir, to));
    return Next<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2")(fromDir, from, toDir, to,
                                                                                        flags);
}

int link(const char* from, const char* to) {
    Log(std::string("link ") + from + " " + to);
    return Next<int (*)(const char*, const char*)>("link")(from, to);
}
}
