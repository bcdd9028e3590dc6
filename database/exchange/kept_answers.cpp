#include "database/exchange/kept_answers.h"

#include "database/exchange/moment.h"
#include "database/exchange/record_identity.h"

#include <QSqlQuery>

void TKeptAnswers::Read(TPreparedQueries& db, bool overKeys) {
    FAnswers.clear();
    FBySource.clear();
    FBySubject.clear();
    db.Each(QStringLiteral("SELECT SOURCE_NO, SOURCE_KEY, SUBJECT_NO, SUBJECT_KEY, SAME, %1, %2 FROM PATIENTANSWERS")
                .arg(overKeys ? QStringLiteral("OVER_KEY") : QStringLiteral("CAST(NULL AS VARCHAR(64))"),
                     MomentColumn(QStringLiteral("ANSWERED"))),
            {}, [this](const QSqlQuery& row) {
                const int index = int(FAnswers.size());
                FAnswers << TAnswer{row.value(0).toInt(),    row.value(1).toString(), row.value(2).toInt(),
                                    row.value(3).toString(), row.value(4).toInt(),    row.value(5).toString(),
                                    MomentOf(row.value(6))};
                FBySource[FAnswers.last().source] << index;
                FBySubject[FAnswers.last().subject] << index;
                return true;
            });
}

QList<int32_t> TKeptAnswers::EarlierPlaces(int32_t source, const QString& key) const {
    // Of each patient here, the latest answer of another digest; none where
    // this digest has an answer about him.
    QHash<int32_t, int> latest;
    QSet<int32_t> answeredNow;
    QList<int32_t> order;
    for (const int i : FBySource.value(source)) {
        const TAnswer& answer = FAnswers.at(i);
        if (answer.sourceKey == key) {
            answeredNow.insert(answer.subject);
            continue;
        }
        const auto it = latest.find(answer.subject);
        if (it == latest.end()) {
            latest.insert(answer.subject, i);
            order << answer.subject;
        } else if (answer.answered > FAnswers.at(*it).answered) {
            *it = i;
        }
    }
    QList<int32_t> places;
    for (const int32_t subject : std::as_const(order))
        if (!answeredNow.contains(subject) && FAnswers.at(latest.value(subject)).same != 0) places << subject;
    return places;
}

QList<int32_t> TKeptAnswers::PlacesOf(int32_t source, const TPatientIdentity& identity, const QList<double>& tests) {
    QList<int32_t> places;
    if (!FBySource.contains(source)) return places;
    const QString key = identity.SourceDigest(tests);
    for (const int i : FBySource.value(source)) {
        const TAnswer& answer = FAnswers.at(i);
        if (answer.same != 0 && answer.sourceKey == key && !places.contains(answer.subject))
            places << answer.subject;
    }
    for (const int32_t place : EarlierPlaces(source, key))
        if (!places.contains(place)) places << place;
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
    for (const int i : FBySource.value(source)) {
        const TAnswer& answer = FAnswers.at(i);
        if (answer.subject == here && answer.sourceKey == sourceKey) return answer.same == 2 || answer.same == 3;
    }
    return false;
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
        // The rows of his digest, by the patient here.
        QHash<int32_t, const TAnswer*> rows;
        for (const int i : FBySource.value(s.key()))
            if (FAnswers.at(i).sourceKey == key) rows.insert(FAnswers.at(i).subject, &FAnswers.at(i));
        const QList<int32_t> earlier = EarlierPlaces(s.key(), key);
        for (auto h = group.here.cbegin(); h != group.here.cend(); ++h) {
            const TAnswer* answer = rows.value(h.key());
            if (!answer) {
                // The place of his record before it changed, unless what it
                // holds now tells them apart for certain (another moment of
                // entry or hospital number, both known): another station's
                // record of the number.
                if (earlier.contains(h.key()) && !ToldApart(identity, h->record.identity))
                    kept.insert({s.key(), h.key()}, TKeptAnswer::SameSourceChanged);
                continue;
            }
            const bool unchanged = answer->subjectKey == h->record.identity.Digest();
            if (answer->same == 0) {
                if (unchanged) kept.insert({s.key(), h.key()}, TKeptAnswer::Another);
            } else {
                // Someone's answer holds for the records it answered; a
                // place the program took, where the source's record tells
                // it from another station's.
                const bool answered = answer->same == 2 || answer->same == 3;
                kept.insert({s.key(), h.key()}, !unchanged                             ? TKeptAnswer::SameHereChanged
                                                : !answered && !identity.Unmistakable() ? TKeptAnswer::SameSourceUnsure
                                                : answer->same == 2                    ? TKeptAnswer::SameOverStronger
                                                                                       : TKeptAnswer::Same);
                if (shown && unchanged && answer->same == 2 && !answer->overKey.isEmpty())
                    shown->insert({s.key(), h.key()}, answer->overKey);
            }
        }
    }
    return kept;
}
