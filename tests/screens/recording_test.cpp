// A recording from start to end, as an operator makes it: Execute mode 64
// on a two-channel protocol with the demonstration card as the console;
// preview, a run started from the button box, pause and resume, the result
// with its marker, a second run stopped by hand; the screen and every side
// page a control opens are grabbed (into TAMRIX_GRAB_DIR when set).

#include "screen_fixture.h"
#include "touchkit/touch_label.h"

namespace {

// The buttons of the screen that are enabled, by caption (the exit button
// as "Exit").
QStringList Enabled(TVEPForm& screen) {
    QStringList on;
    for (TTouchButton* button :
         {screen.RunButton, screen.StopButton, screen.PauseButton, screen.previewButton, screen.ImpedanceButton,
          screen.LastStepButton, screen.NextStepButton, screen.NoteButton, screen.PrintButton, screen.ExportButton,
          screen.LoadButton, screen.AnalysisButton, screen.ExitButton})
        if (button->GetEnabled())
            on << (button == screen.ExitButton       ? QStringLiteral("Exit")
                   : button == screen.LastStepButton ? QStringLiteral("Last")
                   : button == screen.NextStepButton ? QStringLiteral("Next")
                                                     : button->GetCaption());
    return on;
}

}  // namespace

TEST_F(ScreenTest, ARecordingFromPreviewToResults) {
    WriteProtocol(2, 3, [](TTESTCLASS& protocol) { protocol.SetFlag(tfDisplayTable, true); });
    struct Seen {
        QStringList atRest, preview, running, paused, stopped;
        bool sweep = false, ran = false, resumed = false, finished = false, stoppedByHand = false;
        int32_t stateAfterPause = -1;
        QString gauge, result, progress;
        int32_t position = 0;
        int results[2] = {0, 0};
        bool placed = false;
        bool trialsPage = false;
        QString trial;
        bool tableShown = false;
        QStringList tableRow;
    } seen;

    Execute(64, [&] {
        TVEPForm& screen = Screen();
        seen.atRest = Enabled(screen);

        // Preview: the live sweep fills.
        Tap(screen.previewButton);
        seen.preview = Enabled(screen);
        seen.sweep = WaitFor([&] { return Test()->Sweep.position > 0 || Test()->Sweep.counter > 0; });
        Grab(&screen, QStringLiteral("screen_preview"));

        // Run from the preview with the button box's run key.
        keys.push_back(4);
        seen.ran = WaitFor([&] { return Test()->RunState == 2; });
        seen.running = Enabled(screen);
        WaitFor([&] { return Test()->GetRunResult(0, 0) && Test()->GetRunResult(0, 0)->TrialCount() >= 1; });
        seen.progress = screen.GaugePanel->GetCaption();

        // Pause and resume.
        Tap(screen.PauseButton);
        seen.stateAfterPause = Test()->RunState;
        seen.paused = Enabled(screen);
        Grab(&screen, QStringLiteral("screen_paused"));
        Tap(screen.RunButton);
        seen.resumed = WaitFor([&] { return Test()->RunState == 2; });

        // The result ends the run.
        seen.finished = WaitFor([&] { return Test()->RunState == 0; }, 20000);
        seen.stopped = Enabled(screen);
        const TSTEPCLASS* step = Test()->GetStep(0);
        seen.results[0] = step->GetChannel(0)->ResultCount();
        seen.results[1] = step->GetChannel(1)->ResultCount();
        if (seen.results[0] == 1) seen.placed = step->GetChannel(0)->GetResult(0)->GetLabel(0)->GetFlag(1);
        seen.gauge = screen.GaugePanel->GetCaption();
        seen.position = screen.LEDGAUGE->position();
        seen.result = screen.ResultCurrentpanel->GetCaption();
        // The marker table at the graph's right lists the placed marker.
        QApplication::processEvents();
        seen.tableShown = screen.Table()->isVisible();
        for (int column = 0; column < screen.Table()->ColCount() && screen.Table()->RowCount() > 1; ++column)
            seen.tableRow << screen.Table()->GetCell(column, 1);
        Grab(&screen, QStringLiteral("screen_results"));
        // The result and its trials on the side window.
        Tap(screen.Progresspanel);
        Grab(&Side(), QStringLiteral("side_02_with_result"));
        Tap(Side().ResultTrialsButton);
        seen.trialsPage = Side().CurrentPage() == TChanForm::pgTrials;
        seen.trial = Side().TrialCombo->GetCaption();
        Grab(&Side(), QStringLiteral("side_05"));
        Tap(Side().TrialReturnButton);
        Tap(Side().CloseButton);
        WaitFor([&] { return !Side().isVisible(); });

        // A second run, stopped by hand.
        Tap(screen.RunButton);
        WaitFor([&] { return Test()->RunState == 2; });
        Tap(screen.StopButton);
        seen.stoppedByHand = Test()->RunState == 0;

        CloseScreen();
    });

    const QStringList rest = {"Run",   "Preview", "Imped.", "Last",     "Next", "Notes",
                              "Print", "Export",  "Test",   "Analysis", "Exit"};
    EXPECT_EQ(seen.atRest, rest);
    EXPECT_EQ(seen.preview, (QStringList{"Run", "Stop"}));
    EXPECT_TRUE(seen.sweep);
    EXPECT_TRUE(seen.ran);
    // Running from the preview: only Stop and Pause (the step buttons keep
    // the state the preview gave them).
    EXPECT_EQ(seen.running, (QStringList{"Stop", "Pause"}));
    EXPECT_TRUE(seen.progress.endsWith(QStringLiteral(" of 3 (0)"))) << seen.progress.toStdString();
    EXPECT_EQ(seen.stateAfterPause, 3);
    EXPECT_EQ(seen.paused, (QStringList{"Run", "Stop"}));
    EXPECT_TRUE(seen.resumed);
    EXPECT_TRUE(seen.finished);
    EXPECT_EQ(seen.stopped, rest);
    EXPECT_EQ(seen.results[0], 1);
    EXPECT_EQ(seen.results[1], 1);
    EXPECT_TRUE(seen.placed);
    EXPECT_EQ(seen.gauge, QStringLiteral("Trials:3 (0)"));
    EXPECT_EQ(seen.position, 1000);
    EXPECT_EQ(seen.result, QStringLiteral("1/1"));
    EXPECT_TRUE(seen.tableShown);
    EXPECT_TRUE(seen.tableRow.join(QLatin1Char('|')).contains(QStringLiteral("P50"))) << seen.tableRow.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(seen.trialsPage);
    EXPECT_EQ(seen.trial, QStringLiteral("3"));
    EXPECT_TRUE(seen.stoppedByHand);
    // The run key was read from the box, and the box was told the status.
    EXPECT_GT(keyReads, 0);
    EXPECT_TRUE(keys.empty());
    EXPECT_FALSE(boxTexts.isEmpty());
}

TEST_F(ScreenTest, EverySidePageAControlOpens) {
    WriteProtocol(2, 3);
    QMap<int, QString> titles;
    Execute(64, [&] {
        TVEPForm& screen = Screen();
        TChanForm& side = Side();
        auto grab = [&](int page) {
            titles[page] = side.windowTitle();
            EXPECT_EQ(side.CurrentPage(), page);
            EXPECT_TRUE(side.isVisible());
            Grab(&side, QStringLiteral("side_%1").arg(page, 2, 10, QLatin1Char('0')));
        };
        Tap(screen.ChannelPanel);
        grab(TChanForm::pgScaling);
        Tap(side.ChanMoreButton);
        grab(TChanForm::pgChannelOptions);
        Tap(screen.Markerpanel);
        grab(TChanForm::pgCursor);
        EXPECT_TRUE(Test()->GetStep(0)->GetMarker(0)->GetFlag(mfVisible));
        EXPECT_TRUE(side.MarkVisibleButton->GetDown());
        Tap(side.MarkNewButton);
        grab(TChanForm::pgDefineMarker);
        Tap(screen.Progresspanel);
        grab(TChanForm::pgResult);
        Tap(side.ResultMoreButton);
        grab(TChanForm::pgMoreResults);
        Tap(screen.StepPanel);
        grab(TChanForm::pgSteps);
        Tap(side.StepPrintRegionButton);
        grab(TChanForm::pgPrintRegion);
        Tap(screen.Displaypanel);
        grab(TChanForm::pgDisplay);
        Tap(side.ViewSetupButton);
        grab(TChanForm::pgDisplayOptions);
        Tap(screen.LoadButton);
        grab(TChanForm::pgTest);
        Grab(&screen, QStringLiteral("screen_with_side_window"));
        // Close hides the window and raises the panels.
        Tap(side.CloseButton);
        EXPECT_TRUE(WaitFor([&] { return !side.isVisible(); }));
        CloseScreen();
    });
    EXPECT_EQ(titles.value(TChanForm::pgScaling), QStringLiteral("Scaling & Amp"));
    EXPECT_EQ(titles.value(TChanForm::pgChannelOptions), QStringLiteral("Channel Options"));
    EXPECT_EQ(titles.value(TChanForm::pgCursor), QStringLiteral("Cursor & Markers"));
    EXPECT_EQ(titles.value(TChanForm::pgDefineMarker), QStringLiteral("Define Marker"));
    EXPECT_EQ(titles.value(TChanForm::pgResult), QStringLiteral("Current Result"));
    EXPECT_EQ(titles.value(TChanForm::pgMoreResults), QStringLiteral("More Results"));
    EXPECT_EQ(titles.value(TChanForm::pgSteps), QStringLiteral("Steps & Stimulus"));
    EXPECT_EQ(titles.value(TChanForm::pgPrintRegion), QStringLiteral("Print Region"));
    EXPECT_EQ(titles.value(TChanForm::pgDisplay), QStringLiteral("Display"));
    EXPECT_EQ(titles.value(TChanForm::pgDisplayOptions), QStringLiteral("Display Options"));
    EXPECT_EQ(titles.value(TChanForm::pgTest), QStringLiteral("Test"));
}

// Each status panel opens its side page from its title as from its body:
// a tap on the title opens the page, a second tap closes it again.
TEST_F(ScreenTest, EachStatusPanelOpensItsPageFromItsTitle) {
    WriteProtocol(2, 3);
    struct Seen {
        bool opened = false;
        int page = -1;
        bool closed = false;
    };
    QList<Seen> seen;
    Execute(64, [&] {
        TVEPForm& screen = Screen();
        TChanForm& side = Side();
        const std::pair<TTouchPanel*, QString> panels[] = {
            {screen.StepPanel, QStringLiteral("Step & Stimulus")},
            {screen.ChannelPanel, QStringLiteral("Scaling & Amp")},
            {screen.Progresspanel, QStringLiteral("Results & Trials")},
            {screen.Markerpanel, QStringLiteral("Cursor & Markers")},
            {screen.Displaypanel, QStringLiteral("Display")},
        };
        for (const auto& [panel, title] : panels) {
            TTouchLabel* caption = nullptr;
            for (TTouchLabel* label : panel->findChildren<TTouchLabel*>())
                if (label->text() == title) caption = label;
            Seen one;
            if (!caption) {
                ADD_FAILURE() << "no title " << title.toStdString();
            } else {
                Tap(caption);
                one.opened = WaitFor([&] { return side.isVisible(); }, 5000);
                one.page = side.CurrentPage();
                Tap(caption);
                one.closed = WaitFor([&] { return !side.isVisible(); }, 5000);
            }
            seen << one;
        }
        CloseScreen();
    });
    const int pages[] = {TChanForm::pgSteps, TChanForm::pgScaling, TChanForm::pgResult, TChanForm::pgCursor,
                         TChanForm::pgDisplay};
    ASSERT_EQ(seen.size(), 5);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(seen[i].opened);
        EXPECT_EQ(seen[i].page, pages[i]);
        EXPECT_TRUE(seen[i].closed);
    }
}
