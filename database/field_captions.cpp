/*
 * Maps a table and column name to the caption a screen shows for that field, by a linear scan of a
 * fixed table. Both names are compared without regard to case, and a pair not in the table gives
 * an empty string.
 */
#include "database/field_captions.h"

namespace {

struct TFieldCaption {
    const char* table;
    const char* column;
    const char* caption;
};

// The captions are UTF-8 literals, which FieldCaption decodes with fromUtf8 so that "µ" comes
// through.
const TFieldCaption kCaptions[] = {
    {"PROTOCOL", "METHOD_MODULE", "Test Type"},
    {"PROTOCOL", "STIMULUS_MODULE", "Stimulator Generator"},
    {"PROTOCOL", "TOTAL_CHANNELS", "Total Channels"},
    {"PROTOCOL", "CATEGORY", "Category"},
    {"PROTOCOL", "DESCRIPTION", "Description"},
    {"PROTOCOL", "PROTOCOL_FLAGS", "Hide protocol"},
    {"TESTS", "COMMENT", "Comment"},
    {"TESTS", "EXAMINING_DOCTOR", "Examining Doctor"},
    {"NORMALS", "NAME", "Marker Name"},
    {"NORMALS", "SEX", "Sex"},
    {"NORMALS", "STIMULUS_DATA", "Stimulator Parameters"},
    {"NORMALS", "AMP_MEAN", "Amplitude (µV)"},
    {"NORMALS", "TIME_MEAN", "Time (ms)"},
    {"NORMALS", "AGE", "Age (days)"},
    {"NORMALS", "PUPIL_SIZE", "Pupil Size (mm)"},
    {"NORMALS", "ETHNIC_ORIGIN", "Ethnic Origin"},
    {"NORMALS", "ELECTRODE_TYPE", "Electrode Type"},
    {"NORMALS", "TOTAL_NORMALS", "Total Normals"},
    {"NORMALS", "AGE_RANGE", "Age Range (days)"},
    {"NORMALS", "PUPIL_RANGE", "Pupil Range (mm)"},
    {"NORMALS", "TIME_DEVIATION", "Time (deviation) (ms)"},
    {"NORMALS", "AMP_DEVIATION", "Amp (deviation) (µV)"},
    {"DIAGNOSIS", "EXAMINING_DOCTOR", "Diagnosed By"},
    {"REPORTS", "REPORTING_DOCTOR", "Reporter"},
    {"REPORTS", "PROGRAM", "Report File Type"},
    {"REPORTS", "DESCRIPTION", "Report Filename"},
};

}  // namespace

QString FieldCaption(const QString& table, const QString& column) {
    // The first matching entry wins, so a pair listed twice would always give its earlier caption.
    for (const TFieldCaption& caption : kCaptions)
        if (table.compare(QLatin1String(caption.table), Qt::CaseInsensitive) == 0 &&
            column.compare(QLatin1String(caption.column), Qt::CaseInsensitive) == 0)
            return QString::fromUtf8(caption.caption);
    return QString();
}
