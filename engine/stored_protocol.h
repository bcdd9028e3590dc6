#pragma once

#include "engine/stored_record.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>

// The stored records of a protocol: TEST (type 0), STEP (1), CHAN (2) and
// MARK (6). The working model derives from them and writes the lengths of
// its lists where these classes write their stored counts.

// Bits of the test flag word.
enum : int32_t {
    tfPrintMarkerTable = 0x1,
    tfPrintParameters = 0x2,
    tfPrintGraphs = 0x4,
    tfPrintNotes = 0x8,
    tfPrintLandscape = 0x10,
    tfDisplayGrid = 0x20,
    tfDisplayTable = 0x40,
    tfPrintAllSteps = 0x80,
    tfPrintResultSummary = 0x100,
    tfDisplayEyeLabels = 0x200,
    tfDisplaySCRLabels = 0x400,
    tfDisplayChannelLabels = 0x800,
    tfCommentValid = 0x1000,
    tfHelpValid = 0x2000,
    tfNormalsUseSex = 0x4000,
    tfDisplayMarkerLabels = 0x8000,
    tfSequentialODChannel2 = 0x10000,
    tfPrintStepClip = 0x20000,
    tfNormalsEnabled = 0x40000,
    tfCycleResultColours = 0x80000,
    tfNormalsUseAge = 0x100000,
    tfNormalsUsePupil = 0x200000,
    tfSaveTrials = 0x400000,
    tfDisplayStimulusPeriod = 0x800000,
    tfCurrentMarkersOnly = 0x1000000,
    tfHighGainHeadbox = 0x2000000,
    tfLeaveStimulatorOn = 0x4000000,
    tfPrintAnalysisTable = 0x8000000,
    tfAskPupilSize = 0x10000000,
    tfSequentialEyeTest = 0x20000000,
    tfCheckImpedance = 0x40000000,
    tfSequentialODInverted = static_cast<int32_t>(0x80000000u),
};

// The stored fields of a TEST record besides its flag word, in file order.
struct TTestRecordFields {
    QString Description;
    QString StimulatorModule;
    QString MethodModule;
    int32_t StoredSteps = 0;
    int32_t ChannelCount = 0;
    double TestDate = 0;
    int32_t AdaptationTime = 0;  // seconds
    int32_t StepSequencer = 0;   // 0 manual, 1 auto, 2 random
    int32_t StepPercent = 0;     // trial interleaving, %
    int32_t DisplayMode = 0;     // 0 full, 1 tile, 2 stack
    int32_t OptionCode = 0;
    int32_t OSPupilSize = 0;     // 1/100 mm
    int32_t ODPupilSize = 0;     // 1/100 mm
    int32_t SeparateMode = 0;    // 0 off, 1 on, 2 reverse
    int32_t OverlayMode = 0;     // 0 off, 1 results, 2 channels, 3 steps
    int32_t MarkerShape = 0;     // 0 square, 1 cross, 2 line, 3 none
    int32_t CurrentStep = 0;
    int32_t CurrentChannel = 0;
    int32_t TableSortOrder = 0;
    QString AnalysisSettings;
    int32_t ExportFlags = 0;
    QString ExportFileName;
    QString PrintSettings;
    QString ExportSettings;
    int32_t OptionWord = 0;
    int32_t AnalysisValue = 0;
    std::array<int32_t, 5> TestReserved{};  // kept as read
    // The comment buffer; stored (its whole size) only while the comment is
    // valid (flag 4096).
    QByteArray Comment;
};

// TVEPERGTESTCLASS: TEST record, type 0, version 1.
class TVEPERGTESTCLASS : public TTESTMODELRECORD, public TTestRecordFields {
public:
    static constexpr int32_t kType = 0;
    static constexpr int32_t kVersion = 1;

    // The test date is now.
    explicit TVEPERGTESTCLASS(intptr_t owner = 0);

    virtual int32_t StepCount() const { return StoredSteps; }

    // The option word and the export flag word, as GetFlag / SetFlag treat
    // the flag word: setting marks modified, clearing does not.
    bool GetOption(int32_t mask) const { return (OptionWord & mask) != 0; }
    void SetOption(int32_t mask, bool on);
    bool GetExportFlag(int32_t mask) const { return (ExportFlags & mask) != 0; }
    void SetExportFlag(int32_t mask, bool on);
    // A new zeroed comment buffer of that many bytes; marks modified.
    void SetCommentSize(int32_t bytes);
    // The comment as text: the buffer up to its first zero byte, read as
    // stored text (core/win1252.h: Windows-1252, or UTF-8 after its marker).
    QString CommentText() const;
    // A new buffer holding the text's stored bytes and a closing zero (the
    // bytes of earlier versions for a text that Windows-1252 holds); marks
    // modified. The caller sets the comment-valid flag.
    void SetCommentText(const QString& text);

    void ReadFromStream(TRECORDSTREAM& stream, int mode) override;
    void WriteToStream(TRECORDSTREAM& stream, int mode) override;
    void Describe(TMODULELIST& lines) const override;
};

// Bits of the step flag word.
enum : int32_t {
    sfAutoDescription = 1,
    sfDisplayDisabled = 2,
    sfDisplayText = 4,
    sfKeepStimulating = 8,
    sfSoundAfterResultDelay = 16,
    sfSoundAfterTrialDelay = 32,
};

// Bits of the acquisition flags (the step's auto-zero word).
enum : int32_t {
    afAutoZero = 1,
    afBaselineRemoval = 2,
    afManualRejection = 4,
};

// The stored fields of a STEP record besides its flag word, in file order.
struct TStepRecordFields {
    QString Description;
    int32_t StoredChannels = 0;
    int32_t AdaptationTime = 0;   // seconds
    int32_t ResultDelay = 0;      // seconds between results
    QString StimulusSettings;
    QString AcquisitionSettings;
    int32_t SamplePeriod = 0;     // us
    int32_t PointsPerTrial = 0;
    int32_t PreTriggerPoints = 0;
    double XDuration = 0;         // us per division
    double XStart = 0;            // us
    double XZero = 0;
    double XTicks = 0;
    int32_t AcquisitionFlags = 0; // the auto-zero word
    int32_t PreTriggerTime = 0;   // us
    int32_t PostTriggerTime = 0;  // us
    int32_t TrialsPerResult = 0;
    int32_t ResultsPerRun = 1;
    int32_t AutoZeroStart = 0;    // us before the trigger
    int32_t AutoZeroRange = 0;    // us
    int32_t PrintStart = 0;       // ms
    int32_t PrintRange = 0;       // ms
    int32_t StoredMarkers = 0;
    int32_t StimulusPeriod = 0;   // us
    QString DisplayText;
    double FirstRunTime = 0;      // date-time
    std::array<int32_t, 12> StepReserved{};  // kept as read
};

// TVEPERGSTEPCLASS: STEP record, type 1, version 3.
class TVEPERGSTEPCLASS : public TTESTMODELRECORD, public TStepRecordFields {
public:
    static constexpr int32_t kType = 1;
    static constexpr int32_t kVersion = 3;

    explicit TVEPERGSTEPCLASS(intptr_t owner = 0);

    virtual int32_t ChannelCount() const { return StoredChannels; }
    virtual int32_t MarkerCount() const { return StoredMarkers; }

    void ReadFromStream(TRECORDSTREAM& stream, int mode) override;
    void WriteToStream(TRECORDSTREAM& stream, int mode) override;
    void Describe(TMODULELIST& lines) const override;
};

// Bits of the channel flag word.
enum : int32_t {
    cfPositiveUp = 1,
    cfGrounded = 2,
    cfDisabled = 4,
    cfVirtual = 8,
    cfCommonNegative = 16,
    cfCommonPositive = 32,
    cfInverted = 64,
    cfRejectByGraph = 128,
};

// The stored fields of a CHAN record besides its flag word, in file order.
struct TChanRecordFields {
    QString Description;          // the channel's name
    QString AmplifierSettings;
    double YScaling = 0;          // nV
    int32_t TrialScale = 0;       // display divider of trials
    int32_t Eye = 0;              // 0 OS, 1 OD, 2 Both
    double YStart = 0;            // nV
    double YZero = 0;
    double YTicks = 0;
    int32_t VirtualWord = 0;      // bits 0-3 shown channel - 1, 4-7 subtracted - 1, 8 subtract
    int32_t StoredResults = 0;
    int32_t ElectrodeType = 0;
    int32_t CurrentResult = 0;
    std::array<int32_t, 15> ChanReserved{};  // kept as read
};

// TVEPERGCHANCLASS: CHAN record, type 2, version 1.
class TVEPERGCHANCLASS : public TTESTMODELRECORD, public TChanRecordFields {
public:
    static constexpr int32_t kType = 2;
    static constexpr int32_t kVersion = 1;

    explicit TVEPERGCHANCLASS(intptr_t owner = 0);

    virtual int32_t ResultCount() const { return StoredResults; }
    // The working channel extends these over its results.
    virtual bool IsModified() const { return Modified(); }
    virtual void SetModified(bool modified) { TRECORDCLASS::SetModified(modified); }

    void ReadFromStream(TRECORDSTREAM& stream, int mode) override;
    void WriteToStream(TRECORDSTREAM& stream, int mode) override;
    void Describe(TMODULELIST& lines) const override;
};

// Bits of the marker flag word.
enum : int32_t {
    mfAmplitudeRelative = 1,
    mfPeriodRelative = 2,
    mfAutoPlace = 4,
    mfVisible = 8,
    mfLabel = 16,
    mfNormalsFound = 32,  // working only, never stored
    mfAmplitudeOff = 64,
    mfPeriodOff = 128,
    mfInAverage = 256,
    mfAmplitudeAbsolute = 512,
    mfAmplitudeRMS = 1024,
};

// The stored fields of a MARK record besides its flag word, in file order.
struct TMarkRecordFields {
    QString Name;
    int32_t SearchStart = 0;  // ms
    int32_t SearchRange = 0;  // ms
    int32_t MarkerType = 0;   // 0 peak, 1 trough, 2 fixed
    QString AmplitudeRelativeTo;
    QString PeriodRelativeTo;
    int32_t ChannelMask = 0;  // bit i: channel i + 1
    int32_t AverageOver = 0;  // ms
    std::array<int32_t, 15> MarkReserved{};  // kept as read
};

// TVEPERGMARKCLASS: MARK record, type 6, version 2.
class TVEPERGMARKCLASS : public TTESTMODELRECORD, public TMarkRecordFields {
public:
    static constexpr int32_t kType = 6;
    static constexpr int32_t kVersion = 2;

    explicit TVEPERGMARKCLASS(intptr_t owner = 0);

    void ReadFromStream(TRECORDSTREAM& stream, int mode) override;
    void WriteToStream(TRECORDSTREAM& stream, int mode) override;
    void Describe(TMODULELIST& lines) const override;
};
