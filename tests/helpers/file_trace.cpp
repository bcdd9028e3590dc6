// Loaded into a program (LD_PRELOAD) by the tests that look at how it puts
// files on the disk: every fsync, fdatasync, rename and link it makes is
// written, in order, as one line ("fsync PATH", "rename FROM TO", "link FROM TO") into the
// file named by TAMRIX_FILE_TRACE, and then done as asked.
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

template <typename Function>
Function Next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

void Log(const std::string& line) {
    const char* path = getenv("TAMRIX_FILE_TRACE");
    if (!path || !*path) return;
    const int saved = errno;
    const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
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

}  // namespace

extern "C" {

int fsync(int fd) {
    Log("fsync " + PathOf(fd));
    return Next<int (*)(int)>("fsync")(fd);
}

int fdatasync(int fd) {
    Log("fsync " + PathOf(fd));
    return Next<int (*)(int)>("fdatasync")(fd);
}

int rename(const char* from, const char* to) {
    Log(std::string("rename ") + from + " " + to);
    return Next<int (*)(const char*, const char*)>("rename")(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
    Log("rename " + At(fromDir, from) + " " + At(toDir, to));
    return Next<int (*)(int, const char*, int, const char*)>("renameat")(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags) {
    Log("rename " + At(fromDir, from) + " " + At(toDir, to));
    return Next<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2")(fromDir, from, toDir, to,
                                                                                        flags);
}

int link(const char* from, const char* to) {
    Log(std::string("link ") + from + " " + to);
    return Next<int (*)(const char*, const char*)>("link")(from, to);
}
}
