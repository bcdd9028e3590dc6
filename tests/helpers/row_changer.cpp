// Another station changing one field of a record, for the tests of saves
// that meet that change: it loads the settings of the program folder named
// by its first argument, connects to the database they name and says
// "ready". At a line on standard input it opens the row of the table named
// by the second argument whose key column (third) holds the key (fourth)
// for editing, as the data modules do, sets the field named by the fifth
// argument to the text of the sixth and writes it in a unit of work of its
// own; it says "holding", keeps the unit open until another station's
// statement on that table is under way (as it waits for the row), at most
// as long as the seventh argument says (in milliseconds), commits and says
// "committed" (or "refused: " and why). Every message box is said and
// answered with its first button.
#include "connected_station.h"
#include "running_statements.h"

#include "core/tamrix_error.h"
#include "database/data_module_support.h"
#include "database/database_row.h"
#include "database/database_transaction.h"

#include <QElapsedTimer>
#include <QThread>

#include <iostream>
#include <string>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 8) return 2;
    const QString table = QString::fromLocal8Bit(argv[2]);
    const QString keyColumn = QString::fromLocal8Bit(argv[3]);
    const qint64 key = QByteArray(argv[4]).toLongLong();
    const QString column = QString::fromLocal8Bit(argv[5]);
    const QString text = QString::fromUtf8(argv[6]);
    const int hold = QByteArray(argv[7]).toInt();
    TConnectedStation station(QString::fromLocal8Bit(argv[1]));
    if (!station.Connected()) return 3;
    // The other stations' statements, seen from a connection of its own
    // (each look a fresh view).
    QSqlDatabase looking = station.Base().CloneConnection(QStringLiteral("looking"));
    if (!looking.open()) return 5;
    Say("ready");
    std::string go;
    std::getline(std::cin, go);
    try {
        TDatabaseTransaction unit(station.Base().ConnectionName());
        TDatabaseRow row(station.Base().ConnectionName(), table, keyColumn);
        if (!row.Open(key)) throw ETAMRIXERROR(QStringLiteral("no such record"));
        row.Edit();
        row.SetFieldText(column, text);
        StampAndPostRow(row);
        Say("holding");
        QElapsedTimer held;
        held.start();
        while (held.elapsed() < hold && !AnotherRuns(looking, table)) QThread::msleep(5);
        unit.Commit();
        Say("committed");
    } catch (const ETAMRIXERROR& e) {
        Say(qPrintable(QStringLiteral("refused: ") + e.Message()));
    }
    return 0;
}
