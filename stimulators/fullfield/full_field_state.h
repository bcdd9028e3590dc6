#pragma once

#include "core/color_matrix.h"
#include "hardware/calibration_record.h"
#include "hardware/console_packets.h"
#include "stimulators/fullfield/led_color.h"

#include <QChar>
#include <QSet>
#include <QString>
#include <QTimer>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class TIOCARD;
class TMODULELIST;

// Models of the full-field stimulator module.
enum : int {
    kModelGlintrover = 0,
    kModelEogLeds = 1,
    kModelLanternwisp = 2,
    kModelAuravault = 3,
};

// Drive levels of one head: red, green, blue, amber (0..1 of full LED drive)
// and the xenon strength (the requested energy over the calibrated xenon
// energy; negative for a scotopic request).
using TLevels = std::array<double, 5>;

// The labels the module's dialog shows per head; the dialog fills the seam.
enum class TFullFieldLabel {
    MatrixSource,
    BackgroundRange,
    BackgroundRed,
    BackgroundGreen,
    BackgroundBlue,
    BackgroundAmber,
    FlashRange,
    FlashRed,
    FlashGreen,
    FlashBlue,
    FlashAmber,
    FlashXenon,
};

class TFullFieldDisplay {
public:
    virtual ~TFullFieldDisplay() = default;
    virtual void SetLabel(int head, TFullFieldLabel label, const QString& text) = 0;
    // 0x00BBGGRR: 0xFF00 green, 0xFFFF yellow, 0xFF red.
    virtual void PaintPowerIndicator(uint32_t colour) = 0;
    // A progress message while a large user file is read: shown, its text
    // changed as the work goes on, closed. A display may show none.
    virtual void ShowProgress(const QString& text) { (void)text; }
    virtual void SetProgressText(const QString& text) { (void)text; }
    virtual void CloseProgress() {}
};

// Colour data of one head, built from its calibration record.
struct THeadColours {
    TCalibrationRecord record;
    // Indexed by range: bright, dim, low, xenon.
    std::array<TCOLORMATRIX, 4> transforms{};
    // Scotopic luminance of each LED (red, green, blue, amber) at full drive,
    // per range.
    double scotopicWeights[4][4] = {};
    // Calibrated xenon flash energies, cd.s/m2.
    double xenonPhotopic = 0;
    double xenonScotopic = 0;
};

// What a flash-mode builder prepares for both heads.
struct TFlashPlan {
    std::array<int, 2> backgroundRange{};
    std::array<int, 2> flashRange{};
    std::array<TLevels, 2> background{};
    std::array<TLevels, 2> flash{};
    int32_t cycles = 0;
    int32_t period = 0;  // ms
    int32_t onTime = 0;  // ms
    int source = 0;      // source byte
    // A user file that was refused: the console's sequence is still the
    // last good file's, so no flash of this step may run it.
    bool refused = false;
};

// Output 0 drives head 1 (index 0), 1 head 2, 2 both.
inline bool OutputHasHead(int output, int head) {
    return head == 0 ? (output == 0 || output == 2) : (output == 1 || output == 2);
}

// A level as the dialog's debug panel and the user file's dump show it:
// x 64000, rounded, held within 32 bits.
int32_t LevelCounts(double level);

// The console's sequence buffer holds this many steps.
constexpr int kConsoleSequenceSteps = 400;

// The shared state of the full-field stimulator: the model, the frame
// duration, both heads' colour data, the colour list and the stimulus
// sequence streamed to the console, with the routines that turn colours
// into drive levels, build the flash modes, interpret user stimulus files
// and keep a long sequence flowing. The module owns one; everything here
// runs on the main thread.
class TFullFieldState {
public:
    TFullFieldState();
    ~TFullFieldState();
    TFullFieldState(const TFullFieldState&) = delete;
    TFullFieldState& operator=(const TFullFieldState&) = delete;

    // ---- settings set by the module ----------------------------------------
    int model = kModelGlintrover;
    QChar delimiter = QLatin1Char('\t');
    // "Debug Mode": bit 2 writes the user file's ".DBG" dump.
    int debugMode = 0;
    TFullFieldDisplay* display = nullptr;

    // "Frame Rate": the frame duration in ms (at least 1), the time base
    // between cd.s/m2 and cd/m2.
    int32_t FrameDuration() const { return frameDuration_; }
    void SetFrameDuration(int32_t ms) { frameDuration_ = ms < 1 ? 1 : ms; }
    double EnergyToLuminance(double x) const { return x * 1000.0 / frameDuration_; }
    double LuminanceToEnergy(double x) const { return x * frameDuration_ / 1000.0; }
    // The luminance (cd/m2) a pulse is driven at: an energy (cd.s/m2) given
    // over one frame, and the same energy in a pulse shorter than a frame
    // brighter by the frame over the pulse (an on time of 0 is one frame).
    double PulseLuminance(double intensity, bool energy, int32_t onTime) const;
    // "User File Delimiter" choice 0..4: tab, comma, blank, semicolon, colon.
    void SetDelimiterChoice(int choice);

    // The console facade, made when first needed.
    TIOCARD& Console();

    // ---- colours and drive levels --------------------------------------------
    const THeadColours& Head(int head) const { return heads_[head & 1]; }
    // Reads the head's calibration record and builds its transforms, weights
    // and xenon energies; returns the record's xenon tube count.
    int32_t LoadStimulatorCalibration(int head);
    // Loads both heads and builds the colour list of the model with the user
    // colours of "Color Name", "Color CIE(x)" and "Color CIE(y)".
    void InitialiseColours(const QString& names, const QString& xList, const QString& yList);

    const TLEDColorList& Colors() const { return colors_; }
    TLEDColorList& Colors() { return colors_; }
    int ColorCount() const { return static_cast<int>(colors_.size()); }
    // An index outside the list gives an empty entry (x = y = "0").
    const TLEDCOLOR& ColorItem(int index) const;
    // First entry whose name equals the name ignoring case; 0 when none.
    int ColorIndex(const QString& name) const;
    // The same, -1 when none.
    int FindColor(const QString& name) const;
    // What the operator is told of a colour name the list lacks, which
    // plays the list's first colour: `subject` (what names it), " is not in
    // the color list; ", the first colour's name, " is used instead".
    QString ColorNotListedText(const QString& subject) const;

    // colour = (x, y, luminance); a code is replaced by its chromaticity on
    // the head's range. True when the transform conversion succeeded.
    bool ResolveColorCode(int head, int range, TColor& colour);
    // The scotopic luminance of four drive levels (fromDrive) or of an xyY
    // colour converted to drive levels on the range. Returns whether the
    // conversion succeeded.
    bool ScotopicLuminance(int head, int range, bool fromDrive, double& luminance, const TColor& colour);
    // The photopic luminance of a colour whose luminance is scotopic.
    double ScotopicToPhotopic(int head, int range, const TColor& colour);
    // Drive levels of a colour (x, y) or the xenon tube at an intensity
    // (cd/m2) on the head, trying ranges up to `largest` (0 bright, 1 dim
    // first, 2 dim then low first). Returns the range code used.
    int ColorToDriveLevels(int head, bool photopic, bool fit, int largest, const QString& x, const QString& y,
                           const QString& intensity, const QString& attenuation, TLevels& out);
    int ColorToDriveLevels(int head, bool photopic, bool fit, int largest, double x, double y, double intensity,
                           double attenuation, TLevels& out);
    // False when the head cannot make the chromaticity on any LED range (a
    // colour outside the gamuts of its LEDs); codes and the xenon tube are
    // made of the head's own light.
    bool ColorInGamut(int head, double x, double y) const;
    // False when the head cannot give the colour (x, y) at the intensity
    // (cd/m2) on any range up to `largest`: above full drive of its LEDs, or
    // more than its xenon tube's calibrated flash.
    bool IntensityProducible(int head, bool photopic, int largest, double x, double y, double intensity,
                             double attenuation);
    // The largest luminance the colour reaches on the output (0 head 1, 1
    // head 2, 2 both, the lower of the two), scaled once by a pulse shorter
    // than a frame or divided by the xenon attenuation.
    double MaxColorLuminance(int output, double widthMs, double x, double y, bool photopic, double attenuation);
    // The intensity in the other adaptation state, as text.
    QString IntensityConversionText(int output, bool photopic, bool isLuminance, const QString& colorName,
                                    const QString& intensity);

    // ---- power check and the levels of a step -----------------------------------
    // mode: 0 pulse, 1 waveform (halves the flash power), 2 user file.
    bool CheckDrivePower(int head, int mode, bool noBackgroundAdd, TLevels& background, TLevels& flash,
                         int backgroundRange, int flashRange, int32_t periodMs, int32_t onTimeMs);
    void ComputeDriveLevels(int output, int mode, bool sumFlash, TFlashPlan& plan, double attenuation,
                            double backgroundIntensity, double flashIntensity, int backgroundColor,
                            int flashColor, int32_t periodMs, int32_t onTimeMs, int32_t flags);

    // ---- flash modes (settings are the module's 25-item list) -------------------
    // The intensities are luminances (cd/m2). Each returns the source byte.
    int PreparePulse(int output, int32_t flags, const TMODULELIST& settings, TFlashPlan& plan, double attenuation,
                     double backgroundIntensity, double flashIntensity);
    int PrepareWaveform(int output, int32_t flags, const TMODULELIST& settings, TFlashPlan& plan,
                        double backgroundIntensity);
    int PrepareUserFile(int output, int32_t flags, const TMODULELIST& settings, TFlashPlan& plan,
                        double backgroundIntensity);

    // ---- senders ------------------------------------------------------------------
    // index: 0 head 1, 1 head 2, 2 both.
    void SendBackgroundLevels(int index, int range, double amber, double blue, double green, double red);
    void SendFlashLevels(int index, const TLevels& levels, int range, int source, bool attenuation, int32_t flashMode,
                         int32_t cycles, int32_t periodMs, int32_t onTimeMs);
    void SendRunCommand(int index, int32_t code);
    void SendStopCommand(int index, int32_t code);
    void SendFixation(int index, int32_t flags, int32_t level);
    void ShowRangeLabel(int head, TFullFieldLabel label, int range);

    // ---- user stimulus files and streaming ------------------------------------------
    // Returns the number of steps (0 after an error, with a warning box).
    int LoadUserFile(int output, const QString& fileName, bool backgroundPhotopic, double backgroundIntensity,
                     const QString& backgroundY, const QString& backgroundX, const QString& backgroundName,
                     const QString& variable4, const QString& variable3, const QString& variable2,
                     const QString& variable1);
    // The evaluator's variable callback: mode 0x100 answers a colour's CIE x,
    // 0x200 its CIE y, the low two bits name the head.
    void LookupUserColor(int mode, const QString& name, double& value, bool& found);

    // The streaming timer's tick: refills the half of the console's buffer
    // that is not playing.
    void StreamSequence();
    bool Streaming() const { return streaming_; }
    // Starts the 100 ms streaming timer when a sequence is being streamed.
    void StartStreaming();
    // Stops the timer and ends streaming; the step buffer is freed.
    void StopStreaming();
    const QTimer& StreamTimer() const { return streamTimer_; }
    const std::vector<TStimulusStep>& Steps() const { return steps_; }
    int ConsoleCapacity() const { return capacity_; }
    int NextStep() const { return nextStep_; }

private:
    void Paint(uint32_t colour);
    void Label(int head, TFullFieldLabel label, const QString& text);
    int TryColorRange(int head, int range, bool photopic, bool fit, double x, double y, double intensity,
                      TLevels& out);
    // Uploads a sequence from console position 0, offering at most the
    // console's buffer; a longer one is kept for streaming.
    int UploadSequence(std::vector<TStimulusStep>&& steps);
    void UploadRange(int position, int first, int count);

    std::unique_ptr<TIOCARD> console_;
    int32_t frameDuration_ = 4;
    std::array<THeadColours, 2> heads_{};
    TLEDColorList colors_;

    // User files and names of colours the list lacks that the operator
    // has been told of (once while the module is open).
    QSet<QString> toldColors_;

    std::vector<TStimulusStep> steps_;
    int nextStep_ = 0;
    int capacity_ = 0;
    int halfFilledLast_ = 0;  // 0 first half, 1 second half
    bool streaming_ = false;
    QTimer streamTimer_;
};
