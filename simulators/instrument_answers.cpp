/*
 * Answers the simulated MWX button box and IL1700 photometer one incoming byte per call, each call
 * holding the object's mutex so that fields changed from another thread are seen whole. The button
 * box gathers bytes into a command until a 0 byte and then acts on its first letter, while the
 * photometer answers each byte on its own. Il1700ReadingText formats a number as the meter prints
 * it.
 */
#include "simulators/instrument_answers.h"

QByteArray MwxSim::Answer(uint8_t b) {
    std::lock_guard<std::mutex> lock(mutex);
    // A nonzero byte only extends the command; nothing is answered until the terminating 0.
    if (b != 0) {
        command += static_cast<char>(b);
        return {};
    }
    const QByteArray c = command;
    command.clear();
    // The command is cleared before this check, so a silent box also drops what it had gathered.
    if (silent || c.isEmpty()) return {};
    const QByteArray arguments = c.mid(1);
    switch (c[0]) {
    case 'I':
        // Size 4 is the letter and three digits; a byte number of 8 or more answers 0.
        if (c.size() != 4) return {};
        return QByteArray(1, static_cast<char>(arguments.toInt() < 8 ? info[arguments.toInt()] : 0));
    case 'J': {
        // Letter, three digits of index, three of value; the value is masked to a byte, so
        // "J002300" stores and answers 300 & 0xFF = 44.
        if (c.size() != 7) return {};
        const int index = arguments.left(3).toInt();
        const int value = arguments.mid(3).toInt() & 0xFF;
        if (index < 8) info[index] = static_cast<uint8_t>(value);
        return QByteArray(1, static_cast<char>(value));
    }
    case 'K': return c.size() == 1 ? QByteArray(1, static_cast<char>(version)) : QByteArray();
    case 'H': return c.size() == 1 ? QByteArray("\x42") : QByteArray();
    case 'E':
    case 'F': lines[c[0] - 'E'] = arguments; return {};
    case 'D':
        lines[0].clear();
        lines[1].clear();
        return {};
    case 'G': beeps.append(arguments); return {};
    case 'B': backlight = arguments == "1"; return {};
    default: return {};
    }
}

QByteArray Il1700Sim::Answer(uint8_t b) {
    std::lock_guard<std::mutex> lock(mutex);
    if (silent) return {};
    switch (b) {
    case '2': return identity;
    case '1': return response1;
    case '0':
        if (reading) return reading() + '!';
        // With more than one reading queued the first is taken; the last one left is answered for
        // every later request.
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
    // Example: 0.000025 gives "2.500E-05", which becomes "2.500-05".
    const qsizetype e = text.indexOf('E');
    if (e < 0) return text;  // inf or nan: the meter's rubbish
    return text.left(e) + text.mid(e + 1);
}
