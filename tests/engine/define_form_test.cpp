// The protocol editor driven as an operator drives it: pages, lists, the
// step, marker and copy operations, restricted modes, the closing questions
// and what the protocol file holds afterwards; the acquisition and
// amplifier dialogs; the form's preparation at test creation.

#include "sample_test.h"

#include "core/touch_screen_keyboard.h"
#include "engine/define_form.h"
#include "touchkit/choice_grid.h"
#include "touchkit/keyboard_form.h"
#include "touchkit/message_form.h"
#include "touchkit/touch_button.h"
#include "touchkit/touch_edit.h"
#include "touchkit/touch_label.h"
#include "touchkit/touch_radio.h"
#include "touchkit/touch_test_support.h"

#include <QGroupBox>
#include <QPlainTextEdit>
#include <QSlider>
#include <QStackedWidget>
#include <QWheelEvent>

namespace {

// A console whose filter matcher corrects what it is told to.
class FilterConsole : public RecordingConsole {
public:
    using RecordingConsole::RecordingConsole;
    // Cut-offs it offers; a pair outside them moves to (1, 100); a line
    // filter is never available with `noNotch`.
    bool noNotch = false;
    int matches = 0;
    QString GetLowCutList(int32_t) override { return QStringLiteral("0.5|1|5|FRN:0:1:0:0:0:0:\"Hz\""); }
    QString GetHighCutList(int32_t) override { return QStringLiteral("30|100|300|FRN:0:1:0:0:0:0:\"Hz\""); }
    bool MatchFilter(int32_t, double& low, double& high, bool& notch, bool&) override {
        ++matches;
        bool changed = false;
        if (!(low == 0.5 || low == 1 || low == 5) || !(high == 30 || high == 100 || high == 300)) {
            low = 1;
            high = 100;
            changed = true;
        }
        if (noNotch && notch) {
            notch = false;
            changed = true;
        }
        return changed;
    }
};

void Tap(QWidget* widget, QPoint at = QPoint(-1, -1)) {
    if (at.x() < 0) at = widget->rect().center();
    QTest::mouseClick(widget, Qt::LeftButton, {}, at);
}

void TapRow(TTouchOutline* outline, int row) { Tap(outline, outline->RowRect(row).center()); }

// The texts of the top-level and second-level rows of an outline.
QStringList RowTexts(TTouchOutline* outline) {
    QStringList out;
    for (int r = 0; r < outline->RowCount(); ++r) out << outline->VisibleNode(r)->Text();
    return out;
}

class DefineFormTest : public SampleTest {
protected:
    void SetUp() override {
        SampleTest::SetUp();
        InitTouchKit();
        context.SetConsoleFactory([this] {
            auto port = std::make_unique<FilterConsole>(console);
            filters = port.get();
            return port;
        });
        // The protocol of the sample test in the record's protocol file.
        auto sample = Sample();
        sample->SaveToFile(record.GetTempFile(kProtocolDataSlot), 0);
        sample.reset();
        test = Make(2);
        protocolBytes = ProtocolBytes();
    }
    void TearDown() override {
        test.reset();
        SampleTest::TearDown();
    }

    QByteArray ProtocolBytes() const {
        QFile file(const_cast<TTESTRECORD&>(record).GetTempFile(kProtocolDataSlot));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Runs the editor modally; the script acts once it shows and must end
    // by closing it.
    int Edit(int flags, const std::function<void(TDefineForm&)>& script) {
        TDefineForm& form = context.ProtocolEditor();
        QTimer::singleShot(0, &form, [&form, script] {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(&form));
            form.repaint();
            script(form);
        });
        // A script that failed to close the editor must not hang the suite.
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, &form, [&form] {
            ADD_FAILURE() << "the editor was left open";
            form.TTouchDialog::done(2);
        });
        watchdog.start(20000);
        return test->EditProtocol(flags, record);
    }
    // The form shown without a modal run, on page 0.
    TDefineForm& Shown(TTouchRestricted mode = rmNone) {
        TDefineForm& form = context.ProtocolEditor();
        form.SetTest(test.get());
        form.PrepareEdit(mode);
        form.show();
        QApplication::processEvents();
        return form;
    }
    void Grab(QWidget& widget, const QString& name) {
        QApplication::processEvents();
        const QPixmap picture = widget.grab();
        EXPECT_FALSE(picture.isNull());
        const QString dir = qEnvironmentVariable("TAMRIX_GRAB_DIR");
        if (!dir.isEmpty()) picture.save(QDir(dir).filePath(name + QStringLiteral(".png")));
    }

    std::unique_ptr<TTESTCLASS> test;
    FilterConsole* filters = nullptr;
    QByteArray protocolBytes;
};

}  // namespace

TEST_F(DefineFormTest, EveryPageAndListClosingUnchanged) {
    ASSERT_EQ(test->StepCount(), 3);
    const int result = Edit(0, [this](TDefineForm& form) {
        // The caption is the selected row's path once the sheet shows.
        EXPECT_EQ(form.windowTitle(), QStringLiteral("Global"));
        EXPECT_EQ(form.size(), QSize(626, 588));
        EXPECT_TRUE(form.GlobalButton->GetDown());
        EXPECT_EQ(form.PageCategory, pcTest);
        EXPECT_EQ(form.Stepslabel->GetCaption(), QStringLiteral("Step (1/3)"));
        EXPECT_EQ(RowTexts(form.StepsOutline), QStringList({"1", "2", "3"}));
        EXPECT_EQ(form.StepOutline->VisibleNode(0)->Text(), QStringLiteral("Global"));
        EXPECT_TRUE(form.StepOutline->GetItem(1)->Expanded());
        EXPECT_TRUE(form.StepGroup->isVisible() && form.Copygroup->isVisible());
        EXPECT_FALSE(form.MarkGroup->isVisible());
        Grab(form, QStringLiteral("editor_global"));

        const struct {
            TTouchButton* button;
            int32_t category;
            const char* first;
            const char* misc;
            const char* name;
        } pages[] = {
            {form.generalButton, pcStepGeneral, nullptr, "", "editor_general"},
            {form.AcquisitionButton, pcStepAcquisition, nullptr, "", "editor_acquisition"},
            {form.StimulusButton, pcStimulus, "Stimulus", "", "editor_stimulus"},
            {form.ChannelsButton, pcChannel, nullptr, "Chan (1/2)", "editor_channels"},
            {form.MarkButton, pcMarker, nullptr, "Mark (1/3)", "editor_markers"},
        };
        for (const auto& page : pages) {
            Tap(page.button);
            EXPECT_EQ(form.PageCategory, page.category) << page.name;
            EXPECT_TRUE(form.PageHasItems) << page.name;
            EXPECT_TRUE(page.button->GetDown());
            EXPECT_FALSE(form.GlobalButton->GetDown());
            if (page.first) {
                EXPECT_EQ(form.StepOutline->VisibleNode(0)->Text(), QString::fromLatin1(page.first));
            }
            EXPECT_EQ(form.MiscLabel->GetCaption(), QString::fromLatin1(page.misc)) << page.name;
            EXPECT_EQ(form.MarkGroup->isVisible(), page.category == pcMarker);
            Grab(form, QString::fromLatin1(page.name));
        }
        // The markers list names the step's markers.
        EXPECT_EQ(RowTexts(form.MiscOutline), QStringList({"N75", "P100", "Mid"}));
        // Pressing the page that is down keeps it down and reloads nothing.
        TTouchOutlineNode* before = form.StepOutline->GetItem(1);
        Tap(form.MarkButton);
        EXPECT_TRUE(form.MarkButton->GetDown());
        EXPECT_EQ(form.StepOutline->GetItem(1), before);

        // The stimulus page: the apply button, then the stimulator's report.
        Tap(form.StimulusButton);
        EXPECT_EQ(RowTexts(form.StepOutline), QStringList({"Stimulus", "Apply stimulus", "Rate", "Width"}));
        EXPECT_EQ(form.StepOutline->GetItem(3)->Data()->GetString(-4), QStringLiteral("10"));
        EXPECT_EQ(form.StepOutline->GetItem(3)->Data()->GetKind(), okModuleSetting);

        // A step chosen in the list becomes current; the stimulus page follows.
        TapRow(form.StepsOutline, 2);
        EXPECT_EQ(test->CurrentStep, 2);
        EXPECT_EQ(form.Stepslabel->GetCaption(), QStringLiteral("Step (3/3)"));
        EXPECT_EQ(form.StepOutline->GetItem(3)->Data()->GetString(-4), QStringLiteral("12"));
        // Its markers page is empty: none of none.
        Tap(form.MarkButton);
        EXPECT_FALSE(form.PageHasItems);
        EXPECT_EQ(form.StepOutline->RowCount(), 0);
        EXPECT_EQ(form.MiscLabel->GetCaption(), QStringLiteral("Mark (0/0)"));
        // Channels: a channel chosen in the list becomes current.
        Tap(form.ChannelsButton);
        TapRow(form.MiscOutline, 1);
        EXPECT_EQ(test->CurrentChannel, 1);
        EXPECT_EQ(form.MiscLabel->GetCaption(), QStringLiteral("Chan (2/2)"));
        // The track bar moves the steps list.
        form.StepsTrack->setValue(0);
        QApplication::processEvents();
        EXPECT_EQ(form.StepsOutline->Row(), 0);

        // Expand, collapse and select nodes on the global page.
        Tap(form.GlobalButton);
        const int folded = form.StepOutline->RowCount();
        Tap(form.ExpandAllButton);
        EXPECT_GT(form.StepOutline->RowCount(), folded);
        Tap(form.CollapseAllButton);
        EXPECT_EQ(form.StepOutline->RowCount(), static_cast<int>(form.StepOutline->RootNode()->Children().size()));
        TapRow(form.StepOutline, 3);
        Tap(form.ExpandSingleButton);
        EXPECT_TRUE(form.StepOutline->VisibleNode(3)->Expanded());
        Tap(form.CollapseCurrentButton);
        EXPECT_FALSE(form.StepOutline->VisibleNode(3)->Expanded());
        Tap(form.NextButton);
        EXPECT_EQ(form.StepOutline->Row(), 4);
        EXPECT_EQ(form.StepTrack->value(), 4);
        Tap(form.PriorButton);
        EXPECT_EQ(form.StepOutline->Row(), 3);

        Tap(form.CloseButton);
    });
    EXPECT_EQ(result, 2);
    EXPECT_EQ(ProtocolBytes(), protocolBytes);
}

// The value boxes and switches of the parameter rows stand at the right of
// their rows, clear of labels such as "Trial interleaving (%)" and "Check
// impedance before test": the sheet within the whole editor looks as the
// sheet alone does, whatever its place in the window.
TEST_F(DefineFormTest, ValueBoxesStandClearOfTheirLabels) {
    TDefineForm& form = Shown();
    Grab(form, QStringLiteral("editor_global_rows"));
    const QImage whole = form.grab().toImage();
    const QImage alone = form.StepOutline->grab().toImage().convertToFormat(whole.format());
    const QRect place(form.StepOutline->mapTo(&form, QPoint(0, 0)) * whole.devicePixelRatio(), alone.size());
    EXPECT_TRUE(whole.copy(place) == alone);
    form.hide();
}

TEST_F(DefineFormTest, AChangedValueClosesWithOneAndIsSaved) {
    ASSERT_FALSE(test->GetFlag(tfSaveTrials));
    const int result = Edit(0, [](TDefineForm& form) {
        // "Save trials", the second row under "Global": its live toggle.
        TapRow(form.StepOutline, 2);
        EXPECT_EQ(form.StepOutline->VisibleNode(2)->Text(), QStringLiteral("Save trials"));
        EXPECT_TRUE(form.windowTitle().endsWith(QStringLiteral("Save trials")));
        EXPECT_TRUE(form.StepOutline->LiveToggle()->isVisible());
        Tap(form.StepOutline->LiveToggle());
        Tap(form.CloseButton);
    });
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(test->GetFlag(tfSaveTrials));
    EXPECT_NE(ProtocolBytes(), protocolBytes);
    auto reread = Make(2);
    EXPECT_TRUE(reread->GetFlag(tfSaveTrials));
    // A second look without a change: 2, nothing written.
    const QByteArray saved = ProtocolBytes();
    EXPECT_EQ(Edit(0, [](TDefineForm& form) { Tap(form.CloseButton); }), 2);
    EXPECT_EQ(ProtocolBytes(), saved);
}

TEST_F(DefineFormTest, ABuiltDefaultProtocolCountsAsChanged) {
    test.reset();
    auto built = std::make_unique<TTESTCLASS>(context, record, tmProtocolOnly | tmDefaultProtocol);
    EXPECT_EQ(built->ProtocolChecksum, 0u);
    // Cut-offs the console offers, so that closing asks nothing.
    for (const auto& channel : built->GetStep(0)->Channels()) {
        channel->LowCut = 1;
        channel->HighCut = 100;
        channel->LineFilter = false;
    }
    test = std::move(built);
    EXPECT_EQ(Edit(0, [](TDefineForm& form) { Tap(form.CloseButton); }), 1);
    auto reread = Make(2);
    EXPECT_EQ(reread->StepCount(), 1);
}

TEST_F(DefineFormTest, StepOperations) {
    TDefineForm& form = Shown();
    QString text;
    // New, inserted after step 2: the copy becomes step 3 and current.
    TapRow(form.StepsOutline, 1);
    // A description typed, with "Auto description" off, stays as typed.
    test->GetStep(1)->Description = QStringLiteral("second");
    test->GetStep(1)->SetFlag(sfAutoDescription, false);
    AnswerNextBox(QStringLiteral("Insert After"), &text);
    Tap(form.StepNewButton);
    EXPECT_EQ(text, QStringLiteral("Do you want to create a new step based on current step 2 and append to the end or "
                                   "insert after the current step"));
    ASSERT_EQ(test->StepCount(), 4);
    EXPECT_EQ(test->CurrentStep, 2);
    EXPECT_EQ(test->GetStep(2)->Description, QStringLiteral("second"));
    EXPECT_EQ(test->GetStep(2)->MarkerCount(), test->GetStep(1)->MarkerCount());
    EXPECT_EQ(RowTexts(form.StepsOutline).size(), 4);
    // Appended: step 2 stays current, the copy is step 5.
    TapRow(form.StepsOutline, 1);
    AnswerNextBox(QStringLiteral("Append"));
    Tap(form.StepNewButton);
    EXPECT_EQ(test->CurrentStep, 1);
    EXPECT_EQ(test->GetStep(4)->Description, QStringLiteral("second"));
    // Cancel adds nothing.
    AnswerNextBox(QStringLiteral("Cancel"));
    Tap(form.StepNewButton);
    EXPECT_EQ(test->StepCount(), 5);
    Grab(form, QStringLiteral("editor_steps"));

    // Delete asks; No keeps the step, Yes deletes it.
    AnswerNextBox(QStringLiteral("No"), &text);
    Tap(form.StepDeleteButton);
    EXPECT_EQ(text, QStringLiteral("Are you sure you want to delete current step 2"));
    EXPECT_EQ(test->StepCount(), 5);
    TapRow(form.StepsOutline, 4);
    AnswerNextBox(QStringLiteral("Yes"));
    Tap(form.StepDeleteButton);
    EXPECT_EQ(test->StepCount(), 4);
    EXPECT_EQ(test->CurrentStep, 3);

    // Copy Step over-writes every step and renames them all.
    TapRow(form.StepsOutline, 0);
    AnswerNextBox(QStringLiteral("Yes"), &text);
    Tap(form.CopyStepButton);
    EXPECT_EQ(text, QStringLiteral("Are you sure you want to over-write all Steps with current Step 1"));
    for (const auto& step : test->Steps()) {
        EXPECT_EQ(step->Description, QStringLiteral("Step %1").arg(step->Index + 1));
        EXPECT_EQ(step->AcquisitionSettings, test->GetStep(0)->AcquisitionSettings);
        EXPECT_EQ(step->MarkerCount(), 3);
    }

    // 36 steps: no more; one step: no delete and no question.
    while (test->StepCount() < 36) test->AddStep();
    test->CurrentStep = 0;
    AnswerNextBox(QStringLiteral("Ok"), &text);
    Tap(form.StepNewButton);
    EXPECT_EQ(text, QStringLiteral("Maximum number of steps already defined"));
    EXPECT_EQ(test->StepCount(), 36);
    while (test->StepCount() > 1) test->DeleteStep(test->StepCount() - 1);
    form.LoadStepList();
    Tap(form.StepDeleteButton);
    Tap(form.CopyStepButton);
    EXPECT_EQ(test->StepCount(), 1);
    form.close();
}

// Steps that describe themselves by their stimulus ("Auto description",
// on for a new step) are named anew as steps come and go: by the settings
// that set them apart, or "Step" and their number where nothing does, as
// a step appended to a one-step protocol is.
TEST_F(DefineFormTest, AddedAndDeletedStepsAreNamedByWhatSetsThemApart) {
    TDefineForm& form = Shown();
    TapRow(form.StepsOutline, 2);
    AnswerNextBox(QStringLiteral("Yes"));
    Tap(form.StepDeleteButton);
    ASSERT_EQ(test->StepCount(), 2);
    QStringList described;
    for (const auto& step : test->Steps()) described << step->Description;
    EXPECT_FALSE(described.contains(QStringLiteral("Step 1"))) << described.join('|').toStdString();
    EXPECT_NE(described.value(0), described.value(1));

    AnswerNextBox(QStringLiteral("Yes"));
    Tap(form.StepDeleteButton);
    ASSERT_EQ(test->StepCount(), 1);
    TapRow(form.StepsOutline, 0);
    AnswerNextBox(QStringLiteral("Append"));
    Tap(form.StepNewButton);
    ASSERT_EQ(test->StepCount(), 2);
    EXPECT_EQ(test->GetStep(0)->Description, QStringLiteral("Step 1"));
    EXPECT_EQ(test->GetStep(1)->Description, QStringLiteral("Step 2"));
    form.close();
}

TEST_F(DefineFormTest, MarkerOperations) {
    TDefineForm& form = Shown();
    Tap(form.MarkButton);
    ASSERT_TRUE(form.MarkGroup->isVisible());
    QString text;
    AnswerNextBox(QStringLiteral("Yes"), &text);
    Tap(form.MarkNewButton);
    EXPECT_EQ(text, QStringLiteral("Do you want to create a new marker"));
    TSTEPCLASS& step = *test->GetStep(0);
    ASSERT_EQ(step.MarkerCount(), 4);
    EXPECT_EQ(test->CurrentMarker, 3);
    EXPECT_EQ(form.MiscLabel->GetCaption(), QStringLiteral("Mark (4/4)"));
    // The marker table's defaults.
    TOutlineCode defaults(ParameterRecord(MarkerParameterTable()[1]));
    GetMarkerParameter(*step.GetMarker(3), defaults);
    EXPECT_EQ(form.MiscOutline->RowCount(), 4);
    Grab(form, QStringLiteral("editor_markers_new"));

    TapRow(form.MiscOutline, 1);
    EXPECT_EQ(test->CurrentMarker, 1);
    AnswerNextBox(QStringLiteral("Yes"), &text);
    Tap(form.MarkDeleteButton);
    EXPECT_EQ(text, QStringLiteral("Are you sure you want to delete current marker 2"));
    EXPECT_EQ(step.MarkerCount(), 3);
    EXPECT_EQ(step.GetMarker(0)->Name, QStringLiteral("N75"));
    EXPECT_EQ(step.GetMarker(1)->Name, QStringLiteral("Mid"));

    while (step.MarkerCount() < 32) step.AddMarker()->Name = QStringLiteral("M%1").arg(step.MarkerCount());
    AnswerNextBox(QStringLiteral("Ok"), &text);
    Tap(form.MarkNewButton);
    EXPECT_EQ(text, QStringLiteral("Maximum number of markers for this step already defined"));
    EXPECT_EQ(step.MarkerCount(), 32);
    form.close();
}

// A marker renamed on its "Name" row shows its new name in the markers list
// at once; copied to every marker, every row of the list shows it.
TEST_F(DefineFormTest, ARenamedMarkerShowsItsNameInTheListAtOnce) {
    TDefineForm& form = Shown();
    Tap(form.MarkButton);
    Tap(form.ExpandAllButton);
    TapRow(form.MiscOutline, 1);
    ASSERT_EQ(test->CurrentMarker, 1);
    const int nameRow = static_cast<int>(RowTexts(form.StepOutline).indexOf(QStringLiteral("Name")));
    ASSERT_GE(nameRow, 0);
    TapRow(form.StepOutline, nameRow);
    TTouchEdit* field = form.StepOutline->LiveEdit();
    ASSERT_TRUE(field && field->isVisible());
    field->SetText(QStringLiteral("P2"));
    field->Change();
    EXPECT_EQ(test->GetStep(0)->GetMarker(1)->Name, QStringLiteral("P2"));
    EXPECT_EQ(RowTexts(form.MiscOutline), QStringList({"N75", "P2", "Mid"}));
    EXPECT_EQ(form.MiscOutline->Row(), 1);

    AnswerNextBox(QStringLiteral("Markers"));
    Tap(form.CopyNodeButton);
    EXPECT_EQ(RowTexts(form.MiscOutline), QStringList({"P2", "P2", "P2"}));
    EXPECT_EQ(test->CurrentMarker, 1);
    form.hide();
}

// Steps New, "Append" adds a copy of the current step with its markers
// whole: a marker's "Amplitude is averaged" set on step 1 shows on the
// copy, whose results it measures alike.
TEST_F(DefineFormTest, AnAppendedStepKeepsItsMarkersAveragingWindow) {
    TDefineForm& form = Shown();
    Tap(form.MarkButton);
    Tap(form.ExpandAllButton);
    TapRow(form.MiscOutline, 2);
    ASSERT_EQ(test->CurrentMarker, 2);
    const auto averagedRow = [&] {
        return static_cast<int>(RowTexts(form.StepOutline).indexOf(QStringLiteral("Amplitude is averaged")));
    };
    ASSERT_GE(averagedRow(), 0);
    TapRow(form.StepOutline, averagedRow());
    TTouchEdit* field = form.StepOutline->LiveEdit();
    ASSERT_TRUE(field && field->isVisible());
    field->SetText(QStringLiteral("7"));
    field->Change();
    ASSERT_EQ(test->GetStep(0)->GetMarker(2)->AverageOver, 7);

    AnswerNextBox(QStringLiteral("Append"));
    Tap(form.StepNewButton);
    ASSERT_EQ(test->StepCount(), 4);
    TapRow(form.StepsOutline, 3);
    ASSERT_EQ(test->CurrentStep, 3);
    TapRow(form.MiscOutline, 2);
    ASSERT_EQ(test->CurrentMarker, 2);
    ASSERT_GE(averagedRow(), 0);
    TapRow(form.StepOutline, averagedRow());
    field = form.StepOutline->LiveEdit();
    ASSERT_TRUE(field);
    EXPECT_EQ(field->GetText(), QStringLiteral("7"));
    EXPECT_EQ(test->GetStep(3)->GetMarker(2)->AverageOver, 7);
    form.hide();
}

TEST_F(DefineFormTest, CopyNodeToChannelsStepsAndMarkers) {
    TDefineForm& form = Shown();
    QString text, title;
    // Channel node "Name" (under "Amplifier"?): the first row of the sheet.
    Tap(form.ChannelsButton);
    Tap(form.ExpandAllButton);
    TapRow(form.StepOutline, 0);
    test->GetStep(0)->GetChannel(0)->Description = QStringLiteral("Fz");
    form.StepOutline->update();
    QApplication::processEvents();
    AnswerNextBox(QStringLiteral("Channels"), &text);
    Tap(form.CopyNodeButton);
    EXPECT_EQ(text, QStringLiteral("Do you want to copy this node (and any sub-nodes) to all other channels of this "
                                   "step or the same channel of all other steps"));
    EXPECT_EQ(test->GetStep(0)->GetChannel(1)->Description, QStringLiteral("Fz"));
    EXPECT_EQ(test->GetStep(1)->GetChannel(0)->Description, QStringLiteral("Oz"));
    EXPECT_EQ(test->CurrentChannel, 0);
    AnswerNextBox(QStringLiteral("Steps"));
    Tap(form.CopyNodeButton);
    for (const auto& step : test->Steps()) EXPECT_EQ(step->GetChannel(0)->Description, QStringLiteral("Fz"));
    EXPECT_EQ(test->GetStep(2)->GetChannel(1)->Description, QStringLiteral("Cz"));
    EXPECT_EQ(test->CurrentStep, 0);

    // A marker node to every marker of the step, or the same marker of every step.
    Tap(form.MarkButton);
    Tap(form.ExpandAllButton);
    QApplication::processEvents();
    // "Peak range time", below the sheet's first page: the track bar goes there.
    int rangeRow = -1;
    for (int r = 0; r < form.StepOutline->RowCount(); ++r)
        if (form.StepOutline->VisibleNode(r)->Text() == QLatin1String("Peak range time")) rangeRow = r;
    ASSERT_GT(rangeRow, 9);
    form.StepTrack->setValue(rangeRow);
    QApplication::processEvents();
    EXPECT_EQ(form.StepOutline->Row(), rangeRow);
    const int32_t range = test->GetStep(0)->GetMarker(0)->SearchRange;
    test->GetStep(0)->GetMarker(1)->SearchRange = 0;
    test->GetStep(0)->GetMarker(2)->SearchRange = 0;
    AnswerNextBox(QStringLiteral("Markers"), &text);
    Tap(form.CopyNodeButton);
    EXPECT_TRUE(text.startsWith(QStringLiteral("Do you want to copy this node (and any sub-nodes) from the current marker")));
    for (const auto& marker : test->GetStep(0)->Markers()) EXPECT_EQ(marker->SearchRange, range);
    EXPECT_EQ(test->CurrentMarker, 0);

    // The stimulus to every step.
    Tap(form.StimulusButton);
    TapRow(form.StepOutline, 2);
    AnswerNextBox(QStringLiteral("Yes"), &text);
    Tap(form.CopyNodeButton);
    EXPECT_EQ(text, QStringLiteral("Do you want to copy all the stimulus parameters from the current step to all other steps"));
    for (const auto& step : test->Steps()) EXPECT_EQ(step->StimulusSettings, QStringLiteral("EXTOUTTRIG:10:20"));

    // A general node to every step.
    Tap(form.generalButton);
    Tap(form.ExpandAllButton);
    TapRow(form.StepOutline, 0);
    test->GetStep(0)->Description = QStringLiteral("Checks");
    AnswerNextBox(QStringLiteral("Yes"), &text);
    Tap(form.CopyNodeButton);
    EXPECT_EQ(text, QStringLiteral("Do you want to copy this node (and any sub-nodes) from the current step to all "
                                   "other steps"));
    // Global rows copy nothing and ask nothing.
    Tap(form.GlobalButton);
    TapRow(form.StepOutline, 1);
    Tap(form.CopyNodeButton);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    Grab(form, QStringLiteral("editor_copy"));
    // Channels now share their names: closing would ask about it.
    form.hide();
}

TEST_F(DefineFormTest, RestrictedModes) {
    TDefineForm& form = Shown(rmSelected);
    EXPECT_FALSE(form.StepGroup->isVisible());
    EXPECT_FALSE(form.Copygroup->isVisible());
    Tap(form.MarkButton);
    EXPECT_FALSE(form.MarkGroup->isVisible());
    Tap(form.ChannelsButton);
    Tap(form.ExpandAllButton);
    // Restricted rows (channel names, filters) are pictures only.
    int restricted = 0, free = 0;
    for (int r = 0; r < form.StepOutline->RowCount(); ++r) {
        TTouchOutlineNode* node = form.StepOutline->VisibleNode(r);
        if (!node->Data()) continue;
        (form.StepOutline->RowRestricted(node) ? restricted : free)++;
    }
    EXPECT_GT(restricted, 0);
    EXPECT_GT(free, 0);
    Grab(form, QStringLiteral("editor_restricted"));
    form.close();

    TDefineForm& all = Shown(rmAll);
    Tap(all.ChannelsButton);
    for (int r = 0; r < all.StepOutline->RowCount(); ++r)
        EXPECT_TRUE(all.StepOutline->RowRestricted(all.StepOutline->VisibleNode(r)));
    all.close();
}

TEST_F(DefineFormTest, ClosingQuestionsWordForWord) {
    // Two channels "OD" and "od" in step 1, two markers "N75" and "n75" in step 2.
    test->GetStep(0)->GetChannel(0)->Description = QStringLiteral("OD");
    test->GetStep(0)->GetChannel(1)->Description = QStringLiteral("od");
    test->GetStep(1)->AddMarker()->Name = QStringLiteral("rms");
    QString first, second;
    int closes = 0;
    const int result = Edit(0, [&](TDefineForm& form) {
        // Yes keeps the form open to correct it.
        AnswerNextBox(QStringLiteral("Yes"), &first);
        Tap(form.CloseButton);
        EXPECT_TRUE(form.isVisible());
        ++closes;
        // No: the changes are dropped; the markers are still checked.
        AnswerBoxes({{QStringLiteral("No"), &first}, {QStringLiteral("No"), &second}});
        Tap(form.CloseButton);
    });
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(result, 2);
    EXPECT_EQ(first, QStringLiteral("Step 1 channel 1,2 must have unique names. Do you want to correct the problem (or "
                                    "lose all your changes)"));
    EXPECT_EQ(second, QStringLiteral("Step 2 markers 1,2 must have unique names. Do you want to correct the problem (or "
                                     "lose all your changes)"));
    EXPECT_EQ(ProtocolBytes(), protocolBytes);
}

TEST_F(DefineFormTest, FilterCheckOnClosing) {
    TCHANCLASS& channel = *test->GetStep(1)->GetChannel(1);
    channel.LowCut = 2;
    channel.HighCut = 100;
    test->GetStep(0)->Description = QStringLiteral("changed");
    QString text;
    const int result = Edit(0, [&](TDefineForm& form) {
        // Cancel keeps the form open.
        AnswerNextBox(QStringLiteral("Cancel"), &text);
        Tap(form.CloseButton);
        EXPECT_TRUE(form.isVisible());
        AnswerNextBox(QStringLiteral("Yes"));
        Tap(form.CloseButton);
    });
    EXPECT_EQ(text, QStringLiteral("Step 2 channel 2, 2Hz-100Hz is not a valid filter combination. The nearest "
                                   "combination is 1Hz-100Hz. Do you want the problem corrected"));
    EXPECT_EQ(channel.LowCut, 1);
    EXPECT_EQ(result, 1);
    auto reread = Make(2);
    EXPECT_EQ(reread->GetStep(1)->GetChannel(1)->LowCut, 1);

    // Valid cut-offs without the line filter the console has not.
    ASSERT_EQ(channel.LowCut, 1);
    static_cast<FilterConsole*>(test->Console())->noNotch = true;
    test->GetStep(0)->GetChannel(0)->LineFilter = true;
    Edit(0, [&](TDefineForm& form) {
        AnswerNextBox(QStringLiteral("No"), &text);
        Tap(form.CloseButton);
    });
    EXPECT_EQ(text, QStringLiteral("Step 1 channel 1, notch filter unavailable. Do you want the problem corrected"))
        << text.toStdString();
    EXPECT_TRUE(test->GetStep(0)->GetChannel(0)->LineFilter);
}

TEST_F(DefineFormTest, AcquisitionDialog) {
    TSTEPCLASS& step = *test->GetStep(0);
    TDefineForm& form = context.ProtocolEditor();
    QTimer::singleShot(0, &form, [&] {
        EXPECT_EQ(form.windowTitle(), QStringLiteral("Acquisition Parameters"));
        EXPECT_EQ(form.size(), QSize(544, 444));
        EXPECT_EQ(form.AcqFrequencyCombo->GetText(), QStringLiteral("1000"));
        EXPECT_EQ(form.AcqpreTriggerCombo->GetText(), QStringLiteral("10"));
        EXPECT_EQ(form.AcqDurationCombo->GetText(), QStringLiteral("50"));
        EXPECT_EQ(form.AcqTrialsPerResultCombo->GetText(), QStringLiteral("3"));
        EXPECT_EQ(form.AcqTriggerDelayCombo->GetText(), QStringLiteral("0.0"));
        EXPECT_TRUE(form.AcqAutoZeroRadio->GetDown());
        EXPECT_FALSE(form.AcqpreTriggerCombo->GetEnabled()) << "timing locked by flag 0x10";
        EXPECT_TRUE(form.AcqTrialsPerResultCombo->GetEnabled());
        EXPECT_FALSE(form.StepGroup->isVisible());
        Grab(form, QStringLiteral("dialog_acquisition"));
        form.AcqTrialsPerResultCombo->SetText(QStringLiteral("7"));
        form.AcqTriggerDelayCombo->SetText(QStringLiteral("2.5"));
        Tap(form.OkButton);
    });
    EXPECT_EQ(step.ShowAcquisitionDialog(0x10), 1);
    EXPECT_EQ(step.TrialsPerResult, 7);
    EXPECT_EQ(step.TriggerDelay, 25);
    EXPECT_TRUE(step.AcquisitionSettings.contains(QStringLiteral(":7:")));
    EXPECT_TRUE(step.IsModified());

    // A rate of 0 is refused with a message and the old one stays; Cancel
    // takes nothing.
    QString text;
    QTimer::singleShot(0, &form, [&] {
        EXPECT_TRUE(form.AcqpreTriggerCombo->GetEnabled());
        form.AcqFrequencyCombo->SetText(QStringLiteral("0"));
        form.AcqTrialsPerResultCombo->SetText(QStringLiteral("9"));
        AnswerNextBox(QStringLiteral("Ok"), &text);
        Tap(form.OkButton);
        EXPECT_TRUE(form.isVisible());
        EXPECT_EQ(form.AcqFrequencyCombo->GetText(), QStringLiteral("1000"));
        Tap(form.CancelButton);
    });
    EXPECT_EQ(step.ShowAcquisitionDialog(0), 2);
    EXPECT_FALSE(text.isEmpty());
    EXPECT_EQ(step.SamplePeriod, 1000);
    EXPECT_EQ(step.TrialsPerResult, 7);
}

TEST_F(DefineFormTest, AmplifierDialogCancelStoresNothing) {
    TCHANCLASS& channel = *test->GetStep(0)->GetChannel(0);
    TDefineForm& form = context.ProtocolEditor();
    const QString before = channel.GetAmplifierData();
    filters->matches = 0;
    QTimer::singleShot(0, &form, [&] {
        EXPECT_EQ(form.windowTitle(), QStringLiteral("Amplifier Parameters"));
        EXPECT_EQ(form.AmpLowFilterCombo->GetText(), QStringLiteral("1"));
        EXPECT_EQ(form.AmpHighFilterCombo->GetText(), QStringLiteral("100"));
        EXPECT_EQ(form.AmpMaxVoltageCombo->GetText(), QStringLiteral("200"));
        EXPECT_FALSE(form.AmpWindowRangeCombo->GetEnabled()) << "everything locked by flag 0x20";
        Grab(form, QStringLiteral("dialog_amplifier"));
        form.AmpLowFilterCombo->SetText(QStringLiteral("5"));
        Tap(form.CancelButton);
    });
    EXPECT_EQ(channel.ShowAmplifierDialog(0x20), 2);
    EXPECT_EQ(channel.GetAmplifierData(), before);
    EXPECT_EQ(filters->matches, 0);

    // OK with an invalid pair: corrected on Yes, then taken with the rest.
    QTimer::singleShot(0, &form, [&] {
        form.AmpLowFilterCombo->SetText(QStringLiteral("2"));
        form.AmpMaxVoltageCombo->SetText(QStringLiteral("150"));
        Tap(form.AmpInvertRadio);
        AnswerNextBox(QStringLiteral("Yes"));
        Tap(form.OkButton);
    });
    EXPECT_EQ(channel.ShowAmplifierDialog(0), 1);
    EXPECT_EQ(channel.LowCut, 1);
    EXPECT_EQ(channel.MaxVoltage, 150000);
    EXPECT_TRUE(channel.GetFlag(cfInverted));
    EXPECT_EQ(channel.AmplifierSettings, channel.GetAmplifierData());
}

// OK on an invalid filter pair whose check is answered Cancel, then Cancel
// on the dialog: nothing of what the panel held reaches the channel.
TEST_F(DefineFormTest, AmplifierDialogRefusedThenCancelledStoresNothing) {
    TCHANCLASS& channel = *test->GetStep(0)->GetChannel(0);
    TDefineForm& form = context.ProtocolEditor();
    const QString before = channel.GetAmplifierData();
    const double low = channel.LowCut, high = channel.HighCut;
    const bool line = channel.LineFilter, off = channel.FilterDisabled;
    QString text;
    QTimer::singleShot(0, &form, [&] {
        form.AmpLowFilterCombo->SetText(QStringLiteral("2"));
        form.AmpHighFilterCombo->SetText(QStringLiteral("300"));
        Tap(form.AmpLineFilterRadio);
        Tap(form.AmpFilterEnabledRadio);
        AnswerNextBox(QStringLiteral("Cancel"), &text);
        Tap(form.OkButton);
        EXPECT_TRUE(form.isVisible());
        Tap(form.CancelButton);
    });
    EXPECT_EQ(channel.ShowAmplifierDialog(0), 2);
    EXPECT_FALSE(text.isEmpty());
    EXPECT_EQ(channel.LowCut, low);
    EXPECT_EQ(channel.HighCut, high);
    EXPECT_EQ(channel.LineFilter, line);
    EXPECT_EQ(channel.FilterDisabled, off);
    EXPECT_EQ(channel.GetAmplifierData(), before);
    EXPECT_EQ(channel.AmplifierSettings, before);
}

TEST_F(DefineFormTest, PreparedFromTheModuleSettingsAndTheConsole) {
    TDefineForm& form = context.ProtocolEditor();
    const TMODULELIST& parameters = host.parameters;
    auto value = [&](const char* name) {
        const QString line = parameters.FindLine(QString::fromLatin1(name));
        return line.mid(line.indexOf(QLatin1Char('=')) + 1);
    };
    TTouchEdit probe;
    probe.SetItemsString(value("Trial duration"));
    EXPECT_EQ(form.AcqDurationCombo->GetItemsString(), probe.GetItemsString());
    probe.SetItemsString(value("Sample Frequency"));
    EXPECT_EQ(form.AcqFrequencyCombo->Items(), probe.Items());
    EXPECT_EQ(form.AmpHighFilterCombo->Items(), QStringList({"30", "100", "300"}));
    EXPECT_EQ(form.AmpLowFilterCombo->Items(), QStringList({"0.5", "1", "5"}));

    // The stimulator's icon is the steps list's picture.
    QImage icon(16, 16, QImage::Format_RGB32);
    icon.fill(Qt::red);
    icon.save(folder.File(QStringLiteral("TRIGGER.PNG")));
    class IconHost : public RecordingHost {
    public:
        QString HostText(const QString& module, int32_t index) override {
            return index == -3 ? QStringLiteral("TRIGGER.PNG") : RecordingHost::HostText(module, index);
        }
    } iconHost;
    iconHost.parameters.Assign(host.parameters);
    context.SetHost(&iconHost);
    auto another = Make(2);
    EXPECT_EQ(form.StepsOutline->PictureLeaf().toImage().pixelColor(8, 8), QColor(Qt::red));
    context.SetHost(&host);
    // A test read only to be merged leaves the form alone.
    EXPECT_TRUE(context.HasProtocolEditor());
}

// The mouse wheel walks the rows of the sheet and of the lists, a notch a
// row, and what follows a row (its track bar, the current step) follows; a
// part of a notch waits for the rest.
TEST_F(DefineFormTest, TheWheelWalksTheRows) {
    TDefineForm& form = Shown();
    Tap(form.ExpandAllButton);
    TTouchOutline* sheet = form.StepOutline;
    ASSERT_GT(sheet->RowCount(), 12);
    const auto turn = [](QWidget* widget, int delta) {
        QWheelEvent wheel(QPointF(20, 20), widget->mapToGlobal(QPointF(20, 20)), QPoint(), QPoint(0, delta),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(widget, &wheel);
    };
    const int start = sheet->Row();
    for (int i = 0; i < 12; ++i) turn(sheet, -120);
    EXPECT_EQ(sheet->Row(), start + 12);
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.StepTrack->value() == start + 12; }, 5000));
    EXPECT_TRUE(sheet->RowRect(sheet->Row()).bottom() <= sheet->height()) << "the row scrolled into view";
    turn(sheet, 60);
    EXPECT_EQ(sheet->Row(), start + 12);
    turn(sheet, 60);
    EXPECT_EQ(sheet->Row(), start + 11);
    // The steps list: the wheel changes the current step.
    turn(form.StepsOutline, -120);
    EXPECT_TRUE(QTest::qWaitFor([&] { return test->CurrentStep == 1 && form.StepsTrack->value() == 1; }, 5000));
    form.close();
}

// Protocol Parameters, General, "Results per run": 2.5 typed on the
// keyboard that the row's keyboard cell opens is rounded to the field's
// step and said, the row named on the keyboard and in the note; never the
// digits without their point, ten times larger.
TEST_F(DefineFormTest, ADecimalTypedForAWholeNumberIsRoundedAndSaid) {
    TDefineForm& form = Shown();
    Tap(form.generalButton);
    QApplication::processEvents();
    const auto rowOf = [&form](const QString& text, int from = 0) {
        for (int r = from; r < form.StepOutline->RowCount(); ++r)
            if (form.StepOutline->VisibleNode(r)->Text() == text) return r;
        return -1;
    };
    const int folder = rowOf(QStringLiteral("General"));
    ASSERT_GE(folder, 0);
    TapRow(form.StepOutline, folder);
    Tap(form.ExpandSingleButton);
    const int row = rowOf(QStringLiteral("Results per run"), folder + 1);
    ASSERT_GT(row, folder);
    TapRow(form.StepOutline, row);
    TTouchEdit* field = form.StepOutline->LiveEdit();
    ASSERT_TRUE(field->isVisible());
    const bool touchScreen = TouchScreenKeyboard;
    TouchScreenKeyboard = true;
    QString caption;
    WhenModal([&caption](QWidget* modal) {
        auto* keyboard = qobject_cast<TKeyboardForm*>(modal);
        ASSERT_NE(keyboard, nullptr);
        caption = keyboard->windowTitle();
        QTest::keyClicks(keyboard->NumberText, QStringLiteral("2.5"));
        QTest::keyClick(keyboard->NumberText, Qt::Key_Return);
    });
    // The note, in the touch message box.
    QString note;
    WhenModal([&note](QWidget* box) {
        auto* message = qobject_cast<TMessageForm*>(box);
        ASSERT_NE(message, nullptr);
        note = message->MessageText();
        message->done(1);
    });
    Tap(field);
    if (TGrid* grid = field->ChoiceGrid()) {
        // A field of choices: its keyboard cell, the last.
        const TChoiceGridLayout& l = field->GridLayout();
        for (int r = 0; r < l.Rows; ++r)
            for (int c = 0; c < l.Columns; ++c)
                if (ChoiceGridCellIndex(l, c, r) == int(field->Items().size()))
                    QTest::mouseClick(grid, Qt::LeftButton, {}, grid->CellRect(c, r).center());
    }
    EXPECT_TRUE(QTest::qWaitFor([&note] { return !note.isEmpty(); }, 5000));
    TouchScreenKeyboard = touchScreen;
    EXPECT_EQ(caption, QStringLiteral("Results per run"));
    EXPECT_EQ(form.StepOutline->SelectedNode()->Data()->GetString(-4), QStringLiteral("3"));
    EXPECT_EQ(note, QStringLiteral("Results per run 2.5 is taken as 3: it goes in steps of 1, from 1 to 100."));
    form.hide();
}
