#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <cstdint>

// The conditions of a list query: SQL text with "?" marks, joined by AND,
// and the values of the marks in the order they appear. Column names in the
// text are the program's own; every value from an operator, a setting or a
// record goes in as a bound value.
class TSqlConditions {
public:
    // Firebird takes at most this many elements in one IN list.
    static constexpr int kInListLimit = 1500;

    // One more condition (put in parentheses), joined to the others by AND.
    void Add(const QString& condition, const QVariantList& values = {});
    // `expression` is (or, negated, is not) one of the values; more values
    // than one IN list takes are split into several lists. An empty list
    // adds a condition that nothing meets (or, negated, nothing).
    void AddIn(const QString& expression, const QVariantList& values, bool negated = false);
    void Append(const TSqlConditions& other);

    bool IsEmpty() const { return FParts.isEmpty(); }
    // "(a) AND (b)"; empty when there is no condition.
    QString Text() const;
    const QVariantList& Values() const { return FValues; }

private:
    QStringList FParts;
    QVariantList FValues;
};

// Record numbers that a list condition is limited to: the numbers
// themselves, or, for a list longer than one IN list takes, the query that
// selects them (a SELECT of one column with "?" marks and its values).
struct TNumberSet {
    QList<int32_t> numbers;
    QString subSelect;
    QVariantList subSelectValues;

    bool HasNumbers() const { return !numbers.isEmpty() || !subSelect.isEmpty(); }
    // "column IN (...)" for these numbers.
    void AddCondition(TSqlConditions& conditions, const QString& column) const;
};

// The number texts as bound values.
QVariantList NumberValues(const QList<int32_t>& numbers);
QVariantList TextValues(const QStringList& texts);
