// A calibration file that another program, a damaged disk or a hand spoilt
// (one value line of about 3 MB): the start's reader refuses it, and
// Huecraft's "Load" refuses it with its error box shown and closed, each
// within a second (aim), and the refusal stays short whatever the line holds.
// Figures per shape of the line, with the machine's load beside them.
#include "bench_load.h"
#include "service_program_bench.h"

#include "core/tamrix_error.h"
#include "hardware/calibration_file.h"
#include "hardware/console_routines.h"
#include "programs/huecraft/huecraft_form.h"
#include "simulators/station_option.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace {

constexpr qsizetype kLineBytes = 3 * 1024 * 1024;

QByteArray Repeat(const QByteArray& unit, qsizetype bytes) {
    const qsizetype size = std::getenv("TAMRIX_BENCH_BRIEF") ? bytes / 64 : bytes;
    return unit.repeated(size / unit.size());
}

QByteArray Golden() {
    QFile file(QStringLiteral(TAMRIX_SOURCE_DIR "/tests/huecraft/golden/AVLT1234.CAL"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The golden dome file with the value line of `key` made `line`.
QByteArray Spoilt(const char* key, const QByteArray& line) {
    QByteArray bytes = Golden();
    const QByteArray start = "\r\n" + QByteArray(key) + "=";
    const qsizetype at = bytes.indexOf(start);
    if (at < 0) return {};
    const qsizetype end = bytes.indexOf("\r\n", at + 2);
    return bytes.replace(at + 2, end - at - 2, line);
}

// The golden dome file with the values of `key` made `values`.
QByteArray Values(const char* key, const QByteArray& values) { return Spoilt(key, QByteArray(key) + "=" + values); }

// The hostile shapes of the line.
QByteArray Shape(int shape) {
    const QByteArray real = "|FRN:0:0:1:0:0:0", whole = "|IRN:0:0:1:0:0:0";
    switch (shape) {
    case 0: return Values("MatrixB Photopic LUM", Repeat("7", kLineBytes) + real);
    case 1: return Values("MatrixB Photopic LUM", Repeat("1 ", kLineBytes) + real);
    case 2: return Values("MatrixB Photopic LUM", "2571.1|" + Repeat("x", kLineBytes));
    case 3: return Values("Photopic Dim Counts", "1" + Repeat(",000", kLineBytes) + whole);
    case 4: return Values("MatrixB Photopic LUM", "1" + Repeat(",000", kLineBytes) + real);
    case 5: return Values("XenonB Photopic Polynomial", Repeat("1|", kLineBytes) + real.mid(1));
    case 6: return Spoilt("Camera Parameters", Repeat("x", kLineBytes));
    case 7: return Spoilt("Camera Parameters", Repeat("x", kLineBytes) + "=1" + whole);
    default: return {};
    }
}
const char* const kShapes[] = {"digits",      "blanks",        "word_last", "whole_in_groups",
                               "real_groups", "1.5M_items",    "no_equals", "long_key"};

struct Bench {
    Bench() {
        MakeServiceProgramFolder(folder, "[MODULES]\r\nVERSION=2\r\n");
        const QStringList words = {QStringLiteral("huecraft"), QStringLiteral("--simulate=NONE"),
                                   QStringLiteral("CONFIGURE")};
        station = StartSimulatedStation(words);
        form = std::make_unique<THuecraftForm>(words);
        form->Timer->stop();
        form->show();
        // The operator closes every box as soon as it shows.
        QObject::connect(&closer, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                said = box->text();
                box->button(QMessageBox::Ok)->click();
            }
        });
        closer.start(1);
    }
    QString Write(int shape) {
        const QString path = folder.filePath(QStringLiteral("AVLT4321.CAL"));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(Shape(shape));
        return path;
    }
    QTemporaryDir folder;
    std::unique_ptr<TStationRun> station;
    std::unique_ptr<THuecraftForm> form;
    QTimer closer;
    QString said;
};

Bench& Huecraft() {
    static Bench b;
    return b;
}

void Report(benchmark::State& state, double before, qsizetype said) {
    state.SetLabel(kShapes[state.range(0)]);
    state.counters["refusal_chars"] = static_cast<double>(said);
    state.counters["load_before"] = before;
    state.counters["load_after"] = Load();
}

// The start's reader of the calibration files (the section tried first).
void StartReader(benchmark::State& state) {
    const double before = Load();
    const QString path = Huecraft().Write(static_cast<int>(state.range(0)));
    qsizetype said = -1;
    for (auto _ : state) {
        TCalibrationRecord record;
        try {
            ReadCalibrationFile(record, 6, path, QStringLiteral("AURAVAULTHARDWARE"), 2);
            said = 0;
        } catch (const ETAMRIXERROR& e) {
            said = e.Message().size();
        }
    }
    Report(state, before, said);
}
BENCHMARK(StartReader)->DenseRange(0, 7)->Unit(benchmark::kMillisecond)->Iterations(1);

// Huecraft's "Load" of the file, its error box shown and closed.
void HuecraftLoad(benchmark::State& state) {
    const double before = Load();
    Bench& b = Huecraft();
    const QString path = b.Write(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        b.said.clear();
        b.form->LoadCalibrationFile(path, true);
    }
    Report(state, before, b.said.size());
}
BENCHMARK(HuecraftLoad)->DenseRange(0, 7)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Huecraft().form.reset();
    CloseIOCard();
    return 0;
}
