// Automatic step descriptions, the stimulus dialog, normal values through
// the host, and merging other tests' results by matching steps.

#include "sample_test.h"

#include "core/database_records.h"
#include "core/conversions.h"

namespace {

// A host that answers normal-value queries: it keeps every query as the
// database would receive it, and matches the markers it has values for.
class NormalsHost : public RecordingHost {
public:
    struct Normal {
        int32_t amplitudeMean, amplitudeDeviation, timeMean, timeDeviation;
    };
    QMap<QString, Normal> normals;  // by marker name and pupil "P100/5"
    QList<TMODULELIST> queries;
    QString sex = QStringLiteral("F");
    QString birth = QStringLiteral("15-Mar-1980");

    QString SubjectField(int32_t index) override {
        return index == 5 ? sex : index == 1 ? birth : QStringLiteral("field %1").arg(index);
    }
    bool FindMatchingNormal(TRECORDCLASS& record) override {
        TMODULELIST query;
        query.Assign(record);
        queries << query;
        for (int f = TNORMALRECORD::AmplitudeMean; f <= TNORMALRECORD::TimeDeviation; ++f) record.SetInteger(f, 0);
        const QString key = record.GetString(TNORMALRECORD::Name) + QLatin1Char('/') +
                            QString::number(record.GetInteger(TNORMALRECORD::PupilSize));
        if (!normals.contains(key)) return false;
        const Normal n = normals.value(key);
        record.SetInteger(TNORMALRECORD::AmplitudeMean, n.amplitudeMean);
        record.SetInteger(TNORMALRECORD::AmplitudeDeviation, n.amplitudeDeviation);
        record.SetInteger(TNORMALRECORD::TimeMean, n.timeMean);
        record.SetInteger(TNORMALRECORD::TimeDeviation, n.timeDeviation);
        return true;
    }
};

class ProtocolServicesTest : public SampleTest {
protected:
    // A protocol-only test of steps with these stimulus settings.
    std::unique_ptr<TTESTCLASS> WithStimuli(const QStringList& settings) {
        auto test = Make(2);
        for (const QString& s : settings) test->AddStep()->StimulusSettings = s;
        return test;
    }
};

QStringList Descriptions(const TTESTCLASS& test) {
    QStringList out;
    for (const auto& step : test.Steps()) out << step->Description;
    return out;
}

}  // namespace

TEST_F(ProtocolServicesTest, AutoDescriptionsNameTheSettingsInWhichStepsDiffer) {
    const QString longValue(120, QLatin1Char('x'));
    const struct {
        QStringList settings;
        QStringList expected;
    } cases[] = {
        // One setting differs: each step's value and units.
        {{"EXTOUTTRIG:10:20", "EXTOUTTRIG:11:20", "EXTOUTTRIG:12:20"}, {"10Hz", "11Hz", "12Hz"}},
        // Nothing differs.
        {{"EXTOUTTRIG:10:20", "EXTOUTTRIG:10:20"}, {"Step 1", "Step 2"}},
        // Two settings differ, in the order they first appear.
        {{"EXTOUTTRIG:10:5", "EXTOUTTRIG:11:6"}, {"10Hz 5ms", "11Hz 6ms"}},
        // A step without the setting that differs has nothing to show.
        {{"EXTOUTTRIG:10", "EXTOUTTRIG:10:20"}, {"Step 1", "20ms"}},
        // At 100 characters nothing more is added.
        {{"EXTOUTTRIG:" + longValue + ":5", "EXTOUTTRIG:y:6"}, {longValue + "Hz ", "yHz 6ms"}},
    };
    for (const auto& c : cases) {
        auto test = WithStimuli(c.settings);
        test->UpdateAutoDescriptions();
        EXPECT_EQ(Descriptions(*test), c.expected) << c.settings.join(' ').toStdString();
    }

    // A step without automatic description keeps its text; one step alone
    // is left as it is.
    auto test = WithStimuli({"EXTOUTTRIG:10:20", "EXTOUTTRIG:11:20", "EXTOUTTRIG:12:20"});
    test->GetStep(2)->SetFlag(sfAutoDescription, false);
    test->GetStep(2)->Description = QStringLiteral("Checkerboard");
    test->UpdateAutoDescriptions();
    EXPECT_EQ(Descriptions(*test), QStringList({"10Hz", "11Hz", "Checkerboard"}));
    auto single = WithStimuli({"EXTOUTTRIG:10:20"});
    single->GetStep(0)->Description = QStringLiteral("own");
    single->UpdateAutoDescriptions();
    EXPECT_EQ(single->GetStep(0)->Description, QStringLiteral("own"));
}

TEST_F(ProtocolServicesTest, EditStimulusTakesAChangedStimulusOnly) {
    auto test = WithStimuli({"EXTOUTTRIG:10:20", "EXTOUTTRIG:11:20"});
    TSTEPCLASS& step = *test->GetStep(0);
    step.LastStimulusSettings = step.StimulusSettings;
    test->SetModified(false);

    stimulus.dialogAnswer = 2;
    stimulus.dialogEdit = [](TMODULELIST& settings) { settings.Put(0, QStringLiteral("15")); };
    EXPECT_EQ(step.EditStimulus(256), 2);
    EXPECT_EQ(step.StimulusSettings, QStringLiteral("EXTOUTTRIG:10:20"));
    EXPECT_FALSE(test->IsModified());

    stimulus.dialogAnswer = 1;
    EXPECT_EQ(step.EditStimulus(256), 1);
    EXPECT_TRUE(stimulus.log.contains(QStringLiteral("ShowDialog 256")));
    EXPECT_EQ(step.StimulusSettings, QStringLiteral("EXTOUTTRIG:15:20"));
    EXPECT_EQ(step.LastStimulusSettings, step.StimulusSettings);
    EXPECT_EQ(step.StimulusPeriod, 15000);
    EXPECT_EQ(Descriptions(*test), QStringList({"15Hz", "11Hz"}));
    EXPECT_TRUE(test->IsModified());

    // The stimulator's spatial information of the step's stimulus.
    stimulus.spatialValue = 17;
    EXPECT_EQ(test->GetSpatialInfo(step, 0), 17);

    // Answered 1 without a change: nothing is redone.
    test->SetModified(false);
    stimulus.dialogEdit = {};
    EXPECT_EQ(step.EditStimulus(0), 1);
    EXPECT_FALSE(test->IsModified());
}

TEST_F(ProtocolServicesTest, NormalsAreQueriedFieldByFieldAsTheTestAsks) {
    NormalsHost normals;
    normals.parameters.Assign(host.parameters);
    normals.programFolder = host.programFolder;
    normals.normals[QStringLiteral("P100/0")] = {5000, 1000, 100000, 5000};
    normals.normals[QStringLiteral("P100/4")] = {6000, 1100, 101000, 5100};
    normals.normals[QStringLiteral("P100/6")] = {7000, 1200, 102000, 5200};
    context.SetHost(&normals);

    const struct {
        int32_t flags;
        QString birth;
        QString sex;
        int32_t age;
        QList<int32_t> pupils;  // per query of P100
    } cases[] = {
        // By sex only: the sex text, age 0, pupil 0, one query per marker.
        {tfNormalsUseSex, "15-Mar-1980", "F", 0, {0}},
        // By age: days from the date of birth to the test date.
        {tfNormalsUseAge, "15-Mar-1980", "", 16801, {0}},
        {tfNormalsUseAge, "not a date", "", 0, {0}},
        // By pupil: whole millimetres (4.5 to 4, halves to even; 5.51 to 6),
        // the OD eye asked again.
        {tfNormalsUsePupil, "15-Mar-1980", "", 0, {4, 6}},
    };
    for (const auto& c : cases) {
        normals.queries.clear();
        normals.birth = c.birth;
        // A protocol file of three steps (Sample reads the record's file first).
        WriteEmptyTest(record.GetTempFile(kProtocolDataSlot));
        auto protocol = Sample();
        protocol->SetFlags(protocol->FlagWord() | tfNormalsEnabled | c.flags);
        protocol->OSPupilSize = 450;
        protocol->ODPupilSize = 551;
        // 2026-03-15 12:00: 16801 days and a half after 1980-03-15.
        protocol->TestDate = 46096.5;
        protocol->SaveToFile(record.GetTempFile(kProtocolDataSlot), 1);
        TTESTCLASS test(context, record, tmRecording);

        // Markers of steps 1 and 2 in order: N75, P100, Mid, RMS.
        QList<TMODULELIST> p100;
        QStringList names;
        for (const TMODULELIST& q : normals.queries) {
            names << q.GetString(TNORMALRECORD::Name);
            if (q.GetString(TNORMALRECORD::Name) == QLatin1String("P100")) p100 << q;
        }
        ASSERT_EQ(p100.size(), c.pupils.size()) << c.flags;
        // Every marker of the steps in order, each asked again for OD.
        QStringList expected;
        for (const char* name : {"N75", "P100", "Mid", "RMS"})
            for (int k = 0; k < c.pupils.size(); ++k) expected << QString::fromLatin1(name);
        EXPECT_EQ(names, expected);
        for (int k = 0; k < p100.size(); ++k) {
            const TMODULELIST& q = p100[k];
            EXPECT_EQ(q.GetString(TNORMALRECORD::MethodModule), QStringLiteral("VEPERG"));
            EXPECT_EQ(q.GetString(TNORMALRECORD::StimulatorModule), QStringLiteral("EXTOUTTRIG"));
            EXPECT_EQ(q.GetString(TNORMALRECORD::StimulusModuleData), test.GetStep(0)->StimulusSettings);
            EXPECT_EQ(q.GetString(TNORMALRECORD::Sex), c.sex);
            EXPECT_EQ(q.GetInteger(TNORMALRECORD::Age), c.age) << c.birth.toStdString();
            EXPECT_EQ(q.GetString(TNORMALRECORD::EthnicOrigin), QString());
            EXPECT_EQ(q.GetString(TNORMALRECORD::ElectrodeType), QString());
            EXPECT_EQ(q.GetInteger(TNORMALRECORD::PupilSize), c.pupils[k]);
        }

        const TMARKCLASS& n75 = *test.GetStep(0)->GetMarker(0);
        const TMARKCLASS& marker = *test.GetStep(0)->GetMarker(1);
        EXPECT_FALSE(n75.GetFlag(mfNormalsFound));
        EXPECT_EQ(n75.NormalLimit(0, TMARKCLASS::TimeMean), 0);
        EXPECT_TRUE(marker.GetFlag(mfNormalsFound));
        const bool byPupil = c.flags == tfNormalsUsePupil;
        const int32_t first = byPupil ? 101000 : 100000;
        for (int eye : {0, 2, 3}) {
            EXPECT_EQ(marker.NormalLimit(eye, TMARKCLASS::TimeMean), first);
            EXPECT_EQ(marker.NormalLimit(eye, TMARKCLASS::AmplitudeMean), byPupil ? 6000 : 5000);
        }
        // The OD slot from the second query when there was one.
        EXPECT_EQ(marker.NormalLimit(1, TMARKCLASS::TimeMean), byPupil ? 102000 : 100000);
        EXPECT_EQ(marker.NormalLimit(1, TMARKCLASS::TimeDeviation), byPupil ? 5200 : 5000);
        EXPECT_EQ(marker.NormalLimit(1, TMARKCLASS::AmplitudeDeviation), byPupil ? 1200 : 1000);
    }

    // Normals off, or a test without the recording screen: no query.
    normals.queries.clear();
    auto quiet = Sample();
    quiet->GetStep(0)->LoadNormals();
    EXPECT_TRUE(normals.queries.isEmpty());
    context.SetHost(&host);
}

TEST_F(ProtocolServicesTest, MatchingStepsNeedTimingMarkersFiltersAndChannelCount) {
    auto test = Sample();
    auto other = Sample();
    EXPECT_EQ(test->FindMatchingStep(*other->GetStep(1), 0), 1);
    EXPECT_EQ(test->FindMatchingStep(*other->GetStep(2), 1), 2);
    // Out of range starts at 0; the search wraps.
    EXPECT_EQ(test->FindMatchingStep(*other->GetStep(0), 7), 0);
    EXPECT_EQ(test->FindMatchingStep(*other->GetStep(0), 2), 0);

    other->GetStep(1)->SetAcquisitionData(QStringLiteral("ACQUISITION:258:2000:25:0:3:0:2:0:0:0:0:0:0"));
    EXPECT_EQ(test->FindMatchingStep(*other->GetStep(1), 0), -1) << "post-trigger differs";
    other->GetStep(0)->GetMarker(1)->Name = QStringLiteral("p100");
    EXPECT_EQ(test->FindMatchingStep(*other->GetStep(0), 0), -1) << "marker names compare exactly";
    other->GetStep(2)->GetChannel(1)->SetAmplifierData(QStringLiteral("AMPLIFIER:256:50:1:100:200:5:0:1:0:0"));
    EXPECT_EQ(test->FindMatchingStep(*other->GetStep(2), 0), -1) << "high cut-off differs";
    other->GetStep(2)->GetChannel(1)->SetAmplifierData(QStringLiteral("AMPLIFIER:256:100:1:50:200:5:1:1:0:0"));
    EXPECT_EQ(test->FindMatchingStep(*other->GetStep(2), 0), 2) << "window and line filter do not count";

    // Steps of another channel count never match.
    record.SetInteger(TPROTOCOLRECORD::TotalChannels, 1);
    auto narrow = Make(1);
    TSTEPCLASS* lone = narrow->AddStep();
    lone->SetAcquisitionData(test->GetStep(2)->AcquisitionSettings);
    lone->StimulusSettings = test->GetStep(2)->StimulusSettings;
    lone->GetChannel(0)->SetAmplifierData(test->GetStep(2)->GetChannel(0)->AmplifierSettings);
    EXPECT_EQ(test->FindMatchingStep(*lone, 0), -1);
}

TEST_F(ProtocolServicesTest, AppendResultsMovesThemIntoMatchingOrNewSteps) {
    auto test = Sample();
    test->ClearResults();
    auto other = Sample();
    // The other test's second step records with other filters: no match.
    for (const auto& channel : other->GetStep(1)->Channels())
        channel->SetAmplifierData(QStringLiteral("AMPLIFIER:256:30:1:100:200:5:0:1:0:0"));
    TRESULTCLASS* moved = other->GetStep(0)->GetChannel(0)->GetResult(0);
    const QByteArray before = moved->GetData().Points() > 0
                                  ? QByteArray(reinterpret_cast<const char*>(moved->GetData().Samples()),
                                               moved->GetData().Points() * 4)
                                  : QByteArray();

    test->AppendResultsFrom(*other);
    ASSERT_EQ(test->StepCount(), 4);
    EXPECT_EQ(test->GetStep(0)->GetChannel(0)->ResultCount(), 2);
    EXPECT_EQ(test->GetStep(0)->GetChannel(1)->ResultCount(), 1);
    EXPECT_EQ(test->GetStep(3)->GetChannel(0)->ResultCount(), 1);
    EXPECT_EQ(test->GetStep(3)->GetChannel(0)->AmplifierSettings, other->GetStep(1)->GetChannel(0)->AmplifierSettings);
    EXPECT_EQ(test->GetStep(3)->MarkerCount(), 1);
    EXPECT_EQ(test->GetStep(1)->GetChannel(0)->ResultCount(), 0);
    // The results left the other test entirely, linked to their new owners.
    for (const auto& step : other->Steps())
        for (const auto& channel : step->Channels()) {
            EXPECT_EQ(channel->ResultCount(), 0);
            EXPECT_EQ(channel->CurrentResult, -1);
        }
    EXPECT_EQ(moved->Test, test.get());
    EXPECT_EQ(moved->Channel, test->GetStep(0)->GetChannel(0));
    EXPECT_EQ(test->GetStep(0)->GetChannel(0)->CurrentResult, 1);

    // Freeing the other test leaves every moved result whole.
    other.reset();
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(moved->GetData().Samples()), moved->GetData().Points() * 4),
              before);
    const QByteArray saved = Save(*test, 3);
    auto back = Load(saved, 3);
    EXPECT_EQ(back->GetStep(0)->GetChannel(0)->ResultCount(), 2);
    EXPECT_EQ(back->GetStep(3)->GetChannel(0)->ResultCount(), 1);
}

TEST_F(ProtocolServicesTest, AppendResultsSearchesOnFromTheLastMatchAndStopsAt36Steps) {
    // This test's steps A, B, A'; the other's B and A, both with results:
    // B goes to step 2 (index 1), and A then to A' (searched from there).
    auto test = Sample();
    test->ClearResults();
    test->GetStep(2)->Assign(*test->GetStep(0));
    auto other = Sample();
    other->ClearResults();
    other->GetStep(0)->Assign(*test->GetStep(1));
    SampleTest::Record(*other->GetStep(0)->GetChannel(0), 1, 5);
    other->GetStep(1)->Assign(*test->GetStep(0));
    SampleTest::Record(*other->GetStep(1)->GetChannel(0), 1, 6);
    test->AppendResultsFrom(*other);
    EXPECT_EQ(test->StepCount(), 3);
    EXPECT_EQ(test->GetStep(1)->GetChannel(0)->ResultCount(), 1);
    EXPECT_EQ(test->GetStep(2)->GetChannel(0)->ResultCount(), 1);
    EXPECT_EQ(test->GetStep(0)->GetChannel(0)->ResultCount(), 0);

    // With 36 steps nothing is added and unmatched results stay.
    auto full = Sample();
    full->ClearResults();
    while (full->StepCount() < 36) full->AddStep()->Assign(*full->GetStep(2));
    auto unmatched = Sample();
    for (const auto& channel : unmatched->GetStep(0)->Channels())
        channel->SetAmplifierData(QStringLiteral("AMPLIFIER:256:30:1:100:200:5:0:1:0:0"));
    full->AppendResultsFrom(*unmatched);
    EXPECT_EQ(full->StepCount(), 36);
    EXPECT_EQ(unmatched->GetStep(0)->GetChannel(0)->ResultCount(), 2);
    EXPECT_EQ(full->GetStep(1)->GetChannel(0)->ResultCount(), 1);
}
