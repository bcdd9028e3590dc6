#pragma once

#include <QHash>
#include <QList>
#include <cstdint>
#include <functional>
#include <utility>

// The tests of the patients of each moment of entry (a millisecond either
// way) on one side of a placement: the database here, or the source (a
// transfer file, the copy's source). Each moment's tests are read once, when
// first asked for. One thread.
class TMomentPatients {
public:
    // The tests of the patients entered at the moment: each his number with
    // the moment of one of his tests.
    using TReadTests = std::function<QList<std::pair<int32_t, double>>(double moment)>;

    TMomentPatients() = default;
    explicit TMomentPatients(TReadTests tests);

    // The moments of the tests of the patient of that number, entered at
    // the moment.
    QList<double> Tests(double moment, int32_t number);
    // Forgets what was read (the side changed).
    void Clear() { FAt.clear(); }

private:
    TReadTests FReadTests;
    QHash<int64_t, QHash<int32_t, QList<double>>> FAt;  // by the milliseconds of the moment
};
