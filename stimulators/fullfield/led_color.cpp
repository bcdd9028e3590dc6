/*
 * Fills the colour list from three '|'-separated lists matched by position, and holds small
 * helpers for colour codes, case-ignoring search, level limits and range labels.
 */
#include "stimulators/fullfield/led_color.h"

#include "core/conversions.h"

#include <QStringList>
#include <cmath>

void AddColor(const QString& name, const QString& x, const QString& y, TLEDColorList& list) {
    list.push_back(TLEDCOLOR{name.left(16), x.left(8), y.left(8)});
}

void BuildColorList(const QString& names, const QString& xList, const QString& yList, TLEDColorList& list) {
    QStringList n, x, y;
    SplitText(CompactValueList(names), QLatin1Char('|'), n);
    SplitText(CompactValueList(xList), QLatin1Char('|'), x);
    SplitText(CompactValueList(yList), QLatin1Char('|'), y);
    // The loop stops at the end of the shortest list, so surplus items in the others are ignored.
    for (qsizetype i = 0; i < n.size() && i < x.size() && i < y.size(); ++i) {
        if (n[i].trimmed().isEmpty() || x[i].trimmed().isEmpty() || y[i].trimmed().isEmpty()) continue;
        AddColor(n[i], x[i], y[i], list);
    }
}

bool IsColorCode(double x, double y) { return x == y && x <= 0; }

bool IsXenonColor(double x, double y) { return x <= -10 && y <= -10; }

int PosNoCase(const QString& needle, const QString& text) {
    // indexOf gives -1 when the needle is absent, which becomes 0.
    return static_cast<int>(text.indexOf(needle, 0, Qt::CaseInsensitive)) + 1;
}

double ClampLevel(double value, double maximum) {
    // NaN fails this test and gives 0.
    if (!(value >= 1e-6)) return 0;
    if (value > maximum) return maximum;
    return value;
}

QString RangeLabelText(int range) {
    switch (range) {
    case -4:
    case -3:
    case -2:
    // kRangeNoColor and kRangeOutOfGamut fall in these cases, so they also show "Off".
    case -1: return QStringLiteral("Off");
    case kRangeBright: return QStringLiteral("Bri");
    case kRangeDim: return QStringLiteral("Dim");
    case kRangeLow: return QStringLiteral("Low");
    case kRangeXenon: return QStringLiteral("Xen");
    default: return QString();
    }
}
