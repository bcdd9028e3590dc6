// A station's long database work as a program of its own, for the tests
// that meet it in the middle with a signal or a kill. In the program folder
// given (TAMRIX.INI, TXLOCAL.INI and the database) it makes the control
// center and runs one operation on it:
//   fill N          adds N patients, each with a test of 16 KB of data
//   copy FILE       copies the database into FILE (a new one when none is there)
//   backup FILE     backs the database up into FILE
//   restore FILE    restores the database from the backup FILE
//   export FILE     writes every patient with his tests into the transfer file FILE
//                   (named)
//   namesakes N@Y   adds N JOHN SMITHs, all entered at one moment, the i-th
//                   born i days after 1 January 1950, each with a test of the
//                   year Y
//   import FILE     takes the transfer file FILE in (Transfer In)
//   count -         says how many patients and tests the database holds
//                   ("patients N tests M")
//   start -         nothing more: the start of the main program only
// Message boxes are answered "Ok" (else "No") and their texts written to
// standard output. With "--pause" it says "under way" as soon as the
// operation's progress gauge moves and stops itself there (SIGSTOP), for the
// test to signal or kill it; with "--pause-deciding" it says "deciding" as
// the decision of a group of patients begins and stops itself there, and
// says "decided" when a decision ends decided. It ends with "result 1" or "result 0" and
// status 0, a signal ending it as it ends every program.
#include "helper_support.h"

#include "core/program_folder.h"
#include "core/settings_registry.h"
#include "database/exchange/record_placer.h"
#include "database/sql_base.h"
#include "database/subjects_module.h"
#include "platform/termination_signals.h"
#include "touchkit/led_gauge.h"
#include "touchkit/message_form.h"
#include "touchkit/touch_radio.h"
#include "touchkit/touchkit_init.h"

#include <QApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QSqlQuery>
#include <QTimer>

#include <csignal>
#include <cstdio>

namespace {

// Answers every message box: "Ok" where it has one, else "No".
void AnswerBoxes() {
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [] {
        auto* box = qobject_cast<TMessageForm*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        const QString text = box->MessageText().replace(QLatin1Char('\n'), QLatin1Char(' '));
        if (Answer(box, {QStringLiteral("Ok"), QStringLiteral("No")})) Say(qPrintable(QStringLiteral("box ") + text));
    });
    timer->start();
}

// Stops the program where the gauge first moves.
void PauseWhenUnderWay(TSQLBASE& base) {
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(1);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, &base] {
        if (base.ProgressGauge->GetIntegerProperty(0) <= 0) return;
        timer->stop();
        Say("under way");
        std::raise(SIGSTOP);
    });
    timer->start();
}

bool Fill(TSQLBASE& base, int count) {
    base.SetConnected(true);
    if (!base.IsConnected()) return false;
    QSqlDatabase db = base.Database();
    db.transaction();
    QSqlQuery subject(db);
    QSqlQuery test(db);
    subject.prepare(QStringLiteral("INSERT INTO SUBJECTS (SUBJECT_NO, FAMILY_NAME) VALUES (?, ?)"));
    test.prepare(QStringLiteral("INSERT INTO TESTS (TEST_NO, SUBJECT_NO, PROTOCOL_NO, TEST_DATA) VALUES (?, ?, 0, ?)"));
    quint32 seed = 12345;
    for (int i = 1; i <= count; ++i) {
        // Data that does not compress, as recorded trials do not.
        QByteArray data(16 * 1024, Qt::Uninitialized);
        for (char& c : data) c = char((seed = seed * 1103515245u + 12345u) >> 24);
        const int number = (1 << 20) + i;
        subject.addBindValue(number);
        subject.addBindValue(QStringLiteral("PATIENT %1").arg(i));
        test.addBindValue(number);
        test.addBindValue(number);
        test.addBindValue(data);
        if (!subject.exec() || !test.exec()) return false;
    }
    return db.commit();
}

bool Namesakes(TSQLBASE& base, const QString& argument) {
    base.SetConnected(true);
    if (!base.IsConnected()) return false;
    const int count = argument.section(QLatin1Char('@'), 0, 0).toInt();
    const int year = argument.section(QLatin1Char('@'), 1).toInt();
    QSqlDatabase db = base.Database();
    db.transaction();
    QSqlQuery protocol(db);
    if (!protocol.exec(QStringLiteral("INSERT INTO PROTOCOL (PROTOCOL_NO, METHOD_MODULE, STIMULUS_MODULE, DESCRIPTION, "
                                      "CREATION_DATE, LAST_UPDATED, PROTOCOL_FLAGS, DELETED) VALUES (1048577, 'VEPERG', "
                                      "'GLINTROVER', 'P', TIMESTAMP '2009-01-01 00:00:00', TIMESTAMP '2009-01-01 00:00:00', "
                                      "0, 0)")))
        return false;
    QSqlQuery subject(db);
    QSqlQuery test(db);
    subject.prepare(QStringLiteral("INSERT INTO SUBJECTS (SUBJECT_NO, FAMILY_NAME, FIRST_NAME, DOB, ENTERED_DATE, "
                                   "LAST_UPDATED, DELETED) VALUES (?, 'SMITH', 'JOHN', ?, TIMESTAMP '2009-01-01 00:00:00', "
                                   "?, 0)"));
    test.prepare(QStringLiteral("INSERT INTO TESTS (TEST_NO, SUBJECT_NO, PROTOCOL_NO, TEST_DATE, NORMAL, TEST_FLAGS, "
                                "DELETED) VALUES (?, ?, 1048577, ?, 0, 0, 0)"));
    for (int i = 1; i <= count; ++i) {
        const int number = (1 << 20) + i;
        subject.addBindValue(number);
        subject.addBindValue(QDate(1950, 1, 1).addDays(i));
        subject.addBindValue(QDateTime(QDate(year, 1, 1), QTime(0, 0)).addSecs(i));
        test.addBindValue(number);
        test.addBindValue(number);
        test.addBindValue(QDateTime(QDate(year, 6, 1), QTime(0, 0)).addSecs(60 * i));
        if (!subject.exec() || !test.exec()) return false;
    }
    return db.commit();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    InstallTerminationSignals();
    InitTouchKit();
    const QStringList arguments = app.arguments();
    if (arguments.size() < 4) {
        std::fputs("database_work FOLDER fill|copy|backup|restore|export|namesakes|import|count|start ARGUMENT "
                   "[--pause|--pause-deciding]\n",
                   stderr);
        return 2;
    }
    SetProgramFolder(arguments.at(1));
    const QString operation = arguments.at(2);
    const QString argument = arguments.at(3);
    bool done = false;
    {
        TGlobal registry;
        registry.LoadSettings();
        TSQLBASE base(registry);
        AnswerBoxes();
        if (arguments.contains(QStringLiteral("--pause"))) PauseWhenUnderWay(base);
        if (arguments.contains(QStringLiteral("--pause-deciding")))
            TRecordPlacer::SetDecidingForTests([](bool begun) {
                Say(begun ? "deciding" : "decided");
                if (begun) std::raise(SIGSTOP);
            });
        QTimer::singleShot(0, &base, [&] {
            if (operation == QLatin1String("fill")) {
                done = Fill(base, argument.toInt());
            } else if (operation == QLatin1String("copy")) {
                done = base.CopyToDatabase(argument, !QFileInfo::exists(argument));
            } else if (operation == QLatin1String("backup")) {
                done = base.BackupToFile(argument);
            } else if (operation == QLatin1String("restore")) {
                done = base.RestoreFromFile(argument);
            } else if (operation == QLatin1String("export")) {
                // From the patient screen's transfer options: all patients,
                // with their tests.
                base.SetConnected(true);
                base.Subjects().BuildList(0, 0, false, false, QString(), {});
                QTimer::singleShot(0, &base, [&] {
                    base.SubjectAllRadio->SetDown(true);
                    base.SubjectOnlyRadio->SetDown(false);
                    base.SubjectTestsRadio->SetDown(true);
                    base.SubjectAnonymityRadio->SetDown(false);
                    done = base.ExportToFile(argument, false);
                    base.done(1);
                });
                base.ShowTransferOptions(2);
            } else if (operation == QLatin1String("namesakes")) {
                done = Namesakes(base, argument);
            } else if (operation == QLatin1String("import")) {
                base.SetConnected(true);
                done = base.IsConnected() && base.ImportFromFile(argument);
            } else if (operation == QLatin1String("count")) {
                base.SetConnected(true);
                QSqlQuery count(base.Database());
                done = count.exec(QStringLiteral("SELECT (SELECT COUNT(*) FROM SUBJECTS), (SELECT COUNT(*) FROM TESTS) "
                                                 "FROM RDB$DATABASE")) &&
                       count.next();
                if (done)
                    Say(qPrintable(QStringLiteral("patients %1 tests %2")
                                       .arg(count.value(0).toInt())
                                       .arg(count.value(1).toInt())));
            } else if (operation == QLatin1String("start")) {
                done = true;
            }
            QCoreApplication::quit();
        });
        RunEventLoop();
    }
    Say(done ? "result 1" : "result 0");
    return 0;
}
