/*
 * Starts the program against a simulated station, works its impedance, channel and debug pages,
 * and checks both the packets it sends and what it shows. Each test pushes buttons or types into
 * the form, then compares the packets the station's peer recorded since a Mark() with packets
 * built here. The simulated amplifier's state gives the counts and readings the grid and captions
 * must show. Settings come from TXLOCAL.INI in the fixture's folder, and some tests write that
 * file before Start(). Impedance measurements wait on the fixture's clock, so those tests call
 * LetSamplesCome first.
 */
#include "quellbox_fixture.h"

#include "hardware/console_packets.h"
#include "programs/quellbox/station_impedances.h"
#include "touchkit/led_gauge.h"
#include "touchkit/password_form.h"

#include <QLineEdit>
#include <QTabWidget>
#include <QTimer>

namespace {

// Keeps the bits of a signed value as a packet word, so -1024 becomes 0xFFFFFC00.
uint32_t U(int32_t v) { return static_cast<uint32_t>(v); }

// Returns an empty array when the file cannot be opened, so a comparison against it fails instead
// of stopping the test.
QByteArray SourceFile(const QString& path) {
    QFile file(SourceFolder() + QLatin1Char('/') + path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The scaling packet of one channel.
// The shipped scalings are 1068.
Words Scaling(int channel, int32_t offsetPos, int32_t gainPos, int32_t offsetNeg, int32_t gainNeg, int32_t adc = 1068,
              int32_t adcHigh = 1068) {
    // Both ADC arguments are scaled by ten before they go into the packet. The default 1068
    // becomes 10680, and 10680, passed for a channel whose item took the key table's default,
    // becomes 106800.
    const int32_t a = adc * 10, h = adcHigh * 10;
    // Nine words follow the header: the channel, the two offsets and two gains, then each ADC
    // value as its full word followed by that word shifted right by 16.
    return {CommandHeader(0, kCmdAmplifierScaling, 0, 9), U(channel), U(offsetPos), U(gainPos), U(offsetNeg),
            U(gainNeg), U(a), U(a) >> 16, U(h), U(h) >> 16};
}

// Carries two words: the sub-command and its value. The channel page uses 13 for switches, 8 to 12
// for DACs, 18 after them, and 7 to calibrate.
Words Command22(int32_t sub, int32_t value) { return {CommandHeader(0, kCmdCommand22, 1, 2), U(sub), U(value)}; }

class QuellboxAmplifier : public QuellboxTest {
protected:
    TSimulatedAmplifier& Amp() { return Station().Amplifier(); }
    TImpedanceControls& Imp() { return Form().Impedance; }
    // A cell without an item reads as an empty string, so unfilled cells compare equal to
    // QString().
    QString Grid(int row, int column) {
        const QTableWidgetItem* item = Form().ImpedanceGrid->item(row, column);
        return item ? item->text() : QString();
    }
    // Column `column` of rows 1 to 10 (channels 1-5 +, then 1-5 -).
    QStringList GridColumn(int column) {
        QStringList texts;
        for (int row = 1; row <= 10; ++row) texts << Grid(row, column);
        return texts;
    }
    // The amplifier start batch and every scaling batch after `from`.
    std::vector<Words> ScalingBatches(size_t from) {
        std::vector<Words> out;
        const auto& all = Station().Peer().Packets();
        // Keeps only the batch start, the scalings and the restart that closes a batch; other
        // packets sent in between are left out, so the result can be compared with whole batches.
        for (size_t i = from; i < all.size(); ++i) {
            const int c = SplitHeader(all[i][0]).command;
            if (c == kCmdCommand32 || c == kCmdAmplifierScaling || c == kCmdRestart) out.push_back(all[i]);
        }
        return out;
    }
    // Each reading of the clock moves it on: the measurement's waits see
    // the samples come.
    void LetSamplesCome() { clock_.step = 20; }
    void ShowImpedancePage() { Form().TabBook->setCurrentIndex(TGanzForm::pgImpedance); }
    // Latin-1 maps each byte of the file onto one character for the contains() checks.
    QString Local() { return QString::fromLatin1(folder_.Read(QStringLiteral("TXLOCAL.INI"))); }
};

TEST_F(QuellboxAmplifier, ConsoleStartSendsTheScalingsInOneBatch) {
    // Items that are not integers take the key table's defaults.
    folder_.Write(QStringLiteral("TXLOCAL.INI"),
                  "[MODULES]\r\nVERSION=2\r\n\r\n[DATABASE]\r\nCreate Default Database=Off|On|BMN:0:3:0:0:0:0\r\n\r\n"
                  "[AMPLIFIER]\r\nImpedance Offset +ve=10|x|12||14|IRT:0:6:0:0:65535:1\r\n"
                  "ADC Scaling=1068.5||1070|1068|abc|FRT:0:8:0:0:100000:0.1\r\n");
    // Offsets "10|x|12||14" are sent as 10, 0, 12, 0, 14, because "x" and the empty item are not
    // integers. ADC items "1068.5", the empty one and "abc" take the table default (106800 in the
    // packet), while "1070" and "1068" give 10700 and 10680.
    Start();
    // The batch opens with a Command32 packet carrying 5 and closes with a Restart packet that has
    // no words.
    const Words batchStart{CommandHeader(0, kCmdCommand32, 0, 1), 5};
    const Words batchEnd{CommandHeader(0, kCmdRestart, 0, 0)};
    EXPECT_EQ(ScalingBatches(0), (std::vector<Words>{batchStart, Scaling(0, 10, 1, 1, 1, 10680, 1068),
                                                     Scaling(1, 0, 1, 1, 1, 10680, 1068),
                                                     Scaling(2, 12, 1, 1, 1, 1070, 1068),
                                                     Scaling(3, 0, 1, 1, 1, 1068, 1068),
                                                     Scaling(4, 14, 1, 1, 1, 10680, 1068), batchEnd}));
    // The grid shows the items as they stand, the kOhm column empty.
    EXPECT_EQ(GridColumn(0), QStringList({"1", "2", "3", "4", "5", "1", "2", "3", "4", "5"}));
    EXPECT_EQ(GridColumn(1), QStringList({"+ve", "+ve", "+ve", "+ve", "+ve", "-ve", "-ve", "-ve", "-ve", "-ve"}));
    // The grid shows the items as typed ("x" and an empty cell), although 0 was sent for them.
    EXPECT_EQ(GridColumn(2), QStringList({"10", "x", "12", "", "14", "1", "1", "1", "1", "1"}));
    EXPECT_EQ(GridColumn(4), QStringList(10, QString()));
    // The station's amplifier took them.
    EXPECT_EQ(Amp().scalings[2].offsetPos, 12);
    // The item 1070 reaches the amplifier multiplied by ten.
    EXPECT_EQ(Amp().scalings[2].adc, 10700);
}

TEST_F(QuellboxAmplifier, ZeroAndGainOfOneChannelChangeOnlyItsTwoRows) {
    Start();
    ShowImpedancePage();
    LetSamplesCome();
    // Channel "3" is index 2, which is rows 3 and 8 of the grid, so only offsets[2] and offsets[7]
    // may change.
    Type(Imp().Channel, QStringLiteral("3"));
    // Frequency index 0 gives the 50 Hz mains packet checked below, and index 1 gives 60.
    Imp().Frequency->SetItemIndex(0);
    const QStringList offsetsBefore = GridColumn(2);
    size_t mark = Mark();
    Push(Imp().ZeroButton);
    const TSimulatedAmplifier& amp = Amp();
    QStringList offsets = offsetsBefore;
    offsets[2] = QString::number(amp.zeroCount[2][0]);
    offsets[7] = QString::number(amp.zeroCount[2][1]);
    EXPECT_EQ(GridColumn(2), offsets);
    EXPECT_EQ(GridColumn(3), QStringList(10, QStringLiteral("1")));
    EXPECT_EQ(Imp().Gauge->position(), 1000);
    // One channel measures its two inputs, so progress stops at 2 and the gauge is full at 1000.
    EXPECT_EQ(Form().impedanceProgress, 2);
    // 50 Hz mains, impedance mode on for the measurement only, the new
    // offsets sent.
    EXPECT_EQ(Packets(kCmdMainsFrequency, mark), (std::vector<Words>{{0x00110001, 50}}));
    // Impedance mode is switched on (1) before the measurement and off (0) after it, in that
    // order.
    EXPECT_EQ(Packets(kCmdImpedanceMode, mark), (std::vector<Words>{{0x00140001, 1}, {0x00140001, 0}}));
    // The third scaling sent after the mark is channel 2's, with the two measured offsets and
    // gains of 1.
    EXPECT_EQ(Packets(kCmdAmplifierScaling, mark)[2], Scaling(2, amp.zeroCount[2][0], 1, amp.zeroCount[2][1], 1));
    EXPECT_FALSE(amp.ImpedanceMode());

    // Gain is measured with 10 kOhm on both of the channel's inputs.
    Amp().electrodeOhms[2] = {10000, 10000};
    Imp().Frequency->SetItemIndex(1);
    mark = Mark();
    Push(Imp().GainButton);
    QStringList gains(10, QStringLiteral("1"));
    gains[2] = QString::number(amp.tenKCount[2][0]);
    gains[7] = QString::number(amp.tenKCount[2][1]);
    EXPECT_EQ(GridColumn(3), gains);
    EXPECT_EQ(GridColumn(2), offsets);
    EXPECT_EQ(Packets(kCmdMainsFrequency, mark), (std::vector<Words>{{0x00110001, 60}}));

    // Calibrated, the console measures the electrodes in ohms.
    Amp().electrodeOhms[2] = {4567, 12345};
    Push(Imp().TestButton);
    // Ohms are shown over 1000 to one decimal, so 4567 becomes 4.6 and 12345 becomes 12.3. Row 1
    // was not measured and stays empty.
    EXPECT_EQ(Grid(3, 4), QStringLiteral("4.6"));
    EXPECT_EQ(Grid(8, 4), QStringLiteral("12.3"));
    EXPECT_EQ(Grid(1, 4), QString());
    EXPECT_EQ(GridColumn(2), offsets);  // the test leaves the counts alone
    SaveGrab(&Form(), QStringLiteral("quellbox_impedance"));
}

// As the program runs on the simulated station: "Set Zero" and "Set Gain"
// measure the engineer's test loads, not the electrodes, so the two read
// apart and "Test kOhms" then shows the electrodes' impedances.
TEST_F(QuellboxAmplifier, OnTheStationZeroAndGainReadTheTestLoadsAndTheElectrodesShow) {
    Start();
    // Links the form to the station, so zero and gain read the test loads rather than the
    // electrodes.
    ConnectSimulatedImpedances(Form(), Station());
    ShowImpedancePage();
    LetSamplesCome();
    Push(Imp().AllChannels);
    Push(Imp().ZeroButton);
    Push(Imp().GainButton);
    const TSimulatedAmplifier& amp = Amp();
    QStringList offsets, gains, kohms;
    for (int input = 0; input < 2; ++input)
        for (int ch = 0; ch < 5; ++ch) {
            offsets << QString::number(amp.zeroCount[ch][input]);
            gains << QString::number(amp.tenKCount[ch][input]);
            kohms << QString::asprintf("%.1f", amp.electrodeOhms[ch][input] / 1000);
        }
    EXPECT_EQ(GridColumn(2), offsets);
    EXPECT_EQ(GridColumn(3), gains);
    // A negative testLoadOhms means no test load is in; the measurements put one in and then took
    // it out.
    EXPECT_LT(amp.testLoadOhms, 0);  // taken out again
    Push(Imp().TestButton);
    EXPECT_EQ(GridColumn(4), kohms);
    // Guards against a pass in which every electrode reads zero.
    EXPECT_NE(kohms, QStringList(10, QStringLiteral("0.0")));
}

TEST_F(QuellboxAmplifier, AllChannelsMeasureEveryChannel) {
    Start();
    ShowImpedancePage();
    LetSamplesCome();
    Push(Imp().AllChannels);
    // Choosing all channels disables the channel field; the second push enables it again.
    EXPECT_FALSE(Imp().Channel->GetEnabled());
    Push(Imp().ZeroButton);
    const TSimulatedAmplifier& amp = Amp();
    QStringList offsets;
    for (int input = 0; input < 2; ++input)
        for (int ch = 0; ch < 5; ++ch) offsets << QString::number(amp.zeroCount[ch][input]);
    EXPECT_EQ(GridColumn(2), offsets);
    EXPECT_EQ(Form().impedanceProgress, 10);
    EXPECT_EQ(Imp().Gauge->position(), 1000);
    Push(Imp().AllChannels);
    EXPECT_TRUE(Imp().Channel->GetEnabled());
}

TEST_F(QuellboxAmplifier, SaveWritesTheFourImpedanceKeysAndReloadBringsThemBack) {
    Start();
    ShowImpedancePage();
    LetSamplesCome();
    Push(Imp().AllChannels);
    Push(Imp().ZeroButton);
    for (auto& ohms : Amp().electrodeOhms) ohms = {10000, 10000};
    Push(Imp().GainButton);
    const QString before = Local();

    // "No" keeps the file.
    AnswerNextBox(QStringLiteral("No"));
    Push(Imp().SaveButton);
    EXPECT_EQ(Local(), before);
    QString question;
    AnswerNextBox(QStringLiteral("Yes"), &question);
    Push(Imp().SaveButton);
    EXPECT_EQ(question, QStringLiteral("Are you sure you want to save the impedance values"));
    // The saved file must match the reference file byte for byte, CR LF line ends included.
    EXPECT_EQ(folder_.Read(QStringLiteral("TXLOCAL.INI")),
              SourceFile(QStringLiteral("tests/quellbox/data/TXLOCAL_SAVED.INI")));

    // A new measurement changes the lists only; Reload takes the saved
    // values again and sends them.
    const QStringList gains = GridColumn(3);
    // With zero-ohm electrodes the gain counts come out equal to the offset counts, a change that
    // the Reload below must undo.
    for (auto& ohms : Amp().electrodeOhms) ohms = {0, 0};
    Push(Imp().GainButton);
    EXPECT_EQ(GridColumn(3), GridColumn(2));
    const size_t mark = Mark();
    AnswerNextBox(QStringLiteral("Yes"), &question);
    Push(Imp().ReloadButton);
    EXPECT_EQ(question, QStringLiteral("Are you sure you want to reload the INI file values"));
    EXPECT_EQ(gains[9], QString::number(Amp().tenKCount[4][1]));
    EXPECT_EQ(GridColumn(3), gains);
    // Reload sends one scaling packet per channel, five in all.
    EXPECT_EQ(Packets(kCmdAmplifierScaling, mark).size(), 5u);

    // The next start sends what was saved.
    form_.reset();
    run_.reset();
    Start();
    EXPECT_EQ(GridColumn(3), gains);
    EXPECT_EQ(Amp().scalings[4].gainNeg, Amp().tenKCount[4][1]);
}

TEST_F(QuellboxAmplifier, SaveAsksForTheOperatorPasswordWhenTheModeSaysSo) {
    folder_.Write(QStringLiteral("TXLOCAL.INI"),
                  "[MODULES]\r\nVERSION=2\r\n\r\n[DATABASE]\r\nCreate Default Database=Off|On|BMN:0:3:0:0:0:0\r\n\r\n"
                  "[GLOBAL]\r\nOperator Mode=Full Access|Standard Access|Password|Run Only|SMNU:2:15:0:0:0:0\r\n"
                  "Operator Password=Secret|SMN:0:30:0:0:0:0\r\n");
    Start();
    ShowImpedancePage();
    // Answers "Yes" to the save question, then types the password into entry 1 of the modal log-in
    // form and closes it. A non-null message also receives the text of the box that follows.
    auto answer = [](const QString& password, QString* message) {
        AnswerNextBox(QStringLiteral("Yes"));
        // The log-in box follows the question.
        WhenModal([password, message](QWidget* box) {
            auto* login = qobject_cast<TPasswordForm*>(box);
            ASSERT_NE(login, nullptr);
            EXPECT_EQ(login->PasswordEdit->echoMode(), QLineEdit::Password);
            login->SetEntry(1, password);
            if (message) AnswerNextBox(QStringLiteral("Ok"), message);
            login->done(1);
        });
    };
    QString message;
    // "secret" differs from the stored "Secret" only in case and is refused, so nothing is saved.
    answer(QStringLiteral("secret"), &message);
    Push(Imp().SaveButton);
    EXPECT_EQ(message, QStringLiteral("Password is incorrect"));
    EXPECT_FALSE(Local().contains(QLatin1String("[AMPLIFIER]")));
    answer(QStringLiteral("Secret"), nullptr);
    Push(Imp().SaveButton);
    EXPECT_TRUE(Local().contains(QLatin1String("[AMPLIFIER]")));
    // After a save the file no longer holds the password as it was written.
    EXPECT_FALSE(Local().contains(QLatin1String("Secret")));
}

// A console whose counter never moves keeps the measurement waiting with
// the screen live; Reset, Close and the window's close box act once the
// measurement has ended, and its last commands still reach the console.
TEST_F(QuellboxAmplifier, CloseAndResetActAfterAMeasurementThatWaits) {
    struct Case {
        const char* name;
        std::function<void()> interrupt;
        bool closes;
    };
    const std::vector<Case> cases = {
        {"Reset", [this] { Push(Form().ResetButton); }, false},
        {"Close", [this] { Push(Form().CloseButton); }, true},
        {"close box", [this] { Form().close(); }, true},
    };
    for (const Case& c : cases) {
        Start();
        ShowImpedancePage();
        // With sampling off the counter never moves, so the zero measurement waits until it is
        // interrupted.
        Amp().sampling = false;
        bool waited = false;
        // Fires at 30 ms while the measurement is waiting with the event loop live. The interrupt
        // is only recorded at that point, so the form is still up and the IO card still open when
        // the call returns.
        QTimer::singleShot(30, &Form(), [&] {
            waited = Form().Measuring();
            EXPECT_TRUE(Form().isVisible()) << c.name;
            c.interrupt();
            // Nothing has acted yet.
            EXPECT_TRUE(Form().isVisible()) << c.name;
            EXPECT_NE(IOCardObject(), nullptr) << c.name;
        });
        const size_t mark = Mark();
        Push(Form().Impedance.ZeroButton);
        EXPECT_TRUE(waited) << c.name;
        EXPECT_FALSE(Form().Measuring());
        EXPECT_TRUE(Form().abortFlag) << c.name;
        // The measurement's end reached the console before it closed or
        // started again.
        const auto& packets = Station().Peer().Packets();
        // modeOff ends as the index of the last impedance-mode-off packet and restart as the index
        // of the first voltage reading; 0 means none was found.
        size_t modeOff = 0, restart = 0;
        for (size_t i = mark; i < packets.size(); ++i) {
            const Words& p = packets[i];
            const int command = SplitHeader(p[0]).command;
            if (command == kCmdImpedanceMode && p.size() > 1 && p[1] == 0) modeOff = i;
            if (command == kCmdVoltageReading && restart == 0) restart = i;
        }
        EXPECT_GT(modeOff, 0u) << c.name;
        // A Restart packet must follow the mode-off packet, so the console was restarted after the
        // measurement ended.
        EXPECT_EQ(Packets(kCmdRestart, modeOff).empty(), false) << c.name;
        EXPECT_EQ(Form().isVisible(), !c.closes) << c.name;
        if (c.closes) {
            EXPECT_EQ(IOCardObject(), nullptr) << c.name;
        } else {
            // Only Reset keeps the program running, and its first voltage reading comes after the
            // mode-off packet.
            EXPECT_GT(restart, modeOff) << c.name;
            EXPECT_NE(IOCardObject(), nullptr);
        }
        // Each case tears down the form, the IO card and the run, so the next Start begins from
        // nothing.
        form_.reset();
        CloseIOCard();
        run_.reset();
    }
}

TEST_F(QuellboxAmplifier, ChannelSwitchesDacsAndAdcs) {
    Start();
    Form().TabBook->setCurrentIndex(TGanzForm::pgChannels);
    TChannelControls& c = Form().Channels;
    struct Case {
        int channel;
        int pushed;
        int32_t value;  // high x 256 + low
    };
    // Channel 2: ground + down, then common + releases it: high = 32 + 2.
    const std::vector<Case> cases = {
        {1, csGroundPos, (64 + 2) * 256 + 2},
        {1, csCommonPos, (32 + 2) * 256 + 2},
        {1, csGroundNeg, (32 + 2) * 256 + 64 + 2},
        {1, csCommonNeg, (32 + 2) * 256 + 32 + 2},
        {1, csCommonNeg, (32 + 2) * 256 + 2},
        {4, csGroundNeg, 16 * 256 + 64 + 16},
    };
    // Each byte holds the channel's bit (2 for index 1, 16 for index 4), plus 64 for ground or 32
    // for common. The high byte is the + input and the low byte the - input, so pushing common -
    // twice first sets its 32 and then clears it.
    for (const Case& k : cases) {
        const size_t mark = Mark();
        Push(c.Switches[static_cast<size_t>(k.channel)][static_cast<size_t>(k.pushed)]);
        EXPECT_EQ(Packets(kCmdCommand22, mark), (std::vector<Words>{Command22(13, k.value)})) << k.value;
    }
    EXPECT_FALSE(c.Switches[1][csGroundPos]->GetDown());
    EXPECT_TRUE(c.Switches[1][csCommonPos]->GetDown());
    EXPECT_EQ(Amp().switchWords[1], (32 + 2) * 256 + 2);

    size_t mark = Mark();
    Type(c.DacValue, QStringLiteral("-1024"));
    Push(c.UpdateButton);
    std::vector<Words> dacs;
    // Update sends the DAC value to sub-commands 8 to 12, one per channel, and then sub-command 18
    // with 0.
    for (int ch = 0; ch < 5; ++ch) dacs.push_back(Command22(8 + ch, -1024));
    dacs.push_back(Command22(18, 0));
    EXPECT_EQ(Packets(kCmdCommand22, mark), dacs);
    mark = Mark();
    Push(c.CalibrateButton);
    EXPECT_EQ(Packets(kCmdCommand22, mark), (std::vector<Words>{Command22(7, 0)}));
    mark = Mark();
    Push(c.AutoZeroButton);
    // Auto zero sends a whole batch of 7 packets: the start packet, five scalings and the restart.
    EXPECT_EQ(ScalingBatches(mark).size(), 7u);
    // A typed non-number loads 0.
    mark = Mark();
    Type(c.DacValue, QStringLiteral("abc"));
    Push(c.UpdateButton);
    EXPECT_EQ(Packets(kCmdCommand22, mark)[0], Command22(8, 0));

    // The readings follow the console while the page is in front.
    Type(c.DacValue, QStringLiteral("2047"));
    Push(c.UpdateButton);
    Amp().adcOffset[3] = -9;
    Tick();
    EXPECT_EQ(c.Dac[0]->GetCaption(), QStringLiteral("2047"));
    // The channel reads its DAC value plus its ADC offset: 2047 - 9 = 2038.
    EXPECT_EQ(c.Adc[3]->GetCaption(), QStringLiteral("2038"));
    SaveGrab(&Form(), QStringLiteral("quellbox_channels"));
}

TEST_F(QuellboxAmplifier, DebugReadingsVoltagesAndCounters) {
    Start();
    Form().TabBook->setCurrentIndex(TGanzForm::pgDebug);
    TDebugControls& d = Form().Debug;
    Amp().auxAdc = {4095, 1000};
    Amp().counters = {11, 12, 13, 14, 15, 16};
    Tick();
    // Before Voltages is pushed the raw readings are shown as counts.
    EXPECT_EQ(d.Adc0->GetCaption(), QStringLiteral("4095"));
    EXPECT_EQ(d.Adc1->GetCaption(), QStringLiteral("1000"));
    const QStringList counts = {d.Arn7Triggers->GetCaption(), d.VsgInput->GetCaption(), d.ExtInput->GetCaption(),
                                d.Arn7Errors->GetCaption(),   d.Timeouts->GetCaption(), d.Watchdog->GetCaption()};
    EXPECT_EQ(counts, QStringList({"11", "12", "13", "14", "15", "16"}));
    Push(d.Voltages);
    Tick();
    EXPECT_EQ(d.Adc0->GetCaption(), QStringLiteral("5.000"));
    // In volts, 4095 counts read 5.000 and 1000 counts read 1000 × 5 / 4095 ≈ 1.221.
    EXPECT_EQ(d.Adc1->GetCaption(), QStringLiteral("1.221"));
    SaveGrab(&Form(), QStringLiteral("quellbox_debug"));

    size_t mark = Mark();
    Push(d.ClearButton);
    // Clear sends one packet; the simulated amplifier zeroes its counters, so the next tick shows
    // 0.
    EXPECT_EQ(Packets(kCmdClearErrorCounts, mark), (std::vector<Words>{{0x001B0001, 1}}));
    Tick();
    EXPECT_EQ(d.Watchdog->GetCaption(), QStringLiteral("0"));
    EXPECT_EQ(d.VsgInput->GetCaption(), QStringLiteral("0"));

    // Voltage compensation: the typed value, 4095 for a non-number.
    mark = Mark();
    Type(Form().VoltageEdit, QStringLiteral("4000"));
    Type(Form().VoltageEdit, QStringLiteral("volts"));
    // Each typed value sends one voltage packet, and text that is not a number sends 4095.
    EXPECT_EQ(Packets(kCmdVoltageReading, mark), (std::vector<Words>{{0x000B0001, 4000}, {0x000B0001, 4095}}));

    // Without the DSP in slot 3 the readings stand.
    Station().Unplug(3);
    Amp().auxAdc = {1, 2};
    Tick();
    // With slot 3 unplugged the tick leaves the captions alone, so 5.000 stays although the raw
    // reading is now 1.
    EXPECT_EQ(d.Adc0->GetCaption(), QStringLiteral("5.000"));
}

}  // namespace
