#pragma once

#include "core/color_matrix.h"
#include "core/dll_server.h"
#include "core/module_list.h"
#include "stimulators/pattern/pattern_colours.h"
#include "stimulators/pattern/pattern_settings.h"

#include <QString>
#include <array>
#include <cstdint>
#include <memory>

class TIOCARD;
class TQvtGenerator;
class TVSGForm;
class TVsgStimulus;

// The pattern stimulator module: one server object for the three module
// names VSGPATTERN (the stimulus of a test step), VSGPATTERNHARDWARE (the
// editor of the user colour list) and QVTPATTERNHARDWARE (the monitor
// calibration of the QVT pattern generator). Each name's entry selects its
// variant for the length of the call; operations that depend on the
// variant read it then.
//
// The stimulus shows on the pattern card (its software stand-in in this
// program) when the hardware module started it, else on the QVT pattern
// generator behind the console. All operations run on the main thread.
class TDLLVSG : public TDLLSERVERSTIMULUS {
public:
    enum Variant : int32_t { kStimulusVariant = 0, kColourListVariant = 1, kCalibrationVariant = 2 };
    static constexpr int32_t kModuleVersion = 260;
    static constexpr int32_t kVsgStatus = 0x80;
    static constexpr int32_t kQvtStatus = 3;
    static constexpr int32_t kDefaultCalibrationDelay = 1000;  // ms

    TDLLVSG();
    ~TDLLVSG() override;

    // ---- module operations ---------------------------------------------------------------
    // Modes: 0 build and run, 1 build and hold, 6 run, 2 first trial (the
    // progress clock starts), 3 and 4 later trials, 5 and 7 stop, -1 stop
    // and blank. 1 unless the last colour upload failed or the last build
    // asked for a colour outside the display's gamut.
    int32_t Execute(int32_t mode, intptr_t pointer, TMODULELIST& settings) override;
    int32_t SettingsChanged(TMODULELIST& current, TMODULELIST& next) override;
    // Kind 0 the colour list editor, 1 the QVT monitor calibration.
    int32_t Calibrate(int32_t kind, TMODULELIST& list) override;
    // 0x80 with the pattern card started, 3 with a QVT in slot 0 (or with
    // bit 2 of "Debug Mode"), else 0.
    int32_t HardwareStatus() override;
    int32_t ShowDialog(int32_t flags, intptr_t pointer) override;
    int32_t GetInfo(TMODULELIST& list) override;
    int32_t Initialise(TMODULELIST& definitions) override;
    int32_t ValidateSettings(TMODULELIST& settings, QString& message) override;
    void Shutdown() override;
    void SetupForm(TMODULELIST& definitions) override;
    void MakeDefaults(TMODULELIST& definitions, TMODULELIST& settings) override;
    void FreeForm() override;
    void UpgradeSettings(TMODULELIST& settings) override;
    void SettingsToForm(TMODULELIST& settings) override;
    void FormToSettings(TMODULELIST& settings) override;
    void DescribeSettings(int32_t mode, TMODULELIST& definitions, TMODULELIST& lines,
                          TMODULELIST& settings) override;
    int32_t StimulusPeriod(TMODULELIST& settings) override;
    int32_t TriggerConfig() override { return 1; }
    int32_t SpatialInfo(TMODULELIST& settings, int32_t kind, intptr_t pointer) override;

    // ---- state (the dialog and tests read it) -------------------------------------------------
    int32_t& Variant() { return variant_; }
    int32_t CurrentVariant() const { return variant_; }
    bool VsgPresent() const { return vsgPresent_; }
    bool QvtPresent() const { return qvtPresent_; }
    bool StandAlone() const { return standAlone_; }
    int32_t TriggerPolarity() const { return triggerPolarity_; }
    int32_t CalibrationDelay() const { return calibrationDelay_; }
    int32_t InterlineWidth() const { return interlineWidth_; }
    int32_t ViewDistance() const { return viewDistance_; }
    TPatternOptions& Options() { return options_; }
    const TVSGCOLORLIST& ColourList() const { return colours_; }
    // The user colour list's parameter values ("Color Name", "Color CIE(x)",
    // "Color CIE(y)") the list was built from; empty when none.
    QString ColourDefinition(const QString& name) const { return colourSource_.Values(name); }
    const TCOLORMATRIX& ColourMatrix() const { return matrix_; }
    bool ProgressTracking() const { return tracking_; }
    int LastPercent() const { return lastPercent_; }
    int32_t ErrorFlag() const;
    // The console facade of the QVT (null without one).
    TIOCARD* Console() const { return io_.get(); }
    TQvtGenerator* Generator() const { return qvt_.get(); }
    TVSGForm* Form() const { return form_.get(); }

private:
    friend class TVSGForm;
    void BuildColourList(const TMODULELIST& definitions);
    void Build(int32_t mode, const TMODULELIST& settings);
    void Stop(int32_t mode);
    void TrackProgress(const TMODULELIST& settings, const int32_t* progress);
    void SetUpHardware();
    void ReleaseHardware();
    bool AnyNameOpen() const;

    int32_t variant_ = kStimulusVariant;
    std::array<bool, 3> open_{};  // which of the three names are open
    bool vsgPresent_ = false;
    bool qvtPresent_ = false;
    bool standAlone_ = false;
    int32_t triggerPolarity_ = 0;
    int32_t calibrationDelay_ = kDefaultCalibrationDelay;
    int32_t viewDistance_ = 0;
    int32_t interlineWidth_ = 0;
    TPatternOptions options_;
    TVSGCOLORLIST colours_;
    TMODULELIST colourSource_;
    TCOLORMATRIX matrix_;
    bool tracking_ = false;
    int lastPercent_ = 0;
    // The last build asked for a colour the display cannot make: nothing
    // was drawn for it and nothing runs until a build succeeds.
    bool outsideGamut_ = false;
    std::unique_ptr<TIOCARD> io_;
    std::unique_ptr<TQvtGenerator> qvt_;
    std::unique_ptr<TVsgStimulus> vsg_;
    std::unique_ptr<TVSGForm> form_;
};

// The one server object (made on first use, freed at exit) and its three
// entries.
TDLLVSG& PatternServer();
int32_t VsgPatternEntry(intptr_t user, int32_t command, intptr_t x, intptr_t y);
int32_t VsgPatternHardwareEntry(intptr_t user, int32_t command, intptr_t x, intptr_t y);
int32_t QvtPatternHardwareEntry(intptr_t user, int32_t command, intptr_t x, intptr_t y);

// Binds VSGPATTERN, VSGPATTERNHARDWARE and QVTPATTERNHARDWARE to the entries
// above and makes the software card the program's pattern card. The program
// calls it at start-up, before the settings load.
void RegisterPatternModule();

// ---- settings helpers -------------------------------------------------------------------------------

// The module's default settings from its definitions and option word (34
// lines in order); the colour lines take their CIE texts from the list.
void PatternDefaults(const TMODULELIST& definitions, uint32_t optionWord, const TVSGCOLORLIST& colours,
                     TMODULELIST& settings);
// Settings older than version 260: the patch shapes of that version are
// renumbered (0 no patch, 1 the square patch, then the quadrants and
// halves) and line 0 becomes 260.
void UpgradePatternSettings(TMODULELIST& settings);
// 1 when going from `current` to `next` needs the stimulus rebuilt.
int32_t PatternSettingsChanged(const TMODULELIST& current, const TMODULELIST& next);
// The stimulus period in microseconds (0 when there is none).
int32_t PatternStimulusPeriod(const TMODULELIST& settings);
// Report lines (label, value, units, empty) of the settings.
void DescribePatternSettings(const TMODULELIST& definitions, const TMODULELIST& settings, TMODULELIST& lines);
