#include "engine/parameter_tables.h"
#include "engine/test_model.h"

void TTESTCLASS::BuildDefaultProtocol() {
    ApplyTableDefaults(*this, pcTest, TestParameterTable(), 63);
    TSTEPCLASS* step = AddStep();
    SelectStep(0);
    step->StimulusSettings = StimulatorDefaults;
    ApplyTableDefaults(*this, pcStepGeneral, StepGeneralParameterTable(), 14);
    ApplyTableDefaults(*this, pcStepAcquisition, StepAcquisitionParameterTable(), 13);
    // The table entries set the times and the rate; the step's points, axis
    // and autozero limits follow them.
    step->UpdateTiming();
    step->AcquisitionSettings = step->GetAcquisitionData();
    for (int32_t c = 0; c < step->ChannelCount(); ++c) {
        CurrentChannel = c;
        TCHANCLASS* channel = step->GetChannel(c);
        ApplyChannelTableDefaults(*this, *channel);
        channel->AmplifierSettings = channel->GetAmplifierData();
    }
    CurrentChannel = 0;
}
