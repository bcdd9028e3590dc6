/*
 * Builds the WHERE text of a list query together with its bound values. Each Add wraps one
 * condition in parentheses and appends that condition's values, so the values stay in the order of
 * the "?" marks across all parts. Text then joins the parts with AND. AddIn, Append and
 * TNumberSet::AddCondition all feed the same pair of lists.
 */
#include "database/sql_conditions.h"

#include <algorithm>

void TSqlConditions::Add(const QString& condition, const QVariantList& values) {
    FParts << QLatin1Char('(') + condition + QLatin1Char(')');
    FValues << values;
}

void TSqlConditions::AddIn(const QString& expression, const QVariantList& values, bool negated) {
    if (values.isEmpty()) {
        Add(negated ? QStringLiteral("1 = 1") : QStringLiteral("1 = 0"));
        return;
    }
    QStringList lists;
    // With 3200 values and a limit of 1500, this makes lists of 1500, 1500 and 200 marks, joined
    // by OR (or AND when negated), and all 3200 values are bound once, in order.
    for (qsizetype from = 0; from < values.size(); from += kInListLimit) {
        const qsizetype n = std::min<qsizetype>(kInListLimit, values.size() - from);
        QStringList marks;
        for (qsizetype i = 0; i < n; ++i) marks << QStringLiteral("?");
        lists << expression + (negated ? QStringLiteral(" NOT IN (") : QStringLiteral(" IN (")) +
                     marks.join(QLatin1Char(',')) + QLatin1Char(')');
    }
    Add(lists.join(negated ? QStringLiteral(" AND ") : QStringLiteral(" OR ")), values);
}

void TSqlConditions::Append(const TSqlConditions& other) {
    FParts << other.FParts;
    FValues << other.FValues;
}

QString TSqlConditions::Text() const { return FParts.join(QStringLiteral(" AND ")); }

void TNumberSet::AddCondition(TSqlConditions& conditions, const QString& column) const {
    if (!subSelect.isEmpty()) {
        conditions.Add(column + QStringLiteral(" IN (") + subSelect + QLatin1Char(')'), subSelectValues);
    } else {
        conditions.AddIn(column, NumberValues(numbers));
    }
}

QVariantList NumberValues(const QList<int32_t>& numbers) {
    QVariantList values;
    values.reserve(numbers.size());
    for (int32_t n : numbers) values << n;
    return values;
}

QVariantList TextValues(const QStringList& texts) {
    QVariantList values;
    values.reserve(texts.size());
    for (const QString& t : texts) values << t;
    return values;
}
