// The protocol and test screens on a real database: the details page's
// markers and locking, Parameters through the method module's dialog, New
// and Copy, Delete, channel choices, Run, and the test list with its filters.
#include "screen_fixture.h"

#include "database/normals_form.h"
#include "database/normals_module.h"
#include "database/row_grid.h"

#include "touchkit/db_controls.h"
#include "touchkit/touch_edit.h"
#include "touchkit/touch_radio.h"
#include "touchkit/touch_speed.h"

#include <QCheckBox>
#include <QPainter>
#include <QLabel>

namespace {

// What is drawn in a part of a widget: the pixels of other colours than
// the part's most common one (its ground).
int Ink(QWidget* widget, const QRect& part) {
    const QImage image = widget->grab().toImage();
    QHash<QRgb, int> colours;
    for (int y = part.top(); y <= part.bottom(); ++y)
        for (int x = part.left(); x <= part.right(); ++x) ++colours[image.pixel(x, y)];
    int ground = 0;
    for (const int n : colours) ground = std::max(ground, n);
    return part.width() * part.height() - ground;
}

}  // namespace

class ProtocolScreenTest : public ScreensTest {
protected:
    void SetUp() override {
        ScreensTest::SetUp();
        BindModuleEntry(QStringLiteral("ERGTEST"), method_);
        AddSubject(1, {{"FAMILY_NAME", "ADAMS"}, {"FIRST_NAME", "JOHN"}});
        AddProtocol(1, {{"METHOD_MODULE", "VEPERG"}, {"STIMULUS_MODULE", "GLINTROVER"}, {"DESCRIPTION", "FLASH"},
                        {"TOTAL_CHANNELS", 5}, {"CATEGORY", "ERG"}});
        base_->Subjects().BuildList(0, 0, false, false, {}, {});
    }
    TProtocolForm& Opened(int32_t protocol) {
        Protocols().Prepare(kSite + 1);
        EXPECT_TRUE(base_->Protocols().LocateProtocol(kSite + protocol));
        Protocols().ModifyButtonPush();
        EXPECT_TRUE(Protocols().DetailsShown());
        return Protocols();
    }
    QString Markers() {
        QString text;
        for (int m = 0; m < TProtocolForm::kMarkers; ++m)
            text += Protocols().Marker(TProtocolForm::TMarker(m)) ? QLatin1Char('1') : QLatin1Char('0');
        return text;
    }
};

TEST_F(ProtocolScreenTest, MarkersFollowTheDetailsTable) {
    TProtocolForm& form = Opened(1);
    EXPECT_EQ(Markers(), QStringLiteral("00000"));
    EXPECT_FALSE(form.Locked());
    EXPECT_EQ(form.MethodEdit->Items(), QStringList({QStringLiteral("VEPERG"), QStringLiteral("ERGTEST")}));
    EXPECT_EQ(form.StimulusEdit->Items(), QStringList({QStringLiteral("GLINTROVER")}));
    SaveGrab(&form, QStringLiteral("protocol-details"));

    struct Step {
        std::function<void()> action;
        const char* markers;  // stimulus, method, channels, details, hidden
    };
    const auto pickFive = [&]() { Pick(form.ChannelsEdit, form.ChannelsEdit->Items().indexOf("5")); };
    const Step steps[] = {
        {[&]() { Pick(form.MethodEdit, 1); }, "11000"},  // another method
        {[&]() { Pick(form.MethodEdit, 0); }, "10000"},  // back to the first: the stimulus stays marked
        {[&]() { Pick(form.StimulusEdit, 0); }, "00000"},  // the stimulus it had
        {pickFive, "00100"},  // a pick marks, even of the same count
        {pickFive, "00000"},  // ... and the count it had clears the mark
        {[&]() { Type(form.DescriptionEdit, QStringLiteral("FLASH 2")); }, "00010"},
        {[&]() { Pick(form.StimulusEdit, 0); }, "10010"},  // changed details: marked
        {[&]() { Pick(form.StimulusEdit, 0); }, "10010"},  // ... and it stays marked
        {[&]() { form.HideRadio->SetDown(true); form.HideRadioPush(); }, "10011"},
    };
    for (int i = 0; i < int(std::size(steps)); ++i) {
        SCOPED_TRACE(i);
        steps[i].action();
        EXPECT_EQ(Markers(), QString::fromLatin1(steps[i].markers));
        EXPECT_EQ(form.ModifiedBox->isChecked(), Markers() != QStringLiteral("00000"));
    }
    // A marked stimulus keeps the page until the parameters are set.
    QString text;
    AnswerBoxes({{QStringLiteral("Yes")}, {QStringLiteral("Ok"), &text}});
    EXPECT_FALSE(form.CloseDetails());
    EXPECT_EQ(text, QStringLiteral("You must set the protocol parameters before the protocol can be saved"));

    // Parameters: flags 4 for the stimulus, the dialog's file stored, markers cleared.
    form.ParametersButtonPush();
    EXPECT_EQ(method_.dialogFlags, QList<int32_t>({4}));
    EXPECT_EQ(Markers(), QStringLiteral("00011"));
    AnswerNextBox(QStringLiteral("Yes"));
    EXPECT_TRUE(form.CloseDetails());
    QSqlQuery row(base_->Database());
    ASSERT_TRUE(row.exec(QStringLiteral("SELECT DESCRIPTION, PROTOCOL_FLAGS, COMPATIBILITY_CODE, PROTOCOL_DATA FROM "
                                        "PROTOCOL")) &&
                row.next());
    EXPECT_EQ(row.value(0).toString(), QStringLiteral("FLASH 2"));
    EXPECT_EQ(row.value(1).toInt() & 2, 2);  // hidden
    EXPECT_EQ(row.value(2).toInt(), CompatibilityCode(QStringLiteral("VEPERG"), QStringLiteral("GLINTROVER"), {}, 5));
    EXPECT_FALSE(row.value(3).toByteArray().isEmpty());
}

TEST_F(ProtocolScreenTest, ModifyShowsTheStoredChannelsAndNothingChangedUntilAChange) {
    // Two channels stored, tests recorded; the method's "Channels" key of
    // the shipped settings offers a single other count.
    AddProtocol(2, {{"METHOD_MODULE", "VEPERG"}, {"STIMULUS_MODULE", "GLINTROVER"}, {"DESCRIPTION", "TWO"},
                    {"TOTAL_CHANNELS", 2}});
    AddTest(1, 1, 2, At(Today()));
    TProtocolForm& form = Opened(2);
    EXPECT_TRUE(form.Locked());
    EXPECT_EQ(form.ChannelsEdit->GetText(), QStringLiteral("2"));
    EXPECT_EQ(Markers(), QStringLiteral("00000"));
    EXPECT_FALSE(form.ModifiedBox->isChecked());
    // Unchanged: Close asks nothing and keeps the stored count.
    EXPECT_TRUE(form.CloseDetails());
    EXPECT_EQ(Scalar(QStringLiteral("SELECT TOTAL_CHANNELS FROM PROTOCOL WHERE PROTOCOL_NO = ?"), {kSite + 2}).toInt(), 2);

    // A change of the description is saved with Yes, the parameters not
    // asked for.
    Opened(2);
    Type(form.DescriptionEdit, QStringLiteral("TWO CHANNELS"));
    EXPECT_EQ(Markers(), QStringLiteral("00010"));
    QString question;
    AnswerNextBox(QStringLiteral("Yes"), &question);
    EXPECT_TRUE(form.CloseDetails());
    EXPECT_EQ(question, QStringLiteral("Protocol details have changed, do you wish to save them"));
    EXPECT_EQ(Scalar(QStringLiteral("SELECT DESCRIPTION FROM PROTOCOL WHERE PROTOCOL_NO = ?"), {kSite + 2}).toString(),
              QStringLiteral("TWO CHANNELS"));
    EXPECT_EQ(Scalar(QStringLiteral("SELECT TOTAL_CHANNELS FROM PROTOCOL WHERE PROTOCOL_NO = ?"), {kSite + 2}).toInt(), 2);
}

TEST_F(ProtocolScreenTest, ParameterDialogFlagsAndLocking) {
    AddProtocol(2, {{"METHOD_MODULE", "VEPERG"}, {"STIMULUS_MODULE", "GLINTROVER"}, {"DESCRIPTION", "PATTERN"},
                    {"TOTAL_CHANNELS", 5}});
    AddTest(1, 1, 2, At(Today()));
    struct Case {
        int32_t protocol;
        std::function<void(TProtocolForm&)> before;
        int32_t flags;
        bool locked;
    };
    const Case cases[] = {
        {2, [](TProtocolForm&) {}, 16, true},
        {1, [this](TProtocolForm& f) { Pick(f.MethodEdit, 1); }, 1, false},
        {1, [this](TProtocolForm& f) { Pick(f.StimulusEdit, 0); }, 4, false},
        {1, [](TProtocolForm&) {}, 8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        method_.dialogFlags.clear();
        TProtocolForm& form = Opened(c.protocol);
        EXPECT_EQ(form.Locked(), c.locked);
        EXPECT_EQ(form.MethodEdit->GetEnabled(), !c.locked);
        EXPECT_EQ(form.StimulusEdit->GetEnabled(), !c.locked);
        EXPECT_EQ(form.ChannelsEdit->GetEnabled(), !c.locked);
        c.before(form);
        form.ParametersButtonPush();
        EXPECT_EQ(method_.dialogFlags, QList<int32_t>({c.flags}));
        AnswerNextBox(QStringLiteral("No"));
        EXPECT_TRUE(form.CloseDetails());
    }
    // "No" kept the stored values.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT METHOD_MODULE FROM PROTOCOL WHERE PROTOCOL_NO = ?"), {kSite + 1}).toString(),
              QStringLiteral("VEPERG"));
    EXPECT_TRUE(Scalar(QStringLiteral("SELECT PROTOCOL_DATA FROM PROTOCOL WHERE PROTOCOL_NO = ?"), {kSite + 1}).isNull());
}

TEST_F(ProtocolScreenTest, NewAndCopyLeftWithNoAreGone) {
    Protocols().Prepare(kSite + 1);
    const int before = Count(QStringLiteral("PROTOCOL"));
    Protocols().NewButtonPush();
    ASSERT_TRUE(Protocols().DetailsShown());
    EXPECT_EQ(Markers(), QStringLiteral("111" "00"));
    EXPECT_EQ(Count(QStringLiteral("PROTOCOL")), before + 1);
    AnswerNextBox(QStringLiteral("No"));
    EXPECT_TRUE(Protocols().CloseDetails());
    EXPECT_EQ(Count(QStringLiteral("PROTOCOL")), before);

    Protocols().CopyButtonPush();
    ASSERT_TRUE(Protocols().DetailsShown());
    EXPECT_EQ(Count(QStringLiteral("PROTOCOL")), before + 1);
    QString question;
    AnswerNextBox(QStringLiteral("No"), &question);  // a copy always asks
    EXPECT_TRUE(Protocols().CloseDetails());
    EXPECT_EQ(question, QStringLiteral("Protocol details have changed, do you wish to save them"));
    EXPECT_EQ(Count(QStringLiteral("PROTOCOL")), before);

    // New on an empty list: the first method, its first stimulus, that
    // stimulus's IncludeModule and one channel.
    Call(QStringLiteral("DELETEPROTOCOL"), {kSite + 1, 0, -1});
    Protocols().Prepare(kSite + 1);
    ASSERT_TRUE(base_->Protocols().IsEmpty());
    Protocols().NewButtonPush();
    QSqlQuery row(base_->Database());
    ASSERT_TRUE(row.exec(QStringLiteral("SELECT METHOD_MODULE, STIMULUS_MODULE, EXTRA_MODULE, TOTAL_CHANNELS FROM "
                                        "PROTOCOL")) &&
                row.next());
    EXPECT_EQ(row.value(0).toString(), QStringLiteral("VEPERG"));
    EXPECT_EQ(row.value(1).toString(), QStringLiteral("GLINTROVER"));
    EXPECT_EQ(row.value(2).toString(), registry_->FindModule(QStringLiteral("GLINTROVER"))->GetKey(TModule::KeyIncludeModule));
    EXPECT_EQ(row.value(3).toInt(), 1);
    row.finish();
    // Parameters, then Yes: the new protocol is kept and listed.
    Protocols().ParametersButtonPush();
    EXPECT_EQ(method_.dialogFlags.last(), 1);
    AnswerNextBox(QStringLiteral("Yes"));
    EXPECT_TRUE(Protocols().CloseDetails());
    EXPECT_EQ(base_->Protocols().CountRows(), 1);
}

TEST_F(ProtocolScreenTest, DeleteTestsOnlyKeepsTheProtocol) {
    AddTest(1, 1, 1, At(Today()));
    Protocols().Prepare(kSite + 1);
    QString warning;
    AnswerNextBox(QStringLiteral("Tests Only"), &warning);
    Protocols().DeleteButtonPush();
    EXPECT_TRUE(warning.startsWith(QLatin1String("WARNING!   You will lose all test data")));
    EXPECT_EQ(Count(QStringLiteral("PROTOCOL WHERE DELETED = 0")), 1);
    EXPECT_EQ(Count(QStringLiteral("TESTS WHERE DELETED = 0")), 0);
    // Without tests: Yes deletes the protocol.
    AnswerNextBox(QStringLiteral("Yes"));
    Protocols().DeleteButtonPush();
    EXPECT_EQ(Count(QStringLiteral("PROTOCOL WHERE DELETED = 0")), 0);
    EXPECT_FALSE(Protocols().ModifyButton->GetEnabled());
}

TEST_F(ProtocolScreenTest, ChannelChoicesAndMissingModules) {
    channels_ = 4;
    Protocols().Prepare(kSite + 1);
    Protocols().FillChannelChoices(QStringLiteral("1|2|4|8"));
    EXPECT_EQ(Protocols().ChannelsEdit->Items(), QStringList({"1", "2", "4"}));
    Protocols().FillChannelChoices(QStringLiteral("1|X|2|6|3"));  // a non-number counts as 1
    EXPECT_EQ(Protocols().ChannelsEdit->Items(), QStringList({"1", "X", "2"}));

    // A protocol of a module this station lacks opens nothing.
    AddProtocol(3, {{"METHOD_MODULE", "OLDMETHOD"}, {"STIMULUS_MODULE", "GLINTROVER"}, {"DESCRIPTION", "OLD"}});
    Protocols().Prepare(kSite + 1);
    ASSERT_TRUE(base_->Protocols().LocateProtocol(kSite + 3));
    for (auto push : {&TProtocolForm::ModifyButtonPush, &TProtocolForm::CopyButtonPush}) {
        QString text;
        AnswerNextBox(QStringLiteral("Ok"), &text);
        (Protocols().*push)();
        EXPECT_EQ(text, QStringLiteral("MODULE OLDMETHOD is not enabled or registered with the current program"));
        EXPECT_FALSE(Protocols().DetailsShown());
    }
    EXPECT_EQ(Count(QStringLiteral("PROTOCOL")), 2);
}

TEST_F(ProtocolScreenTest, RunAsksForThePatientAndStartsMode64) {
    Protocols().Prepare(kSite + 1);
    SaveGrab(&Protocols(), QStringLiteral("protocol-list"));
    QString question;
    AnswerNextBox(QStringLiteral("Yes"), &question);
    Protocols().RunButtonPush();
    EXPECT_EQ(question, QStringLiteral("Current patient is ") + base_->Subjects().GetName() +
                            QStringLiteral(". Is this correct for the test being performed"));
    ASSERT_EQ(method_.modes, QList<int32_t>({64}));
    const TTESTRECORD& record = method_.records.first();
    EXPECT_EQ(record.GetString(TPROTOCOLRECORD::Description), QStringLiteral("FLASH"));
    EXPECT_EQ(record.GetInteger(TPROTOCOLRECORD::RecordNumber), kSite + 1);
    EXPECT_EQ(record.GetString(TTESTRECORD::Technician), registry_->GetString(0));
    EXPECT_EQ(base_->CurrentTestSubject(), kSite + 1);
    // "No" runs nothing.
    AnswerNextBox(QStringLiteral("No"));
    Protocols().RunButtonPush();
    EXPECT_EQ(method_.modes.size(), 1);
}

TEST_F(ProtocolScreenTest, TheTestListFollowsItsFilters) {
    AddSubject(2, {{"FAMILY_NAME", "BROWN"}});
    AddProtocol(2, {{"METHOD_MODULE", "VEPERG"}, {"STIMULUS_MODULE", "GLINTROVER"}, {"DESCRIPTION", "PATTERN"},
                    {"CATEGORY", "VEP"}});
    AddTest(1, 1, 1, At(QDate(2026, 1, 1)), {{"COMMENT", "FIRST"}});
    AddTest(2, 1, 2, At(QDate(2026, 2, 1)), {{"NORMAL", 1}});
    AddTest(3, 2, 1, At(QDate(2026, 3, 1)));
    // From the patient screen: the patient's tests, newest first, no filters.
    Tests().Prepare(kSite + 1, 0, true);
    EXPECT_FALSE(Tests().FilterGroup->isVisibleTo(&Tests()));
    EXPECT_EQ(Listed(base_->Tests().TATestGrid), Keys({2, 1}));
    SaveGrab(&Tests(), QStringLiteral("test-list"));

    // From the protocol screen with the protocol list filtered by category:
    // "Current Protocol" up lists the patient's tests of the listed protocols.
    Protocols().Prepare(kSite + 1);
    Type(Protocols().CategoryFilterEdit, QStringLiteral("ERG"));
    ASSERT_EQ(base_->Protocols().CountRows(), 1);
    Tests().Prepare(kSite + 1, kSite + 1, false);
    EXPECT_EQ(Listed(base_->Tests().TATestGrid), Keys({1}));
    Tests().CurrentProtocolButton->SetDown(false);
    Tests().CurrentProtocolPush();
    EXPECT_TRUE(Tests().UsesProtocolSet());
    EXPECT_EQ(Listed(base_->Tests().TATestGrid), Keys({1}));
    Tests().CurrentPatientButton->SetDown(false);
    Tests().CurrentPatientPush();
    EXPECT_EQ(Listed(base_->Tests().TATestGrid), Keys({3, 1}));
    Tests().NormalsOnlyButton->SetDown(true);
    Tests().NormalsOnlyPush();
    EXPECT_TRUE(base_->Tests().IsEmpty());
    EXPECT_FALSE(Tests().LoadButton->GetEnabled());
}

TEST_F(ProtocolScreenTest, TestCommentIsSavedOnlyWithYes) {
    AddTest(1, 1, 1, At(Today()), {{"COMMENT", "OLD"}, {"EXAMINING_DOCTOR", "DOC"}});
    Tests().Prepare(kSite + 1, 0, true);
    for (const char* answer : {"Cancel", "No", "Yes"}) {
        SCOPED_TRACE(answer);
        if (!Tests().DetailsShown()) Tests().ModifyButtonPush();
        ASSERT_TRUE(Tests().DetailsShown());
        EXPECT_FALSE(Tests().DoctorEdit->GetEnabled());
        Type(Tests().CommentEdit, QStringLiteral("NEW COMMENT"));
        EXPECT_TRUE(Tests().ModifiedBox->isChecked());
        AnswerNextBox(QString::fromLatin1(answer));
        EXPECT_EQ(Tests().CloseDetails(), QLatin1String(answer) != QLatin1String("Cancel"));
        EXPECT_EQ(Scalar(QStringLiteral("SELECT COMMENT FROM TESTS")).toString(),
                  QLatin1String(answer) == QLatin1String("Yes") ? QStringLiteral("NEW COMMENT") : QStringLiteral("OLD"));
    }
    Tests().ModifyButtonPush();
    SaveGrab(&Tests(), QStringLiteral("test-details"));
    EXPECT_TRUE(Tests().CloseDetails());
}

TEST_F(ProtocolScreenTest, TheScreenHidesWhileATestRunsAndSurvivesWhatHappensMeanwhile) {
    Station("", "Host Computer=On|Off|SMNU:1:3:0:0:0:0\r\n");
    BindModuleEntry(QStringLiteral("ERGTEST"), method_);
    base_->Subjects().BuildList(0, 0, false, false, {}, {});
    // A close request while the test runs is refused; the screen is hidden
    // meanwhile and back afterwards.
    bool hiddenDuringRun = false;
    method_.onExecute = [&](int32_t, TTESTRECORD&) {
        hiddenDuringRun = !Protocols().isVisible();
        Protocols().reject();
        Protocols().BackButtonPush();
        return 1;
    };
    bool visibleAfter = false;
    WhenModal([&](QWidget*) {
        AnswerNextBox(QStringLiteral("Yes"));
        Protocols().RunButtonPush();
        visibleAfter = Protocols().isVisible();
        Protocols().BackButtonPush();
    });
    EXPECT_EQ(base_->ShowProtocols(kSite + 1), 2);
    EXPECT_TRUE(hiddenDuringRun);
    EXPECT_TRUE(visibleAfter);

    // The screens rebuilt while a test runs: the running screen is freed
    // only afterwards and nothing of it is touched on the way back.
    method_.onExecute = [&](int32_t, TTESTRECORD&) {
        Install();
        return 1;
    };
    WhenModal([&](QWidget*) {
        AnswerNextBox(QStringLiteral("Yes"));
        screens_->ProtocolForm().RunButtonPush();
    });
    EXPECT_EQ(base_->ShowProtocols(kSite + 1), 2);
    EXPECT_EQ(method_.modes, QList<int32_t>({64, 64}));
}

// The protocol, test and normal lists name each row's test method and
// stimulator (by their icons, or by their descriptions where the modules
// have no icon, as the shipped ones have none): what a normal value is
// matched on is seen in every list.
TEST_F(ProtocolScreenTest, TheListsShowEachRowsMethodAndStimulus) {
    AddTest(1, 1, 1, At(QDate(2026, 1, 1)));
    Insert(QStringLiteral("NORMALS"), {{"NORMAL_NO", kSite + 1}, {"METHOD_MODULE", "VEPERG"},
                                       {"STIMULUS_MODULE", "GLINTROVER"}, {"NAME", "P100"}, {"TOTAL_NORMALS", 10},
                                       {"DELETED", 0}});
    Protocols().Prepare(kSite + 1);
    Tests().Prepare(kSite + 1, 0, true);
    TNormalsForm normals(*base_);
    normals.Prepare(QStringLiteral("VEPERG"), QStringLiteral("GLINTROVER"));
    ASSERT_FALSE(base_->Normals().IsEmpty());
    SaveGrab(Protocols().Grid, QStringLiteral("protocol-list-modules"));
    SaveGrab(Tests().Grid, QStringLiteral("test-list-modules"));
    SaveGrab(normals.NormalGrid, QStringLiteral("normal-list-modules"));
    struct Case {
        const char* list;
        QWidget* grid;
        QRect method, stimulus;  // of the first row
    } const cases[] = {
        {"protocols", Protocols().Grid, QRect(1, 1, 72, 32), QRect(75, 1, 72, 32)},
        {"tests", Tests().Grid, QRect(1, 1, 72, 32), QRect(75, 1, 72, 32)},
        {"normals", normals.NormalGrid, QRect(1, 1, 78, 30), QRect(81, 1, 78, 30)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        EXPECT_GT(Ink(c.grid, c.method), 40);
        EXPECT_GT(Ink(c.grid, c.stimulus), 40);
    }
    // The words are the modules' descriptions.
    QImage words(200, 40, QImage::Format_RGB32);
    words.fill(Qt::white);
    QPainter painter(&words);
    painter.setPen(Qt::black);
    PaintModuleCell(painter, *registry_, QRect(0, 0, 200, 40), QStringLiteral("NOSUCHMODULE"));
    painter.end();
    int drawn = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 200; ++x) drawn += words.pixel(x, y) != QColor(Qt::white).rgb();
    EXPECT_GT(drawn, 40) << "a module the settings do not know is named by its name";
}

// A new protocol whose test type changes keeps a channel count the type
// offers: the count shown when it is one of the type's counts, else the
// largest of them not above it; never none, which would store 0.
TEST_F(ProtocolScreenTest, ANewProtocolKeepsAChannelCountAcrossTestTypes) {
    BindModuleEntry(QStringLiteral("EOGTEST"), method_);
    BindModuleEntry(QStringLiteral("EOGLEDS"), stimulus_);
    AddProtocol(2, {{"METHOD_MODULE", "VEPERG"}, {"STIMULUS_MODULE", "GLINTROVER"}, {"DESCRIPTION", "ONE"},
                    {"TOTAL_CHANNELS", 1}});
    channels_ = 5;
    struct Case {
        int32_t from;            // the protocol selected at New
        const char* methods[2];  // picked in turn
        const char* counts[2];   // shown after each
    } const cases[] = {
        {2, {"EOGTEST", "VEPERG"}, {"1", "1"}},
        {1, {"EOGTEST", "VEPERG"}, {"2", "2"}},  // 5 channels: the EOG's two
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        TProtocolForm& form = Protocols();
        form.Prepare(kSite + 1);
        ASSERT_TRUE(base_->Protocols().LocateProtocol(kSite + c.from));
        form.NewButtonPush();
        for (int i = 0; i < 2; ++i) {
            Pick(form.MethodEdit, form.MethodEdit->Items().indexOf(QString::fromLatin1(c.methods[i])));
            EXPECT_EQ(form.ChannelsEdit->GetText(), QString::fromLatin1(c.counts[i])) << c.methods[i];
            EXPECT_EQ(base_->Protocols().TAProtocol.Value(QStringLiteral("TOTAL_CHANNELS")).toInt(),
                      QString::fromLatin1(c.counts[i]).toInt());
        }
        EXPECT_EQ(form.ChannelsEdit->Items(), QStringList({"1", "2", "3", "4", "5"}));
        AnswerNextBox(QStringLiteral("No"));
        EXPECT_TRUE(form.CloseDetails());
    }
}
