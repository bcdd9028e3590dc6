#pragma once

#include "database/exchange/record_placer.h"
#include "touchkit/message_form.h"

#include <QList>
#include <QString>

class QScrollArea;
class QWidget;
class TWrappedLabel;

// The question about a patient entered at the same moment as one in the
// named database whose names or date of birth differ (or, with candidates,
// about one of several patients there whom nothing tells apart), `action`
// what is being done ("added", "copied"), asked in a TSamePatientBox
// ("Yes to all" and "No to all" answer it for every such patient of the
// run; a "Yes to all" never picks one of several).
TRecordPlacer::TSamePatient AskSamePatient(QWidget* owner, const TRecordPlacer::TConflict& conflict,
                                           const QString& database, const QString& action, bool& forAll);

// The box of that question: the touch message box (its icon, its words and
// its buttons "No to all", "No", "Cancel", "Yes" and "Yes to all") with a
// grid between the words and the buttons that shows what tells the patients
// apart. Row 0 holds the columns' heads and column 0 the rows' captions;
// column 1 is the patient being added or copied, and each patient asked
// about has a column of his own after it, in the order they are asked about.
// Every value stands whole in its own cell, wrapped within it; the column of
// the patient the answer is about is highlighted, those answered No so far
// are greyed, and a value that differs from the incoming patient's is bold
// and red. The box is as wide and as high as its grid needs, as far as the
// screen allows; beyond that the grid scrolls, and the words and the buttons
// stay in view.
class TSamePatientBox : public TMessageForm {
    Q_OBJECT
public:
    TSamePatientBox(QWidget* owner, const TRecordPlacer::TConflict& conflict, const QString& database,
                    const QString& action);

    int RowCount() const { return int(FCells.size()); }
    int ColumnCount() const { return FCells.isEmpty() ? 0 : int(FCells.first().size()); }
    TWrappedLabel* Cell(int row, int column) const { return FCells.at(row).at(column); }
    // The column of the patient the answer is about.
    int AskedColumn() const { return FAskedColumn; }
    QScrollArea* Grid() const { return FGrid; }

    // The flags the box is shown with (button set 12, the exclamation icon).
    static constexpr int kFlags = 12 | mfIconExclamation | mfWithButtons;

private:
    class TBody;
    // The box's size, and the place of its words, grid and buttons.
    void Arrange();

    QScrollArea* FGrid = nullptr;
    TBody* FBody = nullptr;
    QList<QList<TWrappedLabel*>> FCells;
    int FAskedColumn = 0;
};
