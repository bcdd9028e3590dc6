#pragma once

#include "database/exchange/moment_decision.h"
#include "database/exchange/patient_group.h"
#include "database/exchange/patient_identity.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>

class TPreparedQueries;

// The answers to "Is it the same patient?" and the places the patients of
// other databases took here, as this database keeps them (PATIENTANSWERS):
// each for the number of the source's record and the number of the
// patient here, with a digest of what told each record then (SOURCE_KEY:
// the source's record's SourceDigest, the record as it was answered;
// SUBJECT_KEY) and whether they are one patient (SAME: 0 another; 1 the
// same, placed so by the program without a question; 3 answered so; 2
// answered so although a test or a certain match with another patient
// told otherwise, with a digest of that in OVER_KEY). As it holds now, for
// a source record that still gives its digest and a patient here:
// "another" where the patient here still says what he said; "the same" as
// given where he does and either someone answered it (an answer holds for
// the records it answered) or the source's record is Unmistakable(), else
// to be asked again; given over what told otherwise, it holds only over
// that (the decision compares OVER_KEY with what tells otherwise now). A
// source record that no longer gives its digest (changed at its source, or
// another station's record of the same number) keeps its earlier places as
// candidates of their own: of each patient here, the latest answer given
// under another digest, where it was "the same", its own digest has no
// answer about him, and the two are not told apart for certain (moments of
// entry, or hospital numbers, known on both sides that differ).
// The places (answers "the same") are a relation of a group's, followed
// from either side (TKeptPlaces), whatever else the records are found by.
// A database made before answers were kept keeps none (Read finds none).
class TKeptAnswers : public TKeptPlaces {
public:
    // Reads every answer kept, at once; `overKeys`: whether the table holds
    // OVER_KEY (a database made before it does not).
    void Read(TPreparedQueries& db, bool overKeys = true);

    QList<int32_t> PlacesOf(int32_t source, const TPatientIdentity& identity, const QList<double>& tests) override;
    QList<int32_t> PlacedOn(int32_t here) override;
    // The answers about the group's pairs as they hold now; `shown`, where
    // given, takes what told otherwise of each answer given over it (its
    // OVER_KEY, where kept).
    TMomentAnswers Of(const TPatientGroup& group, QHash<TRecordPair, QString>* shown = nullptr) const;
    // Whether the answer "the same" kept about the source's record (of
    // that digest) and the patient here was someone's answer, not a place
    // the program took without asking.
    bool Answered(int32_t source, const QString& sourceKey, int32_t here) const;


private:
    struct TAnswer {
        int32_t source = 0;
        QString sourceKey;
        int32_t subject = 0;
        QString subjectKey;
        int same = 0;  // SAME: 0 another, 1 placed so, 3 answered the same, 2 over what told otherwise
        QString overKey;
        double answered = 0;  // ANSWERED, as a day number (0: unknown)
    };
    // The places earlier runs gave the source's record of that number while
    // it gave another digest than `key`.
    QList<int32_t> EarlierPlaces(int32_t source, const QString& key) const;
    QList<TAnswer> FAnswers;
    QHash<int32_t, QList<int>> FBySource;
    QHash<int32_t, QList<int>> FBySubject;
};
