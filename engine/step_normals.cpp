// The normal limits of a step's markers, looked up in the normal values of
// the database through the host: by method, stimulator and stimulus, and as
// the test asks, by the patient's sex, age on the test date and pupil size.
#include "core/database_records.h"
#include "core/date_format.h"
#include "core/rounding.h"
#include "engine/engine_context.h"
#include "engine/test_model.h"

#include <QDate>

#include <cmath>

namespace {

// A pupil size in hundredths of a millimetre as whole millimetres.
int32_t WholeMillimetres(int32_t hundredths) { return static_cast<int32_t>(RoundHalfEven(hundredths / 100.0)); }

void TakeNormals(TMARKCLASS& marker, int eye, const TRECORDCLASS& record) {
    marker.SetNormalLimit(eye, TMARKCLASS::AmplitudeMean, record.GetInteger(TNORMALRECORD::AmplitudeMean));
    marker.SetNormalLimit(eye, TMARKCLASS::AmplitudeDeviation, record.GetInteger(TNORMALRECORD::AmplitudeDeviation));
    marker.SetNormalLimit(eye, TMARKCLASS::TimeMean, record.GetInteger(TNORMALRECORD::TimeMean));
    marker.SetNormalLimit(eye, TMARKCLASS::TimeDeviation, record.GetInteger(TNORMALRECORD::TimeDeviation));
}

}  // namespace

// A date of birth as days since 1899-12-30: written "dd-mmm-yyyy" with
// English month abbreviations, or in the short date form the patient
// database gives it; 0 when the text is neither.
double DayFromText(const QString& text) {
    static const char* const kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                          "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    QDate date;
    const QStringList parts = text.trimmed().split(QLatin1Char('-'));
    int month = 0;
    if (parts.size() == 3)
        for (int m = 0; m < 12; ++m)
            if (parts[1].compare(QLatin1String(kMonths[m]), Qt::CaseInsensitive) == 0) month = m + 1;
    if (month != 0) {
        bool dayOk = false, yearOk = false;
        const int day = parts[0].toInt(&dayOk);
        const int year = parts[2].toInt(&yearOk);
        if (dayOk && yearOk) date = QDate(year, month, day);
    } else if (!ParseShortDate(text, date)) {
        date = QDate();
    }
    if (!date.isValid()) return 0;
    return static_cast<double>(QDate(1899, 12, 30).daysTo(date));
}

void MatchMarkerNormals(TMARKCLASS& marker, int32_t osPupil, int32_t odPupil, TRECORDCLASS& record) {
    TEngineHost& host = marker.Step->Test->Context().Host();
    record.SetString(TNORMALRECORD::Name, marker.Name);
    record.SetInteger(TNORMALRECORD::PupilSize, osPupil);
    record.SetString(TNORMALRECORD::Comment, QString());
    const bool found = host.FindMatchingNormal(record);
    // Without a match, what the stored normals lack as the database tells it.
    marker.NormalsLack = found ? QString() : record.GetString(TNORMALRECORD::Comment);
    if (!found && marker.NormalsLack.isEmpty()) marker.NormalsLack = QStringLiteral("no normal value matches it");
    for (int eye = 0; eye < 4; ++eye) {
        if (found) {
            TakeNormals(marker, eye, record);
        } else {
            for (auto kind : {TMARKCLASS::TimeMean, TMARKCLASS::TimeDeviation, TMARKCLASS::AmplitudeMean,
                              TMARKCLASS::AmplitudeDeviation})
                marker.SetNormalLimit(eye, kind, 0);
        }
    }
    marker.SetFlag(mfNormalsFound, found);
    if (odPupil > 0) {
        record.SetInteger(TNORMALRECORD::PupilSize, odPupil);
        if (host.FindMatchingNormal(record)) TakeNormals(marker, 1, record);
    }
}

void TSTEPCLASS::LoadNormals() {
    TTESTCLASS& test = *Test;
    if (!(test.ModeFlags() & tmRecording)) return;
    const bool enabled = test.GetFlag(tfNormalsEnabled);
    TEngineHost& host = test.Context().Host();
    TNORMALRECORD record;
    const bool byPupil = test.GetFlag(tfNormalsUsePupil);
    const int32_t osPupil = byPupil ? WholeMillimetres(test.OSPupilSize) : 0;
    const int32_t odPupil = byPupil ? WholeMillimetres(test.ODPupilSize) : 0;
    for (const auto& marker : Markers()) {
        record.SetString(TNORMALRECORD::MethodModule, test.MethodModule);
        record.SetString(TNORMALRECORD::StimulatorModule, test.StimulatorModule);
        record.SetString(TNORMALRECORD::StimulusModuleData, StimulusSettings);
        record.SetString(TNORMALRECORD::ElectrodeType, QString());
        record.SetString(TNORMALRECORD::EthnicOrigin, QString());
        record.SetString(TNORMALRECORD::Sex, test.GetFlag(tfNormalsUseSex) ? host.SubjectField(5) : QString());
        int32_t age = 0;
        if (test.GetFlag(tfNormalsUseAge)) {
            // Age on the day of the test, counted from the date of birth.
            const double born = DayFromText(host.SubjectField(1));
            const double days = born > 0 ? std::trunc(test.TestDate - born) : 0;
            if (days > 0 && days < 1e9) age = static_cast<int32_t>(days);
        }
        record.SetInteger(TNORMALRECORD::Age, age);
        if (enabled) {
            MatchMarkerNormals(*marker, osPupil, odPupil, record);
            continue;
        }
        // With the protocol's normals off the limits stay as they are; a
        // marker that a stored normal would give limits is told why it has
        // none.
        record.SetString(TNORMALRECORD::Name, marker->Name);
        record.SetInteger(TNORMALRECORD::PupilSize, osPupil);
        marker->NormalsLack =
            host.FindMatchingNormal(record)
                ? QStringLiteral("normal values are off for this protocol (Normals, Enabled among its parameters)")
                : QString();
    }
}
