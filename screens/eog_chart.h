#pragma once

#include "screens/eog_analysis.h"

#include <QRect>
#include <QString>
#include <vector>

class QChart;
class TCELLS;
class TPrintPreview;
struct PageRect;
class QLineSeries;
class QPainter;
class QScatterSeries;
class QValueAxis;

// An EOG chart: the light-onset line with its caption, the error bars (one
// line segment each), the raw points, the dark and light curves, and the
// trough and peak points, on a value axis of minutes and one of µV per
// degree. The chart belongs to whoever shows it (a chart view or a scene).
struct TEogChart {
    QChart* chart = nullptr;
    QValueAxis* xAxis = nullptr;
    QValueAxis* yAxis = nullptr;
    QLineSeries* onset = nullptr;
    QScatterSeries* onsetCaption = nullptr;
    std::vector<QLineSeries*> errorBars;
    QScatterSeries* raw = nullptr;
    QLineSeries* darkCurve = nullptr;
    QLineSeries* lightCurve = nullptr;
    QScatterSeries* trough = nullptr;
    QScatterSeries* peak = nullptr;
};

// A new, empty chart with its axes and series.
TEogChart MakeEogChart();

// Draws an eye's data on the chart; nothing is drawn when its two phases
// hold fewer than two points together.
void EogDrawChart(const TTESTCLASS& test, const TEogAnalysis& state, int eye, TEogChart& chart, bool zeroY,
                  bool linkScaling, bool blackAndWhite);

// Paints the charts of the eyes asked for, titled with the eye names, into
// their rectangles on the painter, from the settings text and the test's
// angle of eye movement.
void EogPrintCharts(const TTESTCLASS& test, const QString& settings, const QRect& eye0, const QRect& eye1,
                    QPainter& painter, bool showEye0, bool showEye1, bool blackAndWhite);

// The EOG results table on a page: the header table in `rect` (several
// blocks side by side), under it the line that says from when its times
// count (EogTimesNote), then, with `underline`, a line across `rect`.
// Returns the row below it all.
int32_t DrawEogResultsTable(TPrintPreview& page, const PageRect& rect, const TCELLS& table, bool underline);
