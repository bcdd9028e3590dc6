/*
 * Reads a console firmware file through ReadRegularFile and turns its S-record lines into the word
 * image described by TSRecordImage. ParseRecord checks each line's hex pairs, its length and its
 * checksum, and packs the data bytes into little-endian words. ReadSRecordImage handles records in
 * file order: it remembers the last type-0 address, appends type-1 records as headed blocks or, in
 * boot form, collects their words behind a single header. It stops at the first type-9 record, and
 * an image that never reaches one is emptied.
 */
#include "hardware/srecord_image.h"

#include "hardware/usb_card.h"
#include "platform/regular_file.h"

#include <QBuffer>

namespace {
// Far more than any console firmware, whose S-record text is some hundred
// kilobytes.
constexpr qint64 kMaxFirmwareBytes = qint64{16} << 20;

// Address field length in bytes, indexed by record type 0..9.
const int kAddressBytes[10] = {2, 2, 3, 4, 2, 2, 2, 4, 3, 2};

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

struct Record {
    int type = 0;
    uint32_t address = 0;
    std::vector<uint32_t> words;
};

// Parses one line; false when it is not a record with a good checksum.
bool ParseRecord(const QByteArray& line, Record& r) {
    if (line.size() < 4 || line[0] != 'S') return false;
    r.type = HexValue(line[1]);
    if (r.type < 0 || r.type > 9) return false;
    // Reads the i-th hex pair after the type digit; ok is cleared when the pair runs past the line
    // or is not hex.
    auto byteAt = [&](int i, bool& ok) -> int {
        const int pos = 2 + 2 * i;
        if (pos + 1 >= line.size()) {
            ok = false;
            return 0;
        }
        const int hi = HexValue(line[pos]), lo = HexValue(line[pos + 1]);
        if (hi < 0 || lo < 0) {
            ok = false;
            return 0;
        }
        return hi * 16 + lo;
    };
    bool ok = true;
    const int count = byteAt(0, ok);
    if (!ok) return false;
    const int addressBytes = kAddressBytes[r.type];
    // count covers the address, data and checksum bytes; characters after the last pair are
    // ignored. Count 5 with 2 address bytes leaves 2 data bytes and needs at least 14 characters.
    if (count < addressBytes + 1 || line.size() < 2 + 2 * (count + 1)) return false;
    int sum = count;
    std::vector<uint8_t> bytes;
    bytes.reserve(static_cast<size_t>(count));
    for (int i = 1; i <= count; ++i) {
        const int b = byteAt(i, ok);
        if (!ok) return false;
        bytes.push_back(static_cast<uint8_t>(b));
        // The checksum byte itself is left out: count 3 and address 00 10 sum to 0x13, so the
        // checksum must be 0xEC.
        if (i < count) sum += b;
    }
    if (((~sum) & 0xFF) != bytes.back()) return false;
    // Only the two lowest address bytes are kept, whatever the type's address length.
    r.address = (static_cast<uint32_t>(bytes[addressBytes - 2]) << 8) | bytes[addressBytes - 1];
    const int dataBytes = count - addressBytes - 1;
    r.words.assign(static_cast<size_t>((dataBytes + 3) / 4), 0);
    for (int i = 0; i < dataBytes; ++i)
        r.words[static_cast<size_t>(i / 4)] |= static_cast<uint32_t>(bytes[addressBytes + i]) << (8 * (i % 4));
    return true;
}
}  // namespace

bool ReadFirmwareFile(const QString& file, QByteArray& bytes) {
    bytes.clear();
    QString why;
    // A missing file returns false with bytes empty; a refused or unreadable one throws with the
    // reason filled in by ReadRegularFile.
    switch (ReadRegularFile(file, kMaxFirmwareBytes, &bytes, &why)) {
        case TFileCheck::Regular: return true;
        case TFileCheck::Missing: return false;
        case TFileCheck::Refused:
        case TFileCheck::Unreadable: break;
    }
    throw EFirmwareFileError(QStringLiteral("Unable to read the console's firmware file %1: %2").arg(file, why));
}

TSRecordImage ReadSRecordImage(const QString& file, bool boot) {
    TSRecordImage image;
    QByteArray bytes;
    if (!ReadFirmwareFile(file, bytes)) return image;
    QBuffer f(&bytes);
    f.open(QIODevice::ReadOnly);
    uint32_t address0 = 0;
    std::vector<uint32_t> data;  // boot form: the data words in file order
    int lineNumber = 0;
    while (!f.atEnd()) {
        QByteArray line = f.readLine().trimmed();
        ++lineNumber;
        if (line.isEmpty()) continue;
        Record r;
        // Any malformed line, not only one with a wrong checksum, raises this message.
        if (!ParseRecord(line, r))
            throw TFTDIERROR(QStringLiteral("SRecord checksum is incorrect in file %1 on line %2")
                                 .arg(file)
                                 .arg(lineNumber));
        if (r.type == 0) {
            address0 = r.address;
        } else if (r.type == 1) {
            // A data record without data is skipped: in the program form its
            // word count 0 would read as the closing block.
            if (r.words.empty()) continue;
            if (boot) {
                data.insert(data.end(), r.words.begin(), r.words.end());
            } else {
                // A record at 0x0100 with 3 words gives the header 3, 0x0100, then the last type-0
                // address.
                image.words.insert(image.words.end(),
                                   {static_cast<uint32_t>(r.words.size()), r.address, address0});
                image.words.insert(image.words.end(), r.words.begin(), r.words.end());
            }
        } else if (r.type == 9) {
            if (boot) {
                // The header's count is one more than the number of data words; the words of all
                // type-1 records follow it.
                image.words = {static_cast<uint32_t>(data.size() + 1), r.address, 0};
                image.words.insert(image.words.end(), data.begin(), data.end());
            } else {
                image.words.insert(image.words.end(), {0u, r.address, 0u});
            }
            image.complete = true;
            // Lines after the first type-9 record are not read.
            break;
        }
    }
    if (!image.complete) image.words.clear();
    return image;
}
