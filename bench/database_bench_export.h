#pragma once

// Output File as the benchmarks of transfer files run it, and what the file
// written holds.
#include "core/record_stream.h"
#include "database/sql_base.h"
#include "database/subjects_module.h"
#include "database/tests_module.h"
#include "touchkit/touch_radio.h"

#include "database_bench_station.h"

#include <QElapsedTimer>
#include <QTimer>

namespace {

// Output File of every patient of the station with his test into the file
// (appended to it when asked), as the patients' page of the transfer
// options makes it; the milliseconds the export took.
inline double ExportPatients(TSQLBASE& base, const QString& file, bool append) {
    base.Subjects().BuildList(0, 0, false, false, QString(), {});
    base.Tests().BuildList(-1, 0, 0, 0, 0, {}, {}, nullptr, nullptr, false);
    double ms = -1;
    QTimer::singleShot(0, [&] {
        base.SubjectAllRadio->SetDown(true);
        base.SubjectOnlyRadio->SetDown(false);
        base.SubjectTestsRadio->SetDown(true);
        base.SubjectAnonymityRadio->SetDown(false);
        QElapsedTimer clock;
        clock.start();
        const bool done = base.ExportToFile(file, append);
        if (done) ms = double(clock.elapsed());
        base.reject();
    });
    base.ShowTransferOptions(2);
    if (ms < 0) Fail(QStringLiteral("The export into %1 did not run to its end").arg(file));
    return ms;
}

// How many records of the type the file holds.
inline int Records(const QString& file, int type) {
    TRECORDSTREAM stream(file, QIODevice::ReadOnly);
    int count = 0;
    while (stream.pos() < stream.size()) {
        if (stream.BeginReadRecord(-1) == type) ++count;
        stream.EndReadRecord();
    }
    return count;
}

}  // namespace
