// A station of the turns benchmark, a program of its own: it loads the
// settings of the program folder named by its first argument, connects to
// the database they name and says "ready". At a line on standard input it
// saves as many times as its fifth argument says, back to back, through the
// data modules: "details" (its third argument) the details of the patient
// numbered by its second argument, as the patient screen saves them (its
// own field of them: the station's site picks it, so that no two stations
// change the same one), "tests" a test of that patient and of the protocol
// numbered by its fourth argument, as a recording is saved. It says each
// save's time ("took: ", its microseconds and the moment it began) and
// where it went ("steps: " and the microseconds until it had taken its
// turn, until the turn before had ended, until its waits for the row were
// done, until its unit had begun afresh, and then until it was stored, each
// from the step before and summed where a step came more than once; then 1
// when it took a turn, else 0). At the end it says "refused: " and how many
// saves stored nothing, "first: " and "last: " the moments its first save
// began and its last one ended. Moments are microseconds of the system's
// steady clock, which every program of the machine reads alike, so that
// the benchmark sees whether and when the stations saved at the same time.
// Every message box is said and answered with its first button.
#include "tests/helpers/connected_station.h"
#include "tests/helpers/recorded_test.h"

#include "core/database_records.h"
#include "core/host_command.h"
#include "core/tamrix_error.h"
#include "core/transfer_buffer.h"
#include "database/row_turns.h"
#include "database/subjects_module.h"

#include <QElapsedTimer>

#include <array>
#include <chrono>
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
    const auto now = [] {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
    qint64 first = 0;
    qint64 began = 0;
    // Where the time of the save under way went, by its steps (microseconds
    // until each, from the one before), and whether it took a turn.
    QElapsedTimer took;
    std::array<qint64, 4> steps{};
    qint64 stepped = 0;
    bool turned = false;
    SetTurnStepsForTests([&](TTurnStep step) {
        const qint64 at = took.nsecsElapsed() / 1000;
        steps[size_t(step)] += at - stepped;
        stepped = at;
        turned = turned || step == TTurnStep::Taken;
    });
    const auto begin = [&](int i) {
        steps.fill(0);
        stepped = 0;
        turned = false;
        took.start();
        began = now();
        if (i == 0) first = began;
    };
    for (int i = 0; i < count; ++i) {
        bool saved = false;
        if (details) {
            TDMSUBJECTS& subjects = station.Base().Subjects();
            if (!subjects.OpenSubject(patient, true)) return 4;
            subjects.TASUBJECTS.SetFieldText(field, QStringLiteral("%1 %2").arg(site).arg(i));
            begin(i);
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
            begin(i);
            saved = station.Base().SaveRecord(buffer.get(), RecordKindTest) > 0;
        }
        const qint64 micro = took.nsecsElapsed() / 1000;
        if (!saved) ++refused;
        Say(qPrintable(QStringLiteral("took: %1 %2").arg(micro).arg(began)));
        Say(qPrintable(QStringLiteral("steps: %1 %2 %3 %4 %5 %6")
                           .arg(steps[0])
                           .arg(steps[1])
                           .arg(steps[2])
                           .arg(steps[3])
                           .arg(micro - stepped)
                           .arg(turned ? 1 : 0)));
    }
    SetTurnStepsForTests(nullptr);
    const qint64 last = now();
    Say(qPrintable(QStringLiteral("refused: %1").arg(refused)));
    Say(qPrintable(QStringLiteral("first: %1").arg(first)));
    Say(qPrintable(QStringLiteral("last: %1").arg(last)));
    return 0;
}
