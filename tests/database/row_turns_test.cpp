// The turns of the saves of a row: a save takes a turn only when another
// holds the row or waits for it, in a slot no other turn holds, waits for
// the turn before within its bound, and lets go of its turn when it is done
// (TURNS grows only while every slot is held); a database made before turns
// saves as before, without them.
#include "data_fixture.h"
#include "server_fixture.h"
#include "turns_holder.h"

#include "database/database_transaction.h"
#include "database/engine_status.h"
#include "database/row_turns.h"
#include "database/subjects_module.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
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
    // Changes the database as its owner (the program's users may not).
    void AsOwner(const QStringList& statements) {
        {
            QSqlDatabase owner = base_->CloneConnection(QStringLiteral("OWNER"));
            owner.setUserName(QStringLiteral("SYSDBA"));
            ASSERT_TRUE(owner.open()) << owner.lastError().text().toStdString();
            for (const QString& statement : statements) {
                // (As written: a procedure's body names its variables.)
                QSqlQuery query(owner);
                ASSERT_TRUE(query.exec(statement)) << query.lastError().text().toStdString();
            }
            owner.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("OWNER"));
    }
    // Counts the turns taken.
    static std::function<void(TTurnStep)> Counting(int& taken) {
        return [&taken](TTurnStep step) { taken += step == TTurnStep::Taken ? 1 : 0; };
    }
    static TRowKey PatientRow(int n = 1) {
        return {QStringLiteral("SUBJECTS"), QStringLiteral("SUBJECT_NO"), kSite + n};
    }
};

// Saves that find nobody holding the row, nor waiting for it, take no turn
// and write nothing in TURNS.
TEST_F(RowTurnsTest, ASaveThatNobodyHoldsUpTakesNoTurnAndLeavesNothingBehind) {
    AddSubject(1, {{"FAMILY_NAME", "ADAMS"}});
    int taken = 0;
    SetTurnStepsForTests(Counting(taken));
    for (const char* town : {"LEEDS", "YORK"}) {
        SaveTown(QLatin1String(town));
        EXPECT_EQ(Town(), QLatin1String(town));
    }
    SetTurnStepsForTests(nullptr);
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

    // Another connection takes the next turn and holds it until the save
    // waits for it.
    {
        TTurnsHolder holder(base_->ConnectionName(), {PatientRow()}, 30000);
        EXPECT_EQ(holder.Taken(), 1) << "the other connection took no turn";
        SaveTown(QStringLiteral("HULL"));
        EXPECT_TRUE(holder.WaitedFor()) << "the save did not wait for the turn before";
    }
    EXPECT_EQ(Town(), QStringLiteral("HULL"));
    EXPECT_EQ(TDatabaseTransaction::Restarts(), before + 1);
    // Its turn went with its save: the next save finds nobody in its way.
    // TURNS keeps its slots, no more.
    int taken = 0;
    SetTurnStepsForTests(Counting(taken));
    SaveTown(QStringLiteral("BATH"));
    SetTurnStepsForTests(nullptr);
    EXPECT_EQ(taken, 0);
    EXPECT_EQ(Town(), QStringLiteral("BATH"));
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM TURNS")).toInt(), 64);
}

// A connection holds more turns of other rows than TURNS has slots, and
// another one a turn of the patient's row: a save of the patient takes its
// turn in a slot that no other turn holds, waits for the turn of his row
// (and for no other: the other rows' turns are held until the end, so that
// a wait for one of them would run to the bound) and is stored, all within
// its bound.
TEST_F(RowTurnsTest, ASaveTakesItsTurnThoughMoreTurnsOfOtherRowsAreHeldThanThereAreSlots) {
    AddSubject(1, {{"FAMILY_NAME", "ADAMS"}});
    SetLockWaitLimit(600);
    const auto limits = qScopeGuard([] { SetLockWaitLimit(0); });
    QList<TRowKey> others;
    const int slotCount = Scalar(QStringLiteral("SELECT COUNT(*) FROM TURNS")).toInt();
    for (int n = 2; n <= slotCount + 2; ++n) others << PatientRow(n);
    int taken = 0;
    SetTurnStepsForTests(Counting(taken));
    const auto hook = qScopeGuard([] { SetTurnStepsForTests(nullptr); });
    qint64 took = 0;
    {
        // (The other rows' turns first: the patient's turn is held for its
        // ceiling from when it is taken.)
        TTurnsHolder otherTurns(base_->ConnectionName(), others, 4 * LockTurnsLimit(), false);
        TTurnsHolder patientTurn(base_->ConnectionName(), {PatientRow()}, 4 * LockTurnsLimit());
        EXPECT_EQ(patientTurn.Taken() + otherTurns.Taken(), others.size() + 1);
        QElapsedTimer saving;
        saving.start();
        SaveTown(QStringLiteral("YORK"));
        took = saving.elapsed();
        EXPECT_TRUE(patientTurn.WaitedFor()) << "the save did not wait for the turn of its row";
    }
    EXPECT_LT(took, LockTurnsLimit());
    EXPECT_EQ(taken, 1);
    EXPECT_EQ(Town(), QStringLiteral("YORK"));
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
                            waitedFor = AnotherRuns(looking, QStringLiteral("WITH LOCK"));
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
        QElapsedTimer since;
        since.start();
        while (!holding && since.elapsed() < 30000) QThread::msleep(1);
        if (!holding) ADD_FAILURE() << "the other station did not take the row";
    });
    int taken = 0;
    SetTurnStepsForTests(Counting(taken));
    SaveTown(QStringLiteral("YORK"));
    SetTurnStepsForTests(nullptr);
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
    AsOwner({QStringLiteral("DROP PROCEDURE TAKETURN"), QStringLiteral("DROP TABLE TURNS")});
    for (const char* town : {"LEEDS", "YORK"}) {
        SaveTown(QLatin1String(town));
        EXPECT_EQ(Town(), QLatin1String(town));
    }
}

// A database made by an earlier build takes the slot that a turn's number
// picks, which a turn of another row may hold: the save then takes no turn
// and saves as before turns, within its bound, however long that turn is
// held.
TEST_F(RowTurnsTest, ADatabaseWhoseTurnsShareSlotsSavesWithinItsBound) {
    AddSubject(1, {{"FAMILY_NAME", "ADAMS"}});
    AsOwner({QStringLiteral(
        "ALTER PROCEDURE TAKETURN (ITABLE VARCHAR(31), IKEY BIGINT) RETURNS (OTURN BIGINT, OSLOT INTEGER) AS "
        "BEGIN IN AUTONOMOUS TRANSACTION DO BEGIN OTURN = CURRENT_TRANSACTION; OSLOT = MOD(OTURN, 64); "
        "UPDATE TURNS SET ROW_TABLE = :ITABLE, ROW_KEY = :IKEY, TURN = :OTURN WHERE SLOT = :OSLOT; END "
        "UPDATE TURNS SET TURN = TURN WHERE SLOT = :OSLOT; END")});
    SetLockWaitLimit(600);
    const auto limits = qScopeGuard([] { SetLockWaitLimit(0); });
    // The patient's turn, and turns of other rows in the other slots.
    QList<TRowKey> rows{PatientRow()};
    for (int n = 2; n <= 64; ++n) rows << PatientRow(n);
    qint64 took = 0;
    {
        TTurnsHolder holder(base_->ConnectionName(), rows, 4 * LockTurnsLimit());
        EXPECT_GT(holder.Taken(), 0);
        QElapsedTimer saving;
        saving.start();
        SaveTown(QStringLiteral("YORK"));
        took = saving.elapsed();
    }
    EXPECT_LT(took, LockTurnsLimit());
    EXPECT_EQ(Town(), QStringLiteral("YORK"));
}

namespace {

// Another station, a program of its own (turn_taker), taking turns of rows
// in a unit of work it keeps open until it is dropped.
class TTurnTaker {
public:
    TTurnTaker(const QString& folder, int limit) {
        FProcess.setProcessChannelMode(QProcess::SeparateChannels);
        FProcess.start(QCoreApplication::applicationDirPath() + QStringLiteral("/turn_taker"),
                       {folder, QString::number(limit)});
        FReady = Said() == "ready";
    }
    ~TTurnTaker() {
        FProcess.closeWriteChannel();
        if (!FProcess.waitForFinished(30000)) FProcess.kill();
    }
    bool Ready() const { return FReady; }
    // Sends it the row whose turn to take.
    void Take(const TRowKey& row) {
        FProcess.write(QStringLiteral("%1 %2 %3\n").arg(row.table, row.keyColumn).arg(row.key).toLatin1());
        FProcess.waitForBytesWritten(30000);
    }
    // What it says next ("taken N" or "busy N: ..."), empty when it says
    // nothing within a minute.
    QByteArray Said() { return NextLine(FProcess); }
    // The milliseconds a take said it took.
    static int Took(const QByteArray& said) {
        const QRegularExpressionMatch took =
            QRegularExpression(QStringLiteral("^(?:taken|busy) (\\d+)")).match(QString::fromLatin1(said));
        return took.hasMatch() ? took.captured(1).toInt() : -1;
    }

private:
    QProcess FProcess;
    bool FReady = false;
};

}  // namespace

// Two stations take turns of two rows in opposite orders, each in one unit
// of work, while a third holds a turn of another row in every slot there
// is: each takes the turn of its first row at once, and waits for the
// other's turn of its second row no longer than its bound (the two wait
// for each other), when it is told, in the system's words, that another
// station is saving the patient, or gets its turn as the other gives up.
TEST_F(PatientLockTest, TwoUnitsTakingTurnsOfTwoRowsInOppositeOrdersWaitNoLongerThanTheirBounds) {
    constexpr int kLimit = 1500;
    // (How late a wait that ran out may end on a busy machine.)
    constexpr int kLate = 1000;
    const TRowKey x{QStringLiteral("SUBJECTS"), QStringLiteral("SUBJECT_NO"), NewPatient()};
    const TRowKey y{QStringLiteral("SUBJECTS"), QStringLiteral("SUBJECT_NO"), NewPatient()};
    QList<TRowKey> others;
    const int slotCount = Count(QStringLiteral("SELECT COUNT(*) FROM TURNS"));
    for (int i = 0; i < slotCount; ++i)
        others << TRowKey{QStringLiteral("SUBJECTS"), QStringLiteral("SUBJECT_NO"), 1000 + i};
    TTurnsHolder third(b_->ConnectionName(), others, 4 * kLimit);
    ASSERT_EQ(third.Taken(), slotCount);
    TTurnTaker c(StationFolder(3, QStringLiteral("w4rd-Seven")), kLimit);
    ASSERT_TRUE(c.Ready());
    QString told;
    qint64 took = 0;
    {
        TDatabaseTransaction unit(a_->ConnectionName());
        QElapsedTimer taking;
        taking.start();
        EXPECT_EQ(TakeTurn(a_->Database(), x, kLimit, true), TTurn::Waited);
        EXPECT_LT(taking.elapsed(), kLimit) << "the first turn waited for the third station";
        c.Take(y);
        const QByteArray first = c.Said();
        EXPECT_TRUE(first.startsWith("taken")) << first.toStdString();
        EXPECT_LT(TTurnTaker::Took(first), kLimit) << "the first turn waited for the third station";
        // C waits for A's turn of x, and then A for C's turn of y.
        c.Take(x);
        EXPECT_TRUE(QTest::qWaitFor([&] { return AnotherRuns(b_->Database(), kTurnBeforeWait); }, 30000));
        taking.restart();
        told = Refusal([&] { TakeTurn(a_->Database(), y, kLimit, true); });
        took = taking.elapsed();
    }
    const QByteArray second = c.Said();
    third.LetGo();
    EXPECT_LT(took, kLimit + kLate);
    EXPECT_TRUE(told.isEmpty() || told == busy_) << told.toStdString();
    EXPECT_GE(TTurnTaker::Took(second), 0) << second.toStdString();
    EXPECT_LT(TTurnTaker::Took(second), kLimit + kLate) << second.toStdString();
    EXPECT_TRUE(second.startsWith("taken") || second.endsWith(busy_.toLatin1())) << second.toStdString();
}
