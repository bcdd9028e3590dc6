#pragma once

#include <QFile>
#include <QIODevice>
#include <QString>

#include <memory>

// A random-access file device with one large read buffer and one large write
// buffer over positional file I/O. Record streams make many small reads and
// writes and patch record headers behind them; this keeps those in memory and
// reaches the file in large blocks. Reads always see what was written before.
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

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 maxSize) override;

private:
    static constexpr qint64 kBufferSize = 1 << 20;

    bool FlushWrite();
    qint64 ReadAt(char* data, qint64 count, qint64 at);
    bool WriteAt(const char* data, qint64 count, qint64 at);

    QFile file_;
    int fd_ = -1;
    // Bytes [readStart_, readStart_ + readCount_) of the file.
    std::unique_ptr<char[]> readBuffer_;
    qint64 readStart_ = 0;
    qint64 readCount_ = 0;
    // Bytes [writeStart_, writeStart_ + writeCount_) not yet in the file.
    std::unique_ptr<char[]> writeBuffer_;
    qint64 writeStart_ = 0;
    qint64 writeCount_ = 0;
};
