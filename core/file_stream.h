#pragma once

#include <QFile>
#include <QIODevice>
#include <QString>

#include <cstdlib>
#include <memory>

// A random-access file device over positional file I/O, with a read buffer
// and a write buffer that grow with what they hold. Record streams make many
// small reads and writes and patch record headers behind them; the buffers
// keep those in memory and reach the file in large blocks, while large
// fields (trial samples) go straight between the file and their own memory.
// A file that fits the largest buffer is read in one go. Reads always see
// what was written before.
class TFILESTREAM : public QIODevice {
public:
    // Opens the file with the mode (ReadOnly, WriteOnly | Truncate, ReadWrite,
    // ...); raises ETAMRIXERROR when it cannot be opened.
    TFILESTREAM(const QString& fileName, QIODevice::OpenMode mode);
    ~TFILESTREAM() override;

    QString fileName() const { return file_.fileName(); }
    bool isSequential() const override { return false; }
    bool seek(qint64 pos) override;
    qint64 size() const override;
    // Writes what is buffered to the file; false on failure.
    bool flush();
    void close() override;

    // Bytes the buffers take now.
    qint64 BufferBytes() const { return readCapacity_ + writeCapacity_; }
    // Why the first write that failed did (empty while none has): a write
    // buffered until a later read or seek fails there, and the reader tells
    // the writing's own reason with this.
    const QString& WriteError() const { return writeError_; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 maxSize) override;

private:
    // The largest buffer; a file no larger is read whole at the first read.
    static constexpr qint64 kMaxBuffer = 1 << 20;
    // The first buffer of a larger file, and the smallest read that goes
    // straight into the caller's memory.
    static constexpr qint64 kMinBuffer = 4096;
    static constexpr qint64 kDirectRead = 65536;
    struct FreeBuffer {
        void operator()(char* p) const { std::free(p); }
    };
    using Buffer = std::unique_ptr<char, FreeBuffer>;

    bool FlushWrite();
    qint64 ReadAt(char* data, qint64 count, qint64 at);
    bool WriteAt(const char* data, qint64 count, qint64 at);
    // A large field straight into the caller's memory, and what follows it
    // into the read buffer; the bytes of the field read.
    qint64 ReadDirect(char* data, qint64 count, qint64 at);
    // Fills the read buffer from position p; the bytes read (0 at the end,
    // -1 on failure).
    qint64 Refill(qint64 p);
    // At least `need` bytes (at most the largest buffer); the buffer grows in
    // place where the memory after it is free, so its pages are not touched
    // again.
    static void Grow(Buffer& buffer, qint64& capacity, qint64 need);

    QFile file_;
    int fd_ = -1;
    QString writeError_;
    // The size of a file opened only for reading, taken once.
    mutable qint64 readOnlySize_ = -1;
    // Bytes [readStart_, readStart_ + readCount_) of the file.
    Buffer readBuffer_;
    qint64 readCapacity_ = 0;
    qint64 readStart_ = 0;
    qint64 readCount_ = 0;
    // How much the next refill of a large file reads: it doubles while small
    // reads run through whole buffers and falls back when a large field
    // follows, so that few bytes are copied twice.
    qint64 refill_ = kMinBuffer;
    // Bytes [writeStart_, writeStart_ + writeCount_) not yet in the file.
    Buffer writeBuffer_;
    qint64 writeCapacity_ = 0;
    qint64 writeStart_ = 0;
    qint64 writeCount_ = 0;
};
