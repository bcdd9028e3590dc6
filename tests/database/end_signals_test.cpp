// The embedded engine takes SIGTERM and SIGINT for itself when a database is
// attached (it shuts every attachment down and leaves the program running on
// them); a program that has installed its own handlers gets them back from
// the connection, on a real embedded database.
#include "database_fixture.h"

#include "platform/termination_signals.h"

#include <csignal>

namespace {
// The signals that reached the program (its handlers, once installed, stay
// for the rest of this test process).
QList<int>& Received() {
    static QList<int> received;
    return received;
}
}  // namespace

class EndSignalsTest : public DatabaseTest {};

TEST_F(EndSignalsTest, TheProgramKeepsTheSignalsAndTheConnectionAfterAttaching) {
    InstallTerminationSignals([](int signal) { Received() << signal; });
    Connect();
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        Received().clear();
        ASSERT_EQ(std::raise(signal), 0);
        EXPECT_TRUE(QTest::qWaitFor([] { return !Received().isEmpty(); }, 5000));
        QTest::qWait(300);  // the engine's own shut-down would be done by now
        EXPECT_EQ(Received(), QList<int>{signal});
        ASSERT_TRUE(base_->IsConnected());
        EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM RDB$DATABASE")).toInt(), 1)
            << "the engine shut the connection down";
    }
}
