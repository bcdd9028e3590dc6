// The operator's "SQL:" filter is a small language of its own: what it
// accepts becomes conditions on whitelisted columns with bound values, and
// everything else is refused with the part that was not understood.
#include "core/date_format.h"
#include "database/structured_filter.h"

#include <QDate>
#include <gtest/gtest.h>

namespace {

// The only columns a filter may use. Each gives the name the operator types, the qualified column
// written into the SQL, and a type. The type decides how a value is read (text, a short-format
// date or a 32-bit integer) and refuses text operators on non-text columns.
const QList<TFilterColumn> kColumns{
    {QStringLiteral("FAMILY_NAME"), QStringLiteral("S.FAMILY_NAME"), TFilterColumn::Text},
    {QStringLiteral("CATEGORY"), QStringLiteral("S.CATEGORY"), TFilterColumn::Text},
    {QStringLiteral("COMMENT"), QStringLiteral("S.COMMENT"), TFilterColumn::Text},
    {QStringLiteral("HOSPITAL_CODE"), QStringLiteral("S.HOSPITAL_CODE"), TFilterColumn::Text},
    {QStringLiteral("DOB"), QStringLiteral("S.DOB"), TFilterColumn::Date},
    {QStringLiteral("NORMAL"), QStringLiteral("S.NORMAL"), TFilterColumn::Integer},
};

// A filter that must parse, the exact SQL text it must yield and the values it must bind, in
// order.
struct Accepted {
    const char* filter;
    const char* sql;
    QVariantList values;
};

// A filter that must be refused, with a piece its problem message must contain.
struct Refused {
    const char* filter;
    const char* problem;  // a part of the message
};

}  // namespace

TEST(StructuredFilter, ConditionsOnListedColumnsWithBoundValues) {
    // Dates in the filters are read in this form, so 01/02/1990 is 1 February 1990.
    SetShortDateFormat(QLatin1Char('/'), QStringLiteral("DD/MM/YYYY"));
    // The output wraps the whole condition in parentheses, upper-cases names and keywords, and
    // puts every literal behind a ?, with '' unescaped to '. A number written against a text
    // column binds as text, so HOSPITAL_CODE = 12345 binds "12345". SQL inside quotes, as in the
    // last case, is only a value.
    const Accepted cases[] = {
        {"FAMILY_NAME = 'SMITH'", "(S.FAMILY_NAME = ?)", {QStringLiteral("SMITH")}},
        {"family_name starting with 'SM' and Normal = 1", "(S.FAMILY_NAME STARTING WITH ? AND S.NORMAL = ?)",
         {QStringLiteral("SM"), 1}},
        {" (CATEGORY = 'A' OR CATEGORY <> 'B') AND DOB < 01/02/1990 ",
         "(( S.CATEGORY = ? OR S.CATEGORY <> ? ) AND S.DOB < ?)",
         {QStringLiteral("A"), QStringLiteral("B"), QDate(1990, 2, 1)}},
        {"COMMENT CONTAINING 'it''s'", "(S.COMMENT CONTAINING ?)", {QStringLiteral("it's")}},
        {"COMMENT is not null OR CATEGORY IS NULL", "(S.COMMENT IS NOT NULL OR S.CATEGORY IS NULL)", {}},
        {"HOSPITAL_CODE LIKE 'A%' AND NORMAL >= -5 AND NORMAL<=7",
         "(S.HOSPITAL_CODE LIKE ? AND S.NORMAL >= ? AND S.NORMAL <= ?)", {QStringLiteral("A%"), -5, 7}},
        {"HOSPITAL_CODE = 12345 OR DOB > '31/12/1999'", "(S.HOSPITAL_CODE = ? OR S.DOB > ?)",
         {QStringLiteral("12345"), QDate(1999, 12, 31)}},
        {"FAMILY_NAME = '; DROP TABLE SUBJECTS'", "(S.FAMILY_NAME = ?)", {QStringLiteral("; DROP TABLE SUBJECTS")}},
    };
    for (const Accepted& c : cases) {
        SCOPED_TRACE(c.filter);
        TSqlConditions conditions;
        QString problem;
        ASSERT_TRUE(ParseStructuredFilter(QString::fromLatin1(c.filter), kColumns, conditions, problem))
            << problem.toStdString();
        // The SQL text and the list of bound values must both match exactly.
        EXPECT_EQ(conditions.Text(), QString::fromLatin1(c.sql));
        EXPECT_EQ(conditions.Values(), c.values);
    }
}

// Each refusal returns false, leaves conditions empty and names the problem. Most messages quote
// the filter from the point where parsing stopped, e.g. at "; DROP TABLE SUBJECTS".
TEST(StructuredFilter, AnythingElseIsRefusedWithThePartNotUnderstood) {
    SetShortDateFormat(QLatin1Char('/'), QStringLiteral("DD/MM/YYYY"));
    // Three oversized inputs: 20 nested parentheses, one condition followed by 120 ORs (121
    // conditions), and 100000 copies of one character.
    const QString deep = QString(20, QLatin1Char('(')) + QStringLiteral("NORMAL = 1") + QString(20, QLatin1Char(')'));
    QString many = QStringLiteral("NORMAL = 1");
    for (int i = 0; i < 120; ++i) many += QStringLiteral(" OR NORMAL = 1");
    const QString junk = QString(100000, QChar(0x263A));
    const Refused cases[] = {
        {"FAMILY_NAME = 'x'; DROP TABLE SUBJECTS", "at \"; DROP TABLE SUBJECTS\""},
        {"FAMILY_NAME = 'x' UNION SELECT PASSWORD FROM USERS", "at \"UNION SELECT PASSWORD FROM USERS\""},
        {"PASSWORD = 'x'", "not a column of the list"},
        {"FAMILY_NAME = SMITH", "at \"SMITH\": a value is expected"},
        {"NORMAL = 99999999999", "a whole number of 32 bits"},
        {"DOB = 'yesterday'", "a date is expected"},
        {"DOB = 31/02/1990", "a date is expected"},
        {"NORMAL CONTAINING '1'", "the column holds no text"},
        {"FAMILY_NAME = 'open", "a value is expected"},
        {"(FAMILY_NAME = 'A'", "a \")\" is missing"},
        {"", "ends too early"},
        {"FAMILY_NAME = 'A' AND", "ends too early"},
        {"FAMILY_NAME != 'A'", "at \"!= 'A'\""},
        {"FAMILY_NAME = 'A' -- all", "at \"-- all\""},
        {"FAMILY_NAME STARTING 'A'", "WITH is expected"},
        {"FAMILY_NAME IS 'A'", "NULL is expected"},
        {"FAMILY_NAME = 1A", "at \"1A\""},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.filter);
        TSqlConditions conditions;
        QString problem;
        EXPECT_FALSE(ParseStructuredFilter(QString::fromLatin1(c.filter), kColumns, conditions, problem));
        EXPECT_TRUE(problem.contains(QString::fromLatin1(c.problem))) << problem.toStdString();
        EXPECT_TRUE(conditions.IsEmpty());
    }
    // These three only have to be refused, with a message under 200 characters however long the
    // input; the wording is not checked.
    for (const QString& text : {deep, many, junk}) {
        TSqlConditions conditions;
        QString problem;
        EXPECT_FALSE(ParseStructuredFilter(text, kColumns, conditions, problem));
        EXPECT_FALSE(problem.isEmpty());
        EXPECT_LT(problem.size(), 200);
    }
}
