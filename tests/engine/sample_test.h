#pragma once

// A recorded test to save, load and measure: three steps of two channels
// with markers, results recorded trial by trial through the running
// average, placements and trials; and helpers that save and load it.

#include "core/record_stream.h"
#include "engine/test_model.h"
#include "engine_fixture.h"

#include <memory>
#include <vector>

class SampleTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        context.State().ReadRunParameters(host.parameters);
        context.State().ReadResultColours(host.parameters);
    }

    std::unique_ptr<TTESTCLASS> Make(int32_t channels = 2, int32_t flags = tmProtocolOnly) {
        record.SetInteger(TPROTOCOLRECORD::TotalChannels, channels);
        return std::make_unique<TTESTCLASS>(context, record, flags);
    }

    // A sample of trial t of a recording: a bump at `peak` over a ramp and
    // some noise.
    static int32_t Wave(int32_t i, int32_t t, int32_t seed, int32_t peak) {
        const int32_t noise = ((i * 37 + t * 11 + seed * 5) % 41 - 20) * 50;
        const int32_t bump = i == peak ? 4000 + 100 * seed : (i == peak + 3 ? -2500 : 0);
        return 1000 + i * 20 + noise + bump;
    }

    // A result of `trials` accepted sweeps, recorded as a run records it.
    static TRESULTCLASS* Record(TCHANCLASS& channel, int32_t trials, int32_t seed, int32_t peak = 20) {
        TRESULTCLASS* result = channel.AddResult();
        std::vector<int64_t> sums(static_cast<std::size_t>(result->GetData().SampleCount()), 0);
        for (int32_t t = 0; t < trials; ++t) {
            TTRIALCLASS* trial = result->AddTrial();
            int32_t* samples = trial->GetData().Samples();
            for (int32_t i = 0; i < trial->GetData().SampleCount(); ++i) samples[i] = Wave(i, t, seed, peak);
            trial->ValidPoints = trial->GetData().Points();
            trial->SamplePeriod = channel.Step->SamplePeriod;
            trial->MeanValue = trial->YOffset = 1000 + t;
            result->RunningAverage(*trial, sums);
        }
        result->TrialsRejected = seed % 3;
        result->ResetLabels();
        return result;
    }

    static TMARKCLASS* Marker(TSTEPCLASS& step, const char* name, int32_t type, int32_t start, int32_t range,
                              int32_t flags) {
        TMARKCLASS* marker = step.AddMarker();
        marker->Name = QString::fromLatin1(name);
        marker->MarkerType = type;
        marker->SearchStart = start;
        marker->SearchRange = range;
        marker->ChannelMask = 3;
        marker->SetFlags(flags);
        return marker;
    }

    // Three steps of two channels: markers on the first two, results on the
    // first two, none on the last; step 3 and channel 2 current.
    std::unique_ptr<TTESTCLASS> Sample() {
        auto test = Make(2);
        test->SetFlags(0x8000 | 0x200 | tfCommentValid);
        test->Comment = QByteArray("Good fixation\0", 14);
        test->OSPupilSize = 450;
        test->StepSequencer = 1;
        test->StepPercent = 100;
        const char* acquisition[] = {"ACQUISITION:258:1000:50:10:1:0:3:0:0:10:10:0:0",
                                     "ACQUISITION:258:2000:20:0:3:0:2:0:0:0:0:0:0",
                                     "ACQUISITION:258:1000:30:5:0:0:1:0:0:0:0:0:0"};
        for (int s = 0; s < 3; ++s) {
            TSTEPCLASS* step = test->AddStep();
            step->Description = QStringLiteral("Step %1").arg(s + 1);
            step->StimulusSettings = QStringLiteral("EXTOUTTRIG:%1:20").arg(10 + s);
            step->SetAcquisitionData(QString::fromLatin1(acquisition[s]));
            step->UpdateStimulusPeriod();
            for (int c = 0; c < 2; ++c) {
                TCHANCLASS* channel = step->GetChannel(c);
                channel->Description = c == 0 ? QStringLiteral("Oz") : QStringLiteral("Cz");
                channel->Eye = c;
                channel->YScaling = 10000;
                channel->SetAmplifierData(QStringLiteral("AMPLIFIER:256:100:1:100:200:5:0:1:0:0"));
            }
        }
        TSTEPCLASS* first = test->GetStep(0);
        Marker(*first, "N75", 1, 0, 40, mfAutoPlace | mfVisible);
        TMARKCLASS* p100 = Marker(*first, "P100", 0, 0, 40, mfAutoPlace | mfVisible | mfAmplitudeRelative | mfInAverage);
        p100->AmplitudeRelativeTo = QStringLiteral("N75");
        Marker(*first, "Mid", 2, 25, 0, mfAutoPlace | mfVisible | mfInAverage)->AverageOver = 5;
        TSTEPCLASS* second = test->GetStep(1);
        Marker(*second, "RMS", 0, 0, 10, mfAutoPlace | mfVisible | mfAmplitudeRMS);

        Record(*first->GetChannel(0), 3, 1);
        Record(*first->GetChannel(0), 2, 2, 25);
        Record(*first->GetChannel(1), 2, 3);
        Record(*second->GetChannel(0), 1, 4, 10);
        test->CurrentStep = 2;
        test->CurrentChannel = 1;
        return test;
    }

    // Saves into a file that exists already (as a test record's files do).
    QByteArray Save(TTESTCLASS& test, int mode, uint32_t* checksum = nullptr,
                    const QString& name = QStringLiteral("save.tmx")) {
        if (!QFile::exists(folder.File(name))) folder.Write(name, QByteArray());
        const uint32_t total = test.SaveToFile(folder.File(name), mode);
        if (checksum) *checksum = total;
        return folder.Read(name);
    }

    // A test of `channels` channels loaded from the bytes.
    std::unique_ptr<TTESTCLASS> Load(const QByteArray& bytes, int mode, int32_t channels = 2,
                                     uint32_t* checksum = nullptr) {
        auto test = Make(channels);
        folder.Write(QStringLiteral("load.tmx"), bytes);
        const uint32_t total = test->LoadFromFile(folder.File(QStringLiteral("load.tmx")), mode);
        if (checksum) *checksum = total;
        return test;
    }
};
