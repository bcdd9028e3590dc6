/*
 * Registers this library's two full-field screens with the module: the background calibration
 * dialog, run on the module's console, and the modal IL1700 calibration screen.
 */
#include "stimulators/calibration/full_field_calibration.h"

#include "stimulators/calibration/background_calibration.h"
#include "stimulators/calibration/il1700_form.h"
#include "stimulators/fullfield/calibration_screens.h"
#include "stimulators/fullfield/ganz_module.h"

void RegisterFullFieldCalibration() {
    TFullFieldCalibrationScreens screens;
    screens.backgroundCalibration = [](TDLLGanz& module, bool debug) {
        TGlintroverCalibrateForm form;
        form.Setup(&module.State().Console(), debug);
        form.exec();
    };
    screens.calibrationScreen = [](TDLLGanz&, bool editable, TMODULELIST& parameters) -> int32_t {
        // One calibration screen at a time.
        if (TIL1700Form::Current()) return 2;
        TIL1700Form form;
        if (!form.Open(editable, &parameters)) return 2;
        return form.exec();
    };
    RegisterFullFieldCalibrationScreens(std::move(screens));
}
