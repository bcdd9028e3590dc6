#pragma once

#include "database/exchange/same_patient_question.h"
#include "touchkit/wrapped_label.h"
#include "../touchkit/touch_test_support.h"

#include <QStringList>

// The grid of a same-patient question as its cells read: a line a row (the
// heads first), the cells apart by tabs, a value shown marked as differing
// from the incoming patient's (bold) with "*" before it. Empty for a box
// without a grid.
inline QString GridText(QWidget* box) {
    auto* question = qobject_cast<TSamePatientBox*>(box);
    if (!question) return QString();
    QStringList lines;
    for (int r = 0; r < question->RowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < question->ColumnCount(); ++c) {
            const TWrappedLabel* cell = question->Cell(r, c);
            const bool marked = r > 0 && c > 0 && cell->font().bold();
            cells << (marked ? QStringLiteral("*") : QString()) + cell->text();
        }
        lines << cells.join(QLatin1Char('\t'));
    }
    return lines.join(QLatin1Char('\n'));
}

// The words of a message box, and the grid of a same-patient question
// after them.
inline QString QuestionText(QWidget* box) {
    const QString grid = GridText(box);
    return grid.isEmpty() ? BoxText(box) : BoxText(box) + QStringLiteral("\n\n") + grid;
}

// Answers the next box with the button, keeping its words and grid.
inline void AnswerQuestion(const QString& caption, QString* text) {
    WhenModal([caption, text](QWidget* box) {
        *text = QuestionText(box);
        PushButton(box, caption);
    });
}
