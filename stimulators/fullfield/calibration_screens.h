#pragma once

#include <cstdint>
#include <functional>

class TDLLGanz;
class TMODULELIST;

// The calibration screens of the full-field heads live with the
// calibration code; the module reaches them only through these two
// callbacks, which that code registers at start-up. Until it does, the
// module shows no calibration screen.
struct TFullFieldCalibrationScreens {
    // The background luminance calibration before a test: shown modally
    // with the module's console and the debug flag ("Debug Mode" bit 0).
    // The module reloads both heads' calibration afterwards, so correction
    // factors stored meanwhile take effect.
    std::function<void(TDLLGanz& module, bool debug)> backgroundCalibration;
    // The full-field calibration screen (Calibrate mode 1): `editable` is
    // "Operator Mode" below 2, `parameters` the list the caller passed.
    // Returns the screen's modal result, or 2 when it refuses to start.
    std::function<int32_t(TDLLGanz& module, bool editable, TMODULELIST& parameters)> calibrationScreen;
};

void RegisterFullFieldCalibrationScreens(TFullFieldCalibrationScreens screens);
const TFullFieldCalibrationScreens& FullFieldCalibrationScreens();
