#include "database/exchange/kept_answers.h"

#include "database/exchange/record_identity.h"

#include <QSqlQuery>

void TKeptAnswers::Read(TPreparedQueries& db) {
    FAnswers.clear();
    FBySource.clear();
    FBySubject.clear();
    db.Each(QStringLiteral("SELECT SOURCE_NO, SOURCE_KEY, SUBJECT_NO, SUBJECT_KEY, SAME FROM PATIENTANSWERS"), {},
            [this](const QSqlQuery& row) {
                const int index = int(FAnswers.size());
                FAnswers << TAnswer{row.value(0).toInt(), row.value(1).toString(), row.value(2).toInt(),
                                    row.value(3).toString(), row.value(4).toInt()};
                FBySource[FAnswers.last().source] << index;
                FBySubject[FAnswers.last().subject] << index;
                return true;
            });
}

QStringList TKeptAnswers::KeysOf(const TPatientIdentity& source) {
    QStringList keys;
    keys << source.SourceDigest();
    if (keys.first() != source.Digest()) keys << source.Digest();
    return keys;
}

QList<int32_t> TKeptAnswers::PlacesOf(int32_t source, const TPatientIdentity& identity) {
    QList<int32_t> places;
    const QStringList keys = KeysOf(identity);
    for (const int i : FBySource.value(source)) {
        const TAnswer& answer = FAnswers.at(i);
        if (answer.same != 0 && keys.contains(answer.sourceKey) && !places.contains(answer.subject))
            places << answer.subject;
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

TMomentAnswers TKeptAnswers::Of(const TPatientGroup& group) const {
    TMomentAnswers kept;
    for (auto s = group.source.cbegin(); s != group.source.cend(); ++s) {
        const TPatientIdentity& identity = s->record.identity;
        const QString own = identity.SourceDigest();
        const QString said = identity.Digest();
        // The rows of his digests, by the patient here; whether he is known
        // to have gone somewhere as no other station's record.
        QHash<int32_t, const TAnswer*> ownRows;
        QHash<int32_t, const TAnswer*> saidRows;
        bool placed = false;
        for (const int i : FBySource.value(s.key())) {
            const TAnswer& answer = FAnswers.at(i);
            if (answer.sourceKey == own) {
                ownRows.insert(answer.subject, &answer);
                placed = placed || answer.same != 0;
            } else if (answer.sourceKey == said) {
                saidRows.insert(answer.subject, &answer);
            }
        }
        for (auto h = group.here.cbegin(); h != group.here.cend(); ++h) {
            const TAnswer* answer = ownRows.value(h.key());
            const bool held = answer != nullptr;
            if (!answer) answer = saidRows.value(h.key());
            if (!answer) continue;
            const bool unchanged = answer->subjectKey == h->record.identity.Digest();
            if (answer->same == 0) {
                if (unchanged) kept.insert({s.key(), h.key()}, TKeptAnswer::Another);
            } else if (held) {
                kept.insert({s.key(), h.key()}, !unchanged                 ? TKeptAnswer::SameHereChanged
                                                : !identity.Unmistakable() ? TKeptAnswer::SameSourceUnsure
                                                : answer->same == 2        ? TKeptAnswer::SameOverStronger
                                                                           : TKeptAnswer::Same);
            } else if (!placed) {
                kept.insert({s.key(), h.key()}, TKeptAnswer::SameSourceUnsure);
            }
        }
    }
    return kept;
}
