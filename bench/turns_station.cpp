// A station of the turns benchmark, a program of its own: it loads the
// settings of the program folder named by its first argument, connects to
// the database they name and says "ready". At a line on standard input it
// saves as many times as its fifth argument says, back to back, through the
// data modules: "details" (its third argument) the details of the patient
// numbered by its second argument, as the patient screen saves them (its
// own field of them: the station's site picks it, so that no two stations
// change the same one), "tests" a test of that patient and of the protocol
// numbered by its fourth argument, as a recording is saved. It says each
// save's time ("took: " and microseconds), then "refused: " and how many
// saves stored nothing. Every message box is said and answered with its
// first button.
#include "tests/helpers/connected_station.h"
#include "tests/helpers/recorded_test.h"

#include "core/database_records.h"
#include "core/host_command.h"
#include "core/tamrix_error.h"
#include "core/transfer_buffer.h"
#include "database/subjects_module.h"

#include <QElapsedTimer>

#include <iostream>
#include <memory>
#include <string>

namespace {

// The fields the stations change, one per site.
const char* const kFields[] = {"TOWN", "STREET", "TELEPHONE", "COUNTRY", "STATE"};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 6) return 2;
    const int32_t patient = QByteArray(argv[2]).toInt();
    const bool details = QByteArray(argv[3]) == "details";
    const int32_t protocol = QByteArray(argv[4]).toInt();
    const int count = QByteArray(argv[5]).toInt();
    TConnectedStation station(QString::fromLocal8Bit(argv[1]));
    if (!station.Connected()) return 3;
    const int site = station.Base().Registry().GetInteger(5);
    const QString field = QLatin1String(kFields[site % 5]);
    Say("ready");
    std::string go;
    std::getline(std::cin, go);

    std::unique_ptr<TTRANSFERBUFFER, void (*)(TTRANSFERBUFFER*)> buffer(AllocTransferBuffer(), FreeTransferBuffer);
    quint32 seed = quint32(QCoreApplication::applicationPid());
    int refused = 0;
    for (int i = 0; i < count; ++i) {
        QElapsedTimer took;
        bool saved = false;
        if (details) {
            TDMSUBJECTS& subjects = station.Base().Subjects();
            if (!subjects.OpenSubject(patient, true)) return 4;
            subjects.TASUBJECTS.SetFieldText(field, QStringLiteral("%1 %2").arg(site).arg(i));
            took.start();
            try {
                subjects.PostWithUpdateDate();
                saved = true;
            } catch (const ETAMRIXERROR& e) {
                Say(qPrintable(QStringLiteral("box: ") + e.Message()));
            }
        } else {
            TTESTRECORD test;
            TTempFilesGuard cleanup{test};
            if (!RecordedTest(test, patient, protocol, QStringLiteral("run %1").arg(i + 1), seed, buffer.get())) return 5;
            took.start();
            saved = station.Base().SaveRecord(buffer.get(), RecordKindTest) > 0;
        }
        const qint64 micro = took.nsecsElapsed() / 1000;
        if (!saved) ++refused;
        Say(qPrintable(QStringLiteral("took: %1").arg(micro)));
    }
    Say(qPrintable(QStringLiteral("refused: %1").arg(refused)));
    return 0;
}
