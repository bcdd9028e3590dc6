#include "database/exchange/patient_identity.h"

#include "core/database_records.h"
#include "core/date_format.h"
#include "core/win1252.h"
#include "database/exchange/record_identity.h"

#include <QCryptographicHash>
#include <QSqlQuery>
#include <QSet>
#include <QSqlRecord>

#include <algorithm>
#include <functional>
#include <utility>

namespace {

// The traits' columns.
constexpr const char* kTraits[] = {"SEX", "TOWN", "STATE", "COUNTRY", "ETHNIC_ORIGIN", "EYE_COLOR"};

QString Trait(const QVariant& value) { return value.toString().trimmed().toUpper(); }

}  // namespace

const QStringList& TPatientIdentity::TraitColumns() {
    static const QStringList columns = [] {
        QStringList names;
        for (const char* trait : kTraits) names << QLatin1String(trait);
        return names;
    }();
    return columns;
}

TPatientIdentity TPatientIdentity::FromRow(const QSqlRecord& row) {
    return FromColumns([&row](const QString& column) { return row.value(column); });
}

TPatientIdentity TPatientIdentity::FromColumns(const TColumnValue& value) {
    TPatientIdentity identity;
    identity.entered = MomentOf(value(QStringLiteral("ENTERED_DATE")));
    identity.familyName = value(QStringLiteral("FAMILY_NAME")).toString();
    identity.firstName = value(QStringLiteral("FIRST_NAME")).toString();
    identity.dateOfBirth = MomentDate(MomentOf(value(QStringLiteral("DOB"))));
    identity.hospitalCode = value(QStringLiteral("HOSPITAL_CODE")).toString();
    identity.updated = MomentOf(value(QStringLiteral("LAST_UPDATED")));
    for (const QString& column : TraitColumns()) identity.traits << Trait(value(column));
    return identity;
}

QString TPatientIdentity::Text() const {
    QString name = (firstName.trimmed() + QLatin1Char(' ') + familyName.trimmed()).trimmed();
    if (!Known(firstName) && !Known(familyName)) name = QStringLiteral("(no name)");
    if (dateOfBirth.isValid()) name += QStringLiteral(" (born ") + FormatShortDate(dateOfBirth) + QLatin1Char(')');
    return name;
}

namespace {

QString Sha256(const QString& text) {
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

}  // namespace

QString TPatientIdentity::Digest() const {
    int64_t ms = 0;
    MomentMilliseconds(entered, ms);
    return Sha256(QStringList{QString::number(ms), NameForm(familyName), NameForm(firstName),
                              dateOfBirth.toString(Qt::ISODate), NameForm(hospitalCode)}
                      .join(QChar(0x1f)));
}

QString TPatientIdentity::SourceDigest(const QList<double>& tests) const {
    int64_t ms = 0;
    if (MomentMilliseconds(entered, ms)) return Digest();
    QStringList parts{Digest()};
    if (MomentMilliseconds(updated, ms)) {
        parts << QString::number(ms);
    } else {
        // Of neither moment: the moments of its tests, which another
        // station's record of the same number and names does not hold.
        QList<int64_t> held;
        for (const double test : tests)
            if (MomentMilliseconds(test, ms)) held << ms;
        std::sort(held.begin(), held.end());
        QStringList texts{QStringLiteral("0")};
        for (const int64_t test : std::as_const(held)) texts << QString::number(test);
        parts << texts.join(QLatin1Char(','));
    }
    parts << traits.join(QChar(0x1e));
    return Sha256(parts.join(QChar(0x1f)));
}

bool TPatientIdentity::Unmistakable() const {
    int64_t ms = 0;
    return MomentMilliseconds(entered, ms) || MomentMilliseconds(updated, ms);
}

namespace {

// The character as it reads back after a trip through Windows-1252.
char32_t Degraded(char32_t c) {
    if (c > 0xFFFF) return U'?';
    return Win1252Byte(QChar(char16_t(c))) == '?' ? U'?' : c;
}

// A format character (Unicode's category Cf: the soft hyphen, the
// zero-width space and joiners, the marks of writing direction, the word
// joiner, the byte-order mark ...): it shows nothing, wherever it stands.
bool Invisible(char32_t c) { return c >= 0xAD && QChar::category(c) == QChar::Other_Format; }

// What shows nothing at an end of a name: an invisible character, or any
// character Qt takes for a blank.
bool ShowsNothing(char32_t c) { return QChar::isSpace(c) || Invisible(c); }

// A character as names compare it: folded as case-insensitive comparison
// folds it, but never across the line between ASCII and the rest (the
// long s and the dotless i stay themselves), so that NameKey can shelve
// every name by what it agrees with; ASCII in capitals.
char32_t Folded(char32_t c) {
    if (c < 0x80) return c >= U'a' && c <= U'z' ? c - (U'a' - U'A') : c;
    const char32_t folded = QChar::toCaseFolded(c);
    return folded < 0x80 ? c : folded;
}

// The character as one alone reads in normalisation form C (the
// Angstrom sign reads as A with a ring above); itself where it reads as
// more than one.
char32_t Composed(char32_t c) {
    if (c < 0x80 || QChar::decompositionTag(c) != QChar::Canonical) return c;
    const QList<uint> composed = QString::fromUcs4(&c, 1).normalized(QString::NormalizationForm_C).toUcs4();
    return composed.size() == 1 ? char32_t(composed.first()) : c;
}

// Whether a character outside ASCII may read "?" after a trip through
// Windows-1252: the code page cannot hold it, or cannot hold another
// character that names read as it (its other case, or a character that
// normalisation makes it): "GRO?" may be GROSS written with a capital sharp
// s, and "?SE" ASE written with the Angstrom sign.
bool MayReadUnknown(char32_t c) {
    if (c < 0x80) return false;
    if (Degraded(c) == U'?') return true;
    // The folded characters of the code page that another character of
    // the same reading, outside the code page, has.
    static const QSet<char32_t> spelledOutside = [] {
        QSet<char32_t> held;
        for (char32_t c = 0x80; c <= 0xFFFF; ++c)
            if (Degraded(c) != U'?') held.insert(Folded(c));
        QSet<char32_t> outside;
        for (char32_t c = 0x80; c <= 0xFFFF; ++c) {
            if (Degraded(c) != U'?' || QChar::isSurrogate(c)) continue;
            const char32_t folded = Folded(Composed(c));
            if (held.contains(folded)) outside.insert(folded);
        }
        return outside;
    }();
    return spelledOutside.contains(Folded(c));
}

// Whether two names' characters are equal as names compare them.
bool SameText(const QList<char32_t>& a, const QList<char32_t>& b) {
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a.at(i) != b.at(i) && Folded(a.at(i)) != Folded(b.at(i))) return false;
    return true;
}

// How many of the characters that show nothing at the beginning and at the
// end of the text Windows-1252 cannot hold (each reads "?" there).
std::pair<qsizetype, qsizetype> LostAtEnds(const QString& text) {
    const QList<uint> points = QStringView(text).toUcs4();
    qsizetype from = 0;
    qsizetype lead = 0;
    for (; from < points.size() && ShowsNothing(points.at(from)); ++from)
        if (Degraded(points.at(from)) == U'?') ++lead;
    qsizetype trail = 0;
    for (qsizetype to = points.size(); to > from && ShowsNothing(points.at(to - 1)); --to)
        if (Degraded(points.at(to - 1)) == U'?') ++trail;
    return {lead, trail};
}

// Whether the characters `read` (of a name) are the characters `name` of
// `original` after a trip through Windows-1252: each character that may
// read "?" (MayReadUnknown) read so or as itself, the others as themselves,
// and at each end at most as many "?" more as the original has characters
// there that show nothing and that the code page cannot hold.
bool ReadsThrough1252(const QList<char32_t>& read, const QString& original, const QList<char32_t>& name) {
    if (!read.contains(U'?') || read.size() < name.size()) return false;
    const qsizetype more = read.size() - name.size();
    const auto [lead, trail] = more == 0 ? std::pair<qsizetype, qsizetype>{0, 0} : LostAtEnds(original);
    const auto unknown = [&](qsizetype from, qsizetype to) {
        for (qsizetype i = from; i < to; ++i)
            if (read.at(i) != U'?') return false;
        return true;
    };
    for (qsizetype before = 0; before <= std::min(more, lead); ++before) {
        if (more - before > trail || !unknown(0, before) || !unknown(before + name.size(), read.size())) continue;
        bool same = true;
        for (qsizetype i = 0; same && i < name.size(); ++i) {
            const char32_t r = read.at(before + i);
            const char32_t n = name.at(i);
            same = r == n || Folded(r) == Folded(n) || (r == U'?' && MayReadUnknown(n));
        }
        if (same) return true;
    }
    return false;
}

// Whether the characters `read` (of a name) may be the characters `name`
// after a trip through Windows-1252 where the station held characters that
// show nothing that the name lacks: each character of the name read as
// ReadsThrough1252 reads it (as itself, or "?" where it may read so), and
// each "?" left over standing for nothing the name holds, wherever it
// stands.
bool MayReadThrough1252(const QList<char32_t>& read, const QList<char32_t>& name) {
    if (!read.contains(U'?') || read.size() <= name.size()) return false;
    // reach[j]: the characters read so far may be the first j of the name.
    QList<bool> reach(name.size() + 1, false);
    reach[0] = true;
    for (const char32_t r : read) {
        QList<bool> next(name.size() + 1, false);
        for (qsizetype j = 0; j <= name.size(); ++j) {
            if (!reach.at(j)) continue;
            if (r == U'?') next[j] = true;
            if (j == name.size()) continue;
            const char32_t n = name.at(j);
            if (r == n || Folded(r) == Folded(n) || (r == U'?' && MayReadUnknown(n))) next[j + 1] = true;
        }
        reach = std::move(next);
    }
    return reach.last();
}

// The text's characters as a station may have held them: in normalisation
// form C or D (an accent of its own after its letter), with its invisible
// characters or without them; without what stands at its ends and shows
// nothing. The first is NameCharacters; the others only where they differ
// from every one before.
QList<QList<char32_t>> Forms(const QString& text);

}  // namespace

QString Win1252Degraded(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A surrogate pair is one character (outside the code page).
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out.append(QChar(char16_t(Degraded(QChar::surrogateToUcs4(c, text.at(i + 1))))));
            ++i;
            continue;
        }
        out.append(QChar(char16_t(Degraded(c.unicode()))));
    }
    return out;
}

namespace {

bool Ascii(const QString& text) {
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
}

// The characters in the normalisation form, with or without the invisible
// ones, without what shows nothing at the ends.
QList<char32_t> FormOf(const QString& text, QString::NormalizationForm form, bool invisible) {
    QList<char32_t> points;
    points.reserve(text.size());
    if (Ascii(text)) {
        for (const QChar c : text) points << c.unicode();
    } else {
        QList<uint> kept = QStringView(text).toUcs4();
        if (!invisible) kept.removeIf([](uint c) { return Invisible(c); });
        const QString normal =
            QString::fromUcs4(reinterpret_cast<const char32_t*>(kept.constData()), kept.size()).normalized(form);
        for (const uint c : QStringView(normal).toUcs4()) points << char32_t(c);
    }
    qsizetype from = 0;
    qsizetype to = points.size();
    while (from < to && ShowsNothing(points.at(from))) ++from;
    while (to > from && ShowsNothing(points.at(to - 1))) --to;
    return points.mid(from, to - from);
}

QList<QList<char32_t>> Forms(const QString& text) {
    QList<QList<char32_t>> forms{NameCharacters(text)};
    if (Ascii(text)) return forms;
    for (const auto& [form, invisible] : {std::pair{QString::NormalizationForm_C, true},
                                          std::pair{QString::NormalizationForm_D, false},
                                          std::pair{QString::NormalizationForm_D, true}}) {
        QList<char32_t> other = FormOf(text, form, invisible);
        if (!forms.contains(other)) forms << std::move(other);
    }
    return forms;
}

}  // namespace

QList<char32_t> NameCharacters(const QString& text) {
    // Without its invisible characters, in normalisation form C.
    return FormOf(text, QString::NormalizationForm_C, false);
}

QString NameForm(const QString& text) {
    QString form;
    for (const char32_t c : NameCharacters(text)) {
        const char32_t folded = Folded(c);
        if (QChar::requiresSurrogates(folded)) {
            form += QChar(QChar::highSurrogate(folded));
            form += QChar(QChar::lowSurrogate(folded));
        } else {
            form += QChar(char16_t(folded));
        }
    }
    return form;
}

bool Known(const QString& text) {
    for (const uint c : QStringView(text).toUcs4())
        if (!ShowsNothing(c)) return true;
    return false;
}

namespace {

// Whether the characters `read` are any form of `original` (Forms) after a
// trip through Windows-1252: a "?" stands for a character the code page
// cannot hold, and so for an invisible character or an accent of its own
// only where the original holds one.
bool ReadsThroughAnyForm(const QList<char32_t>& read, const QString& original) {
    if (!read.contains(U'?')) return false;
    const QList<QList<char32_t>> forms = Forms(original);
    return std::any_of(forms.cbegin(), forms.cend(),
                       [&](const QList<char32_t>& name) { return ReadsThrough1252(read, original, name); });
}

}  // namespace

bool ReadsThrough1252(const QString& text, const QString& original) {
    const QList<char32_t> read = NameCharacters(text);
    const QList<char32_t> name = NameCharacters(original);
    return !read.isEmpty() && !name.isEmpty() && !SameText(read, name) && ReadsThroughAnyForm(read, original);
}

bool TextsAgree(const QString& a, const QString& b) {
    const QList<char32_t> x = NameCharacters(a);
    const QList<char32_t> y = NameCharacters(b);
    if (x.isEmpty() || y.isEmpty()) return true;
    return SameText(x, y) || ReadsThroughAnyForm(x, b) || ReadsThroughAnyForm(y, a);
}

bool TextsMayAgree(const QString& a, const QString& b) {
    const QList<char32_t> x = NameCharacters(a);
    const QList<char32_t> y = NameCharacters(b);
    if (x.isEmpty() || y.isEmpty() || TextsAgree(a, b)) return false;
    // Either may be the other degraded.
    for (const auto& [read, original] : {std::pair{&x, &b}, std::pair{&y, &a}}) {
        if (!read->contains(U'?')) continue;
        const QList<QList<char32_t>> forms = Forms(*original);
        if (std::any_of(forms.cbegin(), forms.cend(),
                        [&](const QList<char32_t>& name) { return MayReadThrough1252(*read, name); }))
            return true;
    }
    return false;
}

bool TextsAgreeOrMay(const QString& a, const QString& b) { return TextsAgree(a, b) || TextsMayAgree(a, b); }

bool NamesMayAgree(const TPatientIdentity& a, const TPatientIdentity& b) {
    return TextsAgreeOrMay(a.familyName, b.familyName) && TextsAgreeOrMay(a.firstName, b.firstName) &&
           (!a.dateOfBirth.isValid() || !b.dateOfBirth.isValid() || a.dateOfBirth == b.dateOfBirth);
}

namespace {

// The key of a form of a name (NameKey).
QString KeyOf(const QList<char32_t>& characters) {
    QString key;
    for (const char32_t c : characters)
        key.append(c < 0x80 && c != U'?' ? QChar(char16_t(Folded(c))) : QChar(QLatin1Char('?')));
    // A name degraded with a blank at an end that the code page could not
    // hold has a "?" there that the name itself lacks.
    const auto lost = [&key](qsizetype i) { return key.at(i) == QLatin1Char('?') || key.at(i).isSpace(); };
    qsizetype from = 0;
    qsizetype to = key.size();
    while (from < to && lost(from)) ++from;
    while (to > from && lost(to - 1)) --to;
    if (from == to) return key.isEmpty() ? QString() : QStringLiteral("?");
    return key.mid(from, to - from);
}

}  // namespace

QString NameKey(const QString& text) { return KeyOf(NameCharacters(text)); }

QStringList NameKeys(const QString& text) {
    QStringList keys;
    for (const QList<char32_t>& form : Forms(text)) {
        QString key = KeyOf(form);
        if (!keys.contains(key)) keys << std::move(key);
    }
    // Its letters of ASCII alone, without its "?"s and what the key reads
    // as "?" (of a name of no such letter, none): what a name that may be it
    // degraded (TextsMayAgree) holds alike.
    if (!keys.isEmpty()) {
        QString loose = keys.first();
        loose.remove(QLatin1Char('?'));
        loose = loose.trimmed();
        if (!loose.isEmpty() && !keys.contains(loose)) keys << std::move(loose);
    }
    return keys;
}

bool NamesAndBirthAgree(const TPatientIdentity& a, const TPatientIdentity& b) {
    return TextsAgree(a.familyName, b.familyName) && TextsAgree(a.firstName, b.firstName) &&
           (!a.dateOfBirth.isValid() || !b.dateOfBirth.isValid() || a.dateOfBirth == b.dateOfBirth);
}

TPlainNames PlainNames(const QString& familyName, const QString& firstName) {
    return {NameForm(familyName), NameForm(firstName)};
}

bool NamedAlike(const TPatientIdentity& a, const TPatientIdentity& b) {
    return (Known(a.familyName) && Known(b.familyName)) || (Known(a.firstName) && Known(b.firstName));
}

QList<QSqlRecord> PatientRowsEnteredAt(TPreparedQueries& db, double moment, const QString& columns) {
    QList<QSqlRecord> rows;
    if (MomentText(moment).isEmpty()) return rows;
    // Those entered within two milliseconds of the moment (a millisecond
    // each side, and one more for the rounding of the engine's text), then
    // those of the same moment.
    for (const QSqlRecord& row : db.Rows(QStringLiteral("SELECT ") + columns +
                                             QStringLiteral(" FROM SUBJECTS WHERE ENTERED_DATE BETWEEN CAST(? AS "
                                                            "TIMESTAMP) AND CAST(? AS TIMESTAMP)"),
                                         {MomentText(moment, -2), MomentText(moment, 2)}))
        if (SameMoment(MomentOf(row.value(QStringLiteral("ENTERED_DATE"))), moment)) rows << row;
    return rows;
}

QList<std::pair<int32_t, double>> TestsOfPatientsEnteredAt(TPreparedQueries& db, double moment) {
    QList<std::pair<int32_t, double>> tests;
    if (MomentText(moment).isEmpty()) return tests;
    for (const QSqlRecord& test :
         db.Rows(QStringLiteral("SELECT T.SUBJECT_NO, CAST(S.ENTERED_DATE AS VARCHAR(24)), CAST(T.TEST_DATE AS "
                                "VARCHAR(24)) FROM SUBJECTS S LEFT JOIN TESTS T ON T.SUBJECT_NO = S.SUBJECT_NO WHERE "
                                "S.ENTERED_DATE BETWEEN CAST(? AS TIMESTAMP) AND CAST(? AS TIMESTAMP) AND T.SUBJECT_NO "
                                "IS NOT NULL"),
                 {MomentText(moment, -2), MomentText(moment, 2)}))
        if (SameMoment(MomentOf(test.value(1)), moment)) tests.append({test.value(0).toInt(), MomentOf(test.value(2))});
    return tests;
}

QList<double> PatientTestMoments(TPreparedQueries& db, int32_t patient) {
    QList<double> moments;
    for (const QSqlRecord& test : db.Rows(QStringLiteral("SELECT ") + MomentColumn(QStringLiteral("TEST_DATE")) +
                                              QStringLiteral(" FROM TESTS WHERE SUBJECT_NO = ?"),
                                          {patient}))
        moments << MomentOf(test.value(0));
    return moments;
}

QList<QSqlRecord> PatientRowNumbered(TPreparedQueries& db, int32_t patient, const QString& columns) {
    return db.Rows(QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM SUBJECTS WHERE SUBJECT_NO = ?"),
                   {patient});
}

bool TPatientIndex::Read(TPreparedQueries& db, const TGoing& going) {
    FByMoment.clear();
    FWithoutMoment = false;
    FPatients = 0;
    // The moments as the engine's text, as the search of the database reads
    // them.
    constexpr int kEvery = 256;
    int64_t read = 0;
    const bool whole = db.Each(
        QStringLiteral("SELECT ") + MomentColumn(QStringLiteral("ENTERED_DATE")) + QStringLiteral(" FROM SUBJECTS"), {},
        [&](const QSqlQuery& row) {
            const double entered = MomentOf(row.value(0));
            int64_t ms = 0;
            if (MomentMilliseconds(entered, ms)) FByMoment[ms].append(entered);
            if (MomentText(entered).isEmpty()) FWithoutMoment = true;
            ++read;
            return !going || read % kEvery != 0 || going(read);
        });
    if (whole && going) going(read);
    // (An index stopped part-way holds someone: it tells nothing.)
    FPatients = whole ? read : -1;
    return whole;
}

bool TPatientIndex::AnyEnteredAt(double moment) const {
    int64_t ms = 0;
    if (!MomentMilliseconds(moment, ms)) return false;
    // A millisecond each side, and one more for the rounding of the
    // engine's text, as the search of the database reads them.
    for (int64_t at = ms - 2; at <= ms + 2; ++at)
        for (const double entered : FByMoment.value(at))
            if (SameMoment(entered, moment)) return true;
    return false;
}

const QList<TPatientColumn>& AnonymisedPatientColumns() {
    static const QList<TPatientColumn> columns{
        {"FAMILY_NAME", TSUBJECTRECORD::FamilyName},     {"FIRST_NAME", TSUBJECTRECORD::FirstName},
        {"HOSPITAL_CODE", TSUBJECTRECORD::HospitalCode}, {"INITIAL", TSUBJECTRECORD::Initials},
        {"TITLE", TSUBJECTRECORD::Title},                {"STREET", TSUBJECTRECORD::Street},
        {"ZIPCODE", TSUBJECTRECORD::ZipCode},            {"TELEPHONE", TSUBJECTRECORD::Telephone},
        {"REFERRING_DOCTOR", TSUBJECTRECORD::ReferringDoctor}, {"COMMENT", TSUBJECTRECORD::Comment},
        {"USER_FIELD1", TSUBJECTRECORD::UserField1},     {"USER_FIELD2", TSUBJECTRECORD::UserField2},
        {"USER_FIELD3", TSUBJECTRECORD::UserField3},     {"ALIAS_NO", TSUBJECTRECORD::AliasNumber},
    };
    return columns;
}

namespace {

// The columns read as names are (NameCharacters).
bool NameColumn(const QString& column) {
    return column == QLatin1String("FAMILY_NAME") || column == QLatin1String("FIRST_NAME") ||
           column == QLatin1String("HOSPITAL_CODE");
}

// A value that stands for nothing: NULL, an empty text, a name that is no
// name (Known), for the alias number 0 (as "Patient anonymity" and the
// record's fields leave it), and for the date of birth and the entry moment
// no moment (day number 0).
bool EmptyValue(const QString& column, const QVariant& value) {
    if (value.isNull() || !value.isValid()) return true;
    if (NameColumn(column)) return !Known(value.toString());
    const QString text = value.toString().trimmed();
    if (text.isEmpty()) return true;
    if (column == QLatin1String("ALIAS_NO")) return text == QLatin1String("0");
    if (column == QLatin1String("DOB") || column == QLatin1String("ENTERED_DATE")) return MomentOf(value) == 0;
    return false;
}

// Whether `text` is `original` with what Windows-1252 cannot hold turned
// into "?" (and not the same); of a name, as names are read
// (ReadsThrough1252).
bool DegradedFrom(const QString& column, const QVariant& text, const QVariant& original) {
    if (text.typeId() != QMetaType::QString) return false;
    const QString a = text.toString();
    const QString b = original.toString();
    // (A name that only may be the other degraded is so where the two are
    // one patient, which the merge is of.)
    if (NameColumn(column))
        return ReadsThrough1252(a, b) || (NameCharacters(a).contains(U'?') && TextsMayAgree(a, b));
    return a != b && a == Win1252Degraded(b);
}

// The columns the two records are merged in field by field (not the
// number, nor the moment of the last change, which follows the rule of
// MergePatient).
bool Merged(const QString& column) {
    return column != QLatin1String("SUBJECT_NO") && column != QLatin1String("LAST_UPDATED");
}

// Whether any of the columns "Patient anonymity" empties holds a value.
bool HoldsNamedFields(const TColumnValue& value) {
    const auto& columns = AnonymisedPatientColumns();
    return std::any_of(columns.begin(), columns.end(), [&](const TPatientColumn& named) {
        const QString column = QLatin1String(named.column);
        return !EmptyValue(column, value(column));
    });
}

// Whether two filled values of a column are the same value: names (and
// hospital numbers) as they are read, by their characters (NameCharacters:
// an invisible character is none of them), case kept.
bool SameValue(const QString& column, const QVariant& a, const QVariant& b) {
    if (column == QLatin1String("DOB")) return MomentDate(MomentOf(a)) == MomentDate(MomentOf(b));
    if (NameColumn(column)) return NameCharacters(a.toString()) == NameCharacters(b.toString());
    return a.toString() == b.toString();
}

}  // namespace

TPatientMerge MergePatient(const QSqlRecord& stored, const TColumnValue& incoming, bool newer) {
    const QString updated = QStringLiteral("LAST_UPDATED");
    // Each column the two records are merged in: what the stored one keeps
    // when the incoming one is written over it, what the incoming one fills
    // in, and where both hold a value of their own.
    QStringList kept{QStringLiteral("DELETED")};
    QStringList filled;
    bool differ = false;
    for (int i = 0; i < stored.count(); ++i) {
        const QString column = stored.fieldName(i);
        if (!Merged(column) || column == QLatin1String("DELETED")) continue;
        const QVariant here = stored.value(i);
        const QVariant there = incoming(column);
        const bool hereEmpty = EmptyValue(column, here);
        const bool thereEmpty = EmptyValue(column, there);
        if (hereEmpty) {
            if (!thereEmpty && !ZeroForNull(there, here)) filled << column;
        } else if (column == QLatin1String("ENTERED_DATE") || thereEmpty || DegradedFrom(column, there, here)) {
            kept << column;
        } else if (DegradedFrom(column, here, there)) {
            filled << column;
        } else if (!SameValue(column, here, there)) {
            differ = true;
        }
    }
    const TColumnValue here = [&stored](const QString& column) { return stored.value(column); };
    const bool holdsNamed = HoldsNamedFields(here);
    const bool bringsNamed = HoldsNamedFields(incoming);
    TPatientMerge merge;
    if (newer) {
        // An anonymised record over a row that holds named fields: what it
        // brings is written, and the row keeps its moment; where it brings
        // nothing new, nothing is written.
        const bool keepsMoment = holdsNamed && !bringsNamed;
        if (keepsMoment && !differ && filled.isEmpty()) return merge;
        merge.writeOver = true;
        merge.columns = kept;
        if (keepsMoment) merge.columns << updated;
        return merge;
    }
    merge.columns = filled;
    // Named fields into a row that had none: the row takes the moment of
    // the record they came from.
    if (bringsNamed && !holdsNamed) merge.columns << updated;
    // Filling in (or nothing) is all that writing it over would do: nothing
    // to ask.
    merge.ask = differ;
    return merge;
}
