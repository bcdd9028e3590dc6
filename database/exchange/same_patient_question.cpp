#include "database/exchange/same_patient_question.h"

#include "core/database_records.h"
#include "core/date_format.h"
#include "database/exchange/moment.h"
#include "touchkit/message_form.h"

#include <functional>

namespace {

// A value of the table, a text cut to what a column of it holds (a date
// fits whole); `whole` gets the value where it was cut.
QString Cell(const QString& text, bool cut, QString* whole = nullptr) {
    constexpr int kWidth = 9;
    const QString value = text.trimmed();
    if (!cut || value.size() <= kWidth) return value;
    if (whole) *whole = value;
    return value.left(kWidth - 1) + QChar(0x2026);
}

// What tells the patients asked about apart, the incoming one first, as a
// table whose columns the box's tab stops align (three patients here to a
// block); "*" marks a value that differs from the incoming one's.
QString EvidenceTable(const TRecordPlacer::TConflict& conflict, const TPatientCandidates& asked, const QString& there) {
    const TPatientIdentity& in = conflict.incoming;
    const auto date = [](double moment) { return moment == 0 ? QString() : FormatShortDate(MomentDate(moment)); };
    const auto tests = [&](const TRecordPlacer::TTests& of) {
        return of.count == 0 ? QStringLiteral("none") : QString::number(of.count);
    };
    const int sex = int(TPatientIdentity::TraitColumns().indexOf(QStringLiteral("SEX")));
    const int town = int(TPatientIdentity::TraitColumns().indexOf(QStringLiteral("TOWN")));
    struct TRowOf {
        const char* label;
        std::function<QString(const TPatientIdentity&)> value;
        bool cut;
    };
    const QList<TRowOf> rows{
        {"Hospital no.", [](const TPatientIdentity& p) { return p.hospitalCode.trimmed(); }, true},
        {"Name",
         [](const TPatientIdentity& p) { return (p.firstName.trimmed() + QLatin1Char(' ') + p.familyName.trimmed()).trimmed(); },
         true},
        {"Born", [](const TPatientIdentity& p) { return FormatShortDate(p.dateOfBirth); }, false},
        {"Sex", [sex](const TPatientIdentity& p) { return p.traits.value(sex); }, true},
        {"Town", [town](const TPatientIdentity& p) { return p.traits.value(town); }, true},
    };
    QStringList blocks;
    for (qsizetype from = 0; from < asked.size(); from += 3) {
        const TPatientCandidates part = asked.mid(from, 3);
        QStringList lines;
        // The values a column could not hold, whole, under the table.
        QStringList cut;
        const QString incomingNumber = RecordNumberText(conflict.incomingNumber) + QLatin1Char(' ') + there;
        QString line = QStringLiteral("Number\t") + incomingNumber;
        for (const auto& [number, identity] : part) line += QLatin1Char('\t') + RecordNumberText(number);
        lines << line;
        for (const TRowOf& row : rows) {
            QStringList whole;
            const auto cell = [&](const QString& value, const QString& of) {
                QString all;
                const QString shown = Cell(value, row.cut, &all);
                if (!all.isEmpty()) whole << of + QStringLiteral(": ") + all;
                return shown;
            };
            const QString incoming = row.value(in);
            line = QLatin1String(row.label) + QLatin1Char('\t') + cell(incoming, incomingNumber);
            for (const auto& [number, identity] : part) {
                const QString value = row.value(identity);
                const bool differs = !incoming.isEmpty() && !value.isEmpty() &&
                                     incoming.compare(value, Qt::CaseInsensitive) != 0;
                line += QLatin1Char('\t') + (differs ? QStringLiteral("*") : QString()) +
                        cell(value, RecordNumberText(number));
            }
            lines << line;
            if (!whole.isEmpty())
                cut << QLatin1String(row.label) + QStringLiteral(" in full: ") + whole.join(QStringLiteral("; "));
        }
        line = QStringLiteral("Tests\t") + tests(conflict.incomingTests);
        for (const auto& candidate : part) line += QLatin1Char('\t') + tests(conflict.testsHere.value(candidate.first));
        lines << line;
        line = QStringLiteral("Latest test\t") + date(conflict.incomingTests.latest);
        for (const auto& candidate : part)
            line += QLatin1Char('\t') + date(conflict.testsHere.value(candidate.first).latest);
        lines << line << cut;
        blocks << lines.join(QLatin1Char('\n'));
    }
    return blocks.join(QStringLiteral("\n\n"));
}

QString SamePatientQuestion(const TRecordPlacer::TConflict& conflict, const QString& database, const QString& action) {
    const TPatientCandidates asked =
        conflict.candidates.isEmpty() ? TPatientCandidates{{conflict.storedNumber, conflict.stored}} : conflict.candidates;
    const qsizetype count = asked.size();
    const QString patients = QStringLiteral("%1 patients").arg(count);
    const QString which = QStringLiteral("patient %1, %2").arg(RecordNumberText(conflict.storedNumber), conflict.stored.Text());
    QString intro;
    if (!conflict.weak && count == 1) {
        intro = QStringLiteral("Patient %1 in %2 is %3, and the patient being %4 was entered at the same moment but is "
                               "%5. Is it the same patient, corrected?")
                    .arg(RecordNumberText(conflict.storedNumber), database, conflict.stored.Text(), action,
                         conflict.incoming.Text());
    } else if (!conflict.weak) {
        intro = QStringLiteral("The patient being %1, %2, was entered at the same moment as %3 in %4, each under "
                               "other names or date of birth. Is it %5, corrected?")
                    .arg(action, conflict.incoming.Text(), patients, database, which);
    } else {
        const QString alike = conflict.alike == 0 ? QString()
                              : conflict.alike == 1
                                  ? QStringLiteral(", as does another patient being %1").arg(action)
                                  : QStringLiteral(", as do %1 other patients being %2").arg(conflict.alike).arg(action);
        const QString why =
            count > 1 ? QStringLiteral("agrees with %1 in %2 entered at the same moment%3, and what it brings does not "
                                       "tell which of them it is")
                            .arg(patients, database, alike)
            : conflict.alike > 0
                ? QStringLiteral("agrees with patient %1 in %2, entered at the same moment%3, and what it brings does "
                                 "not tell whose record he is")
                      .arg(RecordNumberText(conflict.storedNumber), database, alike)
                : QStringLiteral("agrees with patient %1 in %2, entered at the same moment, only as far as it tells, "
                                 "and differs from him in what may have changed")
                      .arg(RecordNumberText(conflict.storedNumber), database);
        intro = QStringLiteral("The patient being %1, %2, %3. Is it %4?").arg(action, conflict.incoming.Text(), why, which);
    }
    const QString there = action == QLatin1String("added") ? QStringLiteral("in file") : QStringLiteral("in source");
    const QString answers =
        count == 1 ? QStringLiteral("Yes: the newer of the two counts, and what comes with it is filed under him; No: "
                                    "another patient, added under a new number; Cancel: nothing is %1")
                   : QStringLiteral("Yes: it is him, and what comes with it is filed under him; No: not him (after the "
                                    "last of them: another patient, added under a new number); Cancel: nothing is %1");
    return intro + QStringLiteral("\n\n") + EvidenceTable(conflict, asked, there) +
           QStringLiteral("\n(* differs from the patient being %1)\n\n").arg(action) + answers.arg(action);
}

}  // namespace

TRecordPlacer::TSamePatient AskSamePatient(QWidget* owner, const TRecordPlacer::TConflict& conflict,
                                           const QString& database, const QString& action, bool& forAll) {
    // Button set 12: "No to all" 5, "No" 1, "Cancel" 2, "Yes" 3, "Yes to all" 4.
    const int answer =
        TouchMessageDlg(owner, QString(), SamePatientQuestion(conflict, database, action), 12 | mfIconExclamation);
    forAll = answer == 4 || answer == 5;
    switch (answer) {
        case 3:
        case 4: return TRecordPlacer::TSamePatient::Same;
        case 1:
        case 5: return TRecordPlacer::TSamePatient::Another;
        default: return TRecordPlacer::TSamePatient::Stop;
    }
}
