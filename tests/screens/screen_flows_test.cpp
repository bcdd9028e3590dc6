// The running-test screen's flows around a run: the pupil and eye
// questions, notes and result comments, the impedance check with its input
// map, the close query, the status message and trigger indicator, and the
// icons.

#include "screen_fixture.h"

#include "engine/comment_form.h"
#include "screens/export_form.h"
#include "screens/print_form.h"
#include "screens/test_screen_parts.h"
#include "support/world_texts.h"
#include "engine/enter_eye_form.h"
#include "engine/enter_value_form.h"
#include "engine/impedance_form.h"
#include "touchkit/touch_memo.h"

#include <QGuiApplication>
#include <QGroupBox>
#include <QImage>

// The protocol sets tfAskPupilSize, so the first StartRun opens the pupil form before the run
// begins. The handler is registered before StartRun because the checks after StartRun expect the
// form to have been shown and closed by the time StartRun returns.
TEST_F(ScreenTest, ThePupilSizesAreAskedOnTheFirstRunOnly) {
    WriteProtocol(1, 50, [](TTESTCLASS& test) { test.SetFlag(tfAskPupilSize, true); });
    Open(64);
    QString title;
    WhenModal([&title](QWidget* form) {
        auto* pupils = qobject_cast<TEnterValueForm*>(form);
        ASSERT_NE(pupils, nullptr);
        title = pupils->windowTitle();
        // The text "4.5" is expected back as OSPupilSize 450, which is the entered value times
        // 100. The empty OD field is expected to give 0.
        pupils->OSCombo->SetText(QStringLiteral("4.5"));
        pupils->ODCombo->SetText(QString());
        Tap(pupils->CloseButton);
    });
    Screen().StartRun();
    EXPECT_EQ(title, QStringLiteral("Enter Patient Pupil Size"));
    EXPECT_EQ(Test()->OSPupilSize, 450);
    EXPECT_EQ(Test()->ODPupilSize, 0);  // empty: 0 mm
    EXPECT_FALSE(Test()->GetFlag(tfAskPupilSize));
    // The stimulator receives the values as text, "4.5" and "0", so the empty OD field reaches it
    // as 0 as well.
    EXPECT_TRUE(stimulus.log.contains(QStringLiteral("SetTestValues 4.5 0")));
    Screen().StopRun();
    // No question the second time: the run starts at once.
    Screen().StartRun();
    EXPECT_EQ(Test()->RunState, 2);
    Screen().StopRun();
}

// Each case gives the eye index picked in the form and the channel state expected for it. With
// tfSequentialODChannel2 and tfSequentialODInverted set, only index 1 gives an inverted virtual
// channel with word 1; indexes 0 and 2 leave the channel plain with word 0.
TEST_F(ScreenTest, TheEyeToTestSetsTheChannelsOfTheStep) {
    // With a single channel, only channel 0 of step 0 is checked in each case.
    record.SetInteger(TPROTOCOLRECORD::TotalChannels, 1);
    struct Case {
        int eye;
        bool inverted, virtualInput;
        int32_t word;
    } const cases[] = {{1, true, true, 1}, {0, false, false, 0}, {2, false, false, 0}};
    for (const Case& c : cases) {
        // Each case rewrites the protocol and opens fresh screens. The channel flags changed by an
        // earlier answer would otherwise carry into the next case.
        WriteProtocol(1, 50, [](TTESTCLASS& test) {
            test.SetFlag(tfSequentialEyeTest | tfSequentialODChannel2 | tfSequentialODInverted, true);
        });
        Open(64);
        QString title;
        WhenModal([&title, c](QWidget* form) {
            auto* eyes = qobject_cast<TEnterEyeForm*>(form);
            ASSERT_NE(eyes, nullptr);
            title = eyes->windowTitle();
            eyes->EyeCombo->SetItemIndex(c.eye);
            Tap(eyes->CloseButton);
        });
        Screen().AskEyeToTest();
        const TCHANCLASS* channel = Test()->GetStep(0)->GetChannel(0);
        EXPECT_EQ(title, QStringLiteral("Eye to Test Next"));
        EXPECT_EQ(channel->Eye, c.eye);
        EXPECT_EQ(channel->GetFlag(cfInverted), c.inverted) << c.eye;
        EXPECT_EQ(channel->GetFlag(cfVirtual), c.virtualInput) << c.eye;
        EXPECT_EQ(channel->VirtualWord, c.word) << c.eye;
        // The eye panel on the screen must show the same name that the module state gives for the
        // chosen index.
        EXPECT_EQ(Screen().ChannelEyePanel->GetCaption(), Module().State().EyeName(c.eye));
        // Screens are torn down inside the loop so that the next Open starts from the record files
        // again.
        TearDownScreens();
    }
}

TEST_F(ScreenTest, NotesAreKeptAsTheTestsComment) {
    WriteProtocol(1);
    Open(64);
    QString title;
    bool groupShown = true;
    // The form is shown for the notes, not for a result comment, so its comment group is expected
    // to be hidden.
    WhenModal([&](QWidget* form) {
        auto* notes = qobject_cast<TCommentForm*>(form);
        ASSERT_NE(notes, nullptr);
        title = notes->windowTitle();
        groupShown = notes->CommentGroup->isVisible();
        // The text holds a character outside ASCII. The stored Comment is checked below as its
        // Windows-1252 bytes followed by a NUL.
        notes->CommentMemo->setPlainText(QStringLiteral("Patient fixated well; µ-rhythm"));
        Tap(notes->OkButton);
    });
    Tap(Screen().NoteButton);
    EXPECT_EQ(title, QStringLiteral("Notes for Lindqvist, Maja"));
    EXPECT_FALSE(groupShown);
    const QByteArray stored = ToWin1252(QStringLiteral("Patient fixated well; µ-rhythm"));
    EXPECT_EQ(Test()->Comment, stored + '\0');
    EXPECT_TRUE(Test()->GetFlag(tfCommentValid));
    // The button box lock must be back at 0 once the notes form has closed.
    EXPECT_EQ(Test()->ButtonBoxDisabled, 0);
    // Cancel keeps them.
    WhenModal([](QWidget* form) {
        auto* notes = qobject_cast<TCommentForm*>(form);
        notes->CommentMemo->setPlainText(QStringLiteral("other"));
        // Cancel leaves Comment holding the bytes stored by the earlier OK, even though the memo
        // text was changed first.
        Tap(notes->CancelButton);
    });
    Tap(Screen().NoteButton);
    EXPECT_EQ(Test()->Comment, stored + '\0');
    // Notes typed in other scripts read back as typed.
    for (const QString& typed : WorldTexts()) {
        WhenModal([&typed](QWidget* form) {
            auto* notes = qobject_cast<TCommentForm*>(form);
            notes->CommentMemo->setPlainText(typed + QStringLiteral("\nsecond line"));
            Tap(notes->OkButton);
        });
        Tap(Screen().NoteButton);
        EXPECT_EQ(TestComment(*Test()), typed + QStringLiteral("\nsecond line"));
        QString shown;
        WhenModal([&shown](QWidget* form) {
            auto* notes = qobject_cast<TCommentForm*>(form);
            shown = notes->CommentMemo->toPlainText();
            Tap(notes->CancelButton);
        });
        Tap(Screen().NoteButton);
        EXPECT_EQ(shown, typed + QStringLiteral("\nsecond line"));
    }
}

TEST_F(ScreenTest, AResultCommentGoesToThatResultOfEveryChannel) {
    WriteProtocol(1);
    Open(64);
    // The comma operator adds two results to each channel of step 0, so indexes 0 and 1 exist.
    for (const auto& channel : Test()->GetStep(0)->Channels()) channel->AddResult(), channel->AddResult();
    QString title;
    QStringList choices;
    WhenModal([&](QWidget* form) {
        auto* comment = qobject_cast<TCommentForm*>(form);
        ASSERT_NE(comment, nullptr);
        title = comment->windowTitle();
        choices = comment->CommentCombo->Items();
        // Index 2 of the four choices checked below is "Noisy". CommentComboChange is called after
        // SetItemIndex, before OK is tapped.
        comment->CommentCombo->SetItemIndex(2);
        comment->CommentComboChange();
        Tap(comment->OkButton);
    });
    // The title names result 2, while the checks find the text on GetResult(1) of every channel
    // and leave GetResult(0) empty.
    Screen().HandleUserMessage(2, 1);
    EXPECT_EQ(title, QStringLiteral("Comment For Result 2"));
    EXPECT_EQ(choices, (QStringList{"Normal", "Abnormal", "Noisy", "Repeat"}));
    for (const auto& channel : Test()->GetStep(0)->Channels()) {
        EXPECT_EQ(channel->GetResult(1)->Description, QStringLiteral("Noisy"));
        EXPECT_TRUE(channel->GetResult(0)->Description.isEmpty());
    }
}

// Channel 1 is grounded, channel 2 is disabled, and channel 3 is virtual with word 0x12. These
// setups test which inputs the check form marks for measuring.
TEST_F(ScreenTest, TheImpedanceCheckMeasuresTheInputsOfTheStep) {
    record.SetInteger(TPROTOCOLRECORD::TotalChannels, 4);
    WriteProtocol(1, 3, [](TTESTCLASS& test) {
        TSTEPCLASS* step = test.GetStep(0);
        step->GetChannel(1)->SetFlag(cfGrounded, true);
        step->GetChannel(2)->SetFlag(cfDisabled, true);
        step->GetChannel(3)->SetFlag(cfVirtual, true);
        step->GetChannel(3)->VirtualWord = 0x12;
    });
    Open(64);
    QString title;
    QStringList inputs;
    int32_t mode = 0;
    bool cancel = true;
    WhenModal([&](QWidget* form) {
        auto* check = qobject_cast<TVEPImpedanceForm*>(form);
        ASSERT_NE(check, nullptr);
        title = check->windowTitle();
        // MonitorMode is read while the form is open, where it is expected to be 2. After the form
        // closes it must return to 0.
        mode = Test()->MonitorMode;
        cancel = check->CancelButton->isVisible();
        // A label with a white background counts as a measured input and is recorded by its text.
        // Any other label is recorded as "-".
        for (QLabel* label : check->InputLabels)
            inputs << (label->palette().color(QPalette::Window) == QColor(Qt::white) ? label->text()
                                                                                     : QStringLiteral("-"));
        Grab(check, QStringLiteral("impedance_check"));
        Tap(check->CloseButton);
    });
    Tap(Screen().ImpedanceButton);
    EXPECT_EQ(title, QStringLiteral("Measure Electrode Impedance"));
    EXPECT_EQ(mode, 2);
    EXPECT_FALSE(cancel);  // pushed by the operator, not asked before a run
    // Grounded and disabled channels are not measured; a virtual channel
    // measures the input its word names.
    EXPECT_EQ(inputs, (QStringList{"Input 1", "-", "-", "Input 3", "-"}));
    EXPECT_EQ(Test()->MonitorMode, 0);
    EXPECT_EQ(Test()->ButtonBoxDisabled, 0);
}

TEST_F(ScreenTest, TheCloseQueryAsksOnlyItsExitQuestion) {
    WriteProtocol(1);
    Open(64);
    TVEPForm& screen = Screen();
    // The screen is made modal, and done(1) stands for a request to leave. Answering No keeps the
    // screen visible.
    screen.setModal(true);
    QString text;
    AnswerNextBox(QStringLiteral("No"), &text);
    screen.done(1);
    EXPECT_EQ(text, QStringLiteral("Are you sure you want to exit the test"));
    EXPECT_TRUE(screen.isVisible());
    // While a run goes on the screen stays, without a question.
    Test()->SetRunState(2);
    screen.done(1);
    EXPECT_TRUE(screen.isVisible());
    Test()->SetRunState(0);
    AnswerNextBox(QStringLiteral("Yes"));
    screen.done(1);
    EXPECT_FALSE(screen.isVisible());
    // Modal is cleared because TearDown calls TearDownScreens only when the screen is not modal.
    screen.setModal(false);
}

// Print and Export refuse silently when there is nothing to print or
// export; Analysis is the EOG kind's; the Load Test page hands its selection
// on. Their dialogs and messages show with the box locked.
TEST_F(ScreenTest, PrintExportAnalysisAndLoadReachTheirOperations) {
    WriteProtocol(1);
    // One stored test is offered to the Load Test page, so its list has a row to hand on.
    database.tests = {{QStringLiteral("02-Mar-2026 10:15"), 11}};
    QStringList boxes;
    int32_t lockInBox = 0;
    QTimer answer;
    answer.setInterval(5);
    // Every 5 ms the timer answers any visible modal window other than the screen. It first
    // records ButtonBoxDisabled as it stands while that window is open. A message form gets its
    // first visible button clicked; any other dialog is closed with done(2). Each shown text or
    // title is recorded.
    QObject::connect(&answer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || modal == TestMethodModule().Screen()) return;
        lockInBox = Test()->ButtonBoxDisabled;
        if (auto* box = qobject_cast<TMessageForm*>(modal)) {
            boxes << box->MessageText();
            for (TTouchBtn* button : box->findChildren<TTouchBtn*>())
                if (button->isVisible()) return QTest::mouseClick(button, Qt::LeftButton);
        } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            boxes << dialog->windowTitle();
            dialog->done(2);
        }
    });
    answer.start();
    const QString pending = QStringLiteral("This function not yet implemented");
    // The acts see the screen, its side window and the module's state.
    using Act = std::function<void(TVEPForm&, TChanForm&, TTestMethodState&)>;
    struct Case {
        const char* what;
        int32_t mode;
        Act act;
        QString shown;  // the dialog or message shown, if any
    } const cases[] = {
        {"print without results", 64, [](TVEPForm& s, TChanForm&, TTestMethodState&) { Tap(s.PrintButton); }, {}},
        {"export of an unchanged test", 64, [](TVEPForm& s, TChanForm&, TTestMethodState&) { Tap(s.ExportButton); },
         {}},
        {"export of a changed test", 64,
         [](TVEPForm& s, TChanForm&, TTestMethodState& state) {
             state.CurrentTest->SetModified(true);
             Tap(s.ExportButton);
         },
         QStringLiteral("Export Data")},
        {"analysis of a VEP/ERG test", 64, [](TVEPForm& s, TChanForm&, TTestMethodState&) { Tap(s.AnalysisButton); },
         pending},
        {"analysis of an EOG test", 64,
         [](TVEPForm& s, TChanForm&, TTestMethodState& state) {
             state.VepErgKind = false;
             Tap(s.AnalysisButton);
         },
         QStringLiteral("Not enough steps for EOG analysis")},
        {"print in review", 128, [](TVEPForm& s, TChanForm&, TTestMethodState&) { Tap(s.PrintButton); },
         QStringLiteral("Print Results")},
        {"export in review", 128, [](TVEPForm& s, TChanForm&, TTestMethodState&) { Tap(s.ExportButton); },
         QStringLiteral("Export Data")},
        // The stored test is not found: the shown one stays.
        {"load the current row", 128, [](TVEPForm&, TChanForm& side, TTestMethodState&) { side.FileLoadPush(); }, {}},
    };
    for (const Case& c : cases) {
        Open(c.mode);
        boxes.clear();
        lockInBox = 0;
        // The lock is captured before the act and must be the same afterwards. Inside any box it
        // must read -1.
        const int32_t lock = Test()->ButtonBoxDisabled;
        c.act(Screen(), Side(), Module().State());
        // An empty expected text means that no dialog or message may appear at all.
        EXPECT_EQ(boxes, c.shown.isEmpty() ? QStringList{} : QStringList{c.shown}) << c.what;
        EXPECT_EQ(lockInBox, c.shown.isEmpty() ? 0 : -1) << c.what;
        EXPECT_EQ(Test()->ButtonBoxDisabled, lock) << c.what;
        // VepErgKind is reset after each case, since the EOG case sets it to false on the module
        // state.
        Module().State().VepErgKind = true;
        TearDownScreens();
    }
}

TEST_F(ScreenTest, StatusMessageAndTriggerIndicator) {
    WriteProtocol(1);
    Open(64);
    TVEPForm& screen = Screen();
    // The colour value 0x0000FF is expected to show as red, and blinking is expected to start the
    // 500 ms timer.
    screen.ShowStatus(QStringLiteral("Recording"), 0x0000FF, true);
    EXPECT_EQ(screen.StatusMessagepanel->GetCaption(), QStringLiteral("Recording"));
    EXPECT_TRUE(screen.Timer->isActive());
    EXPECT_EQ(screen.Timer->interval(), 500);
    const QColor red(Qt::red), silver(0xC0, 0xC0, 0xC0);
    EXPECT_EQ(screen.StatusMessagepanel->GetColor(), red);
    // Successive BlinkStatus calls are expected to give red, then silver, then red again.
    screen.BlinkStatus();
    EXPECT_EQ(screen.StatusMessagepanel->GetColor(), red);
    screen.BlinkStatus();
    EXPECT_EQ(screen.StatusMessagepanel->GetColor(), silver);
    screen.BlinkStatus();
    EXPECT_EQ(screen.StatusMessagepanel->GetColor(), red);
    // An empty text repeats the last one; no blinking stops the timer.
    screen.ShowStatus(QString(), 0x00FF00, false);
    EXPECT_EQ(screen.StatusMessagepanel->GetCaption(), QStringLiteral("Recording"));
    EXPECT_FALSE(screen.Timer->isActive());

    // The cases map trigger bit values to LED colours: 0 olive, 1 green, 2 and 3 red, 4 yellow, 12
    // and 15 blue.
    struct Case {
        int32_t bits;
        QColor colour;
    } const cases[] = {{0, QColor(0x80, 0x80, 0x00)}, {1, QColor(Qt::green)},  {2, QColor(Qt::red)},
                       {3, QColor(Qt::red)},          {4, QColor(Qt::yellow)}, {12, QColor(Qt::blue)},
                       {15, QColor(Qt::blue)}};
    for (const Case& c : cases) {
        screen.SetTriggerLed(c.bits);
        EXPECT_EQ(screen.TriggerLed->Colour(), c.colour) << c.bits;
    }
}

TEST_F(ScreenTest, IconsComeFromTheIconFilesOrTheProgram) {
    // The stimulator names a picture of the program folder; the test module
    // names one that is not there.
    QImage picture(16, 16, QImage::Format_RGB32);
    picture.fill(QColor(0, 0, 200));
    picture.save(folder.File(QStringLiteral("TRIGGER.PNG")));
    // The replacements match the shipped settings text, including its CRLF line ends. If a match
    // fails, replace changes nothing and that icon entry stays as shipped.
    QByteArray settings = folder.Read(QStringLiteral("TAMRIX.INI"));
    // The settings name the file in lower case while the saved file is upper case. The stimulator
    // icon is still expected to be the blue picture.
    settings.replace("[EXTOUTTRIG MODULE]\r\nDescription=External Trigger Output\r\nIconFile=",
                     "[EXTOUTTRIG MODULE]\r\nDescription=External Trigger Output\r\nIconFile=trigger.png");
    settings.replace("[VEPERG MODULE]\r\nDescription=VEP and ERG Tests\r\nIconFile=",
                     "[VEPERG MODULE]\r\nDescription=VEP and ERG Tests\r\nIconFile=MISSING.ICO");
    folder.Write(QStringLiteral("TAMRIX.INI"), settings);
    // The registry is reloaded so that the module descriptions read the edited icon entries.
    registry->Reload();
    QPixmap own(16, 16);
    own.fill(Qt::darkGreen);
    // The program's own icon is dark green. The screen is expected to fall back to it because
    // MISSING.ICO does not exist.
    QGuiApplication::setWindowIcon(QIcon(own));
    WriteProtocol(1);
    QImage stimulatorIcon, screenIcon;
    bool shown = false;
    Execute(64, [&] {
        shown = true;
        stimulatorIcon = Screen().TestIcon->pixmap().toImage();
        screenIcon = Screen().windowIcon().pixmap(16, 16).toImage();
        CloseScreen();
    });
    // The application icon is cleared so that later tests do not inherit it.
    QGuiApplication::setWindowIcon(QIcon());
    EXPECT_TRUE(shown);
    ASSERT_FALSE(stimulatorIcon.isNull());
    EXPECT_EQ(stimulatorIcon.pixelColor(8, 8), QColor(0, 0, 200));
    ASSERT_FALSE(screenIcon.isNull());
    EXPECT_EQ(screenIcon.pixelColor(8, 8), QColor(Qt::darkGreen));
}

// Print and Export of a reviewed test whose dialogs changed nothing leave
// the test as stored: leaving it asks nothing about updating it. A choice
// changed in a dialog is a change of the test.
TEST_F(ScreenTest, PrintOrExportOfAReviewedTestChangesItOnlyByAChangedChoice) {
    WriteProtocol(1);
    Open(64);
    for (const auto& channel : Test()->GetStep(0)->Channels()) {
        // Each channel gets one result with ValidPoints set to all of its data points, so that
        // HasResults holds.
        TRESULTCLASS* result = channel->AddResult();
        result->ValidPoints = result->GetData().Points();
        result->ResetLabels();
    }
    ASSERT_TRUE(Test()->HasResults());
    // The results are saved into the test slot before the screens are torn down. Each Open(128)
    // then loads a stored test with results that is not yet modified.
    Test()->SaveToFile(record.GetTempFile(kTestDataSlot), 2);
    TearDownScreens();
    struct Case {
        const char* what;
        bool print;
        bool change;
    } const cases[] = {
        {"print", true, false}, {"export", false, false}, {"print, landscape", true, true},
        {"export, titles", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Open(128);
        ASSERT_TRUE(Test()->HasResults());
        ASSERT_FALSE(Test()->IsModified());
        QString shown;
        WhenModal([&](QWidget* window) {
            shown = window->windowTitle();
            if (c.change) {
                if (auto* print = qobject_cast<TVEPPrintForm*>(window))
                    Tap(print->landscapeRadio->GetDown() ? print->PortraitRadio : print->landscapeRadio);
                if (auto* exporter = qobject_cast<TVEPExportForm*>(window)) Tap(exporter->TitlesButton);
            }
            // The dialog is closed with done(2) in every case. IsModified must then match whether
            // a choice was changed.
            qobject_cast<QDialog*>(window)->done(2);
        });
        Tap(c.print ? Screen().PrintButton : Screen().ExportButton);
        EXPECT_EQ(shown, c.print ? QStringLiteral("Print Results") : QStringLiteral("Export Data"));
        EXPECT_EQ(Test()->IsModified(), c.change);
        TearDownScreens();
    }
}
