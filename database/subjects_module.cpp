/*
 * The patient data module. It builds the filtered, sorted patient list, reads the current list
 * row, finds, creates, hides and saves single patient rows, and writes or reads patients in
 * transfer files. BuildList puts together a list query from ListColumns, from TListTables (joins
 * for diagnosis codes and test dates) and from FilterCondition's conditions, then opens
 * TASUBJECTSGRID on it at the key that was current. The Get methods read TASUBJECTSGRID's current
 * row, while single-row editing and SaveSubject work on TASUBJECTS. The kFields table maps record
 * fields to columns, and both copy directions use it.
 */
#include "database/subjects_module.h"

#include "core/database_records.h"
#include "core/date_format.h"
#include "core/date_time.h"
#include "core/record_stream.h"
#include "core/settings_registry.h"
#include "core/tamrix_error.h"
#include "database/database_transaction.h"
#include "database/lock_wait.h"
#include "database/save_refusal.h"
#include "database/sql_base.h"
#include "touchkit/message_form.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>

namespace {

// Fields of a patient record and their columns.
constexpr TFieldColumn kFields[] = {
    {TSUBJECTRECORD::RecordNumber, "SUBJECT_NO", TFieldKind::Integer},
    {TSUBJECTRECORD::FamilyName, "FAMILY_NAME", TFieldKind::Text},
    {TSUBJECTRECORD::FirstName, "FIRST_NAME", TFieldKind::Text},
    {TSUBJECTRECORD::DateOfBirth, "DOB", TFieldKind::Date},
    {TSUBJECTRECORD::HospitalCode, "HOSPITAL_CODE", TFieldKind::Text},
    {TSUBJECTRECORD::Initials, "INITIAL", TFieldKind::Text},
    {TSUBJECTRECORD::Title, "TITLE", TFieldKind::Text},
    {TSUBJECTRECORD::Street, "STREET", TFieldKind::Text},
    {TSUBJECTRECORD::Town, "TOWN", TFieldKind::Text},
    {TSUBJECTRECORD::State, "STATE", TFieldKind::Text},
    {TSUBJECTRECORD::ZipCode, "ZIPCODE", TFieldKind::Text},
    {TSUBJECTRECORD::Country, "COUNTRY", TFieldKind::Text},
    {TSUBJECTRECORD::Telephone, "TELEPHONE", TFieldKind::Text},
    {TSUBJECTRECORD::Sex, "SEX", TFieldKind::Text},
    {TSUBJECTRECORD::ReferringDoctor, "REFERRING_DOCTOR", TFieldKind::Text},
    {TSUBJECTRECORD::OSAcuity, "OS_ACUITY", TFieldKind::Text},
    {TSUBJECTRECORD::ODAcuity, "OD_ACUITY", TFieldKind::Text},
    {TSUBJECTRECORD::Comment, "COMMENT", TFieldKind::Text},
    {TSUBJECTRECORD::AliasNumber, "ALIAS_NO", TFieldKind::Integer},
    {TSUBJECTRECORD::EnteredDate, "ENTERED_DATE", TFieldKind::Date},
    {TSUBJECTRECORD::EthnicOrigin, "ETHNIC_ORIGIN", TFieldKind::Text},
    {TSUBJECTRECORD::Category, "CATEGORY", TFieldKind::Text},
    {TSUBJECTRECORD::IsNormal, "NORMAL", TFieldKind::Integer},
    {TSUBJECTRECORD::EyeColor, "EYE_COLOR", TFieldKind::Text},
    {TSUBJECTRECORD::OSRefraction, "OS_REFRACTION", TFieldKind::Text},
    {TSUBJECTRECORD::ODRefraction, "OD_REFRACTION", TFieldKind::Text},
    {TSUBJECTRECORD::Flags, "SUBJECT_FLAGS", TFieldKind::Integer},
    {TSUBJECTRECORD::LastUpdated, "LAST_UPDATED", TFieldKind::Date},
    {TSUBJECTRECORD::Deleted, "DELETED", TFieldKind::Integer},
    {TSUBJECTRECORD::UserField1, "USER_FIELD1", TFieldKind::Text},
    {TSUBJECTRECORD::UserField2, "USER_FIELD2", TFieldKind::Text},
    {TSUBJECTRECORD::UserField3, "USER_FIELD3", TFieldKind::Text},
};
// Counted from the table, so kFieldCount is 32. WriteSubjectFields skips entry 0, so RecordNumber
// has to stay the first entry.
constexpr int kFieldCount = int(sizeof(kFields) / sizeof(kFields[0]));

// The columns of print line positions 1 to 31 (26 to 31 repeat the address
// for a second set of labels).
const char* const kPrintColumns[] = {
    "FAMILY_NAME", "FIRST_NAME", "INITIAL",     "DOB",           "HOSPITAL_CODE", "SEX",
    "REFERRING_DOCTOR", "ETHNIC_ORIGIN", "CATEGORY", "NORMAL", "STREET", "TOWN", "STATE", "ZIPCODE",
    "COUNTRY", "TELEPHONE", "OD_ACUITY", "OD_REFRACTION", "OS_ACUITY", "OS_REFRACTION", "COMMENT",
    "EYE_COLOR", "USER_FIELD1", "USER_FIELD2", "USER_FIELD3", "STREET", "TOWN", "STATE", "ZIPCODE",
    "COUNTRY", "TELEPHONE",
};
// This is 31 and caps the print loop in PrintLineOf. A longer "Subject Field Print" string gains
// no extra positions.
constexpr int kPrintPositions = int(sizeof(kPrintColumns) / sizeof(kPrintColumns[0]));

// This is the index of SUBJECT_NO in ListColumns (FAMILY_NAME is 0 and INITIAL is 7). It must be
// changed together with that list's order.
constexpr int kSubjectNoColumn = 8;

// Transfer files carry patient records as version 2 (the fields of version
// 1, which is read as well).
constexpr int32_t kStreamVersion = 2;

// These give the number, entered-date and last-updated fields for AcceptNewRow when a saved record
// meets its new row.
constexpr TSaveFields kSaveFields{TSUBJECTRECORD::RecordNumber, TSUBJECTRECORD::EnteredDate,
                                  TSUBJECTRECORD::LastUpdated, "Subject", true};

// Replaces the first occurrence of the word (any case) by the text.
void ReplaceFirst(QString& text, const QString& word, const QString& by) {
    // The match ignores case and only the first hit is replaced. For example, "today today"
    // becomes the date followed by " today", which then no longer parses as a date.
    const qsizetype at = text.indexOf(word, 0, Qt::CaseInsensitive);
    if (at >= 0) text.replace(at, word.size(), by);
}

// Midnight at the start of the day, used as the bound value for TEST_DATE comparisons.
QDateTime StartOfDay(const QDate& date) { return QDateTime(date, QTime(0, 0)); }

// A diagnosis filter of more codes than this is read as conditions rather
// than joins (the engine takes a limited number of tables in one query).
constexpr int kJoinedCodes = 50;

}  // namespace

// The span covers the whole table, including RecordNumber at index 0.
std::span<const TFieldColumn> TDMSUBJECTS::FieldColumns() { return kFields; }

// The list's tables: the patients, joined with the patients of every
// diagnosis code and with those tested in the date range. Joins let the
// engine start from the few rows a filter selects instead of testing every
// patient.
struct TDMSUBJECTS::TListTables {
    // The alias S is fixed, because every condition and column in BuildList is written as
    // "S.<column>".
    QString from = QStringLiteral("SUBJECTS S");
    // These values bind the placeholders inside from, in the order the joins were appended.
    // BuildList passes them on as fromValues.
    QVariantList values;
    // Counts every code, joined or not, so each alias D<n> is unique.
    int codes = 0;

    void AddCode(const QString& code, TSqlConditions& where) {
        // %1 becomes the running code number, giving aliases such as D1 and D2. Only rows not
        // marked deleted count.
        const QString condition = QStringLiteral("D%1.SUBJECT_NO = S.SUBJECT_NO AND D%1.DIAGNOSIS_CODE = ? AND "
                                                 "D%1.DELETED = 0");
        // The 51st and later codes go into an EXISTS condition instead of a join. Their value is
        // then bound through where, not through values.
        if (++codes > kJoinedCodes) {
            where.Add(QStringLiteral("EXISTS (SELECT 1 FROM DIAGNOSIS D%1 WHERE ").arg(codes) +
                          condition.arg(codes) + QLatin1Char(')'),
                      {code});
            return;
        }
        // The join and its value are added together, so the placeholders and values stay in the
        // same order.
        from += QStringLiteral(" JOIN DIAGNOSIS D%1 ON ").arg(codes) + condition.arg(codes);
        values << code;
    }
    // Patients with a test on a day of the range (the last day included).
    void AddTestedBetween(const QDate& first, const QDate& last) {
        // The range is half-open. For days D to E it binds D at midnight and E+1 at midnight, so
        // tests late on E are still included. DISTINCT keeps one row per patient.
        from += QStringLiteral(" JOIN (SELECT DISTINCT TD.SUBJECT_NO FROM TESTS TD WHERE TD.TEST_DATE >= ? AND "
                               "TD.TEST_DATE < ?) TS ON TS.SUBJECT_NO = S.SUBJECT_NO");
        values << StartOfDay(first) << StartOfDay(last.addDays(1));
    }
};

const QStringList& TDMSUBJECTS::ListColumns() {
    // The order is fixed. FindSubject's columns 0 to 3 follow its first four entries, and
    // kSubjectNoColumn points to entry 8.
    static const QStringList columns{
        QStringLiteral("FAMILY_NAME"),   QStringLiteral("FIRST_NAME"),    QStringLiteral("DOB"),
        QStringLiteral("HOSPITAL_CODE"), QStringLiteral("OD_ACUITY"),     QStringLiteral("OS_ACUITY"),
        QStringLiteral("SEX"),           QStringLiteral("INITIAL"),       QStringLiteral("SUBJECT_NO"),
        QStringLiteral("NORMAL"),        QStringLiteral("ETHNIC_ORIGIN"), QStringLiteral("CATEGORY"),
        QStringLiteral("STREET"),        QStringLiteral("TOWN"),          QStringLiteral("STATE"),
        QStringLiteral("ZIPCODE"),       QStringLiteral("COUNTRY"),       QStringLiteral("TELEPHONE"),
        QStringLiteral("REFERRING_DOCTOR"), QStringLiteral("COMMENT"),    QStringLiteral("OD_REFRACTION"),
        QStringLiteral("OS_REFRACTION"), QStringLiteral("EYE_COLOR"),     QStringLiteral("USER_FIELD1"),
        QStringLiteral("USER_FIELD2"),   QStringLiteral("USER_FIELD3"),
    };
    return columns;
}

const QList<TFilterColumn>& TDMSUBJECTS::FilterColumns() {
    // Built once on first use. The kind comes from the column name: DOB is a date, SUBJECT_NO and
    // NORMAL are integers, and every other column is text.
    static const QList<TFilterColumn> columns = [] {
        QList<TFilterColumn> list;
        for (const QString& name : ListColumns()) {
            TFilterColumn::Kind kind = TFilterColumn::Text;
            if (name == QLatin1String("DOB")) kind = TFilterColumn::Date;
            if (name == QLatin1String("SUBJECT_NO") || name == QLatin1String("NORMAL")) kind = TFilterColumn::Integer;
            list.append({name, QStringLiteral("S.") + name, kind});
        }
        return list;
    }();
    return columns;
}

const char* const kSubjectFieldColumns[kSubjectFieldCount] = {
    "FAMILY_NAME", "FIRST_NAME", "INITIAL",     "DOB",         "HOSPITAL_CODE", "SEX",         "REFERRING_DOCTOR",
    "ETHNIC_ORIGIN", "CATEGORY", "NORMAL",      "STREET",      "TOWN",          "STATE",       "ZIPCODE",
    "COUNTRY",     "TELEPHONE",  "OD_ACUITY",   "OD_REFRACTION", "OS_ACUITY",   "OS_REFRACTION", "COMMENT",
    "EYE_COLOR",   "USER_FIELD1", "USER_FIELD2", "USER_FIELD3", "STREET",        "TOWN",        "STATE",
    "ZIPCODE",     "COUNTRY",    "TELEPHONE",
};

QStringList SubjectFieldNames(TGlobal& registry) {
    // Empty when there is no database module or no "Subject Field Names" list. Callers then get
    // empty captions and labels.
    QStringList names;
    if (TModule* database = registry.DatabaseModule())
        if (auto list = database->Parameters().GetValueItems(QStringLiteral("Subject Field Names")))
            for (int i = 0; i < list->Count(); ++i) names << list->GetLine(i);
    return names;
}

QString SubjectFieldCaption(TGlobal& registry, const QString& column) {
    // The second address is shown when the Address page is not.
    constexpr int kSecondAddress = 25;
    // STREET to TELEPHONE appear twice in kSubjectFieldColumns, at indexes 10 to 15 and again at
    // 25 to 30.
    const bool second = !SubjectParameterIsTrue(registry, QStringLiteral("Subject Address Entry"));
    int found = -1;
    for (int i = 0; i < kSubjectFieldCount; ++i) {
        if (column.compare(QLatin1String(kSubjectFieldColumns[i]), Qt::CaseInsensitive) != 0) continue;
        // The first match is kept, unless the second address applies; then a later match replaces
        // it. For example, TOWN matches 11 and 26: with "Subject Address Entry" on it gets name
        // 11, otherwise name 26.
        if (found < 0 || (second && i >= kSecondAddress)) found = i;
    }
    // The index selects a line of the names list. An unknown column or a short list gives an empty
    // caption.
    return found < 0 ? QString() : SubjectFieldNames(registry).value(found);
}

bool SubjectParameterIsTrue(TGlobal& registry, const QString& name) {
    TModule* database = registry.DatabaseModule();
    if (!database) return false;
    // "True" and "On" count in any case, "1" only exactly. Any other value, or no database module,
    // counts as false.
    const QString value = database->Parameters().GetCurrentValue(name);
    return value.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0 ||
           value.compare(QLatin1String("On"), Qt::CaseInsensitive) == 0 || value == QLatin1String("1");
}

TDMSUBJECTS::TDMSUBJECTS(TSQLBASE& base)
    : TASUBJECTSGRID(base.ConnectionName()),
      TASUBJECTS(base.ConnectionName(), QStringLiteral("SUBJECTS"), QStringLiteral("SUBJECT_NO")),
      FBase(base) {
    // The editing table takes its column captions from the parameter names on each call, so a
    // change of the address setting shows up there.
    TASUBJECTS.SetCaptions([this](const QString& column) { return SubjectFieldCaption(FBase.Registry(), column); });
}

// ---- the list --------------------------------------------------------------------------------

bool TDMSUBJECTS::FilterCondition(const QString& filterText, TListTables& tables, TSqlConditions& conditions,
                                  QString& problem) const {
    // "SQL:" is found anywhere and case-sensitively. Only the text after it is parsed, and only
    // this branch can report a problem.
    const qsizetype sql = filterText.indexOf(QLatin1String("SQL:"));
    if (sql >= 0) return ParseStructuredFilter(filterText.mid(sql + 4), FilterColumns(), conditions, problem);
    QString text = filterText;
    const QDate today = DateTimeToQt(NowDateTime()).date();
    // YESTERDAY and TODAY become short dates before parsing, so "TODAY" selects patients tested
    // today.
    ReplaceFirst(text, QStringLiteral("YESTERDAY"), FormatShortDate(today.addDays(-1)));
    ReplaceFirst(text, QStringLiteral("TODAY"), FormatShortDate(today));
    // The first blank splits a range. "D1 D2" selects tests from D1 through D2, and a single date
    // selects that day. If either part fails to parse, the whole text, blank included, is taken as
    // a category.
    const qsizetype blank = text.indexOf(QLatin1Char(' '));
    QDate first;
    QDate last;
    if (blank < 0 ? ParseShortDate(text, first)
                  : ParseShortDate(text.left(blank), first) && ParseShortDate(text.mid(blank + 1), last)) {
        tables.AddTestedBetween(first, blank < 0 ? first : last);
    } else {
        conditions.Add(QStringLiteral("S.CATEGORY = ?"), {text});
    }
    return true;
}

void TDMSUBJECTS::BuildList(int32_t sortColumn, int32_t deletedValue, bool diagnosisFilter, bool normalsOnly,
                            const QString& filterText, const QStringList& diagnosisCodes) {
    // Sort.Apply turns the pushed column into the order column. Its direction is read back from
    // Sort below.
    const int32_t orderColumn = Sort.Apply(sortColumn, int(ListColumns().size()));
    TListQuery query;
    for (int i = 0; i < ListColumns().size(); ++i) {
        const QString& name = ListColumns().at(i);
        // The last member is false only for the key column, SUBJECT_NO.
        query.columns.append({QStringLiteral("S.") + name, name, {}, i != kSubjectNoColumn});
    }
    TListTables tables;
    // A diagnosis filter with no codes selects nothing extra and does not mark the list as
    // filtered.
    const bool diagnosisOn = diagnosisFilter && !diagnosisCodes.isEmpty();
    if (diagnosisOn) {
        // A code chosen twice asks nothing more.
        QStringList codes;
        // Duplicates are dropped and first-seen order is kept, so the join numbering follows the
        // user's list.
        for (const QString& code : diagnosisCodes)
            if (!codes.contains(code)) codes << code;
        for (const QString& code : codes) tables.AddCode(code, query.where);
    }
    QString problem;
    // An empty filter counts as understood without being parsed.
    const bool understood = filterText.isEmpty() || FilterCondition(filterText, tables, query.where, problem);
    query.from = tables.from;
    query.fromValues = tables.values;
    if (normalsOnly) query.where.Add(QStringLiteral("S.NORMAL <> 0"));
    // The deleted value chooses which rows are listed, so one query serves both visible and hidden
    // patients.
    query.where.Add(QStringLiteral("S.DELETED = ?"), {deletedValue});
    query.orderColumn = orderColumn;
    query.ascending = Sort.Ascending();
    query.keyColumn = kSubjectNoColumn;
    // Filtered is set before the query opens, so it keeps the requested state even when parsing or
    // opening fails.
    Filtered = diagnosisOn || normalsOnly || !filterText.isEmpty();

    // The current key is read before any close, so a rebuilt list can reopen on the same patient.
    // An empty list has no key.
    const std::optional<qint64> at =
        TASUBJECTSGRID.IsEmpty() ? std::nullopt : std::optional<qint64>(TASUBJECTSGRID.CurrentKey());
    // When a structured filter cannot be parsed, the list is closed and the parser's problem is
    // shown instead of running the query.
    if (!understood) {
        TASUBJECTSGRID.Close();
        TouchMessageDlg(&FBase, QString(), problem, 48);
        return;
    }
    try {
        TASUBJECTSGRID.Open(query, at);
    } catch (const ETAMRIXERROR&) {
        // The list stays closed, without rows, until the next build.
    }
}

// The column is read from the list's current row, not from TASUBJECTS.
QVariant TDMSUBJECTS::Current(const char* column) const { return TASUBJECTSGRID.Value(QString::fromLatin1(column)); }

QString TDMSUBJECTS::NameOf(const TColumnValue& value) {
    // The parts are joined as "first initial family", and empty initial or family parts are
    // skipped.
    QString name = value(QStringLiteral("FIRST_NAME")).toString();
    for (const char* column : {"INITIAL", "FAMILY_NAME"}) {
        const QString part = value(QString::fromLatin1(column)).toString();
        if (!part.isEmpty()) name += QLatin1Char(' ') + part;
    }
    return name;
}

QString TDMSUBJECTS::PrintLineOf(const TColumnValue& value) const {
    const TModule* database = FBase.Registry().DatabaseModule();
    if (!database) return QString();
    // Each character of this string switches a print position: '0' skips it, and any other
    // character prints it. Positions past the string's end are not printed.
    const QString print = database->Parameters().GetCurrentValue(QStringLiteral("Subject Field Print"));
    const std::unique_ptr<TMODULELIST> labels =
        database->Parameters().GetValueItems(QStringLiteral("Subject Field Names"));
    QString line;
    // Positions past the last column have nothing of their own to print.
    const int positions = std::min<int>(int(print.size()), kPrintPositions);
    for (int p = 1; p <= positions; ++p) {
        if (print.at(p - 1) == QLatin1Char('0')) continue;
        const QString label = labels ? labels->GetLine(p - 1) : QString();
        const QVariant raw = value(QString::fromLatin1(kPrintColumns[p - 1]));
        // Position 10 is NORMAL, printed as YES when its value is above zero and NO otherwise.
        const QString text = p == 10 ? (raw.toInt() > 0 ? QStringLiteral("YES") : QStringLiteral("NO"))
                                     : VariantText(raw);
        // A position without a label is skipped even when it has a value, and so is an empty
        // value.
        if (label.isEmpty() || text.isEmpty()) continue;
        // Positions 1 to 3 are the name parts, joined by spaces. Later ones are added as
        // "label:text" after ", ". For example, "1101" with family X, first name Y and DOB
        // labelled Born gives "X Y, Born:" followed by the date text.
        if (p <= 3) {
            if (!line.isEmpty()) line += QLatin1Char(' ');
            line += text;
        } else {
            if (!line.isEmpty()) line += QStringLiteral(", ");
            line += label + QLatin1Char(':') + text;
        }
    }
    return line;
}

QString TDMSUBJECTS::GetName() const {
    return NameOf([this](const QString& column) { return TASUBJECTSGRID.Value(column); });
}

QString TDMSUBJECTS::GetPrintLine() const {
    return PrintLineOf([this](const QString& column) { return TASUBJECTSGRID.Value(column); });
}

// The DOB comes back as a day number through VariantDayNumber.
double TDMSUBJECTS::GetDateOfBirth() const { return VariantDayNumber(Current("DOB")); }
int32_t TDMSUBJECTS::GetNormal() const { return Current("NORMAL").toInt(); }
QString TDMSUBJECTS::GetHospitalCode() const { return Current("HOSPITAL_CODE").toString(); }
QString TDMSUBJECTS::GetEthnicOrigin() const { return Current("ETHNIC_ORIGIN").toString(); }
QString TDMSUBJECTS::GetSex() const { return Current("SEX").toString(); }
int32_t TDMSUBJECTS::GetSubjectNumber() const { return Current("SUBJECT_NO").toInt(); }

int32_t TDMSUBJECTS::CountTests(double& lastDate) {
    lastDate = 0;
    try {
        // COUNTSUBJECTTESTS answers with the test count first and the last test date second.
        const QVariantList out = FBase.ExecuteProcedure(QStringLiteral("COUNTSUBJECTTESTS"), {GetSubjectNumber()});
        // Fewer than two outputs, or an engine error, gives 0 tests and lastDate 0.
        if (out.size() < 2) return 0;
        lastDate = VariantDayNumber(out.at(1));
        return out.at(0).toInt();
    } catch (const ETAMRIXERROR&) {
        return 0;
    }
}

// These move within the open list by key. ReopenAt rebuilds the list before searching.
bool TDMSUBJECTS::LocateSubject(int32_t subjectNumber) { return TASUBJECTSGRID.FindKey(subjectNumber); }

bool TDMSUBJECTS::ReopenAt(int32_t subjectNumber) { return TASUBJECTSGRID.ReopenAndFind(subjectNumber); }

void TDMSUBJECTS::ListSubjectNumbers(QList<int32_t>& numbers) const { numbers << TASUBJECTSGRID.Numbers(); }

TNumberSet TDMSUBJECTS::SubjectNumbers() const { return TASUBJECTSGRID.NumberSet(); }

bool TDMSUBJECTS::FindSubject(int findColumn, const QString& text) {
    try {
        // Column 2 is the date of birth and needs an exact date. Text that does not parse as a
        // short date finds nothing.
        if (findColumn == 2) {
            QDate date;
            if (!ParseShortDate(text, date)) return false;
            return TASUBJECTSGRID.LocateFirst(QStringLiteral("S.DOB = ?"), {date});
        }
        // Columns 1 and 3 are first name and hospital code; any other value searches the family
        // name.
        const QString column = findColumn == 1   ? QStringLiteral("S.FIRST_NAME")
                               : findColumn == 3 ? QStringLiteral("S.HOSPITAL_CODE")
                                                 : QStringLiteral("S.FAMILY_NAME");
        // Both sides are uppercased, so the prefix search ignores case. For example, "sm" finds
        // the first family name that starts with SM.
        return TASUBJECTSGRID.LocateFirst(QStringLiteral("UPPER(") + column + QStringLiteral(") STARTING WITH ?"),
                                          {text.toUpper()});
    } catch (const ETAMRIXERROR&) {
        return false;
    }
}

// ---- single rows ------------------------------------------------------------------------------

void TDMSUBJECTS::DeleteCurrent() {
    // The deleted value comes from a registry setting, not from the caller.
    DeleteSubject(GetSubjectNumber(), 0, FBase.Registry().GetInteger(6));
    // Reopened after the delete, so the list is rebuilt without the deleted row.
    ReopenAt(0);
}

int32_t TDMSUBJECTS::NewSubject(int32_t subjectNumber, int32_t siteNumber, double& date, int32_t& isNew) {
    // The procedure gets the wanted number and the site number. It gives back the number actually
    // used, its date and whether it was new.
    const TNewRow row =
        CallNewProcedure(FBase, QStringLiteral("SUBJECTS"), QStringLiteral("NEWSUBJECT"), {subjectNumber, siteNumber});
    date = row.date;
    isNew = row.isNew;
    return row.number;
}

void TDMSUBJECTS::DeleteSubject(int32_t subjectNumber, int32_t flag, int32_t deletedValue) {
    // Held first, so that no test of the patient is being stored meanwhile
    // by another station (that save would otherwise outlive him); a save
    // under way is waited for, and its test goes with him.
    TDatabaseTransaction unit(FBase.ConnectionName());
    // Locked inside the unit, so another station cannot write tests for this patient until the
    // commit.
    LockRow(FBase.ConnectionName(), QStringLiteral("SUBJECTS"), QStringLiteral("SUBJECT_NO"), subjectNumber);
    FBase.ExecuteProcedure(QStringLiteral("DELETESUBJECT"), {subjectNumber, flag, deletedValue});
    // Hiding is a change of the patient: a copy of it from before, coming
    // back from another station, is older than the hidden row.
    if (deletedValue != -1) {
        QSqlQuery stamp(FBase.Database());
        stamp.prepare(QStringLiteral("UPDATE SUBJECTS SET LAST_UPDATED = ? WHERE SUBJECT_NO = ?"));
        stamp.addBindValue(DateTimeToQt(NowDateTime()));
        stamp.addBindValue(subjectNumber);
        // A failed stamp throws before Commit, so the unit is never committed.
        if (!stamp.exec()) throw ETAMRIXERROR(EngineRefusalText(stamp.lastError()));
        stamp.finish();
    }
    // The delete and the stamp take effect together or not at all.
    unit.Commit();
}

bool TDMSUBJECTS::OpenSubject(int32_t subjectNumber, bool edit) { return OpenRowQuietly(TASUBJECTS, subjectNumber, edit); }

// StampAndPostRow posts the edited row of TASUBJECTS with a new update date.
void TDMSUBJECTS::PostWithUpdateDate() { StampAndPostRow(TASUBJECTS); }

int32_t TDMSUBJECTS::SaveSubject(TSUBJECTRECORD& record, bool skipDateCheck) {
    // The incoming number is asked for again, so a transferred patient can keep the number it had.
    const int32_t incomingNumber = record.GetInteger(TSUBJECTRECORD::RecordNumber);
    return SaveInOneUnit(FBase, TASUBJECTS, "Subject", TSavedRow{incomingNumber}, [&]() -> TSaveOutcome {
        TNewRow row;
        try {
            // Registry setting 5 is passed as the site number. An engine error is shown and gives
            // an empty outcome, which means nothing saved.
            row.number = NewSubject(incomingNumber, FBase.Registry().GetInteger(5), row.date, row.isNew);
        } catch (const ETAMRIXERROR& e) {
            TouchMessageDlg(&FBase, QString(), QStringLiteral("Error in creating a new Subject record, ") + e.Message(),
                            48);
            return {};
        }
        // Number 0 means no row was made, and the save gives an empty outcome.
        if (row.number == 0) return {};
        int32_t result = 0;
        // AcceptNewRow can refuse the record, for example because of the date check unless
        // skipDateCheck is set. Its result is then passed back as a failed outcome.
        if (!AcceptNewRow(FBase, record, row, kSaveFields, skipDateCheck, result)) return {result, false};
        // The fields are written only when the row opens for editing; a failed write ends with an
        // empty outcome.
        if (OpenSubject(row.number, true) && !WriteSubjectFields(record)) return {};
        return {row.number, true};
    });
}

bool TDMSUBJECTS::WriteSubjectFields(const TSUBJECTRECORD& record) {
    // The row must be open and in edit mode. Otherwise the message is shown and nothing is
    // written.
    if (!TASUBJECTS.IsOpen() || !TASUBJECTS.Editing()) {
        TouchMessageDlg(&FBase, QString(), QStringLiteral("Subject database is read-only"), 0);
        return false;
    }
    // Every column but the number itself.
    CopyRecordToColumns(record, kFields + 1, kFieldCount - 1, TASUBJECTS);
    TASUBJECTS.Post();
    return true;
}

bool TDMSUBJECTS::CopyToRecord(TSUBJECTRECORD& record) {
    if (!TASUBJECTS.IsOpen()) return false;
    // The number is copied too, together with every other mapped column.
    CopyColumnsToRecord(TASUBJECTS, kFields, kFieldCount, record);
    return true;
}

// ---- transfer files -----------------------------------------------------------------------------

void TDMSUBJECTS::WriteToStream(const TSUBJECTRECORD& record, TRECORDSTREAM& stream) {
    // Records are always written as version 2.
    stream.BeginWriteRecord(TSUBJECTRECORD::kType, kStreamVersion, 0);
    StreamWriteTextList(stream, record);
    stream.EndWriteRecord();
}

bool TDMSUBJECTS::ReadFromStream(TSUBJECTRECORD& record, TRECORDSTREAM& stream) {
    const int32_t version = stream.BeginReadRecord(TSUBJECTRECORD::kType);
    // Versions 1 and 2 share one field layout and are read the same way. Any other version leaves
    // the record unchanged and returns false, while EndReadRecord still closes it.
    const bool known = version == 1 || version == kStreamVersion;
    if (known) stream.ReadFields(record);
    stream.EndReadRecord();
    return known;
}
