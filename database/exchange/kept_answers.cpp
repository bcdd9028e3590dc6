#include "database/exchange/kept_answers.h"

#include "database/exchange/moment.h"
#include "database/exchange/record_identity.h"

#include <QSqlQuery>

void TKeptAnswers::Read(TPreparedQueries& db, bool overKeys, bool differed, bool entered) {
    FAnswers.clear();
    FBySource.clear();
    FBySubject.clear();
    db.Each(QStringLiteral("SELECT SOURCE_NO, SOURCE_KEY, SUBJECT_NO, SUBJECT_KEY, SAME, %1, %2, %3, %4 FROM "
                           "PATIENTANSWERS")
                .arg(overKeys ? QStringLiteral("OVER_KEY") : QStringLiteral("CAST(NULL AS VARCHAR(64))"),
                     MomentColumn(QStringLiteral("ANSWERED")),
                     differed ? QStringLiteral("DIFFERED") : QStringLiteral("CAST(NULL AS SMALLINT)"),
                     entered ? MomentColumn(QStringLiteral("SOURCE_ENTERED"))
                             : QStringLiteral("CAST(NULL AS VARCHAR(24))")),
            {}, [this, entered](const QSqlQuery& row) {
                const int index = int(FAnswers.size());
                FAnswers << TAnswer{row.value(0).toInt(),
                                    row.value(1).toString(),
                                    row.value(2).toInt(),
                                    row.value(3).toString(),
                                    row.value(4).toInt(),
                                    row.value(5).toString(),
                                    MomentOf(row.value(6)),
                                    row.value(7).isNull() ? -1 : row.value(7).toInt(),
                                    MomentOf(row.value(8)),
                                    entered};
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

std::optional<bool> TKeptAnswers::TAnswer::AboutRecordEntered(double at) const {
    if (!enteredKept || entered == 0 || at == 0) return std::nullopt;
    return SameMoment(entered, at);
}

const TKeptAnswers::TAnswer* TKeptAnswers::About(int32_t source, const QString& key, int32_t here,
                                                 double entered) const {
    // Of its rows, the one of what the record says now; else the latest of
    // those about it (not another station's record of the number). (Of a
    // record without a moment of entry, another station's record of the
    // number and names may have been answered otherwise: an answer "the
    // same" about the patient here then counts before an "another".)
    const TAnswer* latest = nullptr;
    const TAnswer* latestSame = nullptr;
    for (const int i : FBySource.value(source)) {
        const TAnswer& answer = FAnswers.at(i);
        if (answer.subject != here) continue;
        if (answer.sourceKey == key) return &answer;
        if (answer.AboutRecordEntered(entered) == false) continue;
        if (!latest || answer.answered > latest->answered) latest = &answer;
        if (answer.same != 0 && (!latestSame || answer.answered > latestSame->answered)) latestSame = &answer;
    }
    return latestSame && entered == 0 ? latestSame : latest;
}

QList<int32_t> TKeptAnswers::PlacesOf(int32_t source, const TPatientIdentity& identity, const QList<double>& tests) {
    QList<int32_t> places;
    if (!FBySource.contains(source)) return places;
    const QString key = identity.SourceDigest(tests);
    for (const int i : FBySource.value(source)) {
        const int32_t here = FAnswers.at(i).subject;
        if (places.contains(here)) continue;
        const TAnswer* answer = About(source, key, here, identity.entered);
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
            const TAnswer* answer = About(s.key(), key, h.key(), identity.entered);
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
                // station's record of the number. Where the moment the
                // answered record was entered is not kept (a database made
                // before it was), the patient here's stands for it.
                const double here = h->record.identity.entered;
                if (!answer->enteredKept && identity.entered != 0 && here != 0 && !SameMoment(identity.entered, here))
                    continue;
                // The program's own place is taken again only where the
                // link is sure, and his alone (moment_decision.h); else it
                // is asked about, never passed over (a new hospital number
                // there is a correction of the record, not another one).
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
