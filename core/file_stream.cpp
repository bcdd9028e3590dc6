#include "core/file_stream.h"

#include "core/tamrix_error.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <sys/uio.h>
#include <unistd.h>

TFILESTREAM::TFILESTREAM(const QString& fileName, QIODevice::OpenMode mode) : file_(fileName) {
    // The file itself is reached only through positional I/O on its handle.
    if (!file_.open(mode | QIODevice::Unbuffered))
        throw ETAMRIXERROR(QStringLiteral("Error: Unable to open the file %1: %2").arg(fileName, file_.errorString()));
    fd_ = file_.handle();
    QIODevice::open((mode & ~(QIODevice::Truncate | QIODevice::Append)) | QIODevice::Unbuffered);
}

TFILESTREAM::~TFILESTREAM() { TFILESTREAM::close(); }

void TFILESTREAM::close() {
    if (!isOpen()) return;
    FlushWrite();
    QIODevice::close();
    file_.close();
    fd_ = -1;
}

bool TFILESTREAM::flush() { return FlushWrite(); }

bool TFILESTREAM::seek(qint64 pos) {
    if (pos < 0) return false;
    return QIODevice::seek(pos);
}

qint64 TFILESTREAM::size() const {
    // A file opened only for reading does not change under its stream; asking
    // the system on every refill costs a call.
    if (!isWritable()) {
        if (readOnlySize_ < 0) readOnlySize_ = file_.size();
        return readOnlySize_;
    }
    qint64 n = file_.size();
    if (writeCount_ > 0) n = std::max(n, writeStart_ + writeCount_);
    return n;
}

void TFILESTREAM::Grow(Buffer& buffer, qint64& capacity, qint64 need) {
    if (need <= capacity) return;
    const qint64 grown = std::min(kMaxBuffer, std::max({need, capacity * 2, kMinBuffer}));
    char* larger = static_cast<char*>(std::realloc(buffer.get(), static_cast<std::size_t>(grown)));
    if (!larger) throw std::bad_alloc();
    (void)buffer.release();
    buffer.reset(larger);
    capacity = grown;
}

qint64 TFILESTREAM::ReadAt(char* data, qint64 count, qint64 at) {
    qint64 done = 0;
    while (done < count) {
        const ssize_t n = ::pread(fd_, data + done, static_cast<size_t>(count - done), at + done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return done > 0 ? done : -1;
        if (n == 0) break;
        done += n;
    }
    return done;
}

bool TFILESTREAM::WriteAt(const char* data, qint64 count, qint64 at) {
    qint64 done = 0;
    while (done < count) {
        const ssize_t n = ::pwrite(fd_, data + done, static_cast<size_t>(count - done), at + done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : ENOSPC;
            // A full disk said in plain words.
            const QString reason =
                error == ENOSPC ? QStringLiteral("the disk is full") : QString::fromLocal8Bit(std::strerror(error));
            if (writeError_.isEmpty()) writeError_ = reason;
            setErrorString(reason);
            return false;
        }
        done += n;
    }
    return true;
}

bool TFILESTREAM::FlushWrite() {
    if (writeCount_ == 0) return true;
    const qint64 count = writeCount_;
    writeCount_ = 0;
    return WriteAt(writeBuffer_.get(), count, writeStart_);
}

qint64 TFILESTREAM::Refill(qint64 p) {
    const qint64 left = size() - p;
    if (left <= 0) {
        readCount_ = 0;
        return 0;
    }
    qint64 want = 0;
    if (left <= kMaxBuffer) {
        // The rest of the file in one read.
        want = left;
    } else {
        // Small reads ran off the end of the buffer: the next one is larger.
        if (readCount_ > 0 && p == readStart_ + readCount_) refill_ = std::min(refill_ * 2, kMaxBuffer);
        want = refill_;
    }
    Grow(readBuffer_, readCapacity_, want);
    readStart_ = p;
    readCount_ = 0;
    const qint64 n = ReadAt(readBuffer_.get(), want, p);
    if (n > 0) readCount_ = n;
    return n;
}

qint64 TFILESTREAM::ReadDirect(char* data, qint64 count, qint64 at) {
    // What follows the field (the next record's header and small fields)
    // comes into the buffer in the same call.
    Grow(readBuffer_, readCapacity_, refill_);
    readStart_ = at + count;
    readCount_ = 0;
    qint64 done = 0;
    while (done < count) {
        iovec parts[2] = {{data + done, static_cast<std::size_t>(count - done)},
                          {readBuffer_.get(), static_cast<std::size_t>(refill_)}};
        const ssize_t n = ::preadv(fd_, parts, 2, at + done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return done > 0 ? done : -1;
        if (n == 0) break;
        if (n > count - done) {
            readCount_ = n - (count - done);
            return count;
        }
        done += n;
    }
    return done;
}

qint64 TFILESTREAM::readData(char* data, qint64 maxSize) {
    // Reads see everything written before them.
    if (!FlushWrite()) return -1;
    const qint64 at = pos();
    qint64 done = 0;
    while (done < maxSize) {
        const qint64 p = at + done;
        if (p >= readStart_ && p < readStart_ + readCount_) {
            const qint64 n = std::min(maxSize - done, readStart_ + readCount_ - p);
            std::memcpy(data + done, readBuffer_.get() + (p - readStart_), static_cast<std::size_t>(n));
            done += n;
            continue;
        }
        if (maxSize - done >= kDirectRead) {
            // A large field goes straight into the caller's memory; what the
            // buffer read ahead of it was copied twice, so the buffer reads
            // less ahead from now on.
            if (done > 0) refill_ = kMinBuffer;
            const qint64 n = ReadDirect(data + done, maxSize - done, p);
            if (n < 0) return done > 0 ? done : -1;
            return done + n;
        }
        const qint64 n = Refill(p);
        if (n < 0) return done > 0 ? done : -1;
        if (n == 0) break;
    }
    return done;
}

qint64 TFILESTREAM::writeData(const char* data, qint64 maxSize) {
    const qint64 at = pos();
    // Whatever the read buffer holds of this range is stale now.
    if (readCount_ > 0 && at < readStart_ + readCount_ && at + maxSize > readStart_) readCount_ = 0;
    if (writeCount_ > 0 && at >= writeStart_ && at + maxSize <= writeStart_ + writeCount_) {
        // A patch inside what is still buffered (a record header).
        std::memcpy(writeBuffer_.get() + (at - writeStart_), data, static_cast<std::size_t>(maxSize));
        return maxSize;
    }
    if (writeCount_ > 0 && at != writeStart_ + writeCount_ && !FlushWrite()) return -1;
    if (writeCount_ + maxSize > kMaxBuffer && !FlushWrite()) return -1;
    if (maxSize >= kMaxBuffer) return WriteAt(data, maxSize, at) ? maxSize : -1;
    // The buffer grows with the record being written, so that its header
    // patch finds it in memory.
    Grow(writeBuffer_, writeCapacity_, writeCount_ + maxSize);
    if (writeCount_ == 0) writeStart_ = at;
    std::memcpy(writeBuffer_.get() + writeCount_, data, static_cast<std::size_t>(maxSize));
    writeCount_ += maxSize;
    return maxSize;
}
