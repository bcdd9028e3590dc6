/*
 * Maps each kind of exchange record to its table, key column and word, and indexes records already
 * taken by kind, moment in milliseconds, number and text. Add stores a record's identity column
 * values under its exact key together with its number. FindSame builds probe keys one millisecond
 * either side and returns the number of the first stored record that SameRecord confirms, or 0.
 * Kinds that Keys gives no key for, patients among them, are never indexed.
 */
#include "database/exchange/identity_index.h"

#include "database/exchange/moment.h"

#include <QSet>

#include <limits>

namespace {

using TKind = TExchangeCounts::Kind;

struct TTable {
    const char* name;
    const char* key;
    const char* word;
};
// Indexed by kind, so the rows must follow the order of TExchangeCounts::Kind. Report lines share
// REPORT_NO with reports.
constexpr TTable kTables[TExchangeCounts::KindCount] = {
    {"SUBJECTS", "SUBJECT_NO", "patient"},      {"PROTOCOL", "PROTOCOL_NO", "protocol"},
    {"TESTS", "TEST_NO", "test"},               {"DIAGNOSIS", "DIAGNOSIS_NO", "diagnosis"},
    {"NORMALS", "NORMAL_NO", "normal value"},   {"REPORTS", "REPORT_NO", "report"},
    {"REPORTTESTS", "REPORT_NO", "report line"},
};

// A null value reads as 0.
int32_t Number(const QVariant& value) { return value.isNull() ? 0 : value.toInt(); }

// Trimmed and upper-cased, so keys ignore case and surrounding blanks.
QString Upper(const QVariant& value) { return value.toString().trimmed().toUpper(); }

constexpr int64_t kNoMoment = std::numeric_limits<int64_t>::min();

// The key of a record, and with `probe` also those of the moments a
// millisecond either way, where a record the same may be kept. None for a
// record never taken for another.
QList<TIdentityIndex::TKey> Keys(TKind kind, const TColumnValue& value, bool probe) {
    TIdentityIndex::TKey key;
    key.kind = kind;
    QString moment;
    switch (kind) {
        case TExchangeCounts::Protocols:
            moment = QStringLiteral("CREATION_DATE");
            key.text = Upper(value(QStringLiteral("METHOD_MODULE")));
            break;
        case TExchangeCounts::Tests:
        case TExchangeCounts::Reports:
            // A patient's record known by the moment it was made.
            moment = kind == TExchangeCounts::Tests ? QStringLiteral("TEST_DATE") : QStringLiteral("CREATION_DATE");
            key.number = Number(value(QStringLiteral("SUBJECT_NO")));
            break;
        case TExchangeCounts::Normals:
            moment = QStringLiteral("ENTERED_DATE");
            // Normal values are keyed on name, method module and stimulus module, joined by '|'.
            key.text = Upper(value(QStringLiteral("NAME"))) + QLatin1Char('|') +
                       Upper(value(QStringLiteral("METHOD_MODULE"))) + QLatin1Char('|') +
                       Upper(value(QStringLiteral("STIMULUS_MODULE")));
            break;
        case TExchangeCounts::Diagnoses:
            // Diagnoses are keyed on subject number and code as given, with no moment and no case
            // folding, and get a single key even when probing.
            key.moment = kNoMoment;
            key.number = Number(value(QStringLiteral("SUBJECT_NO")));
            key.text = value(QStringLiteral("DIAGNOSIS_CODE")).toString();
            return {key};
        default: return {};
    }
    int64_t ms = 0;
    // When the moment cannot be read, the kind's own number column is appended after '#': a test
    // with TEST_NO 42 gets the text "#42".
    if (!MomentMilliseconds(MomentOf(value(moment)), ms)) {
        // Without the moment the number tells (a number of 0, as normal
        // values carry in transfer files, tells nothing).
        const int32_t number = Number(value(KindKey(kind)));
        if (number <= 0) return {};
        key.moment = kNoMoment;
        key.text += QLatin1Char('#') + QString::number(number);
        return {key};
    }
    QList<TIdentityIndex::TKey> keys;
    // With probe set there are three keys, at ms - 1, ms and ms + 1 (999, 1000 and 1001 for 1000).
    // Without it there is one key, at ms. Since Add stores only the exact key, FindSame finds
    // records whose moments differ by up to a millisecond.
    for (int64_t at = probe ? ms - 1 : ms; at <= (probe ? ms + 1 : ms); ++at) {
        key.moment = at;
        keys << key;
    }
    return keys;
}

}  // namespace

QString KindTable(TKind kind) { return QLatin1String(kTables[kind].name); }
QString KindKey(TKind kind) { return QLatin1String(kTables[kind].key); }
QString KindWord(TKind kind) { return QLatin1String(kTables[kind].word); }

// A case-insensitive search by table name; a table not listed gives "record".
QString TableWord(const QString& table) {
    for (const TTable& of : kTables)
        if (table.compare(QLatin1String(of.name), Qt::CaseInsensitive) == 0) return QLatin1String(of.word);
    return QStringLiteral("record");
}

// Built once and returned by reference. Patients get their five identity columns followed by the
// trait columns, and kinds without a key type get an empty list.
const QStringList& IdentityColumns(TKind kind) {
    static const QStringList patient = QStringList{QStringLiteral("ENTERED_DATE"), QStringLiteral("FAMILY_NAME"),
                                                   QStringLiteral("FIRST_NAME"), QStringLiteral("DOB"),
                                                   QStringLiteral("HOSPITAL_CODE")} +
                                       TPatientIdentity::TraitColumns();
    static const QStringList protocol = TProtocolKey::Columns();
    static const QStringList test = TTestKey::Columns();
    static const QStringList diagnosis = TDiagnosisKey::Columns();
    static const QStringList normal = TNormalKey::Columns();
    static const QStringList report = TReportKey::Columns();
    static const QStringList none;
    switch (kind) {
        case TExchangeCounts::Patients: return patient;
        case TExchangeCounts::Protocols: return protocol;
        case TExchangeCounts::Tests: return test;
        case TExchangeCounts::Diagnoses: return diagnosis;
        case TExchangeCounts::Normals: return normal;
        case TExchangeCounts::Reports: return report;
        default: return none;
    }
}

// Builds each kind's key from both rows and compares them with Same. Every other kind is never the
// same.
bool SameRecord(TKind kind, const TColumnValue& a, const TColumnValue& b) {
    switch (kind) {
        case TExchangeCounts::Protocols: return TProtocolKey::FromColumns(a).Same(TProtocolKey::FromColumns(b));
        case TExchangeCounts::Tests: return TTestKey::FromColumns(a).Same(TTestKey::FromColumns(b));
        case TExchangeCounts::Diagnoses: return TDiagnosisKey::FromColumns(a).Same(TDiagnosisKey::FromColumns(b));
        case TExchangeCounts::Normals: return TNormalKey::FromColumns(a).Same(TNormalKey::FromColumns(b));
        case TExchangeCounts::Reports: return TReportKey::FromColumns(a).Same(TReportKey::FromColumns(b));
        default: return false;
    }
}

size_t qHash(const TIdentityIndex::TKey& key, size_t seed) {
    // All four key fields go into the hash.
    return qHashMulti(seed, key.kind, key.moment, key.number, key.text);
}

// A record without keys is not indexed. Otherwise its identity column values are copied in
// IdentityColumns order, and records under a key already held are appended after it.
void TIdentityIndex::Add(TKind kind, const TColumnValue& value, int32_t number) {
    const QList<TKey> keys = Keys(kind, value, false);
    if (keys.isEmpty()) return;
    TKept kept{{}, number};
    const QStringList& columns = IdentityColumns(kind);
    kept.columns.reserve(columns.size());
    for (const QString& column : columns) kept.columns << value(column);
    for (const TKey& key : keys) FKept[key].append(kept);
}

int32_t TIdentityIndex::FindSame(TKind kind, const TColumnValue& value) const {
    if (FKept.isEmpty()) return 0;
    const QStringList& columns = IdentityColumns(kind);
    // Keys are tried in the order ms - 1, ms, ms + 1, and the stored records under each key in the
    // order they were added, so the first confirmed record wins.
    for (const TKey& key : Keys(kind, value, true)) {
        const auto it = FKept.constFind(key);
        if (it == FKept.constEnd()) continue;
        for (const TKept& kept : *it) {
            // Reads a column by its position in IdentityColumns. A column not in that list gives
            // index -1, and value returns an empty QVariant for it.
            const TColumnValue keptValue = [&](const QString& c) { return kept.columns.value(columns.indexOf(c)); };
            if (SameRecord(kind, keptValue, value)) return kept.number;
        }
    }
    return 0;
}
