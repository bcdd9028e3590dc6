#pragma once

// A station for the run loop: the engine station of engine_fixture.h with a
// button box whose keys the test presses, scripted answers to every dialog,
// a screen that records what it is told, and a console whose sweeps the test
// scripts.

#include "engine_fixture.h"
#include "engine/test_model.h"

#include <QList>
#include <QMap>
#include <deque>
#include <functional>

// The host with a button box: keys queued by the test, the display lines
// and beeps recorded as text (bytes from 128 up as \xNN).
class ButtonBoxHost : public RecordingHost {
public:
    std::deque<int32_t> keys;
    QMap<int32_t, int32_t> integers;
    QStringList box;

    int32_t ReadButtonBoxKey() override {
        if (keys.empty()) return 0;
        const int32_t key = keys.front();
        keys.pop_front();
        return key;
    }
    int32_t HostInteger(int32_t index) override { return integers.value(index, 0); }
    void ButtonBoxBeep(int32_t f, int32_t d) override { box << QStringLiteral("beep %1 %2").arg(f).arg(d); }
    void ButtonBoxText(int32_t line, const QByteArray& text) override {
        QString shown;
        for (const char c : text)
            shown += static_cast<uint8_t>(c) < 128 ? QString(QLatin1Char(c))
                                                   : QStringLiteral("\\x%1").arg(static_cast<uint8_t>(c), 2, 16);
        box << QStringLiteral("%1:%2").arg(line).arg(shown);
    }
};

// Answers from queues (1 when a queue is empty); every question recorded.
class ScriptedDialogs : public TEngineDialogs {
public:
    std::deque<int32_t> answers;
    std::deque<int32_t> rejections;
    QStringList asked;
    int32_t MessageBox(const QString& title, const QString& text, int32_t flags) override {
        asked << QStringLiteral("%1|%2|%3").arg(title, text).arg(flags);
        return Take(answers);
    }
    int32_t ManualRejection(int32_t& left, int32_t& top) override {
        asked << QStringLiteral("manual %1 %2").arg(left).arg(top);
        left = 30;
        top = 40;
        return Take(rejections);
    }

private:
    static int32_t Take(std::deque<int32_t>& queue) {
        if (queue.empty()) return 1;
        const int32_t answer = queue.front();
        queue.pop_front();
        return answer;
    }
};

// The screen: status texts with their colours, and the refresh calls.
class RecordingView : public TNullRunView {
public:
    QStringList status;
    QStringList calls;
    int32_t impedanceAnswer = 1;
    int32_t lastLed = -1;
    void ShowStatus(const QString& text, int32_t colour, bool blink) override {
        status << QStringLiteral("%1 %2%3").arg(text).arg(colour, 6, 16, QLatin1Char('0')).arg(blink ? " blink" : "");
    }
    void SetTriggerLed(int32_t bits) override { lastLed = bits; }
    void UpdateStep() override { calls << QStringLiteral("step"); }
    void UpdateChannel() override { calls << QStringLiteral("channel"); }
    void UpdateResult() override { calls << QStringLiteral("result"); }
    void NotesChanged() override { calls << QStringLiteral("notes"); }
    int32_t MeasureImpedance(bool automatic) override {
        calls << QStringLiteral("impedance %1").arg(automatic);
        return impedanceAnswer;
    }
};

// The recording console whose sweeps, parameters and filter answers the
// test scripts.
class ScriptedConsole : public RecordingConsole {
public:
    using Sweeper = std::function<void(int mode, TSweepRecord& sweep)>;
    ScriptedConsole(QStringList& log, Sweeper& sweeper, QMap<int, int32_t>& params, QMap<int, int32_t>& indexed,
                    int& sinceReset)
        : RecordingConsole(log), sweeper_(sweeper), params_(params), indexed_(indexed), sinceReset_(sinceReset) {}
    int ResetAcquisition(int32_t v) override {
        if (v) sinceReset_ = 0;
        return RecordingConsole::ResetAcquisition(v);
    }
    int32_t GetSweep(int mode, TSweepRecord& sweep) override {
        RecordingConsole::GetSweep(mode, sweep);
        if (sweeper_) sweeper_(mode, sweep);
        return sweep.added;
    }
    int32_t GetParam(int id) override { return params_.value(id, 0); }
    int32_t GetIndexedParam(int i, int id) override { return indexed_.value(i * 100 + id, 0); }
    int CheckHeadbox(int32_t gain) override {
        RecordingConsole::CheckHeadbox(gain);
        return params_.value(-13, 1);
    }
    bool MatchFilter(int32_t, double& low, double& high, bool& notch, bool& band) override {
        if (!params_.value(-1, 0)) return false;
        low = 1;
        high = 100;
        notch = false;
        band = true;
        return true;
    }

private:
    Sweeper& sweeper_;
    QMap<int, int32_t>& params_;
    QMap<int, int32_t>& indexed_;
    int& sinceReset_;
};

class RunTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        boxHost.parameters.Assign(host.parameters);
        boxHost.programFolder = host.programFolder;
        context.SetHost(&boxHost);
        context.SetDialogs(&dialogs);
        context.SetView(&view);
        context.SetConsoleFactory(
            [this] { return std::make_unique<ScriptedConsole>(console, sweeper, params, indexed, sinceReset); });
        context.State().ReadRunParameters(boxHost.parameters);
    }

    // A recording test of the record's channels and `steps` steps of 1000 Hz,
    // 100 ms after the trigger and `trials` trials per result.
    std::unique_ptr<TTESTCLASS> MakeTest(int steps, int trials = 3, int32_t flags = tmRecording) {
        auto test = std::make_unique<TTESTCLASS>(context, record, flags);
        for (int s = 0; s < steps; ++s) {
            TSTEPCLASS* step = test->AddStep();
            step->SetAcquisitionData(QStringLiteral("ACQUISITION:258:1000:100:0:0:0:%1:0:0:0:0:0:0").arg(trials));
            step->Description = QStringLiteral("Step %1").arg(s + 1);
            step->StimulusSettings = QStringLiteral("EXTOUTTRIG:%1").arg(s + 1);
        }
        test->CurrentStep = 0;
        test->StepPercent = 100;
        test->NotifyCallback = [this](int32_t bits) { notified << bits; };
        return test;
    }

    // Every fetch completes one valid sweep of the requested length whose
    // channel c holds c * 1000 + sample index + k * 10000 on sweep k; the
    // console waited for the trigger before it, counting the sweeps since
    // the acquisition was last reset.
    void CompleteEverySweep() {
        sweeper = [this](int, TSweepRecord& sweep) {
            sweep.flags = 1 | 2;
            sweep.added = sweep.length - sweep.position;
            sweep.position = sweep.length;
            sweep.complete = 1;
            sweep.valid = 1;
            for (int c = 0; c < kAcquisitionChannels; ++c) {
                for (int i = 0; i < sweep.length; ++i) sweep.buffers[c][i] = c * 1000 + i + sweeps * 10000;
                sweep.means[c] = c * 1000;
            }
            sweep.counter = sinceReset++;
            ++sweeps;
        };
    }

    // Ticks until the run ends (bit 2), at most `limit` ticks; the count.
    int TickUntilEnd(TTESTCLASS& test, int limit = 1000) {
        for (int k = 1; k <= limit; ++k) {
            if (test.PollAcquisition() & 2) return k;
        }
        return -1;
    }

    // The modes the stimulator was sent, in order.
    QList<int> ExecuteModes() const {
        QList<int> modes;
        for (const QString& line : stimulus.log)
            if (line.startsWith(QLatin1String("Execute "))) modes << line.section(QLatin1Char(' '), 1, 1).toInt();
        return modes;
    }

    ButtonBoxHost boxHost;
    ScriptedDialogs dialogs;
    RecordingView view;
    ScriptedConsole::Sweeper sweeper;
    QMap<int, int32_t> params;
    QMap<int, int32_t> indexed;
    QList<int32_t> notified;
    int sweeps = 0;
    int sinceReset = 0;
};
