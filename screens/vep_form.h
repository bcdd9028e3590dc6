#pragma once

#include "engine/run_view.h"
#include "screens/stored_tests.h"
#include "touchkit/touch_dialog.h"

#include <QColor>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <cstdint>

class QFrame;
class QLabel;
class QTimer;
class TCELLTable;
class TChanForm;
class TDLLVEPERG;
class TEngineContext;
class TGraph;
class TLEDGAUGE;
class TLedClock;
class TTESTCLASS;
class TTESTRECORD;
class TTestMethodState;
class TTouchButton;
class TTouchPanel;
class TTriggerLed;

// The running-test screen: the status panel (patient, test, step, channel,
// results and cursor readouts, the trigger indicator, the status message and
// the clock), the waveform graph with the marker table at its right, and the
// row of run buttons. It turns button pushes and the engine's command bits
// into the run operations of the shown test, opens the side window's pages
// from the status panels, and is the engine's view of the test.
//
// The screen, its graph, table and side window belong to one execution of
// the test-method module; the shown test is the module's current test.
class TVEPForm : public TTouchDialog, public TRunView, public TStoredTestScreen {
    Q_OBJECT
public:
    explicit TVEPForm(TDLLVEPERG& module);
    ~TVEPForm() override;

    // ---- status panel
    TTouchPanel* Statuspanel;
    QLabel* PatientLabel;
    QLabel* TestLabel;
    QLabel* StatusLabel;
    QLabel* TestIcon;
    TTriggerLed* TriggerLed;
    TTouchPanel* SubjectNamePanel;
    TTouchPanel* TestNamePanel;
    TTouchPanel* StatusMessagepanel;
    TLedClock* LedClock;
    TTouchPanel* StepPanel;
    TTouchPanel* StepNumberPanel;
    TTouchPanel* Stepnamepanel;
    TTouchPanel* ChannelPanel;
    TTouchPanel* ChannelNumberPanel;
    TTouchPanel* ChannelNamePanel;
    TTouchPanel* ChannelEyePanel;
    QLabel* ChannelNotchImage;
    TTouchPanel* Progresspanel;
    TTouchPanel* ResultCurrentpanel;
    TTouchPanel* ChannelCursorPanel;
    TTouchPanel* GaugePanel;
    TLEDGAUGE* LEDGAUGE;
    TTouchPanel* Markerpanel;
    TTouchPanel* CursorPanel;
    TTouchPanel* Displaypanel;
    TTouchPanel* DisplayModePanel;
    QFrame* StatusRule;

    // ---- buttons, in their order on the button panel
    TTouchPanel* ButtonPanel;
    TTouchButton* RunButton;
    TTouchButton* StopButton;
    TTouchButton* PauseButton;
    TTouchButton* previewButton;
    TTouchButton* ImpedanceButton;
    TTouchButton* LastStepButton;
    TTouchButton* NextStepButton;
    TTouchButton* NoteButton;
    TTouchButton* PrintButton;
    TTouchButton* ExportButton;
    TTouchButton* LoadButton;
    TTouchButton* AnalysisButton;
    TTouchButton* ExitButton;
    // The side page the load button opens: 0 the Test page, 1 Load Test.
    int LoadButtonTag = 0;

    // The blink timer of the status message.
    QTimer* Timer;

    // Given by the module once it has made them.
    void SetDisplay(TGraph* graph, TCELLTable* table, TChanForm* side);
    TGraph* Graph() const { return graph_; }
    TCELLTable* Table() const { return table_; }
    TChanForm* SideWindow() const { return side_; }

    // ---- the engine's view
    void EngineNotify(int32_t bits) override;
    void UpdateStep() override;
    void UpdateChannel() override;
    void UpdateResult() override;
    void UpdateProgress() override;
    void ShowChannel() override;
    void SetTriggerLed(int32_t bits) override;
    void ShowStatus(const QString& text, int32_t colour, bool blink) override;
    void SelectCursorChannel(int32_t channel) override;
    int32_t MeasureImpedance(bool automatic) override;
    void NotesChanged() override;
    void ShowCursorText(const QString& text) override;
    // With the marker table hidden the note of missing limits shows in the
    // status, until the next status or until the limits are found.
    void ShowMissingLimits(const void* table, const QString& note) override;
    // A press on the graph while its cursor shows: the side window walks the
    // cursor there.
    void MoveCursorTo(QPoint point) override;

    // ---- operations
    // The engine's command bits in their order (1 run, 4 pause, 8 run from
    // pause or preview, 16 delete the newest results, 32 next step, 128
    // previous step, 64 preview); nothing in review.
    void HandleCommands(int32_t bits);
    void StartRun();
    void StartPreview();
    void PauseRun();
    void StopRun();
    void AskEyeToTest();
    // Opens (show) or closes a side page and the status panel that belongs
    // to it (0 scaling, 1 cursor and markers, 2 results, 3 steps, 7 display;
    // 8 and 11 have no panel).
    void ShowSidePage(bool show, int page);
    void ShowStep();
    void ShowNames() override;
    // A new shown test on the record with the flags (4416 a recording, 4480
    // a review, 320 a reload for a new run, 384 the first stored test of a
    // load).
    void LoadTest(TTESTRECORD& record, int32_t flags) override;

    // ---- stored tests, printing, export and the EOG analysis
    // The buttons and pages that reach these apply their own refusals and
    // the button-box lock (vep_form_stored.cpp; the work is done by
    // screens/stored_tests, print_form, export_form and eog_form).
    //
    // The save question: 6 yes and saved, 7 no, 2 cancel, 3 nothing to save.
    int32_t SaveTestQuery();
    // The screen was closed by a signal that ends the program: a run stops
    // (and the stimulator with it), and a recording's unsaved results are
    // saved as the close's Yes saves them, unasked; the log says so.
    void EndAtSignal(int signal);
    // The save dialog with the question in its caption; the notes and the
    // save-trials switch go in and come back; its modal result.
    int32_t AskSaveDialog(const QString& question, QString& notes, bool& saveTrials, bool switchEnabled);
    // The markers of the saved test `testNumber` added to the normal values.
    void AddToNormals(int32_t testNumber);
    // The stored tests with these record numbers loaded (the first shown,
    // the others merged into it).
    void LoadTests(const QStringList& numbers);
    // The print dialog on the test's print settings.
    void PrintResults();
    // The export dialog on the test's export settings.
    void ExportData();
    // The EOG analysis window (EOG kind only).
    void RunEogAnalysis();
    void EditNotes();
    void EditResultComment(int32_t index);
    void LayoutGraph();
    // The side window at the right edge of the screen: at the bottom right
    // when the screen is maximised, else centred vertically.
    void PlaceSideWindow();
    void BlinkStatus();

    // The window messages of the screen (offsets from WM_USER): 0 a side page
    // was closed, 2 a result comment, 5, 6 and 7 open the results, cursor and
    // scaling pages, 9 the cursor on a channel. Posted: handled once the
    // event loop runs again.
    void PostUserMessage(int message, int32_t wParam);
    void HandleUserMessage(int message, int32_t wParam);

    // The rectangle of button `index` of `count` on a button panel of that
    // size: equal shares of the width, 8 pixels from the top.
    static QRect ButtonRect(int index, int count, int panelWidth, int panelHeight);
    // Where the side window's frame goes on the screen's free area: 2 pixels
    // in from the bottom right corner when maximised, else 4 pixels in from
    // the right edge and centred vertically; the frame is the window's size
    // with the margins its window manager adds (`frame`).
    static QPoint SideWindowPlace(const QRect& area, const QSize& window, const QMargins& frame, bool maximised);
    // The gauge panel's text and position, and the cursor panel's text, for
    // the current channel of the shown test.
    struct TReadouts {
        QString result;
        QString gauge;
        int32_t position = 0;
        QString cursor;
        bool cursorSet = false;  // the cursor panel is written
    };
    TReadouts Readouts() const;

    // ---- screen state
    bool Reviewing() const override { return reviewing_; }
    bool Merged() const override { return merged_; }
    void SetMerged(bool merged) override { merged_ = merged; }
    void SaveQuestionEndedBySignal() override { questionEndedBySignal_ = true; }
    QWidget* Owner() override { return this; }
    void RefreshGraph() override;
    bool Dimmed() const { return dimmed_; }
    void SetDimmed(bool on) { dimmed_ = on; }
    bool BlinkPhase() const { return blinkPhase_; }
    QColor StatusColour() const { return statusColour_; }
    const QString& LastStatus() const { return lastStatus_; }

    TDLLVEPERG& Module() const { return module_; }
    TEngineContext& Context() const override;
    TTestMethodState& State() const;
    // The shown test; none before the first load.
    TTESTCLASS* Test() const;

public slots:
    // The close query decides.
    void done(int result) override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void BuildStatusPanel();
    void BuildButtonPanel();
    TTouchPanel* MakeSidePanel(const QString& title, int x, int width, int page);
    void SidePanelPush(TTouchPanel* panel, int page);
    // Whether the screen may close now (the close query).
    bool CloseQuery();
    void SetButtons(std::initializer_list<TTouchButton*> buttons, bool on);
    void LockSideEditing();
    // Runs the operation (when allowed) with the button box locked.
    void RunLocked(bool allowed, void (TVEPForm::*operation)());
    void ExportPush();
    void PrintPush();
    void AnalysisPush();
    // "This function not yet implemented" with the button box locked.
    void NotImplemented();
    void LoadPush();
    void NextStepPush();
    void LastStepPush();
    void NotePush();
    void MeasurePupils();
    // The step buttons after a stop or a resume: next enabled with more than
    // one step (and, when asked, a sequencer that is not manual), previous
    // following it.
    void EnableStepButtons(bool unlessManual);

    TDLLVEPERG& module_;
    // Children of the screen, freed with it.
    TGraph* graph_ = nullptr;
    TCELLTable* table_ = nullptr;
    TChanForm* side_ = nullptr;

    bool blinkPhase_ = false;
    QString lastStatus_;
    QColor statusColour_;
    // The missing limits shown in the status in place of the last status.
    QString limitsShown_;
    bool dimmed_ = false;
    bool reviewing_ = false;
    bool merged_ = false;
    // The save question was open when a signal ended the program.
    bool questionEndedBySignal_ = false;
};
