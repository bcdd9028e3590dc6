// The test-method module through the module client and GLOBALCommand: its
// names and kinds, Execute for a new and a stored test, its failures, and
// the edit of a protocol without a screen.

#include "screen_fixture.h"

#include "touchkit/message_form.h"

// Execute with kind 64 on a one-step protocol. The callback reads the screen while it is up and
// then closes it, so every check below runs after Execute has returned.
TEST_F(ScreenTest, ExecuteForANewTestShowsTheRecordingButtons) {
    WriteProtocol(1);
    struct Seen {
        QString load;
        // next, last and stop start true, so if the callback never runs, the EXPECT_FALSE below
        // fails rather than passing on default values.
        bool run = false, preview = false, impedance = false, next = true, last = true, stop = true;
        QString title, subject, test;
    } seen;
    EXPECT_EQ(Execute(64,
                      [&] {
                          TVEPForm& screen = Screen();
                          seen.load = screen.LoadButton->GetCaption();
                          seen.run = screen.RunButton->GetEnabled();
                          seen.preview = screen.previewButton->GetEnabled();
                          seen.impedance = screen.ImpedanceButton->GetEnabled();
                          seen.next = screen.NextStepButton->GetEnabled();
                          seen.last = screen.LastStepButton->GetEnabled();
                          seen.stop = screen.StopButton->GetEnabled();
                          seen.title = screen.windowTitle();
                          seen.subject = screen.SubjectNamePanel->GetCaption();
                          seen.test = screen.TestNamePanel->GetCaption();
                          CloseScreen();
                      }),
              0);
    EXPECT_EQ(seen.load, QStringLiteral("Test"));
    EXPECT_TRUE(seen.run && seen.preview && seen.impedance);
    // One step: neither step button.
    EXPECT_FALSE(seen.next || seen.last || seen.stop);
    EXPECT_EQ(seen.title, QStringLiteral("VEP-ERG Test"));
    EXPECT_EQ(seen.subject, QStringLiteral("Lindqvist, Maja"));
    EXPECT_EQ(seen.test, QStringLiteral("Flash ERG"));
    // Everything of the execution is gone again.
    EXPECT_EQ(Module().Screen(), nullptr);
    EXPECT_EQ(Module().SideWindow(), nullptr);
    EXPECT_EQ(Test(), nullptr);
}

TEST_F(ScreenTest, ExecuteInReviewNeverReadsTheButtonBox) {
    WriteProtocol(2);
    // The stored test file is the protocol with its results (none here).
    QFile::remove(record.GetTempFile(kTestDataSlot));
    QFile::copy(record.GetTempFile(kProtocolDataSlot), record.GetTempFile(kTestDataSlot));
    // These two stored tests are what the load grid lists, which gives the 2 in "Total: 0/2"
    // checked below.
    database.tests = {{QStringLiteral("03-Mar-2026"), 5}, {QStringLiteral("11-Mar-2026"), 7}};
    // There are three key codes waiting. At the end they must all still be there and keyReads must
    // be 0, which shows review mode never read them.
    keys = {4, 132, 4};
    struct Seen {
        QString load, total;
        // These flags start true so the EXPECT_FALSE below fails if the callback never ran.
        bool run = true, preview = true, impedance = true;
        int rows = 0, lock = 0;
        QString first, second;
    } seen;
    Execute(128, [&] {
        TVEPForm& screen = Screen();
        seen.load = screen.LoadButton->GetCaption();
        seen.run = screen.RunButton->GetEnabled();
        seen.preview = screen.previewButton->GetEnabled();
        seen.impedance = screen.ImpedanceButton->GetEnabled();
        seen.lock = Test()->ButtonBoxDisabled;
        // Load opens the side window. It is read before CloseScreen, because the first test shows
        // SideWindow is null after the screen closes.
        Tap(screen.LoadButton);
        seen.rows = Side().LoadtestGrid->rowCount();
        seen.first = Side().LoadtestGrid->Cells(0, 1);
        seen.second = Side().LoadtestGrid->Cells(0, 2);
        seen.total = Side().FileSelectedLabel->text();
        Grab(&Side(), QStringLiteral("side_08_load_test"));
        // This gives a running timer time to consume the queued keys. The final checks that
        // keyReads is 0 and three keys remain show that none did.
        QTest::qWait(100);  // ten run-timer periods, were it running
        CloseScreen();
    });
    EXPECT_EQ(seen.load, QStringLiteral("Load"));
    EXPECT_FALSE(seen.run || seen.preview || seen.impedance);
    EXPECT_EQ(seen.lock, -1);
    EXPECT_EQ(seen.rows, 3);
    EXPECT_EQ(seen.first, QStringLiteral("03-Mar-2026"));
    EXPECT_EQ(seen.second, QStringLiteral("11-Mar-2026"));
    EXPECT_EQ(seen.total, QStringLiteral("Total: 0/2"));
    EXPECT_EQ(keyReads, 0);
    EXPECT_EQ(keys.size(), 3u);
    // The stored tests were fetched through the database double, which logs the query.
    EXPECT_TRUE(database.log.contains(QStringLiteral("tests")));
}

// There are two Executes on one fixture. The first uses the default entry. The second passes
// EOGTEST and also writes it into the record's MethodModule, and VepErgKind must follow each
// call's entry.
TEST_F(ScreenTest, TheEntryDecidesTheKindOfTheNextCall) {
    WriteProtocol(1);
    // Each starts at the value its check rejects, so a callback that never ran fails.
    bool vepKind = false, eogKind = true;
    Execute(64, [&] {
        vepKind = Module().State().VepErgKind;
        CloseScreen();
    });
    record.SetString(TPROTOCOLRECORD::MethodModule, QStringLiteral("EOGTEST"));
    Execute(
        64,
        [&] {
            eogKind = Module().State().VepErgKind;
            CloseScreen();
        },
        QStringLiteral("EOGTEST"));
    EXPECT_TRUE(vepKind);
    EXPECT_FALSE(eogKind);
}

TEST_F(ScreenTest, AFailedLoadIsReportedAndNoScreenShows) {
    // A protocol file that is not a test file.
    folder.Write(QStringLiteral("broken.tmx"), "not a record stream");
    // The protocol slot points at the malformed file, so the load fails before any screen is
    // built.
    record.SetTempFile(kProtocolDataSlot, folder.File(QStringLiteral("broken.tmx")));
    QString text;
    // The error box is answered with Ok, and its text is kept to prove a report was made.
    AnswerNextBox(QStringLiteral("Ok"), &text);
    bool shown = false;
    // The client is built by hand instead of through the Execute helper, because no screen
    // callback would ever run.
    client = std::make_unique<TDLLTESTMETHOD>(QStringLiteral("VEPERG"), &GLOBALCommand);
    record.SaveToBuffer(client->Buffer());
    // If the call is still running after 2 s, this timer records whether a visible screen existed
    // at that moment.
    QTimer::singleShot(2000,
                       [&shown] { shown = TestMethodModule().Screen() && TestMethodModule().Screen()->isVisible(); });
    // The call still returns 0 on a failed load; the failure shows only through the box text and
    // the missing screen.
    EXPECT_EQ(client->Execute(QString(), 64, reinterpret_cast<intptr_t>(client->Buffer())), 0);
    EXPECT_FALSE(text.isEmpty());
    EXPECT_FALSE(shown);
    EXPECT_EQ(Module().Screen(), nullptr);
    EXPECT_TRUE(ProgressMessages().isEmpty());
}
