/*
 * Copies the shared test-method state's run settings and result colours from the module's
 * parameter list, and maps eye codes to names. ReadRunParameters and ReadResultColours each
 * overwrite only their own fields, so either can run without the other.
 */
#include "engine/test_method_state.h"

#include "core/conversions.h"
#include "core/module_list.h"

int32_t ColourParameter(const TMODULELIST& parameters, const QString& name, int32_t defaultColour) {
    return TextToIntDef(parameters.GetCurrentValue(name), defaultColour);
}

void TTestMethodState::ReadRunParameters(const TMODULELIST& parameters) {
    NotesTemplateFile = parameters.GetCurrentValue(QStringLiteral("Notes Template File"));
    ResultComments = parameters.Values(QStringLiteral("Result Comments"));
    StimulatorSounds = TextToBool(parameters.GetCurrentValue(QStringLiteral("Stimulator Sounds")));
    EyeNames = parameters.GetValueItems(QStringLiteral("Channel Eye Tested"))->ToStringList();
    AverageResultColor = ColourParameter(parameters, QStringLiteral("Display Average Result Color"), 255);
}

void TTestMethodState::ReadResultColours(const TMODULELIST& parameters) {
    NewResultColor = ColourParameter(parameters, QStringLiteral("Display New Result Color"), 0);
    CurrentResultColor = ColourParameter(parameters, QStringLiteral("Display Current Result Color"), 0);
    TrialColor = ColourParameter(parameters, QStringLiteral("Display Trial Color"), 0);
}

// The bounds check keeps out codes that at() cannot take: with two names, codes -1 and 2 both give
// an empty name.
QString TTestMethodState::EyeName(int32_t eye) const { return eye >= 0 && eye < EyeNames.size() ? EyeNames.at(eye) : QString(); }
