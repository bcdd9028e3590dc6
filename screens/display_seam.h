#pragma once

// Stand-ins for the test display operations of the engine that are not
// part of this branch yet; each does what the screens can see of it.

#include "engine/test_model.h"

#include <QPoint>

class TCELLTable;
class TGraph;

namespace display_seam {
inline void AttachDisplay(TTESTCLASS& test, TGraph* graph, TCELLTable* table) {
    test.Graph = graph;
    test.Table = table;
}
inline void SetTrialDisplay(TTESTCLASS& test, int32_t mode) { test.TrialDisplayMode = mode; }
inline void SetOverlayMode(TTESTCLASS& test, int32_t mode) {
    if (mode >= 0) test.OverlayMode = mode;
}
inline void SetSeparateMode(TTESTCLASS& test, int32_t mode) { test.SeparateMode = mode; }
inline QPoint SnapToTrace(const TTESTCLASS&, int32_t, QPoint point) { return point; }
inline void FillMarkerTable(TTESTCLASS&, int32_t, bool) {}
inline void SetGraphXAxis(const TSTEPCLASS&, TGraph&) {}
inline void ShowChannelScale(const TCHANCLASS&, TGraph&) {}
inline int32_t EditStimulus(TSTEPCLASS&, int32_t) { return 2; }
inline int32_t ShowAcquisitionDialog(TSTEPCLASS&, int32_t) { return 2; }
inline int32_t ShowAmplifierDialog(TCHANCLASS&, int32_t) { return 2; }
inline int32_t EditProtocol(TTESTCLASS&, int32_t, TTESTRECORD&) { return 2; }
}  // namespace display_seam
