// Saving the shown test and its normal values through the database services,
// refused saves, and loading and merging stored tests.

#include "engine/sample_test.h"

#include "core/database_records.h"
#include "core/tamrix_error.h"
#include "engine/vep_save_form.h"
#include "screens/stored_tests.h"
#include "touchkit/keyboard_form.h"
#include "touchkit/message_form.h"
#include "touchkit/touch_edit.h"
#include "touchkit/touch_radio.h"
#include "touchkit/touch_speed.h"

#include "core/touch_screen_keyboard.h"
#include "touchkit/touch_btn.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <map>

namespace {

// The database behind the module's services: every saved record field by
// field with its two files, stored tests to read, and the subject.
class DatabaseHost : public RecordingHost {
public:
    // One database row as the host kept it: the record's fields as strings, plus the bytes of its
    // protocol file and its whole-test file, read at save time.
    struct Saved {
        QStringList fields;
        QByteArray protocol, whole;
    };
    // Test records go to tests and every other record to normals. stored holds the rows ReadRecord
    // can return, keyed by test record number.
    std::vector<Saved> tests, normals;
    std::map<int32_t, Saved> stored;
    // Read by SubjectField by index. The tests set index 3 to "1" to make the subject a normal.
    // Index 6 comes back as SubjectRecordNumber, and indexes 1, 4 and 5 reappear as the normal
    // record's age source, ethnic origin and sex.
    QStringList subject{"Lindqvist, Maja", "14-Mar-1990", "H-2231", "0", "Nordic", "F", "5123", ""};
    // Row number returned for a saved test record. The tests set it to 0 to make the database
    // refuse the save, which SaveTestQuery reports as "not saved".
    int32_t saveAnswer = 77;
    bool saveRaises = false;
    QStringList progress;  // the progress text at every read

    // Index 0 is what the save stores as Technician. The first entry of the index-14 list is what
    // the normal records get as ElectrodeType.
    QString HostText(const QString& module, int32_t index) override {
        if (index == 0) return QStringLiteral("Dr. Okafor");
        if (index == 14) return QStringLiteral("Electrode Types=Skin|Gold Cup|DTL Fibre|SANU:0:30:0:0:0:0");
        return RecordingHost::HostText(module, index);
    }
    QString SubjectField(int32_t index) override { return subject.value(index); }
    // Throwing here simulates a failed connection, and the error text reaches the user message.
    // dynamic_cast separates test records from normal records. Normal records get 100 plus their
    // count, so the first is numbered 101.
    int32_t SaveRecord(TRECORDCLASS& record) override {
        if (saveRaises) throw ETAMRIXERROR(QStringLiteral("connection lost"));
        Saved saved{record.ToStringList(), {}, {}};
        if (auto* test = dynamic_cast<TTESTRECORD*>(&record)) {
            // The temp files are read inside the call, so the copy holds what the record's files
            // contained when it was saved.
            saved.protocol = Read(test->GetTempFile(kProtocolDataSlot));
            saved.whole = Read(test->GetTempFile(kTestDataSlot));
            tests.push_back(saved);
            return saveAnswer;
        }
        normals.push_back(saved);
        return 100 + static_cast<int32_t>(normals.size());
    }
    // Each read captures the newest progress message, so the test can see which "Loading i of n"
    // text was showing. An unknown key returns 0, as a missing row would, and toInt turns a
    // non-numeric key into 0.
    int32_t ReadRecord(const QString& key, TRECORDCLASS& record) override {
        if (const auto messages = ProgressMessages(); !messages.isEmpty()) progress << messages.last()->MessageText();
        const auto found = stored.find(key.toInt());
        if (found == stored.end()) return 0;
        // Assign fills the fields first; then both files are written into the record's own temp
        // slots, as the database would restore them for loading.
        record.Assign(found->second.fields);
        Write(record.GetTempFile(kProtocolDataSlot), found->second.protocol);
        Write(record.GetTempFile(kTestDataSlot), found->second.whole);
        return 1;
    }

    // Returns an empty array when the file cannot be opened, so a missing temp file compares as
    // empty rather than failing.
    static QByteArray Read(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Truncate replaces any older content. If the file cannot be opened, nothing is written and no
    // error is raised.
    static void Write(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(bytes);
    }
};

// The running-test screen as saving and loading see it.
class FakeScreen : public TStoredTestScreen {
public:
    // Holds the context by reference, so the context must outlive the screen, as the fixture
    // member order ensures.
    explicit FakeScreen(TEngineContext& context) : context_(context) {}
    TEngineContext& Context() const override { return context_; }
    QWidget* Owner() override { return nullptr; }
    bool Reviewing() const override { return reviewing; }
    bool Merged() const override { return merged; }
    void SetMerged(bool on) override { merged = on; }
    void RefreshGraph() override { log << QStringLiteral("graph"); }
    // Logs the flags it was given and builds the shown test from the loaded record. It then makes
    // that test current, so code that runs after loading works on it.
    void LoadTest(TTESTRECORD& record, int32_t flags) override {
        log << QStringLiteral("load %1").arg(flags);
        shown = std::make_unique<TTESTCLASS>(context_, record, flags);
        context_.State().CurrentTest = shown.get();
    }
    void UpdateStep() override { log << QStringLiteral("step"); }
    void ShowNames() override { log << QStringLiteral("names"); }

    // These switches decide what SaveTestQuery may do: merged or reviewing in operator mode 2
    // leaves nothing to save, and reviewing turns the question into "update".
    bool reviewing = false, merged = false;
    QStringList log;
    std::unique_ptr<TTESTCLASS> shown;

private:
    TEngineContext& context_;
};

// Answers the next modal save dialog: its switch and notes as given, then
// the button.
void AnswerSaveDialog(int32_t result, const QString& notes, bool saveTrials, QStringList* seen = nullptr) {
    // A zero-delay timer runs inside the modal loop that SaveTestQuery opens, so it must be
    // scheduled before that call. If no save form is modal, it does nothing.
    QTimer::singleShot(0, [=] {
        auto* form = qobject_cast<TVEPSaveForm*>(QApplication::activeModalWidget());
        if (!form) return;
        // Records the caption, the comment the form was filled with, and the trials switch as two
        // digits, down then enabled. For example, "01" means off but enabled.
        if (seen)
            *seen << form->CaptionLabel->text() << form->GetComment()
                  << QString::number(form->SaveTrialsButton->GetDown()) +
                         QString::number(form->SaveTrialsButton->GetEnabled());
        form->SetComment(notes);
        form->SaveTrialsButton->SetDown(saveTrials);
        // The result code closes the form, and SaveTestQuery returns it, as the tests show for 6,
        // 7 and 2.
        form->done(result);
    });
}

// The touch keyboard's key with the caption (null: none).
TTouchSpeed* KeyWithCaption(const QList<TTouchSpeed*>& keys, const QString& caption) {
    // Linear search that returns the first key with that caption.
    for (TTouchSpeed* key : keys)
        if (key->GetCaption() == caption) return key;
    return nullptr;
}

// The progress text the loader shows for the i-th of three tests, counting from 1.
QString LoadingTextFor(int i) {
    return QStringLiteral("Loading %1 of 3 test(s). This may take some time,please be patient...").arg(i);
}

}  // namespace

class StoredTestsTest : public SampleTest {
protected:
    // db copies the base host's parameters and program folder before it becomes the context's
    // host, so the services read the same setup through DatabaseHost.
    void SetUp() override {
        SampleTest::SetUp();
        db.parameters.Assign(host.parameters);
        db.programFolder = host.programFolder;
        context.SetHost(&db);
        // Every user message is recorded with its flags, and the handler answers with `answer`,
        // which is 1 unless a test changes it (6 means yes).
        SetMessageHandler([this](const QString&, const QString& text, int flags) {
            messages << QStringLiteral("%1 (%2)").arg(text).arg(flags);
            return answer;
        });
        test = Sample();
        // Each save stores this date serial, and the normal record's age is counted up to it.
        test->TestDate = 46010.25;
        // Marked modified so there is something to save; an unmodified test makes SaveTestQuery
        // return 3.
        test->SetModified(true);
        context.State().CurrentTest = test.get();
        // The transfer record supplies the comment the dialog starts with and row 55, which is
        // kept when a reviewed test is updated.
        context.State().TransferRecord.SetString(TTESTRECORD::Comment, QStringLiteral("old notes"));
        context.State().TransferRecord.SetInteger(TTESTRECORD::TestRecordNumber, 55);
    }
    // The current-test pointer is cleared before the tests it points at are destroyed, so the
    // context never holds a dangling pointer.
    void TearDown() override {
        context.State().CurrentTest = nullptr;
        screen.shown.reset();
        test.reset();
        SampleTest::TearDown();
    }

    // A stored test of the sample saved in mode 2, numbered n.
    void Store(int32_t n, int32_t protocol, int32_t subject) {
        // The whole file is written in mode 2, the mode a save uses when trials are not kept, and
        // the protocol file in mode 1. These fill the two slots that ReadRecord restores.
        auto stored = Sample();
        DatabaseHost::Saved saved;
        TTESTRECORD fields;
        fields.SetString(TPROTOCOLRECORD::MethodModule, QStringLiteral("VEPERG"));
        fields.SetString(TPROTOCOLRECORD::StimulatorModule, QStringLiteral("EXTOUTTRIG"));
        fields.SetInteger(TPROTOCOLRECORD::TotalChannels, 2);
        fields.SetInteger(TPROTOCOLRECORD::RecordNumber, protocol);
        fields.SetInteger(TTESTRECORD::SubjectRecordNumber, subject);
        fields.SetInteger(TTESTRECORD::TestRecordNumber, n);
        saved.fields = fields.ToStringList();
        saved.whole = Save(*stored, 2, nullptr, QStringLiteral("stored%1.tmx").arg(n));
        saved.protocol = Save(*stored, 1, nullptr, QStringLiteral("protocol%1.tmx").arg(n));
        db.stored[n] = saved;
    }

    DatabaseHost db;
    FakeScreen screen{context};
    int answer = 1;
    std::unique_ptr<TTESTCLASS> test;
};

TEST_F(StoredTestsTest, ANewTestIsSavedFieldByFieldWithItsFiles) {
    QStringList seen;
    // Scheduled before SaveTestQuery, because the answer runs inside the dialog's loop. The
    // comment is replaced and trials are switched on.
    AnswerSaveDialog(6, QStringLiteral("Patient tired"), true, &seen);
    EXPECT_EQ(SaveTestQuery(screen), 6);
    // Not reviewing gives the "save" caption. "01" shows the switch off but enabled.
    EXPECT_EQ(seen, (QStringList{"Do you want to save the current test to the database", "old notes", "01"}));
    ASSERT_EQ(db.tests.size(), 1u);
    const QStringList& f = db.tests[0].fields;
    EXPECT_EQ(f.value(TTESTRECORD::IsModified), QStringLiteral("0"));
    EXPECT_EQ(f.value(TTESTRECORD::Comment), QStringLiteral("Patient tired"));
    EXPECT_EQ(f.value(TTESTRECORD::SubjectRecordNumber), QStringLiteral("5123"));
    EXPECT_EQ(f.value(TTESTRECORD::Technician), QStringLiteral("Dr. Okafor"));
    // A new test is saved with row 0 even though the transfer record says 55, because the screen
    // is not reviewing.
    EXPECT_EQ(f.value(TTESTRECORD::TestRecordNumber), QStringLiteral("0"));  // a new row
    // Keeping trials sets bit 2 and makes the whole file a mode 3 save.
    EXPECT_EQ(f.value(TTESTRECORD::TestFlags).toInt() & 2, 2);             // raw data present
    EXPECT_EQ(f.value(TTESTRECORD::FromNormal), QStringLiteral("0"));
    // The expected value is formatted by the record itself, so the check does not depend on the
    // date text format.
    TTESTRECORD dated;
    dated.SetDateTime(TTESTRECORD::TestDate, 46010.25);
    EXPECT_EQ(f.value(TTESTRECORD::TestDate), dated.GetString(TTESTRECORD::TestDate));
    // The dialog's switch is copied onto the test as tfSaveTrials.
    EXPECT_TRUE(test->GetFlag(tfSaveTrials));
    // The files: the protocol part and the whole test with its trials.
    EXPECT_EQ(db.tests[0].protocol, Save(*test, 1, nullptr, QStringLiteral("p.tmx")));
    EXPECT_EQ(db.tests[0].whole, Save(*test, 3, nullptr, QStringLiteral("w.tmx")));
    EXPECT_TRUE(db.normals.empty());  // the subject is not a normal
    EXPECT_FALSE(messages.join(QString()).contains(QStringLiteral("NORMAL")));
}

TEST_F(StoredTestsTest, ANormalSubjectsMarkersBecomeNormalValues) {
    // Index 3 set to "1" marks the subject as a normal, which adds the NORMAL question, and answer
    // 6 accepts it.
    db.subject[3] = QStringLiteral("1");
    answer = 6;  // yes, mark as normal
    AnswerSaveDialog(6, QString(), false);
    EXPECT_EQ(SaveTestQuery(screen), 6);
    EXPECT_TRUE(messages.last().startsWith(QStringLiteral("Do you want to mark the test as a NORMAL test")));
    ASSERT_EQ(db.tests.size(), 1u);
    EXPECT_EQ(db.tests[0].fields.value(TTESTRECORD::FromNormal), QStringLiteral("1"));
    // Without trials, bit 2 stays clear and the whole file matches a mode 2 save.
    EXPECT_EQ(db.tests[0].fields.value(TTESTRECORD::TestFlags).toInt() & 2, 0);
    EXPECT_EQ(db.tests[0].whole, Save(*test, 2, nullptr, QStringLiteral("w.tmx")));
    // One record per placed label of every visible, non-label marker.
    std::size_t expected = 0;
    // Mirrors the rule being tested: a record for each result label that sits at a marker's index
    // and has flag 1 set.
    for (const auto& step : test->Steps())
        for (const auto& marker : step->Markers())
            for (const auto& channel : step->Channels())
                for (const auto& result : channel->Results())
                    if (const TLABELCLASS* label = result->Labels().At(marker->Index); label && label->GetFlag(1))
                        ++expected;
    ASSERT_GT(expected, 0u);
    ASSERT_EQ(db.normals.size(), expected);
    const QStringList& n = db.normals[0].fields;
    // 77 is the row number the database gave the test, so every normal record points at the test
    // saved just before it.
    EXPECT_EQ(n.value(TNORMALRECORD::TestRecordNumber), QStringLiteral("77"));
    EXPECT_EQ(n.value(TNORMALRECORD::SubjectRecordNumber), QStringLiteral("5123"));
    EXPECT_EQ(n.value(TNORMALRECORD::Name), QStringLiteral("N75"));
    EXPECT_EQ(n.value(TNORMALRECORD::MethodModule), QStringLiteral("VEPERG"));
    EXPECT_EQ(n.value(TNORMALRECORD::StimulatorModule), QStringLiteral("EXTOUTTRIG"));
    EXPECT_EQ(n.value(TNORMALRECORD::StimulusModuleData), test->GetStep(0)->StimulusSettings);
    EXPECT_EQ(n.value(TNORMALRECORD::Sex), QStringLiteral("F"));
    // 14-Mar-1990 to the test day (46010 = 19-Dec-2025), not to today.
    EXPECT_EQ(n.value(TNORMALRECORD::Age).toInt(), QDate(1990, 3, 14).daysTo(QDate(2025, 12, 19)));
    EXPECT_EQ(n.value(TNORMALRECORD::TotalInAverage), QStringLiteral("1"));
    EXPECT_EQ(n.value(TNORMALRECORD::EthnicOrigin), QStringLiteral("Nordic"));
    EXPECT_EQ(n.value(TNORMALRECORD::ElectrodeType), QStringLiteral("Skin"));
    EXPECT_EQ(n.value(TNORMALRECORD::PupilSize), QStringLiteral("4"));  // 4.5 mm, half to even
    const TLABELCLASS* label = test->GetStep(0)->GetChannel(0)->Results().At(0)->Labels().At(0);
    // With one test per normal record, the means are the label's own values, the deviations are 0
    // and TotalInAverage is 1.
    EXPECT_EQ(n.value(TNORMALRECORD::TimeMean).toInt(), label->XValue);
    EXPECT_EQ(n.value(TNORMALRECORD::AmplitudeMean).toInt(), label->YValue);
    EXPECT_EQ(n.value(TNORMALRECORD::AmplitudeDeviation), QStringLiteral("0"));
    EXPECT_EQ(n.value(TNORMALRECORD::TimeDeviation), QStringLiteral("0"));
}

TEST_F(StoredTestsTest, ARefusedSaveKeepsTheTestOpenAndModified) {
    // A row number of 0 is a refusal: SaveTestQuery returns 2, shows the message with flags 48 and
    // leaves the test modified.
    db.saveAnswer = 0;
    AnswerSaveDialog(6, QString(), false);
    EXPECT_EQ(SaveTestQuery(screen), 2);
    EXPECT_EQ(messages.last(), QStringLiteral("The test was not saved in the database (48)"));
    EXPECT_TRUE(test->IsModified());
    // An exception is reported with its own text and also returns 2.
    db.saveRaises = true;
    AnswerSaveDialog(6, QString(), false);
    EXPECT_EQ(SaveTestQuery(screen), 2);
    EXPECT_EQ(messages.last(), QStringLiteral("The test could not be saved: connection lost (48)"));
    // After a failed save, no progress message is left open.
    EXPECT_TRUE(ProgressMessages().isEmpty());
    // The dialog's own answers come back as they are.
    AnswerSaveDialog(7, QString(), false);
    EXPECT_EQ(SaveTestQuery(screen), 7);
    AnswerSaveDialog(2, QString(), false);
    EXPECT_EQ(SaveTestQuery(screen), 2);
}

// A reviewed test whose only change is in its results (a result comment, a
// moved marker, a new average) keeps that change after a save the database
// refuses or that fails: the next question still offers to save it.
TEST_F(StoredTestsTest, ResultEditsOfAReviewedTestOutliveARefusedSave) {
    // Reviewing makes a successful second save an update, and its caption is checked below.
    screen.reviewing = true;
    TCHANCLASS& channel = *test->GetStep(0)->GetChannel(0);
    const struct {
        const char* name;
        std::function<void()> edit;
        std::function<void()> fail;
    } cases[] = {
        {"result comment, refused", [&] { channel.GetResult(0)->SetDescription(QStringLiteral("blinked")); },
         [&] { db.saveAnswer = 0; }},
        {"moved marker, failed",
         [&] {
             // The label is moved 1000 along its time axis at the same value, which must mark the
             // test modified.
             TLABELCLASS* label = channel.GetResult(0)->GetLabel(0);
             label->SetPosition(label->PlacedTime + 1000, label->PlacedValue);
         },
         [&] { db.saveRaises = true; }},
        {"re-averaged result, refused", [&] { channel.GetResult(-1)->Reaverage(); }, [&] { db.saveAnswer = 0; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset for every case, so one case's failure mode or modified flag does not leak into the
        // next. The ASSERT proves the edit alone marks the test modified.
        db.saveAnswer = 77;
        db.saveRaises = false;
        test->SetModified(false);
        c.edit();
        ASSERT_TRUE(test->IsModified());
        c.fail();
        AnswerSaveDialog(6, QString(), false);
        // A refused or failed save returns 2, and the modified flag must survive so the next
        // question is asked.
        EXPECT_EQ(SaveTestQuery(screen), 2);
        EXPECT_TRUE(test->IsModified());
        // Asked again (not "nothing to save"), and saved this time.
        db.saveAnswer = 77;
        db.saveRaises = false;
        QStringList seen;
        AnswerSaveDialog(6, QString(), false, &seen);
        EXPECT_EQ(SaveTestQuery(screen), 6);
        EXPECT_EQ(seen.value(0), QStringLiteral("Do you want to update the current test in the database"));
    }
}

// A test comment keeps to its 100 characters without ever being cut: typed
// into the save dialog's field, a paste that would make it longer is
// refused whole and a shorter one taken; a longer comment stored before
// comes back whole after its field was entered and left, and on the touch
// keyboard it shortens one Backspace at a time but takes no character
// more. Each is saved as the field held it.
TEST_F(StoredTestsTest, ATestCommentIsNeverCutSilently) {
    // 120 characters plus "old notes " makes 130, over the 100 limit, so the paste is refused
    // whole. The second paste is 65 characters, which makes 75, so it is taken.
    const QString tooLong = QString(120, QLatin1Char('x'));
    const QString fits = QStringLiteral("Patient blinked a lot during the second half of step two; ") +
                         QStringLiteral("repeat?");
    // 38 characters repeated four times, 152 in all, already over the limit before any edit.
    const QString stored = QStringLiteral("Referred for unexplained visual loss. ").repeated(4);
    ASSERT_EQ(stored.size(), 152);
    const struct {
        const char* name;
        QString before;
        QStringList pasted;
        QString saved;
        bool touch = false;
    } cases[] = {
        {"pasted", QStringLiteral("old notes "), {tooLong, fits}, QStringLiteral("old notes ") + fits},
        {"stored longer", stored, {}, stored},
        {"stored longer, touch keyboard", stored, {}, stored.left(150), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A global switch chooses the touch keyboard over in-place editing. It is reset after the
        // loop so later tests edit in place.
        TouchScreenKeyboard = c.touch;
        db.tests.clear();
        test->SetModified(true);
        context.State().TransferRecord.SetString(TTESTRECORD::Comment, c.before);
        QString seen;
        QList<qsizetype> lengths;
        // Captures by reference and fires in the save dialog's modal loop. The case data and
        // output variables outlive it because SaveTestQuery blocks until done.
        QTimer::singleShot(0, [&] {
            auto* form = qobject_cast<TVEPSaveForm*>(QApplication::activeModalWidget());
            if (!form) return;
            TTouchEdit* field = form->TestCommentCombo;
            // The window is activated before clicking, so the mouse events reach the form.
            form->activateWindow();
            static_cast<void>(QTest::qWaitForWindowActive(form));
            if (c.touch) {
                // The keyboard opens on the tap: two Backspaces at the end,
                // then an "x" that would make it longer again.
                QTimer::singleShot(0, [&] {
                    auto* keyboard = qobject_cast<TKeyboardForm*>(QApplication::activeModalWidget());
                    if (!keyboard) return;
                    // Caret at the end, so each Backspace removes the last character.
                    keyboard->SetSelection(int(c.before.size()), int(c.before.size()));
                    for (TTouchSpeed* key : {keyboard->backSpaceButton, keyboard->backSpaceButton,
                                             KeyWithCaption(keyboard->Keys, QStringLiteral("x"))}) {
                        QTest::mouseClick(key, Qt::LeftButton, {}, QPoint(10, 10));
                        lengths << keyboard->GetText().size();
                    }
                    seen = keyboard->GetText();
                    QTest::mouseClick(keyboard->AokButton, Qt::LeftButton, {}, QPoint(10, 10));
                });
            }
            // One tap opens the in-place editor or, in touch mode, the modal keyboard, whose
            // scheduled handler has finished by the time this returns.
            QTest::mouseClick(field, Qt::LeftButton);
            QLineEdit* edit = field->InPlaceEdit();
            // The in-place editor is shown only when the touch keyboard is off, so the touch case
            // skips the pastes.
            if (edit->isVisible()) {
                // Moves the caret to the end without selecting, so each paste appends instead of
                // replacing.
                edit->end(false);
                for (const QString& text : c.pasted) {
                    QApplication::clipboard()->setText(text);
                    edit->paste();
                }
                seen = edit->text();
                // Moving focus away leaves the field, the step the "stored longer" case needs to
                // show the comment survives whole.
                form->YesButton->setFocus();
            }
            form->done(6);
        });
        EXPECT_EQ(SaveTestQuery(screen), 6);
        EXPECT_EQ(seen.toStdString(), c.saved.toStdString());
        if (c.touch) {
            // Traced: 152, then 151 and 150 after the two Backspaces. The "x" is not taken, so the
            // length stays 150.
            EXPECT_EQ(lengths, (QList<qsizetype>{151, 150, 150}));
        }
        ASSERT_EQ(db.tests.size(), 1u);
        EXPECT_EQ(db.tests[0].fields.value(TTESTRECORD::Comment).toStdString(), c.saved.toStdString());
    }
    TouchScreenKeyboard = false;
}

// No dialog answer is scheduled, so each case must return 3 without opening the save form.
TEST_F(StoredTestsTest, NothingToSaveAsksNothing) {
    const struct {
        const char* name;
        std::function<void()> make;
    } cases[] = {
        {"merged", [&] { screen.merged = true; }},
        {"not modified", [&] { test->SetModified(false); }},
        {"no results", [&] { test->ClearResults(); test->SetModified(true); }},
        {"review in operator mode 2", [&] { screen.reviewing = true; context.State().OperatorMode = 2; }},
    };
    for (const auto& c : cases) {
        // Every case starts from not merged, not reviewing and operator mode 0, so only its own
        // change applies.
        screen.merged = screen.reviewing = false;
        context.State().OperatorMode = 0;
        c.make();
        EXPECT_EQ(SaveTestQuery(screen), 3) << c.name;
    }
    EXPECT_TRUE(db.tests.empty());
}

TEST_F(StoredTestsTest, AReviewedNormalTestIsUpdatedWithoutAskingAgain) {
    screen.reviewing = true;
    db.subject[3] = QStringLiteral("1");
    TTESTRECORD& record = context.State().TransferRecord;
    // The test was stored as a normal, so updating it asks no NORMAL question. TestFlags 0 records
    // it as stored without raw data.
    record.SetInteger(TTESTRECORD::FromNormal, 1);
    record.SetInteger(TTESTRECORD::TestFlags, 0);  // stored without raw data
    QStringList seen;
    AnswerSaveDialog(6, QString(), false, &seen);
    EXPECT_EQ(SaveTestQuery(screen), 6);
    EXPECT_EQ(seen.value(0), QStringLiteral("Do you want to update the current test in the database"));
    // With no raw data stored, trials cannot be kept, so the switch is off and disabled.
    EXPECT_EQ(seen.value(2), QStringLiteral("00"));  // the switch off and disabled
    EXPECT_FALSE(messages.join(QString()).contains(QStringLiteral("NORMAL")));
    ASSERT_EQ(db.tests.size(), 1u);
    // The update writes back row 55 from the transfer record and adds no new normal values.
    EXPECT_EQ(db.tests[0].fields.value(TTESTRECORD::TestRecordNumber), QStringLiteral("55"));  // the same row
    EXPECT_TRUE(db.normals.empty());
}

TEST_F(StoredTestsTest, ThreeTestsAreLoadedAndMerged) {
    test->SetModified(false);
    Store(11, 4, 5123);
    Store(12, 4, 5123);
    // Test 13 has protocol 9 and subject 6000 against 4 and 5123, so both "differ" flags must be
    // raised.
    Store(13, 9, 6000);  // another protocol and subject
    LoadTests(screen, {11, 12, 13});
    // One capture per ReadRecord call, so three reads show the three numbered loading texts in
    // order.
    EXPECT_EQ(db.progress, (QStringList{LoadingTextFor(1), LoadingTextFor(2), LoadingTextFor(3)}));
    // LoadTest runs once, for the first test, with flags 384; the other two are merged into it
    // before the step, graph and names refresh.
    EXPECT_EQ(screen.log, (QStringList{"load 384", "step", "graph", "names"}));
    EXPECT_TRUE(screen.merged);
    EXPECT_TRUE(context.State().ProtocolsDiffer && context.State().SubjectsDiffer);
    TTESTCLASS* shown = context.State().CurrentTest;
    ASSERT_EQ(shown, screen.shown.get());
    EXPECT_FALSE(shown->IsModified());
    // Every result of the three tests is in the shown one.
    EXPECT_EQ(shown->GetStep(0)->GetChannel(0)->ResultCount(), 3 * test->GetStep(0)->GetChannel(0)->ResultCount());
    EXPECT_TRUE(ProgressMessages().isEmpty());
    // A merged view is never written back.
    shown->SetModified(true);
    // 3 means nothing to save, because the merged screen is never saved even when modified.
    EXPECT_EQ(SaveTestQuery(screen), 3);
}

TEST_F(StoredTestsTest, AMissingFirstTestLeavesTheShownOne) {
    test->SetModified(false);
    // Row 99 is not stored, so ReadRecord returns 0. No test is loaded, but the graph and names
    // still refresh and the current test stays as it was.
    LoadTests(screen, {99});
    EXPECT_EQ(screen.log, (QStringList{"graph", "names"}));
    EXPECT_EQ(context.State().CurrentTest, test.get());
}
