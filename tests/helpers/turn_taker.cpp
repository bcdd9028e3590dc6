// A station taking turns of rows, for the tests of turns: it loads the
// settings of the program folder named by its first argument, connects to
// the database they name, begins a unit of work and says "ready". Each line
// "TABLE KEY_COLUMN KEY" on standard input takes the turn of that row for
// the unit, as a save of its own that lost the row at its lock takes it,
// waiting for the turn before at most as long as the second argument says
// (milliseconds); it then says "taken N" or "busy N: " and what the
// operator is told (N: the milliseconds it took). The unit ends, and the
// program, at the end of its input. Every message box is said and answered
// with its first button.
#include "connected_station.h"

#include "core/tamrix_error.h"
#include "database/database_transaction.h"
#include "database/row_turns.h"

#include <QElapsedTimer>

#include <iostream>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 3) return 2;
    const qint64 limit = QByteArray(argv[2]).toLongLong();
    TConnectedStation station(QString::fromLocal8Bit(argv[1]));
    if (!station.Connected()) return 3;
    TDatabaseTransaction unit(station.Base().ConnectionName());
    Say("ready");
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string table;
        std::string column;
        qint64 key = 0;
        if (!(words >> table >> column >> key)) return 4;
        const TRowKey row{QString::fromStdString(table), QString::fromStdString(column), key};
        QElapsedTimer took;
        took.start();
        try {
            TakeTurn(station.Base().Database(), row, limit, true);
            Say(qPrintable(QStringLiteral("taken %1").arg(took.elapsed())));
        } catch (const ETAMRIXERROR& e) {
            Say(qPrintable(QStringLiteral("busy %1: %2").arg(took.elapsed()).arg(e.Message())));
        }
    }
    return 0;
}
