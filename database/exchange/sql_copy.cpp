// The database copy behind the control center's Copy button.
#include "core/date_time.h"
#include "core/program_folder.h"
#include "core/settings_registry.h"
#include "core/tamrix_error.h"
#include "database/exchange/copy_thread.h"
#include "database/exchange/same_patient_question.h"
#include "database/database_file.h"
#include "core/database_path.h"
#include "database/sql_base.h"
#include "platform/partial_file.h"
#include "platform/termination_signals.h"
#include "touchkit/led_gauge.h"
#include "touchkit/message_form.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFileInfo>

#include <algorithm>
#include <iterator>

namespace {

// What the operator is told while a stopped copy's worker ends: the table
// being undone, or the table being committed and what stays; empty in the
// other phases, which end at once.
QString StoppedCopyNotice(TCopyThread::TPhase phase, const QString& table, const QString& destination, bool newFile) {
    switch (phase) {
        case TCopyThread::TPhase::RollingBack:
            return QStringLiteral("The copy was stopped: what it wrote of the table %1 is being undone, which may "
                                  "take a while")
                .arg(table);
        case TCopyThread::TPhase::Committing: {
            const bool lastTable = table == QLatin1String(std::end(TCopyThread::kTables)[-1].name);
            return QStringLiteral("The copy was stopped while the table %1 is being committed, which may take a "
                                  "while: ")
                       .arg(table) +
                   (newFile   ? QStringLiteral("then the copy ends, and no database is made in %1").arg(destination)
                    : lastTable ? QStringLiteral("it stays in %1 with the tables copied before it").arg(destination)
                                : QStringLiteral("it stays in %1 with the tables copied before it; the tables after "
                                                 "it are not copied")
                                      .arg(destination));
        }
        default: return QString();
    }
}

// "a", "a and b", "a, b and c".
QString Enumeration(const QStringList& parts) {
    if (parts.size() < 2) return parts.join(QString());
    return parts.mid(0, parts.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + parts.last();
}

// What a stopped copy left in the destination it appends to, counted by
// table (the tables it brought rows of), and what it did not copy; empty
// when it left nothing there.
QString WhatAStoppedCopyLeft(const TCopyThread& worker, const QString& destination) {
    static const struct {
        const char* table;
        const char* one;
        const char* many;
    } kWords[] = {{"SUBJECTS", "patient", "patients"},     {"PROTOCOL", "protocol", "protocols"},
                  {"DIAGNOSIS", "diagnosis", "diagnoses"}, {"DIAGNOSISCODES", "diagnosis code", "diagnosis codes"},
                  {"TESTS", "test", "tests"},              {"NORMALS", "normal value", "normal values"},
                  {"REPORTS", "report", "reports"},        {"REPORTTESTS", "report link", "report links"}};
    QStringList copied;
    QStringList notCopied;
    int64_t rows = 0;
    for (int i = 0; i < int(std::size(TCopyThread::kTables)); ++i) {
        const auto* words = std::find_if(std::begin(kWords), std::end(kWords), [&](const auto& w) {
            return qstrcmp(w.table, TCopyThread::kTables[i].name) == 0;
        });
        if (words == std::end(kWords)) continue;
        const int64_t n = worker.CopiedRows(i);
        if (n < 0) {
            notCopied << QLatin1String(words->many);
        } else if (n > 0) {
            rows += n;
            copied << QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? words->one : words->many));
        }
    }
    if (copied.isEmpty()) return QString();
    const bool one = copied.size() == 1 && rows == 1;
    QString text = QStringLiteral("The copy was stopped: ") + Enumeration(copied) +
                   (one ? QStringLiteral(" was copied into ") : QStringLiteral(" were copied into ")) + destination +
                   (one ? QStringLiteral(" and stays there") : QStringLiteral(" and stay there"));
    if (!notCopied.isEmpty())
        text += QStringLiteral("; the ") + Enumeration(notCopied) + QStringLiteral(" were not copied");
    return text;
}

}  // namespace

bool TSQLBASE::CopyToDatabase(const QString& destination, bool newFile) {
    FCancelled = false;
    const TDatabaseTarget target = ResolveDatabasePath(MakeConnectionPath(destination, FRegistry.GetOption(3)));
    if (!target.valid) {
        TouchMessageDlg(this, QString(), target.error, 48);
        return false;
    }
    // A new database is built from the template under a temporary name
    // beside the destination and takes its name only when the copy is
    // whole, with forced writes on and on the disk: a copy that is stopped,
    // fails or is killed never leaves a file there that looks like a
    // database. (The next start removes what a killed copy left.)
    TPartialFile partial;
    if (newFile) {
        const QString empty = DatabaseTemplate();
        if (empty.isEmpty()) return false;
        QString error = target.server ? QStringLiteral("the file is on a database server") : QString();
        if (!error.isEmpty() || !partial.Create(target.localFile, &error) ||
            !CopyFileInto(empty, partial.FileName(), &error)) {
            TouchMessageDlg(this, QString(), QStringLiteral("Failed to create new database: ") + error, 48);
            return false;
        }
    }
    SetConnected(true);
    if (!IsConnected()) return false;
    StartOperation();
    // The worker's connections: the program's own credentials, in memory.
    const QSqlDatabase main = Database();
    const TCopyConnection source{main.databaseName(), main.userName(), main.password(), main.connectOptions()};
    TCopyConnection to = source;
    to.databaseName = newFile ? partial.FileName() : target.databaseName;

    bool copied = false;
    QString failure;
    QString summary;
    QString left;
    bool wroteRows = false;
    // The copy's own time: without the time its questions waited for the
    // operator (the worker waits for the answer meanwhile).
    const int64_t started = TickCount();
    int64_t answering = 0;
    {
        TCopyThread worker(source, to, newFile);
        worker.SetSiteNumber(FRegistry.GetInteger(5));
        worker.start(QThread::HighestPriority);
        while (!worker.Finished() && !Stopping()) {
            if (worker.AwaitingAnswer()) {
                // A patient of the destination entered at the same moment
                // as one being copied, under other names.
                bool forAll = false;
                const int64_t asked = TickCount();
                const TRecordPlacer::TSamePatient answer = AskSamePatient(
                    this, worker.Question(), destination, QStringLiteral("copied"), forAll);
                answering += TickCount() - asked;
                if (answer == TRecordPlacer::TSamePatient::Stop) FCancelled = true;
                worker.Answer(answer, forAll);
            }
            ShowProgress(worker.RowsDone(), worker.RowsTotal());
            QCoreApplication::processEvents();
            worker.wait(QDeadlineTimer(10));
        }
        // Cancel or a signal: the worker rolls back the table it is
        // writing, or finishes the commit it is in, and ends; the screen
        // stays alive meanwhile, and says so while a large table is undone
        // or committed.
        if (Stopping()) worker.Stop();
        bool told = false;
        while (!worker.wait(QDeadlineTimer(10))) {
            if (!told && Stopping()) {
                const QString notice = StoppedCopyNotice(worker.Phase(), worker.PhaseTable(), destination, newFile);
                if (!notice.isEmpty()) {
                    told = true;
                    ShowProgressMessage(this, QString(), notice, QString());
                }
            }
            QCoreApplication::processEvents();
        }
        if (told) CloseProgressMessage();
        failure = worker.Failure();
        copied = !Stopping() && !worker.Stopped() && failure.isEmpty();
        summary = worker.Counts().Text();
        for (int i = 0; i < int(std::size(TCopyThread::kTables)); ++i)
            if (worker.CopiedRows(i) > 0) wroteRows = true;
        // The operator's stop of an append: what stays there. (A new file
        // is not made; a signal ends the program without a word.)
        if (FCancelled && !newFile && TerminationSignal() == 0) left = WhatAStoppedCopyLeft(worker, destination);
    }
    // The new file may be in place although the disk did not take its
    // folder's entry: the copy is whole, and the operator is warned after.
    QString warning;
    if (copied && newFile && !partial.Commit(target.localFile, false, &failure)) {
        copied = !partial.Exists();
        if (copied) warning = failure;
    }
    partial.Discard();
    if (copied) {
        // The file written and what came into it, by kind, under the
        // success line.
        TouchMessageDlg(this, QString(),
                        QStringLiteral("Database has been successfully copied in ") +
                            QString::number((TickCount() - started - answering) / 1000) +
                            QStringLiteral("secs\ninto ") + destination + QLatin1Char('\n') + summary,
                        64);
        if (TouchMessageDlg(this, QString(),
                            QStringLiteral("Database copied, do you want to connect to the new database file"),
                            36) == 6) {
            repaint();
            ConnectToFile(destination);
        }
        if (!warning.isEmpty()) TouchMessageDlg(this, QString(), warning, 48);
    } else if (!left.isEmpty()) {
        TouchMessageDlg(this, QString(), left, 48);
    } else if (!Stopping()) {
        TouchMessageDlg(this, QString(),
                        QStringLiteral("The database copy was stopped. ") + failure +
                            (newFile     ? QStringLiteral("\nNo database was made in ") + destination
                             : wroteRows ? QStringLiteral("\nThe tables copied before it stay in ") + destination
                                         : QStringLiteral("\nNothing was copied into ") + destination),
                        48);
    }
    ProgressGauge->SetIntegerProperty(0, 0);
    EndOperation();
    return copied;
}
