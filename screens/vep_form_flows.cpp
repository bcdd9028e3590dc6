// The running-test screen's flows around a test: loading it, the side
// pages, notes and result comments, the impedance check, the close query and
// the screen's window messages.
#include "screens/vep_form.h"

#include "engine/comment_form.h"
#include "engine/engine_context.h"
#include "engine/impedance_form.h"
#include "engine/test_model.h"
#include "screens/chan_form.h"
#include "screens/screen_parts.h"
#include "screens/test_method_module.h"
#include "touchkit/cell_table.h"
#include "touchkit/graph.h"
#include "touchkit/led_gauge.h"
#include "touchkit/message_form.h"
#include "touchkit/touch_button.h"
#include "touchkit/keyboard_form.h"
#include "touchkit/touch_edit.h"
#include "touchkit/touch_memo.h"
#include "touchkit/touch_panel.h"

#include <QApplication>
#include <QGroupBox>

#include <memory>
#include <vector>

// ---------------------------------------------------------------- test load

void TVEPForm::LoadTest(TTESTRECORD& record, int32_t flags) {
    TTestMethodState& state = State();
    // 1. The old test goes before the new one opens the console and the
    // stimulator again.
    delete state.CurrentTest;
    // Cleared before the new test is built, so that if its constructor throws, CurrentTest does
    // not point at the test just deleted.
    state.CurrentTest = nullptr;
    // The unique_ptr owns the test only while it is constructed; release hands it to CurrentTest,
    // which this method deletes on the next load.
    auto made = std::make_unique<TTESTCLASS>(Context(), record, flags);
    TTESTCLASS* test = made.release();
    state.CurrentTest = test;

    // 2. and 3.
    reviewing_ = (flags & tmReview) != 0;
    state.SubjectsDiffer = false;
    state.ProtocolsDiffer = false;
    // The engine's command bits come back through EngineNotify, which runs HandleCommands and then
    // stops the run when bit 2 is set.
    test->NotifyCallback = [this](int32_t bits) { EngineNotify(bits); };

    // 4. The graph and the table show the test.
    if (graph_) graph_->SetUpdating(true);
    test->AttachDisplay(graph_, table_);
    // The table is hidden unless the test sets tfDisplayTable; ShowMissingLimits puts its note in
    // the status panel only while the table is hidden.
    if (table_) table_->setVisible(test->GetFlag(tfDisplayTable));
    LayoutGraph();
    if (graph_) graph_->SetUpdating(false);

    // 5. and 6. Colours.
    const TMODULELIST& parameters = Context().Host().MethodParameters();
    state.ReadResultColours(parameters);
    // Each colour is read by name from the method parameters, with 0 as ColourParameter's last
    // argument, and turned into a QColor by ColorFromBgr.
    auto colour = [&](const char* name) {
        return static_cast<uint32_t>(ColourParameter(parameters, QString::fromLatin1(name), 0));
    };
    if (graph_) {
        graph_->SetUpdating(true);
        graph_->SetColor(TGraph::kDataBackground, ColorFromBgr(colour("Display Data Area Color")));
        graph_->SetColor(TGraph::kAxisBackground, ColorFromBgr(colour("Display Background Color")));
        graph_->SetColor(TGraph::kAxisLine, ColorFromBgr(colour("Display Axis Color")));
        graph_->SetColor(TGraph::kDataText, ColorFromBgr(colour("Display Data Text Color")));
        if (table_) table_->SetColor(colour("Display Table Color"));
        graph_->SetUpdating(false);
    }

    // 7. The side window follows; the current step is selected again.
    if (side_) side_->Bind(test);
    test->SelectStep(-2);

    // 8.
    if (reviewing_)
        test->DeleteEmptySteps();
    else
        test->StartTimer();

    // 9.
    ShowNames();
    // Cleared last, after the step selection and DeleteEmptySteps or StartTimer, so a freshly
    // loaded test starts unmodified whatever those calls changed.
    test->SetModified(false);
}

// LoadTest calls this after each load; the test name and subject field 0 come from module_.
void TVEPForm::ShowNames() {
    QString name;
    module_.GetTestName(name);
    TestNamePanel->SetCaption(name);
    QString subject;
    module_.GetSubjectField(0, subject);
    SubjectNamePanel->SetCaption(subject);
}

// ---------------------------------------------------------------- side pages

void TVEPForm::ShowSidePage(bool show, int page) {
    TTESTCLASS* test = Test();
    // 1. The panels' colours and down states.
    const QColor highlight = QApplication::palette().color(QPalette::Dark);
    const QColor normal = dimmed_ ? Statuspanel->GetColor() : QApplication::palette().color(QPalette::Button);
    struct PanelOfPage {
        TTouchPanel* panel;
        int page;
    };
    // Each bottom panel stands for one side page; pgTest has none, so showing it leaves all five
    // panels up, as does any call with show false.
    const PanelOfPage panels[] = {{ChannelPanel, TChanForm::pgScaling},
                                  {Markerpanel, TChanForm::pgCursor},
                                  {Progresspanel, TChanForm::pgResult},
                                  {StepPanel, TChanForm::pgSteps},
                                  {Displaypanel, TChanForm::pgDisplay}};
    // 2.
    if (test) test->SetTrialDisplay(0);
    // 3.
    if (page == TChanForm::pgCursor && show && test)
        SelectCursorChannel(test->CurrentChannel);
    else
        SelectCursorChannel(-1);
    // 4.
    for (const PanelOfPage& entry : panels) {
        const bool down = show && entry.page == page;
        entry.panel->SetDown(down);
        if (State().ScreenMaximised) entry.panel->SetColor(down ? highlight : normal);
    }
    // 5.
    if (side_) {
        side_->ShowPage(page);
        side_->setVisible(show);
        // Placed once shown, when its frame is known.
        if (show) PlaceSideWindow();
        if (show) side_->raise();
    }
    // 6.
    if (page == TChanForm::pgResult) UpdateProgress();
    if (page == TChanForm::pgTest && side_) side_->ShowPupils();
    // 7.
    if (side_ && graph_) side_->CursorZeroButton->SetDown(graph_->CursorRelative());
}

void TVEPForm::SelectCursorChannel(int32_t channel) {
    if (!graph_) return;
    TTESTCLASS* test = Test();
    // A channel of zero or more snaps the graph's current cursor point onto that channel's trace;
    // a negative channel, or no test, hides the cursor and refreshes the read-outs.
    if (channel >= 0 && test) {
        const QPoint point = test->SnapToTrace(channel, graph_->CursorPoint());
        graph_->SetCursor(channel, point);
        return;
    }
    if (graph_->CursorShown()) graph_->HideCursor();
    UpdateProgress();
}

void TVEPForm::MoveCursorTo(QPoint point) {
    if (side_) side_->MoveCursorBy(point, 0, 0);
}

// ---------------------------------------------------------------- notes and comments

void TVEPForm::EditNotes() {
    TTESTCLASS* test = Test();
    if (!test) return;
    // A comment whose tfCommentValid flag is clear counts as empty, so an accepted dialog with
    // nothing typed stores nothing.
    const QString before = test->GetFlag(tfCommentValid) ? test->CommentText() : QString();

    TCommentForm form(this);
    form.setWindowTitle(QStringLiteral("Notes for ") + SubjectNamePanel->GetCaption());
    form.CommentGroup->setVisible(false);
    form.CommentMemo->setPlainText(before);
    if (form.exec() != 1) return;
    const QString text = form.CommentMemo->toPlainText();
    // The modal dialog runs the event loop, where a queued message can load another test, so the
    // test is fetched again; unchanged text is not stored.
    if (text == before || !(test = Test())) return;
    test->SetCommentText(text);
    test->SetFlag(tfCommentValid, true);
    NotesChanged();
}

void TVEPForm::EditResultComment(int32_t index) {
    TTESTCLASS* test = Test();
    TSTEPCLASS* step = test ? test->GetStep(-1) : nullptr;
    TCHANCLASS* first = step ? step->GetChannel(0) : nullptr;
    // The index must be valid for the first channel of the current step: with 2 results, indexes 0
    // and 1 pass and 2 returns.
    if (!first || index < 0 || index >= first->ResultCount()) return;
    const QString before = first->GetResult(index)->Description;

    TCommentForm form(this);
    form.setWindowTitle(QStringLiteral("Comment For Result %1").arg(index + 1));
    form.CommentGroup->setVisible(true);
    form.CommentCombo->SetItemsString(State().ResultComments);
    form.CommentMemo->setPlainText(before);
    LockButtonBox(State(), true);
    const int32_t answer = form.exec();
    if (!(test = Test())) return;
    LockButtonBox(State(), false);
    const QString text = form.CommentMemo->toPlainText();
    if (answer != 1 || text == before) return;
    // The text goes to that result on every channel of the current step that has that many
    // results; channels with fewer are left out.
    for (const auto& channel : test->GetStep(-1)->Channels())
        if (index < channel->ResultCount()) channel->GetResult(index)->SetDescription(text);
    NotesChanged();
}

// ---------------------------------------------------------------- impedance

int32_t TVEPForm::MeasureImpedance(bool automatic) {
    TTESTCLASS* test = Test();
    // 2 is returned when there is no test, and also when the test does not enter monitor mode.
    if (!test) return 2;
    LockButtonBox(State(), true);
    test->SetMonitorMode(2);
    int32_t result = 2;
    if (test->MonitorMode != 0) {
        // One input per channel, in step order: -1 for a grounded or disabled channel, the low
        // four bits of VirtualWord for a virtual one (0x13 gives 3), otherwise the channel's
        // Index.
        std::vector<int32_t> inputs;
        TSTEPCLASS* step = test->GetStep(-1);
        if (step) {
            for (const auto& channel : step->Channels()) {
                if (channel->GetFlag(cfGrounded) || channel->GetFlag(cfDisabled))
                    inputs.push_back(-1);
                else if (channel->GetFlag(cfVirtual))
                    inputs.push_back(channel->VirtualWord & 15);
                else
                    inputs.push_back(channel->Index);
            }
        }
        {
            // The form lives in its own scope, so it is destroyed before the monitor mode goes
            // back to 0 and the channel hardware is set up again.
            TVEPImpedanceForm form(this, Context().OpenConsole());
            form.setWindowTitle(QStringLiteral("Measure Electrode Impedance"));
            form.Setup(static_cast<int32_t>(inputs.size()), test->ImpedancePassLimit, inputs, automatic,
                       State().DebugMode, test->ImpedanceFailLimit);
            result = form.exec();
        }
        test->SetMonitorMode(0);
        if (step)
            for (const auto& channel : step->Channels()) SetupChannelHardware(*channel);
    }
    LockButtonBox(State(), false);
    return result;
}

// ---------------------------------------------------------------- closing

bool TVEPForm::CloseQuery() {
    TTESTCLASS* test = Test();
    // A test in any run state other than 0 keeps the screen open.
    if (test && test->RunState != 0) return false;
    LockButtonBox(State(), true);
    int32_t answer = SaveTestQuery();
    // An answer of 3 from the save question asks for confirmation; a 7 there becomes 2, so only 6
    // from the confirmation closes.
    if (answer == 3) {
        answer = TouchMessageDlg(this, QString(), QStringLiteral("Are you sure you want to exit the test"), 548);
        if (answer == 7) answer = 2;
    }
    LockButtonBox(State(), false);
    // An answer of 6 or 7 straight from the save question also closes.
    return answer == 6 || answer == 7;
}

void TVEPForm::done(int result) {
    // A refused close query leaves the dialog open; the side window is hidden only when the screen
    // really closes.
    if (!CloseQuery()) return;
    if (side_) side_->hide();
    TTouchDialog::done(result);
}

// ---------------------------------------------------------------- window messages

void TVEPForm::PostUserMessage(int message, int32_t wParam) {
    // Queued to the event loop, so the handler runs after the current call has returned; with this
    // as the context object, Qt drops the call if the form is destroyed first.
    QMetaObject::invokeMethod(
        this, [this, message, wParam] { HandleUserMessage(message, wParam); }, Qt::QueuedConnection);
}

void TVEPForm::HandleUserMessage(int message, int32_t wParam) {
    // wParam is the page for 0, the result index for 2 and the channel for 9; the other codes
    // ignore it, and unknown codes do nothing.
    switch (message) {
        case 0: ShowSidePage(false, wParam); break;
        case 2: EditResultComment(wParam); break;
        case 5: ShowSidePage(true, TChanForm::pgResult); break;
        case 6: ShowSidePage(true, TChanForm::pgCursor); break;
        case 7: ShowSidePage(true, TChanForm::pgScaling); break;
        case 9: SelectCursorChannel(wParam); break;
        default: break;
    }
}
