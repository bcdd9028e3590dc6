// The turns of the saves of a row, on one station: a save takes a turn only
// when another holds the row or waits for it, and lets go of it when it is
// done (TURNS does not grow); a database made before turns saves as before,
// without them.
#include "data_fixture.h"

#include "database/database_transaction.h"
#include "database/engine_status.h"
#include "database/row_turns.h"
#include "database/subjects_module.h"

#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <atomic>
#include <thread>

class RowTurnsTest : public DataModuleTest {
protected:
    // The patient's town typed on his row and saved, as the patient screen
    // saves it.
    void SaveTown(const QString& town) {
        TDMSUBJECTS& subjects = base_->Subjects();
        ASSERT_TRUE(subjects.OpenSubject(kSite + 1, true));
        subjects.TASUBJECTS.SetFieldText(QStringLiteral("TOWN"), town);
        subjects.PostWithUpdateDate();
    }
    QString Town() {
        return Scalar(QStringLiteral("SELECT TOWN FROM SUBJECTS WHERE SUBJECT_NO = ?"), {kSite + 1}).toString();
    }
};

// Saves that find nobody holding the row, nor waiting for it, take no turn
// and write nothing in TURNS.
TEST_F(RowTurnsTest, ASaveThatNobodyHoldsUpTakesNoTurnAndLeavesNothingBehind) {
    AddSubject(1, {{"FAMILY_NAME", "ADAMS"}});
    int taken = 0;
    SetTurnTakenForTests([&] { ++taken; });
    for (const char* town : {"LEEDS", "YORK"}) {
        SaveTown(QLatin1String(town));
        EXPECT_EQ(Town(), QLatin1String(town));
    }
    SetTurnTakenForTests(nullptr);
    EXPECT_EQ(taken, 0);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM TURNS WHERE ROW_TABLE IS NOT NULL")).toInt(), 0);
}

// A save of a row saved before, with no other save of it about, keeps its
// unit of work: the turn before its own was let go long ago, and it waits
// for nobody. One whose turn comes while another connection holds the turn
// before waits for it and then begins its unit afresh.
TEST_F(RowTurnsTest, ASaveBeginsAfreshOnlyWhenItWaitedForAnother) {
    AddSubject(1, {{"FAMILY_NAME", "ADAMS"}});
    SaveTown(QStringLiteral("LEEDS"));
    const quint64 before = TDatabaseTransaction::Restarts();
    SaveTown(QStringLiteral("YORK"));
    EXPECT_EQ(Town(), QStringLiteral("YORK"));
    EXPECT_EQ(TDatabaseTransaction::Restarts(), before) << "a save that waited for nobody began afresh";

    // Another connection takes the next turn and holds it a while.
    std::atomic<bool> holding{false};
    std::atomic<bool> letGo{false};
    std::atomic<bool> done{false};
    const QString connection = base_->ConnectionName();
    std::thread other([&] {
        {
            QSqlDatabase db = QSqlDatabase::cloneDatabase(connection, QStringLiteral("TURN HOLDER"));
            isc_db_handle attachment = db.open() ? AttachmentOf(db) : 0;
            // As a station holds its turns: a transaction that reads what
            // others commit as they commit it.
            const char parameters[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed,
                                       isc_tpb_no_rec_version, isc_tpb_wait};
            ISC_STATUS_ARRAY status{};
            isc_tr_handle turn = 0;
            if (attachment != 0 &&
                !isc_start_transaction(status, &turn, 1, &attachment, short(sizeof parameters), parameters)) {
                const QByteArray take =
                    QStringLiteral("EXECUTE PROCEDURE TAKETURN('SUBJECTS', %1)").arg(kSite + 1).toLatin1();
                if (!isc_dsql_execute_immediate(status, &attachment, &turn, 0, take.constData(), SQL_DIALECT_V6,
                                                nullptr)) {
                    holding = true;
                    QThread::msleep(700);
                }
                letGo = true;
                isc_rollback_transaction(status, &turn);
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("TURN HOLDER"));
        done = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return holding || done; }, 30000));
    EXPECT_TRUE(holding.load()) << "the other connection took no turn";
    SaveTown(QStringLiteral("HULL"));
    const bool waited = letGo.load();
    other.join();
    EXPECT_TRUE(waited) << "the save did not wait for the turn before";
    EXPECT_EQ(Town(), QStringLiteral("HULL"));
    EXPECT_EQ(TDatabaseTransaction::Restarts(), before + 1);
    // Its turn went with its save: the next save finds nobody in its way.
    // TURNS keeps its slots, no more.
    int taken = 0;
    SetTurnTakenForTests([&] { ++taken; });
    SaveTown(QStringLiteral("BATH"));
    SetTurnTakenForTests(nullptr);
    EXPECT_EQ(taken, 0);
    EXPECT_EQ(Town(), QStringLiteral("BATH"));
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM TURNS")).toInt(), 64);
}

// A save finds the row free, and another connection takes it in the
// instant before the save's lock and stores its change while the lock waits
// for it. The save then takes its turn, though a look would find the row
// free again (between two saves of that station, which would pass it again
// and again), and stores its change onto the other's.
TEST_F(RowTurnsTest, ASaveThatLostTheRowAtItsLockTakesItsTurn) {
    AddSubject(1, {{"FAMILY_NAME", "ADAMS"}});
    SaveTown(QStringLiteral("LEEDS"));
    const QString connection = base_->ConnectionName();
    std::atomic<bool> holding{false};
    std::atomic<bool> waitedFor{false};
    std::thread other;
    SetBeforeLockForTests([&] {
        other = std::thread([&] {
            {
                QSqlDatabase db = QSqlDatabase::cloneDatabase(connection, QStringLiteral("OTHER STATION"));
                QSqlDatabase looking = QSqlDatabase::cloneDatabase(connection, QStringLiteral("LOOKING"));
                if (db.open() && looking.open() && db.transaction()) {
                    QSqlQuery write(db);
                    if (write.exec(QStringLiteral("UPDATE SUBJECTS SET COMMENT = 'OTHER' WHERE SUBJECT_NO = %1")
                                       .arg(kSite + 1))) {
                        write.finish();
                        holding = true;
                        // Committed once the save's lock waits for it.
                        QElapsedTimer since;
                        since.start();
                        while (!waitedFor && since.elapsed() < 30000) {
                            QSqlQuery waiting(looking);
                            waitedFor = waiting.exec(QStringLiteral(
                                            "SELECT COUNT(*) FROM MON$STATEMENTS WHERE MON$STATE = 1 AND "
                                            "MON$ATTACHMENT_ID <> CURRENT_CONNECTION AND "
                                            "MON$SQL_TEXT CONTAINING 'WITH LOCK'")) &&
                                        waiting.next() && waiting.value(0).toInt() > 0;
                            if (!waitedFor) QThread::msleep(2);
                        }
                    }
                    db.commit();
                }
                holding = true;  // (also when it could not)
                looking.close();
                db.close();
            }
            QSqlDatabase::removeDatabase(QStringLiteral("LOOKING"));
            QSqlDatabase::removeDatabase(QStringLiteral("OTHER STATION"));
        });
        while (!holding) QThread::msleep(1);
    });
    int taken = 0;
    SetTurnTakenForTests([&] { ++taken; });
    SaveTown(QStringLiteral("YORK"));
    SetTurnTakenForTests(nullptr);
    SetBeforeLockForTests(nullptr);
    if (other.joinable()) other.join();
    ASSERT_TRUE(waitedFor.load()) << "the save's lock did not wait for the other station";
    EXPECT_EQ(taken, 1);
    EXPECT_EQ(Town(), QStringLiteral("YORK"));
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COMMENT FROM SUBJECTS WHERE SUBJECT_NO = ?"), {kSite + 1}).toString(),
              QStringLiteral("OTHER"));
}

TEST_F(RowTurnsTest, ADatabaseMadeBeforeTurnsSavesWithoutThem) {
    AddSubject(1, {{"FAMILY_NAME", "ADAMS"}});
    {
        // (The program's users may not change the database; its owner may.)
        QSqlDatabase owner = base_->CloneConnection(QStringLiteral("OWNER"));
        owner.setUserName(QStringLiteral("SYSDBA"));
        ASSERT_TRUE(owner.open()) << owner.lastError().text().toStdString();
        Run(owner, QStringLiteral("DROP PROCEDURE TAKETURN"));
        Run(owner, QStringLiteral("DROP TABLE TURNS"));
        owner.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("OWNER"));
    for (const char* town : {"LEEDS", "YORK"}) {
        SaveTown(QLatin1String(town));
        EXPECT_EQ(Town(), QLatin1String(town));
    }
}
