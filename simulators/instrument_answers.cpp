#include "simulators/instrument_answers.h"

QByteArray MwxSim::Answer(uint8_t b) {
    std::lock_guard<std::mutex> lock(mutex);
    if (b != 0) {
        command += static_cast<char>(b);
        return {};
    }
    const QByteArray c = command;
    command.clear();
    if (silent || c.isEmpty()) return {};
    if (c[0] == 'I' && c.size() == 4) {
        const int index = c.mid(1).toInt();
        return QByteArray(1, static_cast<char>(index < 8 ? info[index] : 0));
    }
    if (c == "K") return QByteArray(1, static_cast<char>(version));
    if (c == "H") return "\x42";
    return {};
}

QByteArray Il1700Sim::Answer(uint8_t b) {
    std::lock_guard<std::mutex> lock(mutex);
    if (silent) return {};
    switch (b) {
    case '2': return identity;
    case '1': return response1;
    case '0':
        if (reading) return reading() + '!';
        return readings.size() > 1 ? readings.takeFirst() : readings.first();
    case 'A':
        if (zeroed) zeroed();
        return "!";
    case 'C': return "!";
    default: return {};
    }
}

QByteArray Il1700ReadingText(double value) {
    // "%.3E" gives 1.234E-05; the meter leaves out the letter.
    QByteArray text = QByteArray::number(value, 'E', 3);
    const qsizetype e = text.indexOf('E');
    if (e < 0) return text;  // inf or nan: the meter's rubbish
    return text.left(e) + text.mid(e + 1);
}
