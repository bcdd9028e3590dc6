// The working test tree: construction, navigation, editing, copying,
// settings texts, timing and modified state.
#include "core/dll_module.h"
#include "core/tamrix_error.h"
#include "engine/test_model.h"
#include "engine_fixture.h"

namespace {

class WorkingModelTest : public EngineTest {
protected:
    // Writes the channel count into the fixture's shared protocol record before each construction,
    // so a later call changes what every later test object reads from it; the flags default to a
    // protocol-only test.
    std::unique_ptr<TTESTCLASS> Make(int32_t channels, int32_t flags = tmProtocolOnly) {
        record.SetInteger(TPROTOCOLRECORD::TotalChannels, channels);
        return std::make_unique<TTESTCLASS>(context, record, flags);
    }
};

}  // namespace

// A record with zero channels still yields one channel. Six or a negative count is refused with an
// error naming the console's limit of five, and no test object is returned.
TEST_F(WorkingModelTest, ChannelCountOfTheRecord) {
    EXPECT_EQ(Make(0)->ChannelCount, 1);
    auto test = Make(5);
    EXPECT_EQ(test->ChannelCount, 5);
    // A step added afterwards takes the test's channel count, here five.
    EXPECT_EQ(test->AddStep()->ChannelCount(), 5);
    for (int32_t bad : {6, -1}) {
        try {
            Make(bad);
            ADD_FAILURE() << bad << " channels were accepted";
        } catch (const ETAMRIXERROR& e) {
            EXPECT_TRUE(e.Message().contains(QStringLiteral("console has 5"))) << e.Message().toStdString();
        }
    }
}

TEST_F(WorkingModelTest, NavigationAndIndexes) {
    auto test = Make(2);
    // With no steps, index -1 (the current step) gives null rather than throwing.
    EXPECT_EQ(test->GetStep(-1), nullptr);
    TSTEPCLASS* first = test->AddStep();
    TSTEPCLASS* second = test->AddStep();
    // Each added step becomes the current one, so after two additions the current step is index 1.
    EXPECT_EQ(test->CurrentStep, 1);
    EXPECT_EQ(test->GetStep(-1), second);
    EXPECT_EQ(test->GetStep(2), nullptr);
    test->CurrentChannel = 1;
    // For channels, -1 follows the test-wide CurrentChannel rather than a per-step index.
    EXPECT_EQ(second->GetChannel(-1), second->GetChannel(1));
    EXPECT_EQ(second->GetChannel(2), nullptr);

    TCHANCLASS* channel = first->GetChannel(0);
    EXPECT_EQ(channel->CurrentResult, -1);
    // On a channel with no results, -1 and other negative indexes give null, but index 0 throws,
    // so a non-negative index past the end counts as an error here.
    EXPECT_EQ(channel->GetResult(-1), nullptr);
    EXPECT_EQ(channel->GetResult(-3), nullptr);
    EXPECT_THROW(channel->GetResult(0), ETAMRIXERROR);
    TRESULTCLASS* result = channel->AddResult();
    EXPECT_EQ(channel->GetResult(-1), result);
    EXPECT_THROW(channel->GetResult(1), ETAMRIXERROR);

    EXPECT_EQ(result->GetTrial(-1), nullptr);
    for (int k = 0; k < 3; ++k) result->AddTrial();
    EXPECT_EQ(result->CurrentTrial, 2);
    // For trials, an index past the end gives the first trial and -1 the current one, so trial
    // lookups never fail on a range.
    EXPECT_EQ(result->GetTrial(7), result->GetTrial(0));
    EXPECT_EQ(result->GetTrial(-1), result->GetTrial(2));
    result->DeleteTrial(2);
    // Deleting the current, last trial moves CurrentTrial back by one, and the remaining trials
    // keep indexes that match their positions.
    EXPECT_EQ(result->CurrentTrial, 1);
    EXPECT_EQ(result->GetTrial(1)->Index, 1);
    // The result has no labels yet because the step has no markers, so any label index throws.
    EXPECT_THROW(result->GetLabel(0), ETAMRIXERROR);

    // Disabled channels are skipped, wrapping; all disabled gives the start.
    first->GetChannel(0)->SetFlag(cfDisabled, true);
    test->CurrentStep = 0;
    // Channel 0 of the current step is disabled, so the search from 0 lands on 1; a start of 3,
    // past the two channels, also gives 1.
    EXPECT_EQ(test->NextEnabledChannel(0), 1);
    EXPECT_EQ(test->NextEnabledChannel(3), 1);
    first->GetChannel(1)->SetFlag(cfDisabled, true);
    EXPECT_EQ(test->NextEnabledChannel(3), 1);
}

TEST_F(WorkingModelTest, ResultsTakeTheStepsShapeAndColours) {
    auto test = Make(1);
    // Set before the first result exists, so the new result takes NewResultColor (255).
    context.State().NewResultColor = 255;
    context.State().AverageResultColor = 0xFF00FF;
    TSTEPCLASS* step = test->AddStep();
    step->SetAcquisitionData(QStringLiteral("ACQUISITION:258:2000:230:20:3:0:1:0:0:0:0:0:0"));
    TCHANCLASS* channel = step->GetChannel(0);
    TRESULTCLASS* result = channel->AddResult();
    // The acquisition text asks for 2000 Hz over 230 ms after and 20 ms before the trigger: (230 +
    // 20) x 2000 / 1000 = 500 points, a 500 microsecond sample period, and a 20000 microsecond
    // pre-trigger time that also becomes the X offset.
    EXPECT_EQ(result->GetData().Points(), 500);
    EXPECT_EQ(result->PreTriggerTime, 20000);
    EXPECT_EQ(result->XOffset, 20000);
    EXPECT_EQ(result->SamplePeriod, 500);
    EXPECT_EQ(result->Colour, 255);
    EXPECT_TRUE(result->GetFlag(1));
    TTRIALCLASS* trial = result->AddTrial();
    // Each trial added to the result takes the result's shape and offset.
    EXPECT_EQ(trial->GetData().Points(), 500);
    EXPECT_EQ(trial->XOffset, 20000);

    // Adopted results cycle through the offered colours from the new one.
    context.ResultColours = {0, 255, 65280, 16711680};
    // With cycling on, an adopted result's colour is the one after the new-result colour in the
    // offered list: 255 is at position 1, so it gets 65280 at position 2.
    test->SetFlag(tfCycleResultColours, true);
    step->StimulusSettings = QStringLiteral("EXTOUTTRIG:5");
    channel->AmplifierSettings = QStringLiteral("AMPLIFIER:256");
    channel->Eye = 1;
    // Adoption copies the step's stimulus settings and the channel's amplifier settings and eye
    // into the result, and makes it the current result.
    AdoptResult(*channel, std::make_unique<TRESULTCLASS>(*step, *channel));
    TRESULTCLASS* adopted = channel->GetResult(-1);
    EXPECT_EQ(adopted->Index, 1);
    EXPECT_EQ(channel->CurrentResult, 1);
    EXPECT_EQ(adopted->Colour, 65280);
    EXPECT_EQ(adopted->StimulusSettings, QStringLiteral("EXTOUTTRIG:5"));
    EXPECT_EQ(adopted->AmplifierSettings, QStringLiteral("AMPLIFIER:256"));
    EXPECT_EQ(adopted->Eye, 1);
    // From position 3, the last, the next colour wraps to position 0.
    EXPECT_EQ(NextResultColour(*test, 3), 0) << "wraps around the list";
    EXPECT_EQ(NextResultColour(*test, 0), 255);
    auto average = std::make_unique<TRESULTCLASS>(*step, *channel);
    // A result marked Combined takes AverageResultColor instead of a colour from the cycle.
    average->Combined = 1;
    AdoptResult(*channel, std::move(average));
    EXPECT_EQ(channel->GetResult(-1)->Colour, 0xFF00FF);

    // -1 removes the current result, the average, leaving two; CurrentResult stays at 1, now the
    // last one.
    channel->DeleteResult(-1);
    EXPECT_EQ(channel->ResultCount(), 2);
    EXPECT_EQ(channel->CurrentResult, 1);
    channel->CurrentResult = 0;
    // A negative index other than -1 still removes a result here, while index 5, past the end,
    // removes nothing.
    channel->DeleteResult(-4);
    EXPECT_EQ(channel->ResultCount(), 1);
    channel->DeleteResult(5);
    EXPECT_EQ(channel->ResultCount(), 1);
    EXPECT_EQ(channel->CountDisplayedResults(), 1);
    // Clearing the results resets CurrentResult to -1 and leaves the channel unmodified.
    channel->ClearResults();
    EXPECT_EQ(channel->CurrentResult, -1);
    EXPECT_FALSE(channel->Modified());
}

TEST_F(WorkingModelTest, MarkersPlacementsReferencesAndRenaming) {
    auto test = Make(2);
    TSTEPCLASS* step = test->AddStep();
    step->GetChannel(0)->AddResult();
    step->GetChannel(1)->AddResult();
    for (const char* name : {"N75", "P100", "N135"}) step->AddMarker()->Name = QString::fromLatin1(name);
    // Adding a marker to the step gives every result of every channel one more label slot, so
    // label counts follow the marker list.
    for (const auto& channel : step->Channels()) EXPECT_EQ(channel->GetResult(-1)->LabelCount(), 3);
    TMARKCLASS* third = step->GetMarker(2);
    // The amplitude reference is stored in lower case on purpose, to show later that deletion
    // matches names without regard to case.
    third->AmplitudeRelativeTo = QStringLiteral("p100");
    third->PeriodRelativeTo = QStringLiteral("N75");
    third->SetFlag(mfAmplitudeRelative | mfPeriodRelative, true);
    // Only the third label of channel 0's result is placed, so the later shift of placements can
    // be checked by its time.
    step->GetChannel(0)->GetResult(-1)->GetLabel(2)->SetPosition(5000, 7);

    // Renaming follows the references in any letter case.
    step->GetMarker(0)->SetName(QStringLiteral("N70"));
    EXPECT_EQ(third->PeriodRelativeTo, QStringLiteral("N70"));
    EXPECT_EQ(step->FindMarker(QStringLiteral("n70")), 0);
    EXPECT_EQ(step->FindMarker(QStringLiteral("P50")), -1);

    // Deleting P100 clears every reference to it, here the lowercase amplitude reference and its
    // flag, while the period reference to the renamed N70 is kept; the following markers and
    // labels move down one index.
    step->DeleteMarker(1);
    ASSERT_EQ(step->MarkerCount(), 2);
    EXPECT_EQ(third->Index, 1);
    EXPECT_EQ(third->AmplitudeRelativeTo, QString());
    EXPECT_FALSE(third->GetFlag(mfAmplitudeRelative));
    EXPECT_TRUE(third->GetFlag(mfPeriodRelative));
    TRESULTCLASS* result = step->GetChannel(0)->GetResult(-1);
    ASSERT_EQ(result->LabelCount(), 2);
    EXPECT_EQ(result->GetLabel(1)->PlacedTime, 5000) << "the third marker's placement moved up";
    EXPECT_EQ(result->GetLabel(1)->Index, 1);

    step->DeleteMarker(7);
    EXPECT_EQ(result->LabelCount(), 2) << "an index outside the list deletes nothing";
    // -1 is the current marker; with two markers and the result's labels, the checks show that
    // both markers and both labels go.
    step->DeleteMarker(-1);
    EXPECT_EQ(step->MarkerCount(), 0);
    EXPECT_EQ(result->LabelCount(), 0);

    // Selecting a marker index that does not exist leaves no marker selected, -1.
    test->SelectMarker(4);
    EXPECT_EQ(test->CurrentMarker, -1);
}

TEST_F(WorkingModelTest, StepTimingFromTheAcquisitionText) {
    auto test = Make(1);
    TSTEPCLASS* step = test->AddStep();
    // Same rate and window as above, so 500 points of 500 microseconds; the autozero fields, given
    // in milliseconds, come back in microseconds (10 to 10000, 100 to 100000).
    step->SetAcquisitionData(QStringLiteral("ACQUISITION:258:2000:230:20:1:0:10:0:5:10:100:0:0"));
    EXPECT_EQ(step->SamplePeriod, 500);
    EXPECT_EQ(step->PointsPerTrial, 500);
    EXPECT_EQ(step->XDuration, 50000);
    EXPECT_EQ(step->XTicks, 5);
    EXPECT_DOUBLE_EQ(step->XZero, 0.08);
    EXPECT_EQ(step->XStart, -20000);
    EXPECT_EQ(step->AutoZeroStart, 10000);
    EXPECT_EQ(step->AutoZeroRange, 100000);
    EXPECT_EQ(step->TriggerDelay, 5);

    // 230.5 ms is cut to whole milliseconds for the points, not for the axis,
    // and survives being written out and read again.
    step->SetAcquisitionData(QStringLiteral("ACQUISITION:258:2000:230.5:20:0:0:1:0:0:50:300:0:0"));
    // Times are held in microseconds, so 230.5 ms keeps its fraction here while the point count is
    // still 500, as for 230 ms.
    EXPECT_EQ(step->PostTriggerTime, 230500);
    EXPECT_EQ(step->PointsPerTrial, 500);
    EXPECT_DOUBLE_EQ(step->XTicks, 5.01);
    // The requested autozero start of 50 ms exceeds the 20 ms pre-trigger time, so it is clamped
    // to 20000; the range is then limited to the 230500 microseconds after the trigger.
    EXPECT_EQ(step->AutoZeroStart, 20000) << "limited to the pre-trigger time";
    EXPECT_EQ(step->AutoZeroRange, 230500) << "limited to what follows the autozero start";
    const QString text = step->GetAcquisitionData();
    // The text written back carries the clamped autozero values, 20 and 230.5, not those
    // requested.
    EXPECT_EQ(text, QStringLiteral("ACQUISITION:258:2000:230.5:20:0:0:1:0:0:20:230.5:0:0"));
    step->SetAcquisitionData(text);
    EXPECT_EQ(step->PostTriggerTime, 230500);

    EXPECT_EQ(TSTEPCLASS::NiceDivision(1), 2);
    EXPECT_EQ(TSTEPCLASS::NiceDivision(15), 2.5);
    EXPECT_EQ(TSTEPCLASS::NiceDivision(150000), 25000);
    EXPECT_EQ(TSTEPCLASS::NiceDivision(150001), 50000);
    // 20 ms of pre-trigger at 2000 Hz gives 20 x 2000 / 1000 = 40 points.
    EXPECT_EQ(GetPreTriggerPoints(*step), 40);
    // A rate below 1000 is raised to 1000; 2000 is kept as it is.
    EXPECT_EQ(ClampSampleRate(500), 1000);
    EXPECT_EQ(ClampSampleRate(2000), 2000);
}

TEST_F(WorkingModelTest, UnrecordableTimingIsRefusedAndChangesNothing) {
    auto test = Make(1);
    TSTEPCLASS* step = test->AddStep();
    // 1000 Hz over 100 ms gives the 100 points and 1000 microsecond period that each refused case
    // must leave untouched.
    step->SetAcquisitionData(QStringLiteral("ACQUISITION:258:1000:100:0:0:0:1:0:0:0:0:0:0"));
    const QString before = step->AcquisitionSettings;
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"ACQUISITION:258:0:100:0:0:0:1:0:0:0:0:0:0", "between 1 and 1000000 Hz"},
        {"ACQUISITION:258:2000000:100:0:0:0:1:0:0:0:0:0:0", "between 1 and 1000000 Hz"},
        {"ACQUISITION:258", "between 1 and 1000000 Hz"},
        {"ACQUISITION:258:10000:3000:300:0:0:1:0:0:0:0:0:0", "sweep buffer of 32768 points"},
    };
    for (const Case& c : cases) {
        try {
            step->SetAcquisitionData(QString::fromLatin1(c.text));
            ADD_FAILURE() << c.text << " was accepted";
        } catch (const ETAMRIXERROR& e) {
            EXPECT_TRUE(e.Message().contains(QString::fromLatin1(c.message))) << e.Message().toStdString();
        }
        // Refusal happens before any field is stored, so the settings text, the period and the
        // point count all stay as they were.
        EXPECT_EQ(step->AcquisitionSettings, before);
        EXPECT_EQ(step->SamplePeriod, 1000);
        EXPECT_EQ(step->PointsPerTrial, 100);
    }
    // 32768 points exactly still fit, 32776 do not.
    step->SetAcquisitionData(QStringLiteral("ACQUISITION:258:8000:4096:0:0:0:1:0:0:0:0:0:0"));
    EXPECT_EQ(step->PointsPerTrial, 32768);
    EXPECT_THROW(step->SetAcquisitionData(QStringLiteral("ACQUISITION:258:8000:4097:0:0:0:1:0:0:0:0:0:0")),
                 ETAMRIXERROR);
}

TEST_F(WorkingModelTest, AmplifierTextAndTrialScale) {
    auto test = Make(1);
    TCHANCLASS* channel = test->AddStep()->GetChannel(0);
    // Cleared first so the check below shows that setting the amplifier text alone marks the
    // channel modified.
    channel->SetModified(false);
    channel->SetAmplifierData(QStringLiteral("AMPLIFIER:256:100:0.5:80:500:10:1:1:0:0"));
    EXPECT_EQ(channel->HighCut, 100);
    EXPECT_EQ(channel->LowCut, 0.5);
    EXPECT_EQ(channel->WindowRange, 80);
    // The maximum voltage field of 500 is held multiplied by 1000, as 500000.
    EXPECT_EQ(channel->MaxVoltage, 500000);
    EXPECT_EQ(channel->Gain, 10);
    EXPECT_TRUE(channel->LineFilter);
    EXPECT_TRUE(channel->AutoReject);
    EXPECT_FALSE(channel->FilterDisabled);
    EXPECT_TRUE(channel->Modified());
    EXPECT_EQ(channel->GetAmplifierData(), QStringLiteral("AMPLIFIER:256:100:0.5:80:500:10:1:1:0:0"));
    // A text whose fields cannot be read resets the numeric fields to zero and the switches to
    // false instead of throwing.
    channel->SetAmplifierData(QStringLiteral("AMPLIFIER:256:x"));
    EXPECT_EQ(channel->HighCut, 0);
    EXPECT_EQ(channel->MaxVoltage, 0);
    EXPECT_FALSE(channel->LineFilter);

    // Pairs of starting scale and expected scale after one step down with -1: the values cycle 1,
    // 2, 5, 10, back to 1, and a value outside that cycle, 3, restarts at 1.
    const int32_t steps[][2] = {{1, 2}, {2, 5}, {5, 10}, {10, 1}, {3, 1}};
    for (const auto& s : steps) {
        channel->TrialScale = s[0];
        channel->SetTrialScale(-1);
        EXPECT_EQ(channel->TrialScale, s[1]) << s[0];
    }
    // A non-negative argument is stored directly, even one outside the cycle.
    channel->SetTrialScale(7);
    EXPECT_EQ(channel->TrialScale, 7);
}

TEST_F(WorkingModelTest, CopyingStepsChannelsAndMarkers) {
    auto test = Make(2);
    TSTEPCLASS* from = test->AddStep();
    from->Description = QStringLiteral("Large checks");
    from->AdaptationTime = 30;
    from->ResultDelay = 2;
    // sfDisplayDisabled is set on the source to show below that Assign drops it.
    from->SetFlags(sfKeepStimulating | sfDisplayDisabled);
    from->PrintStart = 5;
    from->PrintRange = 150;
    from->DisplayText = QStringLiteral("Fixate");
    from->ResultsPerRun = 3;
    from->StimulusSettings = QStringLiteral("EXTOUTTRIG:7");
    from->StimulusPeriod = 7000;
    from->SetAcquisitionData(QStringLiteral("ACQUISITION:258:5000:300:50:2:100:20:50:12:10:40:0:0"));
    TCHANCLASS* source = from->GetChannel(1);
    source->Description = QStringLiteral("O1");
    source->SetAmplifierData(QStringLiteral("AMPLIFIER:256:100:1:90:200:1:1:0:0:0"));
    source->YScaling = 20000;
    source->VirtualWord = 0x101;
    source->Eye = 2;
    source->ElectrodeType = 3;
    source->AddResult();
    TMARKCLASS* marker = from->AddMarker();
    marker->Name = QStringLiteral("P100");
    marker->SetFlags(mfVisible | mfAutoPlace | mfNormalsFound);
    marker->SearchStart = 80;
    marker->AverageOver = 10;
    marker->SetNormalLimit(1, TMARKCLASS::TimeMean, 101000);

    TSTEPCLASS* to = test->AddStep();
    // Assign copies step, channel and marker settings but not results: the copied channel has none
    // and no current result, and the source's stimulus settings land in LastStimulusSettings.
    to->Assign(*from);
    EXPECT_EQ(to->Description, QStringLiteral("Large checks"));
    EXPECT_EQ(to->FlagWord(), sfKeepStimulating) << "a copy is never disabled";
    EXPECT_EQ(to->ResultsPerRun, 3);
    EXPECT_EQ(to->DisplayText, QStringLiteral("Fixate"));
    EXPECT_EQ(to->LastStimulusSettings, QStringLiteral("EXTOUTTRIG:7"));
    EXPECT_EQ(to->StimulusPeriod, 7000);
    EXPECT_EQ(to->AcquisitionSettings, from->AcquisitionSettings);
    // Recomputed from the copied text: 350 ms in all at 5000 Hz gives 1750 points.
    EXPECT_EQ(to->PointsPerTrial, 1750);
    EXPECT_EQ(to->FirstTrialDelay, 100000);
    EXPECT_EQ(to->TriggerDelay, 12);
    TCHANCLASS* copied = to->GetChannel(1);
    EXPECT_EQ(copied->Description, QStringLiteral("O1"));
    EXPECT_EQ(copied->MaxVoltage, 200000);
    EXPECT_EQ(copied->VirtualWord, 0x101);
    EXPECT_EQ(copied->ElectrodeType, 3);
    EXPECT_EQ(copied->ResultCount(), 0);
    EXPECT_EQ(copied->CurrentResult, -1);
    ASSERT_EQ(to->MarkerCount(), 1);
    EXPECT_EQ(to->GetMarker(0)->Name, QStringLiteral("P100"));
    EXPECT_EQ(to->GetMarker(0)->NormalLimit(1, TMARKCLASS::TimeMean), 101000);
    EXPECT_EQ(to->GetMarker(0)->AverageOver, 10) << "a copy measures as its original";
    // The copied marker points at its new step, not at the source step.
    EXPECT_EQ(to->GetMarker(0)->Step, to);

    // Steps of different channel counts are not copied.
    test->ChannelCount = 3;
    TSTEPCLASS* wider = test->AddStep();
    wider->Assign(*from);
    EXPECT_EQ(wider->Description, QString());
}

TEST_F(WorkingModelTest, EditingStepsAndTheModifiedState) {
    auto test = Make(1);
    for (int k = 0; k < 3; ++k) test->AddStep()->Description = QStringLiteral("Step %1").arg(k + 1);
    test->GetStep(1)->GetChannel(0)->AddResult()->ValidPoints = 10;
    test->SetModified(false);
    EXPECT_FALSE(test->IsModified());
    // Adding a label to a result marks the whole test modified, while adding a marker below does
    // not.
    test->GetStep(1)->GetChannel(0)->GetResult(0)->AddLabel();
    EXPECT_TRUE(test->IsModified()) << "a placement counts for the whole test";
    test->SetModified(false);
    test->GetStep(0)->AddMarker();
    EXPECT_FALSE(test->IsModified()) << "marker definitions do not count";

    // Deleting the current, last step moves the current step to the new last one.
    test->DeleteStep(2);
    EXPECT_EQ(test->StepCount(), 2);
    EXPECT_EQ(test->CurrentStep, 1) << "the current step moved to the last one";
    // Only Step 2 has a result, so the other steps are removed and it is renumbered to index 0.
    test->DeleteEmptySteps();
    ASSERT_EQ(test->StepCount(), 1);
    EXPECT_EQ(test->GetStep(0)->Description, QStringLiteral("Step 2"));
    EXPECT_EQ(test->GetStep(0)->Index, 0);
    EXPECT_TRUE(test->HasResults());
    EXPECT_EQ(test->CountRecordedSteps(), 1);

    test->SetCommentSize(5);
    test->SetFlag(tfCommentValid, true);
    // Clearing the results also empties the comment and clears its valid flag, and leaves the test
    // unmodified.
    test->ClearResults();
    EXPECT_FALSE(test->HasResults());
    EXPECT_TRUE(test->Comment.isEmpty());
    EXPECT_FALSE(test->GetFlag(tfCommentValid));
    EXPECT_FALSE(test->Modified());

    test->SetSettingsText(1, QStringLiteral("100|a"));
    EXPECT_TRUE(test->Modified());
    test->SetModified(false);
    // Text that differs only in letter case counts as no change: neither the flag nor the stored
    // export text changes, and index 5 is ignored.
    test->SetSettingsText(1, QStringLiteral("100|A"));
    EXPECT_FALSE(test->Modified());
    EXPECT_EQ(test->ExportSettings, QStringLiteral("100|a"));
    test->SetSettingsText(5, QStringLiteral("x"));
    EXPECT_FALSE(test->Modified());

    // Steps are selected with their console commands batched.
    test->AddStep();
    test->AddStep();
    // Cleared so that only the selections' commands are logged; the same SetParam pair that
    // brackets the construction commands opens and closes them.
    console.clear();
    const int32_t selections[][2] = {{-1, 0}, {-1, 1}, {-2, 1}, {7, 0}, {-5, 2}, {1, 1}};
    for (const auto& s : selections) {
        test->SelectStep(s[0]);
        EXPECT_EQ(test->CurrentStep, s[1]) << s[0];
    }
    EXPECT_EQ(console.first(), QStringLiteral("SetParam 22 1"));
    EXPECT_EQ(console.last(), QStringLiteral("SetParam 22 0"));
}

TEST_F(WorkingModelTest, PupilSizesGoToTheStimulator) {
    auto test = Make(1);
    // Sizes are stored in hundredths: 4.5 becomes 450, and 5.125 gives 512.5, rounded to 512, so
    // reading it back gives 5.12.
    test->SetPupilSize(0, 4.5);
    test->SetPupilSize(1, 5.125);
    EXPECT_EQ(test->OSPupilSize, 450);
    EXPECT_EQ(test->ODPupilSize, 512) << "halves round to even";
    EXPECT_DOUBLE_EQ(test->GetPupilSize(1), 5.12);
    // The stimulator receives both sizes from the stored hundredths, so it sees 5.12, not 5.125.
    EXPECT_EQ(stimulus.log.last(), QStringLiteral("SetTestValues 4.5 5.12"));
}

TEST_F(WorkingModelTest, ConstructionAndDestructionOfARecordingTest) {
    // The notes template named in the module parameters; a recording test loads it into Comment
    // with a terminating zero byte, 14 characters plus one, and marks the comment valid.
    folder.Write(QStringLiteral("NOTES.TXT"), "Visual acuity:");
    {
        auto test = Make(2, tmRecording | tmDisplayOptions | tmCheckStimulator);
        EXPECT_EQ(test->Comment, QByteArray("Visual acuity:\0", 15));
        EXPECT_TRUE(test->GetFlag(tfCommentValid));
        // Construction sends these console commands in this order, inside the SetParam pair.
        EXPECT_EQ(console, (QStringList{QStringLiteral("SetParam 22 1"), QStringLiteral("Command32 2"),
                                        QStringLiteral("SetTriggerOutput 2"), QStringLiteral("SetParam 22 0")}));
        EXPECT_TRUE(stimulus.log.contains(QStringLiteral("CheckBeforeTest 1")));
        // Display options of the shipped settings.
        EXPECT_TRUE(test->GetFlag(tfDisplayEyeLabels));
        EXPECT_FALSE(test->GetFlag(tfDisplaySCRLabels));
        EXPECT_TRUE(test->GetFlag(tfDisplayChannelLabels));
        EXPECT_TRUE(test->GetFlag(tfDisplayMarkerLabels));
        EXPECT_FALSE(test->GetFlag(tfCurrentMarkersOnly));
        EXPECT_EQ(test->ImpedancePassLimit, 5000);
        EXPECT_EQ(test->ImpedanceFailLimit, 10000);
        EXPECT_FALSE(test->IsModified());
        EXPECT_EQ(test->Description, QStringLiteral("Pattern VEP"));
        test->AddStep()->StimulusSettings = QStringLiteral("EXTOUTTRIG:3");
        // Cleared so that the log holds only what destruction sends at the end of the block.
        stimulus.log.clear();
    }
    // Closing the recording test switches the stimulator off for step 0.
    EXPECT_EQ(stimulus.log, QStringList{QStringLiteral("Execute -1 3 {0,0,0}")});

    {
        auto test = Make(1, tmRecording);
        test->AddStep();
        // With this flag, destruction sends nothing to the stimulator.
        test->SetFlag(tfLeaveStimulatorOn, true);
        stimulus.log.clear();
    }
    EXPECT_TRUE(stimulus.log.isEmpty()) << "a test may leave the stimulator on";

    // A test read only to be merged opens neither console nor stimulator.
    console.clear();
    // A load-only review test creates neither a console nor a stimulator, and no command reaches
    // the console log.
    auto merged = Make(2, tmLoadOnly | tmReview);
    EXPECT_EQ(merged->Console(), nullptr);
    EXPECT_EQ(merged->Stimulus(), nullptr);
    EXPECT_TRUE(console.isEmpty());
}

TEST_F(WorkingModelTest, ModuleStateReadsItsParameters) {
    TTestMethodState state;
    // Both readers take the fixture host's parameter list; the expected values below are the ones
    // that list supplies.
    state.ReadRunParameters(host.parameters);
    state.ReadResultColours(host.parameters);
    EXPECT_EQ(state.NotesTemplateFile, QStringLiteral("NOTES.TXT"));
    EXPECT_EQ(state.ResultComments, QStringLiteral("Normal|Abnormal|Noisy|Repeat|SANU:0:40:0:0:0:0"));
    EXPECT_TRUE(state.StimulatorSounds);
    EXPECT_EQ(state.EyeNames, (QStringList{"OS", "OD", "OU", "None"}));
    EXPECT_EQ(state.EyeName(2), QStringLiteral("OU"));
    EXPECT_EQ(state.EyeName(4), QString());
    EXPECT_EQ(state.AverageResultColor, 255);
    EXPECT_EQ(state.NewResultColor, 65280);
    EXPECT_EQ(state.CurrentResultColor, 16711680);
    EXPECT_EQ(state.TrialColor, 8421504);

    // Empty or bad colours: red for averages, black for the others.
    TMODULELIST bad;
    bad.Add(QStringLiteral("Display Average Result Color=red|CMN:0:10:0:0:0:0"));
    bad.Add(QStringLiteral("Display New Result Color=|CMN:0:10:0:0:0:0"));
    // A colour that cannot be read or is empty leaves averages at 255 and the other colours at 0,
    // and a list without eye names leaves EyeNames empty.
    state.ReadRunParameters(bad);
    state.ReadResultColours(bad);
    EXPECT_EQ(state.AverageResultColor, 255);
    EXPECT_EQ(state.NewResultColor, 0);
    EXPECT_EQ(state.TrialColor, 0);
    EXPECT_TRUE(state.EyeNames.isEmpty());
}

TEST_F(WorkingModelTest, TheServerHostReachesTheProgram) {
    // The test-method module's own server, opened through the registry, is
    // the engine's host in the program.
    TDLLSERVERMETHOD server;
    RegisterModuleEntry(QStringLiteral("VEPERG"), DispatchEntry(server));
    // Created before any client opens the server, so it sees no method parameters yet and falls
    // back to the global command handler.
    TServerHost idle(server);
    EXPECT_EQ(idle.MethodParameters().Count(), 0);
    EXPECT_EQ(idle.HostCommand(), &GLOBALCommand);
    // Opening a client through the registered entry gives a host made afterwards the method's
    // parameters and texts.
    TDLLTESTMETHOD client(QStringLiteral("VEPERG"), &GLOBALCommand);
    TServerHost serverHost(server);
    EXPECT_EQ(serverHost.MethodParameters().GetCurrentValue(QStringLiteral("Trial duration")), QStringLiteral("1000"));
    EXPECT_EQ(serverHost.HostText(QStringLiteral("VEPERG"), -4), QStringLiteral("VEP and ERG Tests"));
    serverHost.ButtonBoxText(1, QByteArray("+\xC9\xC1", 3));
    EXPECT_EQ(boxTexts, QStringList{QStringLiteral("1 2bc9c1")}) << "bar glyphs reach the box unchanged";

    TEngineContext program;
    program.SetHost(&serverHost);
    program.SetConsoleFactory([this] { return std::make_unique<RecordingConsole>(console); });
    // The engine context uses the server host and a console factory that logs into the fixture's
    // list, so a default-protocol test is built from the method's parameters; a trial duration of
    // 1000 ms becomes a 1000000 microsecond post-trigger time.
    TTESTCLASS test(program, record, tmProtocolOnly | tmDefaultProtocol);
    EXPECT_EQ(test.GetStep(0)->StimulusSettings, QStringLiteral("EXTOUTTRIG:10:20"));
    EXPECT_EQ(test.GetStep(0)->PostTriggerTime, 1000000);
}

TEST_F(WorkingModelTest, SeededRandomChoices) {
    // The same seed must give the same sequence of indexes; all 20 fall in 0 to 2, and a product
    // above zero shows each of the three values appears.
    context.SeedRandom(7);
    QList<int32_t> first;
    for (int k = 0; k < 20; ++k) first << context.RandomIndex(3);
    context.SeedRandom(7);
    for (int k = 0; k < 20; ++k) EXPECT_EQ(context.RandomIndex(3), first.at(k));
    EXPECT_TRUE(std::all_of(first.begin(), first.end(), [](int32_t v) { return v >= 0 && v < 3; }));
    EXPECT_GT(first.count(0) * first.count(1) * first.count(2), 0);
    // A range of zero gives 0 instead of failing.
    EXPECT_EQ(context.RandomIndex(0), 0);
}
