#pragma once

#include "core/database_records.h"

#include <QString>
#include <QStringList>
#include <cstdint>

class TDLLSERVERMETHOD;
class TMODULELIST;
class TTESTCLASS;

// The values that the test-method module, its screens and the test engine
// share: the module object, the record that carries a test between the host
// and the test objects, the test of the open screen, the entry kind and the
// display settings read from the module's parameters.
class TTestMethodState {
public:
    // The single module object (not owned); none until the module sets it.
    TDLLSERVERMETHOD* TestMethodModule = nullptr;
    // Carries a test record between the host's transfer buffer and the test.
    TTESTRECORD TransferRecord;
    // The work files of the record the host handed over to the open screen:
    // the host's, which it deletes itself. Those the module makes or reads
    // besides go when the module is done with them.
    QStringList HostTempFiles;
    // The working test bound to the open screen; none while no screen is open.
    TTESTCLASS* CurrentTest = nullptr;

    bool VepErgKind = true;       // the last call came through the VEP/ERG entry
    bool RunAllowed = true;       // false while a stored test is reviewed
    bool ScreenMaximised = false; // host option 2
    int32_t OperatorMode = 0;     // host integer 3
    int32_t DebugMode = 0;        // host integer 10

    QString NotesTemplateFile;    // current value of "Notes Template File"
    QString ResultComments;       // the parameter line "Result Comments"
    bool StimulatorSounds = false;
    QStringList EyeNames;         // items of "Channel Eye Tested"

    int32_t AverageResultColor = 255;
    int32_t NewResultColor = 0;
    int32_t CurrentResultColor = 0;
    int32_t TrialColor = 0;

    bool SubjectsDiffer = false;
    bool ProtocolsDiffer = false;

    // What each run of the test screen reads from the module's parameters:
    // notes template, result comments, stimulator sounds, eye names and the
    // average result colour (255 when empty or bad).
    void ReadRunParameters(const TMODULELIST& parameters);
    // The new, current and trial colours of a test load (0 when empty or bad).
    void ReadResultColours(const TMODULELIST& parameters);
    // The eye name of code i; empty outside the names.
    QString EyeName(int32_t eye) const;
};

// The current value of a colour parameter read as an integer; the default
// when it is missing, empty or not a number.
int32_t ColourParameter(const TMODULELIST& parameters, const QString& name, int32_t defaultColour);
