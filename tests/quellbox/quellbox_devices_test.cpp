#include "quellbox_fixture.h"

#include "core/touch_screen_keyboard.h"
#include "hardware/button_box.h"
#include "hardware/com_port_names.h"
#include "hardware/console_packets.h"
#include "hardware/video_cap.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QCameraDevice>
#include <QMediaDevices>
#include <QTabWidget>

#include <mutex>

namespace {

// A pattern generator command as console command 39 carries it: 18 words
// declared, the payload length, the command byte and the data bytes sent.
Words Pattern(uint32_t command, std::vector<uint32_t> bytes) {
    Words p(17, 0);
    p[0] = CommandHeader(0, kCmdColourTable, 0, 18);
    p[1] = static_cast<uint32_t>(bytes.size() + 1);
    p[2] = command;
    for (size_t i = 0; i < bytes.size(); ++i) p[3 + i] = bytes[i];
    return p;
}

class QuellboxDevices : public QuellboxTest {
protected:
    TMwxControls& Mwx() { return Form().Mwx; }
    // The MWX page with the station's box on COM1 to COM4, as the program
    // has it; false without socat.
    bool StartWithButtonBox(QStringList words = {QStringLiteral("--simulate")}) {
        Start(words);
        if (!Station().AttachButtonBox({"COM1", "COM2", "COM3", "COM4"})) return false;
        // The box's own waits run on the tick clock.
        clock_.step = 2;
        Form().TabBook->setCurrentIndex(TGanzForm::pgMwx);
        return true;
    }
    MwxSim& Box() { return Station().ButtonBox(); }
    // Waits (real time) until the box's state satisfies `done`.
    bool BoxReaches(const std::function<bool(MwxSim&)>& done) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 3000) {
            {
                std::lock_guard<std::mutex> lock(Box().mutex);
                if (done(Box())) return true;
            }
            QCoreApplication::processEvents();
            QThread::msleep(2);
        }
        return false;
    }
    // Types into a value field on the on-screen keyboard and ends with Enter.
    static void TypeOnKeyboard(TTouchEdit* edit, const QString& text) {
        WhenModal([text](QWidget* box) {
            auto* keyboard = qobject_cast<TKeyboardForm*>(box);
            ASSERT_NE(keyboard, nullptr);
            keyboard->SetSelection(0, static_cast<int>(keyboard->GetText().size()));
            for (QChar c : text) keyboard->Processkey(c, true);
            keyboard->Processkey(QChar(13), true);
        });
        edit->EditWithKeyboard();
        QCoreApplication::processEvents();
    }
    std::vector<Words> PatternPackets(size_t from) { return Packets(kCmdColourTable, from); }
};

TEST_F(QuellboxDevices, HeadBoxPageShowsTheHighGainBox) {
    Start();
    Form().TabBook->setCurrentIndex(TGanzForm::pgHeadBox);
    size_t mark = Mark();
    Tick();
    EXPECT_FALSE(Form().HighGainBox->isChecked());
    EXPECT_EQ(Packets(kCmdHeadbox, mark), (std::vector<Words>{{CommandHeader(0, kCmdHeadbox, 1, 1), 0xFFFFFFFFu}}));
    Station().Amplifier().highGainHeadBox = true;
    Tick();
    EXPECT_TRUE(Form().HighGainBox->isChecked());
    EXPECT_FALSE(Form().HighGainBox->isEnabled());
    SaveGrab(&Form(), QStringLiteral("quellbox_headbox"));
    // Not asked while another page is in front.
    Form().TabBook->setCurrentIndex(TGanzForm::pgDebug);
    mark = Mark();
    Tick();
    EXPECT_TRUE(Packets(kCmdHeadbox, mark).empty());
}

TEST_F(QuellboxDevices, EnablingTheButtonBoxFillsItsFieldsAndLocksTheFactoryOnes) {
    if (!StartWithButtonBox()) GTEST_SKIP() << "socat is not available";
    {
        std::lock_guard<std::mutex> lock(Box().mutex);
        Box().version = 0x23;
        Box().info[4] = 0x05;  // interrupt and trigger on keypress
    }
    EXPECT_FALSE(Mwx().Contrast->GetEnabled());
    Push(Mwx().Enable);
    ASSERT_NE(Form().buttonBox, nullptr);
    EXPECT_EQ(Mwx().ModelNumber->GetText(), QStringLiteral("7"));
    EXPECT_EQ(Mwx().SerialNumber->GetText(), QStringLiteral("4660"));
    EXPECT_EQ(Mwx().Contrast->GetText(), QStringLiteral("9"));
    EXPECT_EQ(Mwx().SoftwareVersion->GetCaption(), QStringLiteral("V2.3"));
    EXPECT_TRUE(Mwx().IntOnKeypress->GetDown());
    EXPECT_FALSE(Mwx().BeepOnKeypress->GetDown());
    EXPECT_TRUE(Mwx().TrigOnKeypress->GetDown());
    for (QWidget* w : std::initializer_list<QWidget*>{Mwx().Contrast, Mwx().DisplayLine[0], Mwx().DisplayLine[1],
                                                      Mwx().TrigOnKeypress, Mwx().BeepOnKeypress, Mwx().Backlight,
                                                      Mwx().SoundButton, Mwx().Duration, Mwx().Frequency})
        EXPECT_TRUE(w->isEnabled());
    // Without CONFIGURE the box's identity stays as it is.
    for (QWidget* w : std::initializer_list<QWidget*>{Mwx().ModelNumber, Mwx().SerialNumber, Mwx().ClearDisplay,
                                                      Mwx().IntOnKeypress})
        EXPECT_FALSE(w->isEnabled());
    Mwx().SerialNumber->SetText(QStringLiteral("77"));
    Form().MWXSetInfoField(1);
    Form().MWXOptionPush(0);
    SaveGrab(&Form(), QStringLiteral("quellbox_mwx"));

    // Options, contrast, display lines, sound.
    Push(Mwx().BeepOnKeypress);
    Push(Mwx().TrigOnKeypress);
    Push(Mwx().Backlight);
    EXPECT_TRUE(BoxReaches([](MwxSim& b) { return b.info[4] == 0x03 && b.backlight; }));
    TypeOnKeyboard(Mwx().Contrast, QStringLiteral("12"));
    TypeOnKeyboard(Mwx().DisplayLine[1], QStringLiteral("Second line"));
    Mwx().Duration->SetItemIndex(4);   // 50 ms
    Mwx().Frequency->SetItemIndex(2);  // 670 Hz: the box's nearest is 666
    Push(Mwx().SoundButton);
    EXPECT_TRUE(BoxReaches([](MwxSim& b) {
        return b.info[5] == 12 && b.lines[1] == "Second line" && b.beeps == QList<QByteArray>{"342"};
    }));
    std::lock_guard<std::mutex> lock(Box().mutex);
    EXPECT_EQ(Box().info[2], 0x34);  // the serial number was not written
    EXPECT_TRUE(Box().lines[0].isEmpty());
}

// Keys typed on a keyboard into the page's fields are taken, as the
// operator types them into the field he clicked: "Contrast" (a grid of only
// its keyboard cell) takes them and Enter writes the value to the box, a
// value rounded to its step being said; a display line takes them and shows
// them on leaving. With the touch screen the on-screen keyboard opens with
// the key typed, and its rounding is said as well.
TEST_F(QuellboxDevices, KeysTypedIntoTheFieldsAreTaken) {
    if (!StartWithButtonBox()) GTEST_SKIP() << "socat is not available";
    const bool touchScreen = TouchScreenKeyboard;
    TouchScreenKeyboard = false;
    Push(Mwx().Enable);
    const auto typeKeys = [](const char* keys) {
        for (const char* k = keys; *k; ++k) QTest::keyClick(QApplication::focusWidget(), *k);
    };
    // The operator comes back to the window (the grid that closed had it).
    const auto backToTheWindow = [this] {
        Form().activateWindow();
        return QTest::qWaitForWindowActive(&Form());
    };
    ASSERT_TRUE(backToTheWindow());
    QTest::mouseClick(Mwx().Contrast, Qt::LeftButton);
    ASSERT_NE(Mwx().Contrast->ChoiceGrid(), nullptr);
    typeKeys("30");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(BoxReaches([](MwxSim& b) { return b.info[5] == 32; }));
    EXPECT_EQ(Mwx().Contrast->GetText(), QStringLiteral("32"));
    EXPECT_EQ(messages_, QStringList{QStringLiteral("Contrast 30 is taken as 32: it goes in steps of 4.")});

    // A value whose step lies past the largest is taken as the largest; a
    // decimal is rounded to the step, never read without its point.
    const struct {
        const char* keys;
        int taken;
        const char* said;
    } typed[] = {{"62", 63, "Contrast 62 is taken as 63, the largest it takes."},
                 {"9.5", 8, "Contrast 9.5 is taken as 8: it goes in steps of 4."}};
    for (const auto& t : typed) {
        messages_.clear();
        ASSERT_TRUE(backToTheWindow());
        QTest::mouseClick(Mwx().Contrast, Qt::LeftButton);
        ASSERT_NE(Mwx().Contrast->ChoiceGrid(), nullptr);
        typeKeys(t.keys);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_TRUE(BoxReaches([&t](MwxSim& b) { return b.info[5] == t.taken; })) << t.keys;
        EXPECT_EQ(Mwx().Contrast->GetText(), QString::number(t.taken));
        EXPECT_EQ(messages_, QStringList{QLatin1String(t.said)});
    }

    messages_.clear();
    ASSERT_TRUE(backToTheWindow());
    QTest::mouseClick(Mwx().DisplayLine[1], Qt::LeftButton);
    typeKeys("AB12");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_TRUE(BoxReaches([](MwxSim& b) { return b.lines[1] == "AB12"; }));
    EXPECT_EQ(Mwx().DisplayLine[1]->GetText(), QStringLiteral("AB12"));
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join('\n').toStdString();

    TouchScreenKeyboard = true;
    QString shown;
    WhenModal([&shown](QWidget* box) {
        auto* keyboard = qobject_cast<TKeyboardForm*>(box);
        ASSERT_NE(keyboard, nullptr);
        shown = keyboard->GetText();
        keyboard->Processkey(QLatin1Char('6'), true);
        keyboard->Processkey(QChar(13), true);
    });
    ASSERT_TRUE(backToTheWindow());
    Mwx().Contrast->setFocus();
    QTest::keyClick(Mwx().Contrast, '2');
    QCoreApplication::processEvents();
    TouchScreenKeyboard = touchScreen;
    EXPECT_EQ(shown, QStringLiteral("2"));
    EXPECT_TRUE(BoxReaches([](MwxSim& b) { return b.info[5] == 28; }));
    EXPECT_EQ(Mwx().Contrast->GetText(), QStringLiteral("28"));
    EXPECT_EQ(messages_, QStringList{QStringLiteral("Contrast 26 is taken as 28: it goes in steps of 4.")});
}

TEST_F(QuellboxDevices, FactoryModeWritesTheIdentityAndClearsTheDisplay) {
    if (!StartWithButtonBox({QStringLiteral("--simulate"), QStringLiteral("CONFIGURE")}))
        GTEST_SKIP() << "socat is not available";
    Push(Mwx().Enable);
    EXPECT_TRUE(Mwx().SerialNumber->GetEnabled());
    EXPECT_TRUE(Mwx().ClearDisplay->GetEnabled());
    TypeOnKeyboard(Mwx().SerialNumber, QStringLiteral("9876"));
    TypeOnKeyboard(Mwx().ModelNumber, QStringLiteral("12"));
    TypeOnKeyboard(Mwx().DisplayLine[0], QStringLiteral("First"));
    Push(Mwx().IntOnKeypress);
    EXPECT_TRUE(BoxReaches([](MwxSim& b) {
        return b.info[2] == (9876 & 0xFF) && b.info[3] == (9876 >> 8) && b.info[0] == 12 && b.lines[0] == "First" &&
               b.info[4] == 0x01;
    }));
    // Leaving a display line shows it as well.
    Mwx().DisplayLine[1]->SetText(QStringLiteral("On leaving"));
    Form().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Form()));
    Mwx().DisplayLine[1]->setFocus();
    Mwx().DisplayLine[0]->setFocus();
    EXPECT_TRUE(BoxReaches([](MwxSim& b) { return b.lines[1] == "On leaving"; }));
    Form().Impedance.Channel->setFocus();  // the focus leaves the display lines first
    QCoreApplication::processEvents();
    Push(Mwx().ClearDisplay);
    EXPECT_TRUE(BoxReaches([](MwxSim& b) { return b.lines[0].isEmpty() && b.lines[1].isEmpty(); }));
}

TEST_F(QuellboxDevices, KeysOfTheBoxShowOnThePage) {
    if (!StartWithButtonBox()) GTEST_SKIP() << "socat is not available";
    // Another port: the box opens there once "Enable" is down.
    Mwx().ComPort->SetItemIndex(2);
    Mwx().ComPort->Change();
    EXPECT_EQ(Form().buttonBox, nullptr);
    Push(Mwx().Enable);
    ASSERT_NE(Form().buttonBox, nullptr);
    EXPECT_EQ(Form().buttonBox->Port, ptCOM3);
    Station().PressButtonBoxKey(14);
    QElapsedTimer timer;
    timer.start();
    while (Mwx().Keys->title() != QStringLiteral("14") && timer.elapsed() < 3000) {
        Tick();
        QThread::msleep(2);
    }
    EXPECT_EQ(Mwx().Keys->title(), QStringLiteral("14"));
    for (int k = 0; k < 16; ++k) EXPECT_EQ(Mwx().KeyIndicators[k]->GetDown(), k == 13) << k;
    EXPECT_EQ(Mwx().KeyIndicators[13]->GetCaption(), QStringLiteral("*"));
    // Leaving the page frees the box; coming back finds it closed.
    Form().TabBook->setCurrentIndex(TGanzForm::pgDebug);
    EXPECT_EQ(Form().buttonBox, nullptr);
    Form().TabBook->setCurrentIndex(TGanzForm::pgMwx);
    EXPECT_FALSE(Mwx().Enable->GetDown());
    EXPECT_FALSE(Mwx().Contrast->GetEnabled());
}

TEST_F(QuellboxDevices, ASilentButtonBoxShowsItsErrorAndThePageStaysDisabled) {
    if (!StartWithButtonBox()) GTEST_SKIP() << "socat is not available";
    {
        std::lock_guard<std::mutex> lock(Box().mutex);
        Box().silent = true;
    }
    QString text;
    AnswerNextBox(QStringLiteral("Ok"), &text);
    Push(Mwx().Enable);
    EXPECT_EQ(text, QStringLiteral("MWX not responding to command"));
    EXPECT_EQ(Form().buttonBox, nullptr);
    EXPECT_FALSE(Mwx().Enable->GetDown());
    EXPECT_FALSE(Mwx().Contrast->GetEnabled());
    EXPECT_FALSE(Mwx().SoundButton->GetEnabled());
    // A port that is not there is an error of its own.
    ComPortMap map = ComPortMapTable();
    map.insert(QStringLiteral("COM4"), folder_.File(QStringLiteral("no-such-port")));
    SetComPortMap(map);
    Mwx().ComPort->SetItemIndex(3);
    Mwx().Enable->SetDown(true);
    AnswerNextBox(QStringLiteral("Ok"), &text);
    Mwx().ComPort->Change();
    EXPECT_TRUE(text.startsWith(QLatin1String("Unable to open com port"))) << text.toStdString();
    EXPECT_EQ(Form().buttonBox, nullptr);
    map.remove(QStringLiteral("COM4"));
    SetComPortMap(map);
}

TEST_F(QuellboxDevices, CameraWithoutACaptureDeviceShowsItsNoDriverState) {
    if (!QMediaDevices::videoInputs().isEmpty()) GTEST_SKIP() << "a camera is installed";
    Start();
    Form().TabBook->setCurrentIndex(TGanzForm::pgAuravault);
    Form().AuravaultPages->setCurrentIndex(TGanzForm::apCamera);
    TCameraControls& c = Form().Camera;
    size_t mark = Mark();
    Push(c.CameraOn);
    EXPECT_EQ(Packets(kCmdCamera, mark), (std::vector<Words>{{0x00180001, 2}}));
    EXPECT_TRUE(Form().cameraOn);
    EXPECT_TRUE(c.CameraOn->GetDown());
    EXPECT_TRUE(c.VideoCap->isVisible());
    EXPECT_TRUE(c.NoDriver->isVisible());
    EXPECT_EQ(c.NoDriver->text(), QStringLiteral("No capture driver selected"));
    for (TTouchButton* b : {c.Format, c.Display, c.Source, c.Compression}) EXPECT_FALSE(b->GetEnabled());
    SaveGrab(&Form(), QStringLiteral("quellbox_camera"));
    // The option buttons do nothing without a camera.
    for (TTouchButton* b : {c.Format, c.Display, c.Source, c.Compression}) b->OnPush(b);

    // The infrared LEDs switch at once.
    mark = Mark();
    Push(c.InfraredOn);
    Push(c.InfraredOn);
    EXPECT_EQ(Packets(kCmdCamera, mark), (std::vector<Words>{{0x00180001, 3}, {0x00180001, 2}}));
    // Another sub-page switches the camera off.
    mark = Mark();
    Form().AuravaultPages->setCurrentIndex(TGanzForm::apLeds);
    EXPECT_EQ(Packets(kCmdCamera, mark), (std::vector<Words>{{0x00180001, 0}}));
    EXPECT_FALSE(Form().cameraOn);
    EXPECT_FALSE(c.CameraOn->GetDown());
    EXPECT_FALSE(c.VideoCap->isVisible());
    mark = Mark();
    Form().TabBook->setCurrentIndex(TGanzForm::pgDebug);
    EXPECT_TRUE(Packets(kCmdCamera, mark).empty());

    // With the infrared LEDs down the camera comes on with them.
    Form().TabBook->setCurrentIndex(TGanzForm::pgAuravault);
    Form().AuravaultPages->setCurrentIndex(TGanzForm::apCamera);
    Push(c.InfraredOn);
    mark = Mark();
    Push(c.CameraOn);
    Push(c.CameraOn);
    EXPECT_EQ(Packets(kCmdCamera, mark), (std::vector<Words>{{0x00180001, 3}, {0x00180001, 0}}));
}

TEST_F(QuellboxDevices, TriggerOutputButtonsSendTheStoredCode) {
    Start();
    Form().SetTriggerCode(2);  // as a flash leaves it
    Form().TabBook->setCurrentIndex(TGanzForm::pgDebug);
    TDebugControls& d = Form().Debug;
    struct Step {
        QWidget* button;
        std::vector<uint32_t> sent;
    };
    const std::vector<Step> steps = {
        {Form().TriggerEnabledButton, {258}},  // the stored code, enabled
        {Form().TriggerInvertButton, {770}},
        {d.InputOutput, {17 + 256 + 512}},
        {d.InputOutput, {256 + 512}},     // 0, not stored
        {Form().TriggerEnabledButton, {512}},  // off: 0, inverted
        {Form().TriggerInvertButton, {}},      // not enabled: nothing
        {d.InputOutput, {}},
        {Form().TriggerEnabledButton, {17 + 256}},  // enabled with Input->Output down
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        const size_t mark = Mark();
        Push(steps[i].button);
        std::vector<uint32_t> sent;
        for (const Words& p : Packets(kCmdTriggerOutput, mark)) sent.push_back(p[1]);
        EXPECT_EQ(sent, steps[i].sent) << "step " << i;
    }
    EXPECT_EQ(Form().triggerCode, 17);
    // Entering the Debug page releases Input->Output without sending.
    Form().TabBook->setCurrentIndex(TGanzForm::pgChannels);
    const size_t mark = Mark();
    Form().TabBook->setCurrentIndex(TGanzForm::pgDebug);
    EXPECT_FALSE(d.InputOutput->GetDown());
    EXPECT_TRUE(Packets(kCmdTriggerOutput, mark).empty());
}

TEST_F(QuellboxDevices, ApplyStimulusSendsFivePatternCommands) {
    Start({QStringLiteral("--simulate=QVT")});
    Form().TabBook->setCurrentIndex(TGanzForm::pgQvt);
    TQvtControls& q = Form().Qvt;
    const uint32_t f = 255;
    size_t mark = Mark();
    Push(q.ApplyStimulus);  // the fields as they start
    EXPECT_EQ(PatternPackets(mark),
              (std::vector<Words>{Pattern(1, {5, 5, 0, f, f, 0, 0, f, 0, 0, f, 0, 0, 0}),
                                  Pattern(7, {f, f, f, f, f, f, f, f, f, f, f, f, f}),
                                  Pattern(5, {0, 0, 0, 0, f, f, f, f, f, f, f, f, f}),
                                  Pattern(5, {252, 0, 0, 0, f, f, f, f, f, f, f, f, f}),
                                  Pattern(8, {3, 300 & 255, 1})}));
    SaveGrab(&Form(), QStringLiteral("quellbox_qvt_pattern"));

    Type(q.Size, QStringLiteral("200"));
    Type(q.Reversals, QStringLiteral("5"));
    Type(q.Contrast, QStringLiteral("50"));
    q.PatchShape->SetItemIndex(6);
    q.FixationShape->SetItemIndex(2);
    Type(q.FixationSize, QStringLiteral("30"));
    q.FixationColour->SetItemIndex(1);
    mark = Mark();
    Push(q.ApplyStimulus);
    EXPECT_EQ(PatternPackets(mark),
              (std::vector<Words>{Pattern(1, {168, 168, 0, f, f, 0, 5, f, 0, 0, f, 5, 6, 198}),
                                  Pattern(7, {f, 0, f, 0, 0, f, 0, 0, f, 0, 0, f, 0}),
                                  Pattern(5, {0, 64, 64, 64, 0, f, 0, 0, f, 0, 0, f, 0}),
                                  Pattern(5, {252, 64, 64, 64, 0, f, 0, 0, f, 0, 191, 191, 191}),
                                  Pattern(8, {3, 300 & 255, 1})}));

    // Non-numbers take the defaults: size 5, no reversals, contrast 100,
    // fixation size 5 (1 + 128 for a square).
    for (TTouchEdit* e : {q.Size, q.Reversals, q.Contrast, q.FixationSize}) Type(e, QStringLiteral("x"));
    q.FixationShape->SetItemIndex(1);
    mark = Mark();
    Push(q.ApplyStimulus);
    const std::vector<Words> sent = PatternPackets(mark);
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_EQ(sent[0], Pattern(1, {5, 5, 0, f, f, 0, 0, f, 0, 0, f, 0, 6, 129}));
    EXPECT_EQ(sent[3], Pattern(5, {252, 0, 0, 0, 0, f, 0, 0, f, 0, f, f, f}));
}

TEST_F(QuellboxDevices, ApplyTimingAndThePresets) {
    Start({QStringLiteral("--simulate=QVT")});
    Form().TabBook->setCurrentIndex(TGanzForm::pgQvt);
    Form().QvtPages->setCurrentIndex(TGanzForm::qpTiming);
    TQvtControls& q = Form().Qvt;
    size_t mark = Mark();
    Push(q.ApplyTiming);
    // 43227 goes as the words 43227 and 168, of which the console layer
    // keeps the low bytes 219 and 168.
    const Words preset92 = Pattern(12, {219, 168, 939 & 255, 3, 0, 1, 133, 0, 160, 120, 20});
    EXPECT_EQ(PatternPackets(mark), (std::vector<Words>{preset92}));
    SaveGrab(&Form(), QStringLiteral("quellbox_qvt_timing"));
    mark = Mark();
    q.PresetTiming->SetItemIndex(1);
    q.PresetTiming->Change();
    EXPECT_EQ(q.Timing[TQvtControls::tmFrameTime]->GetText(), QStringLiteral("39936"));
    EXPECT_EQ(q.Timing[TQvtControls::tmLineSync]->GetText(), QStringLiteral("128"));
    EXPECT_EQ(PatternPackets(mark), (std::vector<Words>{Pattern(12, {0, 156, 128, 3, 0, 1, 128, 0, 160, 120, 20})}));
    mark = Mark();
    q.PresetTiming->SetItemIndex(0);
    q.PresetTiming->Change();
    EXPECT_EQ(PatternPackets(mark), (std::vector<Words>{preset92}));
    // A typed non-number goes as 0.
    Type(q.Timing[TQvtControls::tmHResolution], QStringLiteral("wide"));
    mark = Mark();
    Push(q.ApplyTiming);
    EXPECT_EQ(PatternPackets(mark), (std::vector<Words>{Pattern(12, {219, 168, 171, 3, 0, 1, 133, 0, 0, 120, 20})}));
}

}  // namespace
