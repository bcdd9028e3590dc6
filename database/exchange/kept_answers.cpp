#include "database/exchange/kept_answers.h"

#include "database/exchange/moment.h"
#include "database/exchange/record_identity.h"

#include <QSqlQuery>

void TKeptAnswers::Read(TPreparedQueries& db, bool overKeys, bool differed) {
    FAnswers.clear();
    FBySource.clear();
    FBySubject.clear();
    db.Each(QStringLiteral("SELECT SOURCE_NO, SOURCE_KEY, SUBJECT_NO, SUBJECT_KEY, SAME, %1, %2, %3 FROM PATIENTANSWERS")
                .arg(overKeys ? QStringLiteral("OVER_KEY") : QStringLiteral("CAST(NULL AS VARCHAR(64))"),
                     MomentColumn(QStringLiteral("ANSWERED")),
                     differed ? QStringLiteral("DIFFERED") : QStringLiteral("CAST(NULL AS SMALLINT)")),
            {}, [this](const QSqlQuery& row) {
                const int index = int(FAnswers.size());
                FAnswers << TAnswer{row.value(0).toInt(),    row.value(1).toString(), row.value(2).toInt(),
                                    row.value(3).toString(), row.value(4).toInt(),    row.value(5).toString(),
                                    MomentOf(row.value(6)),  row.value(7).isNull() ? -1 : row.value(7).toInt()};
                FBySource[FAnswers.last().source] << index;
                FBySubject[FAnswers.last().subject] << index;
                return true;
            });
}

int DifferingFields(const TPatientIdentity& a, const TPatientIdentity& b) {
    const auto differ = [](const QString& x, const QString& y) { return Known(x) && Known(y) && !TextsAgree(x, y); };
    return (differ(a.familyName, b.familyName) ? 1 : 0) | (differ(a.firstName, b.firstName) ? 2 : 0) |
           (a.dateOfBirth.isValid() && b.dateOfBirth.isValid() && a.dateOfBirth != b.dateOfBirth ? 4 : 0) |
           (differ(a.hospitalCode, b.hospitalCode) ? 8 : 0);
}

const TKeptAnswers::TAnswer* TKeptAnswers::About(int32_t source, const QString& key, int32_t here,
                                                 bool entered) const {
    // Of its rows, the one of what the record says now; else the latest.
    // (Of a record without a moment of entry, another station's record of
    // the number and names may have been answered otherwise: an answer "the
    // same" about the patient here then counts before an "another".)
    const TAnswer* latest = nullptr;
    const TAnswer* latestSame = nullptr;
    for (const int i : FBySource.value(source)) {
        const TAnswer& answer = FAnswers.at(i);
        if (answer.subject != here) continue;
        if (answer.sourceKey == key) return &answer;
        if (!latest || answer.answered > latest->answered) latest = &answer;
        if (answer.same != 0 && (!latestSame || answer.answered > latestSame->answered)) latestSame = &answer;
    }
    return latestSame && !entered ? latestSame : latest;
}

QList<int32_t> TKeptAnswers::PlacesOf(int32_t source, const TPatientIdentity& identity, const QList<double>& tests) {
    QList<int32_t> places;
    if (!FBySource.contains(source)) return places;
    const QString key = identity.SourceDigest(tests);
    for (const int i : FBySource.value(source)) {
        const int32_t here = FAnswers.at(i).subject;
        if (places.contains(here)) continue;
        const TAnswer* answer = About(source, key, here, identity.entered != 0);
        if (answer && answer->same != 0) places << here;
    }
    return places;
}

QList<int32_t> TKeptAnswers::PlacedOn(int32_t here) {
    QList<int32_t> sources;
    for (const int i : FBySubject.value(here)) {
        const TAnswer& answer = FAnswers.at(i);
        if (answer.same != 0 && !sources.contains(answer.source)) sources << answer.source;
    }
    return sources;
}

bool TKeptAnswers::Answered(int32_t source, const QString& sourceKey, int32_t here) const {
    const TAnswer* answer = About(source, sourceKey, here, true);
    return answer && (answer->same == 2 || answer->same == 3);
}

namespace {

// Whether two records are two people for certain by what both know: moments
// of entry, or hospital numbers, that differ.
bool ToldApart(const TPatientIdentity& a, const TPatientIdentity& b) {
    return (Known(a.hospitalCode) && Known(b.hospitalCode) && !TextsAgree(a.hospitalCode, b.hospitalCode)) ||
           (a.entered != 0 && b.entered != 0 && !SameMoment(a.entered, b.entered));
}

}  // namespace

TMomentAnswers TKeptAnswers::Of(const TPatientGroup& group, QHash<TRecordPair, QString>* shown) const {
    TMomentAnswers kept;
    for (auto s = group.source.cbegin(); s != group.source.cend(); ++s) {
        if (!FBySource.contains(s.key())) continue;
        const TPatientIdentity& identity = s->record.identity;
        const QString key = identity.SourceDigest(s->record.tests);
        // The patients here of the group that an answer about him is kept of.
        QList<int32_t> answeredOf;
        for (const int i : FBySource.value(s.key()))
            if (!answeredOf.contains(FAnswers.at(i).subject)) answeredOf << FAnswers.at(i).subject;
        for (const int32_t subject : std::as_const(answeredOf)) {
            const auto h = group.here.constFind(subject);
            if (h == group.here.cend()) continue;
            const TAnswer* answer = About(s.key(), key, h.key(), identity.entered != 0);
            if (!answer) continue;
            const TRecordPair pair{s.key(), h.key()};
            const bool unchanged = answer->subjectKey == h->record.identity.Digest();
            // "Another" holds wherever his record goes, while the patient
            // here says what he said.
            if (answer->same == 0) {
                if (unchanged) kept.insert(pair, TKeptAnswer::Another);
                continue;
            }
            const bool answered = answer->same == 2 || answer->same == 3;
            if (answer->sourceKey != key) {
                // His record changed at its source since, or it is another
                // station's record of the number: not where what it holds
                // now tells the two apart for certain (another moment of
                // entry or hospital number, both known).
                if (ToldApart(identity, h->record.identity)) continue;
                // The program's own place is taken again only where the
                // link is sure, and his alone (moment_decision.h).
                // Someone's answer follows a record known by its moment of
                // entry (which it keeps wherever it goes; of none, its
                // change cannot be told from another station's record of
                // the number and names) through what does not contradict
                // it: a difference from the patient here it did not have
                // when it was answered does (as does, where that is not
                // known, any change).
                if (!answered || identity.entered == 0 || answer->differed < 0 ||
                    (DifferingFields(identity, h->record.identity) & ~answer->differed) != 0) {
                    kept.insert(pair, TKeptAnswer::SameSourceChanged);
                    continue;
                }
            }
            // Someone's answer holds for the records it answered; a place
            // the program took, where the source's record tells it from
            // another station's.
            kept.insert(pair, !unchanged                              ? TKeptAnswer::SameHereChanged
                              : !answered && !identity.Unmistakable() ? TKeptAnswer::SameSourceUnsure
                              : answer->same == 2                      ? TKeptAnswer::SameOverStronger
                              : answered                               ? TKeptAnswer::Same
                                                                       : TKeptAnswer::Placed);
            if (shown && unchanged && answer->same == 2 && !answer->overKey.isEmpty())
                shown->insert(pair, answer->overKey);
        }
    }
    return kept;
}
