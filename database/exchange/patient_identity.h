#pragma once

#include "database/exchange/moment.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <utility>

class QSqlRecord;
class TPreparedQueries;

// A column's value by its name, of a row or of what stands for one.
using TColumnValue = std::function<QVariant(const QString& column)>;

// Who a patient row is, as far as two databases can tell (the rule is
// written down in patient_matcher.h): every station numbers its patients
// from the same start, so one number may stand for two people. A row keeps
// its entry moment wherever it is copied or transferred; the names, the
// date of birth and the hospital number tell the rest.
struct TPatientIdentity {
    double entered = 0;  // ENTERED_DATE as a day number, 0 when unknown
    double updated = 0;  // LAST_UPDATED, the moment of its last change, 0 when unknown
    QString familyName;
    QString firstName;
    QDate dateOfBirth;
    QString hospitalCode;
    // What an anonymised record still tells of the patient, by
    // TraitColumns() (trimmed, in capitals; empty when unknown).
    QStringList traits;

    // SEX, TOWN, STATE, COUNTRY, ETHNIC_ORIGIN and EYE_COLOR.
    static const QStringList& TraitColumns();
    // From the columns ENTERED_DATE, FAMILY_NAME, FIRST_NAME, DOB,
    // HOSPITAL_CODE, LAST_UPDATED and the traits' (moments in any form
    // MomentOf reads).
    static TPatientIdentity FromRow(const QSqlRecord& row);
    static TPatientIdentity FromColumns(const TColumnValue& value);

    // "FIRST FAMILY", and " (born <date>)" when the date is known; "(no
    // name)" when both names are empty.
    QString Text() const;
    // A digest (SHA-256, 64 hex digits) of what tells the record: its names
    // and hospital number (their NameForms), its date of birth and its entry
    // moment (to the millisecond). A record that still gives the same digest
    // still says what it said: the matcher tells two records apart only
    // where their digests differ.
    QString Digest() const;
    // The digest by which the record of another database is known again,
    // with the moments of its tests (`tests`): its Digest() where it has an
    // entry moment; without one, a digest of that, the moment of its last
    // change (to the millisecond) or, of neither, the moments of its tests,
    // and its traits.
    QString SourceDigest(const QList<double>& tests) const;
    // Whether that tells the record from every other station's: it has an
    // entry moment, or the moment of its last change, which another
    // station's record of the same number and names has only where it is a
    // copy of this one unchanged. (A record of neither, made by an older
    // build, is told by what it holds and by its tests, as another
    // station's may hold the same and no test.)
    bool Unmistakable() const;
};

// The text as it reads back after a trip through Windows-1252: each
// character the code page cannot hold turned into "?".
QString Win1252Degraded(const QString& text);

// A name (a family or first name, and a hospital number, which is read as
// names are) as every part of an exchange reads it: the matcher, the name
// keys, the search of a database, the degrading and the digest. The text
// stored stays as it was typed; only the reading is this one.
// - An invisible character (Unicode's format characters: the soft hyphen,
//   the zero-width space and joiners, the marks of writing direction, the
//   word joiner, the byte-order mark ...) is no part of it, wherever it
//   stands; a name of such characters alone is no name.
// - It is read in Unicode's normalisation form C: an accent written as a
//   letter of its own after its letter is that letter, and a sign that
//   stands for a letter (the Angstrom sign, the Kelvin sign) that letter.
// - What stands at either end and shows nothing is not part of it: every
//   character Qt takes for a blank, whether Windows-1252 holds it or not
//   (U+3000, U+2028, U+2007, U+0085 ...).
// - Case is folded within ASCII and within the rest, never across: the
//   long s is not an s, nor the dotless i an I, nor "SS" an "ss".
// - Degraded by Windows-1252, each character the code page cannot hold
//   reads "?", and so may one whose other case or whose other form the
//   code page cannot hold ("GRO?" for GROSS written with a capital sharp s,
//   "?SE" for ASE written with the Angstrom sign); a station may have held
//   the name with what shows nothing at its ends or without it, so that
//   "YAMADA?" and "?OD?" agree with "YAMADA" and "LODZ" (accented) that
//   have an ideographic space after them. A station may also have held the
//   name with its invisible characters, or with its accents written apart
//   after their letters, each of which the code page cannot hold: so
//   "SMI?TH" agrees with "SMI" U+200B "TH", and "E?MILE" with "EMILE"
//   written with an accent of its own or as one letter, the "?" standing
//   where such a character stands in the name, and nowhere else ("SMI?TH"
//   does not agree with "SMITH").
// Its characters (a surrogate pair is one), without invisible characters,
// in normalisation form C, without what stands at its ends and shows
// nothing.
QList<char32_t> NameCharacters(const QString& text);
// The name as it is told apart from others (and kept in a digest): its
// characters (NameCharacters), those of ASCII in capitals and the others
// case-folded. Two names are equal by the matcher, undegraded, exactly
// where these are.
QString NameForm(const QString& text);

// Whether a text (a name, a hospital number) is known: it has characters
// beyond what shows nothing (NameCharacters).
bool Known(const QString& text);
// Whether the text reads as the original name after a trip through
// Windows-1252 (as names are read, above), without being the same name:
// both known, and it holds a "?" where the original, as a station may have
// held it, holds what may read so.
bool ReadsThrough1252(const QString& text, const QString& original);
// Whether two texts agree as names do: when either is unknown (a patient
// made anonymous), when their NameForms are equal, or when one reads as the
// other through Windows-1252 (ReadsThrough1252).
bool TextsAgree(const QString& a, const QString& b);
// Whether two known texts that do not agree (TextsAgree) may still be one
// name, one of them degraded by a station's code page: it reads as the
// other where some of its "?"s stand for nothing the other holds. A station
// may have held the name with a character that shows nothing there, which
// the name here lacks (then it is that name: "SMI?TH" of "SMI" U+200B
// "TH"), or with a letter the code page lacks (then it is another:
// "SMI?TH" of "SMI" U+0141 "TH"); "SMI?TH" and "SMITH" may so be one name, which
// only the operator can tell. (Names read so never make a match certain.)
bool TextsMayAgree(const QString& a, const QString& b);
// Whether two texts agree (TextsAgree) or may agree (TextsMayAgree).
bool TextsAgreeOrMay(const QString& a, const QString& b);
// Whether the names agree or may agree (TextsAgreeOrMay) and the dates of
// birth agree (an empty one with any).
bool NamesMayAgree(const TPatientIdentity& a, const TPatientIdentity& b);

// What texts that agree with this one (TextsAgree) hold alike, so that
// names are looked for by it instead of being compared with every other:
// its characters (NameCharacters), an ASCII letter in capitals, any other
// ASCII character as it is, and "?" for "?" and for every character outside
// ASCII; then without the "?"s and blanks at its ends, which may stand for
// blanks that a degraded name lost (a known name of nothing else has the
// key "?"). Empty for an unknown text (which agrees with any).
QString NameKey(const QString& text);
// The keys of the text as each form a station may have held it in reads
// (with its invisible characters, its accents apart): its NameKey first,
// then each other one; then, of a text with characters beyond ASCII or
// "?"s, its key without them (its ASCII letters alone, none of a text of
// none), which texts that may agree (TextsMayAgree) share. Two known texts
// that agree or may agree share a key, and known texts that share none
// never do. (No one key can do it: "SAHIN" agrees with "SA" U+200B "HIN",
// which agrees with "SA?HIN", which agrees with the A with a breve, which
// agrees with "S?HIN", which agrees with "SHIN" by the same steps.) Most
// texts have one.
QStringList NameKeys(const QString& text);

// Whether the names and dates of birth agree: the names by TextsAgree, and
// an empty date of birth agreeing with any.
bool NamesAndBirthAgree(const TPatientIdentity& a, const TPatientIdentity& b);

// A record's names as the same record come again is known by them: their
// NameForms (the family name, then the first). Two records' names are the
// same where these are (empty ones alike).
using TPlainNames = std::pair<QString, QString>;
TPlainNames PlainNames(const QString& familyName, const QString& firstName);
inline TPlainNames PlainNames(const TPatientIdentity& p) { return PlainNames(p.familyName, p.firstName); }

// Whether a name is known on both sides (the family names, or the first
// names): agreeing names then tell, not only what an anonymised record
// lacks.
bool NamedAlike(const TPatientIdentity& a, const TPatientIdentity& b);

// A patient here, by his number.
using TPatientCandidates = QList<std::pair<int32_t, TPatientIdentity>>;

// The rows of the patients of the database entered at the moment (a
// millisecond either way), of the columns listed (among them ENTERED_DATE
// as the engine's text, MomentColumn), through its prepared statements.
// Raises ETAMRIXERROR when the query fails.
QList<QSqlRecord> PatientRowsEnteredAt(TPreparedQueries& db, double moment, const QString& columns);
// The tests of the patients entered at the moment (a millisecond either
// way): each patient's number with the moment of one of his tests. Raises
// ETAMRIXERROR when the query fails.
QList<std::pair<int32_t, double>> TestsOfPatientsEnteredAt(TPreparedQueries& db, double moment);
// The moments of the tests of the database's patient of that number,
// through its prepared statements. Raises ETAMRIXERROR when the query fails.
QList<double> PatientTestMoments(TPreparedQueries& db, int32_t patient);
// The row of the database's patient of that number, of the columns listed,
// through its prepared statements. Raises ETAMRIXERROR when the query fails.
QList<QSqlRecord> PatientRowNumbered(TPreparedQueries& db, int32_t patient, const QString& columns);

// The moments the patients of a database were entered at, read at once,
// for a run that matches many incoming patients with them (the copy):
// whether any patient was entered at a moment is known without a statement
// per moment.
class TPatientIndex {
public:
    // How many have been read so far; false stops the reading.
    using TGoing = std::function<bool(int64_t read)>;
    // Reads every patient's moment through the statements, telling `going`
    // every few hundred rows and at the end; false when it stopped the
    // reading (the index is then incomplete). Raises ETAMRIXERROR.
    bool Read(TPreparedQueries& db, const TGoing& going = {});
    // Whether any patient was entered at the moment (a millisecond either
    // way).
    bool AnyEnteredAt(double moment) const;
    // Whether any patient was entered at no known moment.
    bool AnyWithoutMoment() const { return FWithoutMoment; }
    // Whether the database holds no patient at all (a new file): nothing
    // there to look for.
    bool Empty() const { return FPatients == 0; }

private:
    QHash<int64_t, QList<double>> FByMoment;  // the moments, by their milliseconds
    bool FWithoutMoment = false;
    int64_t FPatients = 0;
};

// The columns that "Patient anonymity" empties, with their record fields
// (the alias number becomes 0).
struct TPatientColumn {
    const char* column;
    int field;
};
const QList<TPatientColumn>& AnonymisedPatientColumns();

// How the same patient's two records make one. A row's moment of its last
// change (LAST_UPDATED) is the moment of the record that its named fields
// (the columns of AnonymisedPatientColumns()) came from; a row without any
// (a patient known here only anonymised) has the moment of the record that
// the rest came from. A record that does not bring a field never makes
// the stored field newer, so that an edit arrives whatever the order in
// which named and anonymised records of it (and copies) come, and stations
// that exchange them end alike:
// - A newer named record is written over the row, which takes its moment.
// - A newer anonymised record is written over a row that holds named
//   fields, which keep their values and the row its moment: a named record
//   of the same change, or of one between, still comes as newer. Where it
//   brings nothing the row lacks, nothing is written. Over a row without
//   named fields it is written as a named one is.
// - An older (or as old) record fills in what is empty or degraded here
//   (made anonymous, or with "?" for what Windows-1252 could not hold), and
//   the row keeps its moment; but where it brings the named fields of a row
//   that had none, the row takes its moment (they are that old), so that a
//   named record newer than it still comes as newer. It is put to the owner
//   (the import's newer-record question) only where writing it over would
//   do more than filling in: a field here whose value it has otherwise. One
//   that brings nothing this row lacks or holds otherwise changes nothing
//   and asks nothing.
// Wherever a record is written over the row, the row keeps whether it is
// hidden (DELETED), its moment of entry, every field the record has empty
// where the row has a value, and a text of which the record holds the
// degraded form. The values are compared in any form (empty texts, NULL, an
// alias number or date 0 are empty). `stored` is the row here, `incoming`
// gives the other record's value of a column, `newer` whether it is the
// newer of the two.
struct TPatientMerge {
    // Written over: the incoming record, but for `columns`, which keep the
    // stored values. Else the stored row, but for `columns`, which take the
    // incoming values; none: nothing is written.
    bool writeOver = false;
    QStringList columns;
    // Not newer: whether the owner is asked before it is written over.
    bool ask = false;
};
TPatientMerge MergePatient(const QSqlRecord& stored, const TColumnValue& incoming, bool newer);
