#pragma once

#include "touchkit/data_source.h"
#include "touchkit/touch_dialog.h"

#include <QHash>
#include <QList>
#include <QPixmap>
#include <QSqlRecord>
#include <QStringList>
#include <QWidget>
#include <array>
#include <functional>

class QLabel;
class TDatabaseRow;
class TGlobal;
class TPagedList;
class TSQLBASE;
class TTouchBtn;
class TTouchEdit;
class TTouchSpeed;

// Follows a data source and calls back on every change of its record.
class TCallbackLink : public TDataLink {
public:
    explicit TCallbackLink(std::function<void(const QString& field)> changed) : FChanged(std::move(changed)) {}
    void RecordChanged(const QString& field) override {
        if (FChanged) FChanged(field);
    }

private:
    std::function<void(const QString&)> FChanged;
};

// The base of the patient, protocol and test screens. Each is shown modally
// by ShowModal, which (unlike QDialog::exec) lets the screen hide while the
// screen or test it opens runs, and come back afterwards.
class TDatabaseForm : public TTouchDialog {
    Q_OBJECT
public:
    explicit TDatabaseForm(TSQLBASE& base, QWidget* owner = nullptr);

    // Shows the screen modally until it closes; its modal result.
    int ShowModal();
    // Runs another screen or a test: the screen hides meanwhile unless the
    // GLOBAL option "Host Computer" is on, and shows again afterwards. The
    // screen cannot be closed while the action runs. False when the screen
    // was closed meanwhile (the caller then leaves it alone).
    bool RunHidden(const std::function<void()>& action);
    bool Nested() const { return FNested > 0; }
    // The screen is being freed under its nested run: it hides and does not
    // come back; what it opened returns into nothing more of it.
    void Abandon() {
        FInLoop = false;
        hide();
    }

    // GLOBAL "Operator Mode".
    int OperatorMode() const;
    // The operator is told when the mode forbids the action (mode >= limit)
    // and true comes back.
    bool Refused(int limit);

    // Leaving a details page with changes: asks the question (Yes, Cancel,
    // No); on Yes the check may keep the page (false), then the post runs;
    // a refused post is shown and keeps the page with the row still in edit
    // and what was typed. Answers 2 to stay, 6 when saved, 7 when nothing
    // was saved; without changes 7 at once. Answer 7 cancels the row's edit.
    int SaveQuestion(bool changed, const QString& question, TDatabaseRow& row, const std::function<bool()>& check,
                     const std::function<void()>& post);

public slots:
    void reject() override;
    void done(int result) override;

protected:
    // Asked before the screen closes; false keeps it open.
    virtual bool CanClose() { return true; }
    // The screen was ended by a signal that ends the program (its loop
    // returned without a close): a row it made for a new record and the
    // operator has not confirmed goes, as Cancel would let it go.
    virtual void DiscardAtSignal() {}

    TSQLBASE& FBase;

private:
    int FNested = 0;
    bool FInLoop = false;
};

// A code (such as a hospital number) shown in the order its characters were
// typed, from left to right, where it mixes a right-to-left script with
// digits ("\u05D7-1004" is not shown as "1004-\u05D7"): a run of right-to-left
// letters (with the blanks and marks between its words) reads from right to
// left within itself, the runs and what stands between them from left to
// right. What comes back differs from the code only by invisible marks.
QString InTypedOrder(const QString& code);

// The grid of a database list: `rows` x `columns` cells filled from the
// list's visible rows, each drawn by the painter given. A touch plays the
// click sound and makes the touched row current. It follows the list.
class TListGrid : public QWidget {
    Q_OBJECT
public:
    using TPaintRow = std::function<void(QPainter& painter, const QRect& cell, const QSqlRecord& row, bool current)>;
    TListGrid(TPagedList& list, int columns, int rows, TPaintRow paint, QWidget* parent = nullptr);

    int Cells() const { return FColumns * FRows; }
    // The rows the grid shows now.
    const QList<QSqlRecord>& Shown() {
        Fetch();
        return FShown;
    }
    // Makes the cell's row current (nothing for an empty cell).
    void SelectCell(int cell);
    QRect CellRect(int cell) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void Fetch();

    TPagedList& FList;
    int FColumns;
    int FRows;
    TPaintRow FPaint;
    TCallbackLink FLink;
    QList<QSqlRecord> FShown;
    int FCurrent = -1;
};

// The configured TESTMETHOD and STIMULUS modules in registry order: the
// available ones, the available methods, and the names of those not
// available (disabled or without an entry) by kind.
struct TModuleWalk {
    QStringList available;
    QStringList methods;
    QStringList methodExclusions;
    QStringList stimulusExclusions;
};
TModuleWalk WalkModules(TGlobal& registry);
// The icon of a module (empty for no name, an unknown module or one without
// an icon), cached by name.
QPixmap ModuleIcon(TGlobal& registry, const QString& name, int size = 20);
// "dd-Mmm-yyyy" of a date-time value; empty when none or unreadable.
QString ListDateText(const QVariant& value);
// The compatibility code of a protocol: the checksum of the three lines
// extra module (or the stimulus when there is none), method, channels.
int32_t CompatibilityCode(const QString& method, const QString& stimulus, const QString& extra, int32_t channels);

// A module named in a list's cell: its icon, or, for a module without one,
// its description (its name when it has none) in up to two lines in the
// painter's pen, so that a list always shows what a row is matched on.
void PaintModuleCell(QPainter& painter, TGlobal& registry, const QRect& cell, const QString& name);
// A list row of the protocol and test screens: the ground (yellow for the
// current row) and the method and stimulus modules in the first two
// columns (PaintModuleCell).
void PaintModuleRow(QPainter& painter, TGlobal& registry, const QRect& cell, const QSqlRecord& row, bool current,
                    const QColor& ground);
// A text of a list row between two offsets of the cell, cut to fit.
void PaintRowText(QPainter& painter, const QRect& cell, int left, int right, const QString& text,
                  Qt::Alignment align = Qt::AlignLeft);
// The list page and the details page of a screen, filling it.
class QStackedWidget;
QStackedWidget* MakeNotebook(QWidget* screen, QWidget*& listPage, QWidget*& detailsPage);
// The heading buttons over a list grid: each between two of the lefts.
template <size_t N>
void MakeHeadings(QWidget* page, const QString (&captions)[N], const int (&lefts)[N + 1], std::array<TTouchBtn*, N>& out,
                  const std::function<void(int)>& push);

// A plain value field that edits a column of the row: its character limit
// never passes what the column holds. Called when the row is shown, after
// the field's items are set. The field remembers its column ("TABLE.COLUMN"
// in its property "column").
void LimitToColumn(TTouchEdit& field, const TDatabaseRow& row, const QString& column);

QLabel* MakeFormLabel(QWidget* parent, const QString& text, const QRect& where);
TTouchBtn* MakeFormButton(QWidget* parent, const QString& caption, const QRect& where,
                          std::function<void()> push);
// Prior and Next: pushed on release, repeated while held.
TTouchSpeed* MakeRepeatButton(TSQLBASE& base, QWidget* parent, const QString& caption, const QRect& where,
                              std::function<void()> push);


template <size_t N>
void MakeHeadings(QWidget* page, const QString (&captions)[N], const int (&lefts)[N + 1], std::array<TTouchBtn*, N>& out,
                  const std::function<void(int)>& push) {
    for (size_t i = 0; i < N; ++i)
        out[i] = MakeFormButton(page, captions[i], QRect(lefts[i], 6, lefts[i + 1] - lefts[i] - 2, 32),
                                [push, i]() { push(int(i)); });
}
