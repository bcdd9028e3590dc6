#include "database/exchange/moment_patients.h"

#include "database/exchange/moment.h"

TMomentPatients::TMomentPatients(TReadPatients patients, TReadTests tests)
    : FReadPatients(std::move(patients)), FReadTests(std::move(tests)) {}

TMomentPatients::TAt& TMomentPatients::At(double moment, bool patients, bool tests) {
    int64_t ms = 0;
    MomentMilliseconds(moment, ms);
    TAt& at = FAt[ms];
    if (patients && !at.patientsRead) {
        at.patientsRead = true;
        if (FReadPatients) at.patients = FReadPatients(moment);
        for (const auto& [number, identity] : std::as_const(at.patients)) at.byNumber.insert(number, identity);
    }
    if (tests && !at.testsRead) {
        at.testsRead = true;
        if (FReadTests)
            for (const auto& [number, test] : FReadTests(moment)) {
                at.tests[number] << test;
                int64_t testMs = 0;
                if (MomentMilliseconds(test, testMs)) at.byTest[testMs] << number;
            }
    }
    return at;
}

const TPatientCandidates& TMomentPatients::Patients(double moment) { return At(moment, true, false).patients; }

TPatientCandidates TMomentPatients::Agreeing(double moment, const TPatientIdentity& with) {
    TAt& at = At(moment, true, false);
    const QString shelf = NameShelf(with.familyName);
    if (shelf == kAnyName || shelf == kLooseName) return at.patients;
    if (!at.shelved) {
        at.shelved = true;
        for (const auto& patient : std::as_const(at.patients)) at.byShelf[NameShelf(patient.second.familyName)] << patient;
    }
    return at.byShelf.value(shelf) + at.byShelf.value(kAnyName) + at.byShelf.value(kLooseName);
}

bool TMomentPatients::Holds(double moment, int32_t number) { return At(moment, true, false).byNumber.contains(number); }

TPatientIdentity TMomentPatients::Identity(double moment, int32_t number) {
    return At(moment, true, false).byNumber.value(number);
}

QList<double> TMomentPatients::Tests(double moment, int32_t number) { return At(moment, false, true).tests.value(number); }

QList<int32_t> TMomentPatients::HoldersOf(double moment, double test) {
    const TAt& at = At(moment, false, true);
    QList<int32_t> holders;
    for (const int64_t ms : MillisecondsAround(test)) holders += at.byTest.value(ms);
    return holders;
}
