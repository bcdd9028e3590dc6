// A station importing a transfer file, for the tests of two stations at
// once: it loads the settings of the program folder named by its first
// argument, connects to the database they name, says "importing" on
// standard output, brings in the file named by its second argument and
// ends. Every message box it shows is written to standard output (its text
// on one line) and answered with its first button.
#include "connected_station.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 3) return 2;
    TConnectedStation station(QString::fromLocal8Bit(argv[1]));
    if (!station.Connected()) return 3;
    Say("importing");
    const bool imported = station.Base().ImportFromFile(QString::fromLocal8Bit(argv[2]));
    Say(imported ? "imported: 1" : "imported: 0");
    return 0;
}
