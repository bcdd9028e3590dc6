#pragma once

#include "database/exchange/patient_identity.h"

#include <QHash>
#include <QList>
#include <cstdint>
#include <functional>
#include <utility>

// The patients of each moment of entry (a millisecond either way) on one
// side of a placement, with the moments of their tests: where an incoming
// patient is looked for (the database here for the import and the copy, the
// file appended to for the export), or his own side (the file imported, the
// copy's source, this database for the export). Each moment's patients, and
// apart from them their tests, are read once, when first asked for. One
// thread.
class TMomentPatients {
public:
    // The patients entered at the moment (by their numbers on the side), and
    // the tests of those patients (each his number with the moment of one of
    // his tests).
    using TReadPatients = std::function<TPatientCandidates(double moment)>;
    using TReadTests = std::function<QList<std::pair<int32_t, double>>(double moment)>;

    TMomentPatients() = default;
    TMomentPatients(TReadPatients patients, TReadTests tests);

    const TPatientCandidates& Patients(double moment);
    // Of them, at least every one whose names may agree with his
    // (NamesAndBirthAgree), found by the shelves of their family names.
    TPatientCandidates Agreeing(double moment, const TPatientIdentity& with);
    // Whether the patient of that number is among them, and who he is.
    bool Holds(double moment, int32_t number);
    TPatientIdentity Identity(double moment, int32_t number);
    // The moments of his tests.
    QList<double> Tests(double moment, int32_t number);
    // The patients holding a test of that moment (a millisecond either way).
    QList<int32_t> HoldersOf(double moment, double test);
    // Forgets what was read (the side changed).
    void Clear() { FAt.clear(); }

private:
    struct TAt {
        bool patientsRead = false;
        TPatientCandidates patients;
        QHash<int32_t, TPatientIdentity> byNumber;
        bool shelved = false;
        QHash<QString, TPatientCandidates> byShelf;  // NameShelf of the family name
        bool testsRead = false;
        QHash<int32_t, QList<double>> tests;
        QHash<int64_t, QList<int32_t>> byTest;  // by the milliseconds of a test's moment
    };
    TAt& At(double moment, bool patients, bool tests);

    TReadPatients FReadPatients;
    TReadTests FReadTests;
    QHash<int64_t, TAt> FAt;  // by the milliseconds of the moment
};
