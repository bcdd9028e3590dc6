// A station saving tests, for the tests of two stations storing tests of one
// patient at once: it loads the settings of the program folder named by its
// first argument, connects to the database they name and says "ready"; at a
// line on standard input it saves as many tests as its fourth argument
// says, each of the patient and protocol numbered by the second and third,
// through the database service that a recording saves with. Each save that
// stores no test says "refused after N ms" (N: how long it took). It ends
// with "saved: " and the count of tests stored, "most passed: " and the most
// tests of other stations that were stored between one of its saves taking
// its turn (its start, where it takes none) and its own test being stored,
// and "longest save: N ms", the longest any of its saves took. Every message
// box it shows is written to standard output (its text on one line) and
// answered with its first button.
#include "connected_station.h"
#include "recorded_test.h"

#include "core/database_records.h"
#include "core/host_command.h"
#include "core/transfer_buffer.h"
#include "database/row_turns.h"

#include <QElapsedTimer>
#include <QSqlQuery>

#include <algorithm>
#include <iostream>
#include <memory>
#include <string>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 5) return 2;
    const int32_t patient = QByteArray(argv[2]).toInt();
    const int32_t protocol = QByteArray(argv[3]).toInt();
    const int count = QByteArray(argv[4]).toInt();
    TConnectedStation station(QString::fromLocal8Bit(argv[1]));
    if (!station.Connected()) return 3;
    Say("ready");
    std::string go;
    std::getline(std::cin, go);

    // The patient's tests as stored, seen from a connection of its own:
    // all of them, or those stored before the test of that number (the
    // numbers' sequence parts are given out in the order the tests are
    // stored, whatever station stores them).
    QSqlDatabase counting = station.Base().CloneConnection(QStringLiteral("counting"));
    if (!counting.open()) return 5;
    const auto stored = [&](int32_t before) {
        QSqlQuery query(counting);
        query.prepare(
            QStringLiteral("SELECT COUNT(*) FROM TESTS WHERE SUBJECT_NO = ? AND (? = 0 OR "
                           "BIN_AND(TEST_NO, 1048575) < BIN_AND(?, 1048575))"));
        query.addBindValue(patient);
        query.addBindValue(before);
        query.addBindValue(before);
        return query.exec() && query.next() ? query.value(0).toInt() : -1;
    };
    int atTurn = 0;
    SetTurnStepsForTests([&](TTurnStep step) {
        if (step == TTurnStep::Taken) atTurn = stored(0);
    });
    int mostPassed = 0;
    qint64 longest = 0;
    std::unique_ptr<TTRANSFERBUFFER, void (*)(TTRANSFERBUFFER*)> buffer(AllocTransferBuffer(), FreeTransferBuffer);
    int saved = 0;
    quint32 seed = quint32(QCoreApplication::applicationPid());
    for (int i = 0; i < count; ++i) {
        TTESTRECORD test;
        TTempFilesGuard cleanup{test};
        if (!RecordedTest(test, patient, protocol, QStringLiteral("run %1").arg(i + 1), seed, buffer.get())) return 4;
        atTurn = stored(0);
        QElapsedTimer took;
        took.start();
        const int32_t number = station.Base().SaveRecord(buffer.get(), RecordKindTest);
        longest = std::max(longest, took.elapsed());
        if (number <= 0) {
            Say(qPrintable(QStringLiteral("refused after %1 ms").arg(took.elapsed())));
            continue;
        }
        ++saved;
        mostPassed = std::max(mostPassed, stored(number) - atTurn);
    }
    SetTurnStepsForTests(nullptr);
    counting.close();
    Say(qPrintable(QStringLiteral("saved: %1").arg(saved)));
    Say(qPrintable(QStringLiteral("most passed: %1").arg(mostPassed)));
    Say(qPrintable(QStringLiteral("longest save: %1 ms").arg(longest)));
    return 0;
}
