#pragma once

// Seeded damage to record files: bytes flipped, the file cut short, a word
// made huge, negative or just past a limit, or a record length changed.

#include <QByteArray>
#include <QtEndian>

#include <cstdint>
#include <iterator>
#include <random>

inline QByteArray Mutate(const QByteArray& golden, std::mt19937& random) {
    QByteArray bytes = golden;
    auto at = [&](qsizetype n) { return static_cast<qsizetype>(random() % static_cast<uint32_t>(n)); };
    switch (random() % 4) {
        case 0: {  // a few bytes flipped anywhere
            const int flips = 1 + static_cast<int>(random() % 4);
            for (int k = 0; k < flips; ++k) bytes[at(bytes.size())] = static_cast<char>(random());
            break;
        }
        case 1:  // cut short
            bytes.truncate(at(bytes.size()));
            break;
        case 2: {  // a word made huge, negative or just past a limit
            static const int32_t values[] = {-1, 0x7FFFFFFF, static_cast<int32_t>(0x80000000u), 32769, 1001, 9, 100000};
            const qsizetype word = at(bytes.size() / 4) * 4;
            qToLittleEndian(values[random() % std::size(values)], bytes.data() + word);
            break;
        }
        default: {  // a body length word of some record changed
            const qsizetype word = at(bytes.size() / 4) * 4;
            qToLittleEndian(static_cast<int32_t>(random() % 4096), bytes.data() + word);
            break;
        }
    }
    return bytes;
}
