// What the patient, protocol and test screens share: the modal showing that
// can hide for a nested screen or test, the list grids, module icons and
// exclusions, and small builders.
#include "database/screen_support.h"

#include "core/conversions.h"
#include "core/date_time.h"
#include "core/module.h"
#include "core/module_list.h"
#include "core/settings_registry.h"
#include "core/sound_cue.h"
#include "core/tamrix_error.h"
#include "database/database_row.h"
#include "database/paged_list.h"
#include "database/save_refusal.h"
#include "database/sql_base.h"
#include "platform/termination_signals.h"
#include "touchkit/db_controls.h"
#include "touchkit/message_form.h"
#include "touchkit/keyboard_form.h"
#include "touchkit/touch_btn.h"
#include "touchkit/touch_edit.h"
#include "touchkit/touch_speed.h"

#include <QDateTime>
#include <QEventLoop>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStackedWidget>

// ---- codes in the order typed ----------------------------------------------------------

QString InTypedOrder(const QString& code) {
    // The Unicode bidirectional class of a code point, which is all the walk below judges
    // characters by.
    const auto direction = [](uint c) { return QChar::direction(char32_t(c)); };
    // Right-to-left letters are those of class R or AL; digits (EN, AN) are not, so they never
    // start a run.
    const auto rightToLeft = [&](uint c) { return direction(c) == QChar::DirR || direction(c) == QChar::DirAL; };
    // Strong letters and digits end the look-ahead; blanks, punctuation and marks (such as '-')
    // are skipped over when looking for what follows a right-to-left letter.
    const auto letterOrDigit = [&](uint c) {
        const QChar::Direction d = direction(c);
        return d == QChar::DirL || d == QChar::DirR || d == QChar::DirAL || d == QChar::DirEN || d == QChar::DirAN;
    };
    // Working on UCS-4 code points makes a character outside the Basic Multilingual Plane one
    // step, not two surrogates.
    const QList<uint> characters = code.toUcs4();
    QString shown;
    for (qsizetype i = 0; i < characters.size(); ++i) {
        const char32_t c = characters.at(i);
        // Each character is copied unchanged; the only additions are the marks after it.
        shown += QString::fromUcs4(&c, 1);
        if (!rightToLeft(c)) continue;
        // A run of right-to-left letters goes on over blanks and marks up to
        // the next right-to-left letter; any other ends it with a
        // left-to-right mark, which keeps what follows (digits above all)
        // from being read into the run and shown before it.
        qsizetype next = i + 1;
        while (next < characters.size() && !letterOrDigit(characters.at(next))) ++next;
        if (next < characters.size() && rightToLeft(characters.at(next))) continue;
        // U+200E is the left-to-right mark.
        shown += QChar(0x200E);
    }
    return shown;
}

// ---- TDatabaseForm ------------------------------------------------------------------

TDatabaseForm::TDatabaseForm(TSQLBASE& base, QWidget* owner) : TTouchDialog(owner), FBase(base) {
    // The bold font is set on the dialog, so its children that keep the inherited font are bold as
    // well.
    QFont bold = font();
    bold.setBold(true);
    setFont(bold);
}

// A local event loop stands in for exec(). It quits on finished or on the screen's destruction,
// and gives 2 when the screen was freed or a terminating signal ended the run.
int TDatabaseForm::ShowModal() {
    // Reset so a result left by an earlier showing is not returned.
    setResult(0);
    setWindowModality(Qt::ApplicationModal);
    QEventLoop loop;
    // The handle is kept so this connection is removed after the loop; otherwise each showing
    // would add one more to finished.
    const auto finished = connect(this, &QDialog::finished, &loop, &QEventLoop::quit);
    // FInLoop tells RunHidden whether to show the screen again; done and Abandon clear it.
    FInLoop = true;
    show();
    // A screen freed meanwhile leaves the loop through its destruction.
    QPointer<TDatabaseForm> self(this);
    connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);
    loop.exec();
    // After destruction no member may be touched, so 2 comes back at once.
    if (!self) return 2;
    disconnect(finished);
    FInLoop = false;
    // When the run ended by a signal, an unconfirmed new row is dropped and the answer is 2, as
    // for Cancel.
    if (TerminationSignal()) {
        DiscardAtSignal();
        return 2;
    }
    return result();
}

// Example: with option 2 off the screen hides during the action; with it on it stays visible but
// still cannot close.
bool TDatabaseForm::RunHidden(const std::function<void()>& action) {
    QPointer<TDatabaseForm> self(this);
    const bool hide = !FBase.Registry().GetOption(2);
    // Raised before the action so reject and done ignore every close attempt until it returns.
    ++FNested;
    if (hide) setVisible(false);
    action();
    // When the action freed the screen, FNested is left as it is and nothing of the screen is used
    // again.
    if (!self) return false;
    --FNested;
    // Shown again only when its loop still runs; after Abandon it stays hidden.
    if (hide && FInLoop) setVisible(true);
    return FInLoop;
}

int TDatabaseForm::OperatorMode() const { return FBase.Registry().GetInteger(3); }

// Example: with limit 2, mode 1 passes (false), while mode 2 or higher is told and refused (true).
bool TDatabaseForm::Refused(int limit) {
    if (OperatorMode() < limit) return false;
    TouchMessageDlg(this, QString(), QStringLiteral("The operator mode of this station does not allow this"), 48);
    return true;
}

int TDatabaseForm::SaveQuestion(bool changed, const QString& question, TDatabaseRow& row,
                                const std::function<bool()>& check, const std::function<void()>& post) {
    // 7 ("nothing saved") unless the post succeeds; the dialog's answers 2 and 6 are passed on as
    // the results.
    int result = 7;
    if (changed) {
        const int answer = TouchMessageDlg(this, QString(), question, 35);
        if (answer == 2) return 2;
        if (answer == 6) {
            // A failed check returns before the cancel below, so the row stays in edit.
            if (check && !check()) return 2;
            try {
                post();
                result = 6;
            } catch (const ETAMRIXERROR& e) {
                // What was typed stays on the page, the row in edit: the
                // operator corrects it and saves again (or leaves with No).
                TouchMessageDlg(this, QString(), SaveFailureText(row.Table(), e), 48);
                // This return also skips the cancel, keeping the row in edit with what was typed.
                return 2;
            }
        }
    }
    // Only the "nothing saved" outcome (No, or no changes) cancels the edit; after a save the row
    // is left as the post left it.
    if (result != 6 && row.IsOpen() && row.Editing()) row.Cancel();
    return result;
}

void TDatabaseForm::reject() {
    // While a nested screen or test runs, Escape and the close button do nothing.
    if (FNested > 0) return;
    if (!CanClose()) return;
    TTouchDialog::reject();
}

void TDatabaseForm::done(int result) {
    // Nothing closes the screen while what it opened still runs.
    if (FNested > 0) return;
    // Cleared before done, which emits finished and so ends ShowModal's loop.
    FInLoop = false;
    TTouchDialog::done(result);
}

// ---- TListGrid ------------------------------------------------------------------------

TListGrid::TListGrid(TPagedList& list, int columns, int rows, TPaintRow paint, QWidget* parent)
    : QWidget(parent), FList(list), FColumns(columns), FRows(rows), FPaint(std::move(paint)),
      FLink([this](const QString& field) {
          // Repaints only when a change is reported without a field name; a change of one field
          // leaves the grid as drawn.
          if (field.isEmpty()) update();
      }) {
    FLink.SetDataSource(&FList);
    // paintEvent fills the whole widget itself, so Qt need not erase the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// Rows are read again on every paint and selection; FCurrent is the current row's index among
// them, or -1.
void TListGrid::Fetch() {
    FShown.clear();
    FCurrent = -1;
    if (!FList.IsOpen() || FList.IsEmpty()) return;
    try {
        FShown = FList.VisibleRows(Cells(), &FCurrent);
    } catch (const std::exception&) {
        FShown.clear();
        FCurrent = -1;
    }
}

// Cells run row by row. Example: 2 columns, 5 rows on 300x200 give 150x40 cells; cell 3 is at
// (150,40). Leftover pixels of the divisions stay unused at the right and bottom.
QRect TListGrid::CellRect(int cell) const {
    const int w = width() / FColumns;
    const int h = height() / FRows;
    return QRect((cell % FColumns) * w, (cell / FColumns) * h, w, h);
}

void TListGrid::paintEvent(QPaintEvent*) {
    Fetch();
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Base));
    for (int i = 0; i < Cells(); ++i) {
        const QRect cell = CellRect(i);
        if (i < FShown.size()) {
            // Saved and restored so a row painter's pen, font or brush does not reach the border
            // or the next cell.
            painter.save();
            FPaint(painter, cell, FShown.at(i), i == FCurrent);
            painter.restore();
        }
        painter.setPen(palette().color(QPalette::Mid));
        // Shrunk by one pixel so the border lies inside the cell and neighbouring cells do not
        // overdraw each other.
        painter.drawRect(cell.adjusted(0, 0, -1, -1));
    }
}

// Moves the list's cursor one row at a time from the current row. Example: current 1, cell 4 gives
// three Next calls; an end of the list stops the walk early.
void TListGrid::SelectCell(int cell) {
    Fetch();
    if (cell < 0 || cell >= FShown.size() || FCurrent < 0) return;
    int steps = cell - FCurrent;
    while (steps > 0 && FList.Next()) --steps;
    while (steps < 0 && FList.Prior()) ++steps;
    update();
}

void TListGrid::mousePressEvent(QMouseEvent* event) {
    // The click sounds for every press, even one outside all cells.
    PlaySoundCue(1);
    const QPoint at = event->position().toPoint();
    for (int i = 0; i < Cells(); ++i)
        if (CellRect(i).contains(at)) SelectCell(i);
}

// ---- modules --------------------------------------------------------------------------

TModuleWalk WalkModules(TGlobal& registry) {
    // Flag -2 marks a method module and -1 a stimulus module; a module with neither is passed
    // over.
    TModuleWalk walk;
    for (int i = 0; i < registry.ModuleCount(); ++i) {
        TModule* module = registry.Module(i);
        const bool method = module->GetFlag(-2);
        const bool stimulus = module->GetFlag(-1);
        if (!method && !stimulus) continue;
        if (module->IsAvailable()) {
            walk.available << module->Name();
            if (method) walk.methods << module->Name();
        } else {
            (method ? walk.methodExclusions : walk.stimulusExclusions) << module->Name();
        }
    }
    return walk;
}

QPixmap ModuleIcon(TGlobal& registry, const QString& name, int size) {
    if (name.isEmpty()) return {};
    // Keyed by the upper-cased name and the size, so names differing only in case share an entry;
    // a module without an icon is stored as an empty picture as well.
    static QHash<QString, QPixmap> cache;
    const QString key = name.toUpper() + QLatin1Char('/') + QString::number(size);
    if (auto it = cache.constFind(key); it != cache.constEnd()) return *it;
    QPixmap picture;
    if (TModule* module = registry.FindModule(name); module && module->HasIcon()) {
        picture.loadFromData(module->Icon());
        // The aspect is kept: a 48x32 icon at size 24 becomes 24x16.
        if (!picture.isNull()) picture = picture.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    cache.insert(key, picture);
    return picture;
}

QString ListDateText(const QVariant& value) {
    if (value.isNull()) return {};
    const QDateTime when = value.toDateTime();
    if (!when.isValid()) return {};
    return DateToText(DateTimeFromQt(when));
}

// The order of the lines matters to the checksum: the extra module (or the stimulus), then the
// method, then the channel count as a decimal number.
int32_t CompatibilityCode(const QString& method, const QString& stimulus, const QString& extra, int32_t channels) {
    TMODULELIST lines;
    lines.Add(extra.isEmpty() ? stimulus : extra);
    lines.Add(method);
    lines.Add(QString::number(channels));
    return static_cast<int32_t>(lines.Checksum());
}

void PaintModuleCell(QPainter& painter, TGlobal& registry, const QRect& cell, const QString& name) {
    if (name.isEmpty()) return;
    // The icon is at most 24 pixels and leaves 2 pixels at top and bottom: a 40-pixel cell gives
    // 24, a 20-pixel cell 16.
    const QPixmap icon = ModuleIcon(registry, name, std::min(24, cell.height() - 4));
    if (!icon.isNull()) {
        painter.drawPixmap(cell.left() + (cell.width() - icon.width()) / 2,
                           cell.top() + (cell.height() - icon.height()) / 2, icon);
        return;
    }
    const TModule* module = registry.FindModule(name);
    QString text = module ? module->GetKey(TModule::KeyDescription) : QString();
    if (text.isEmpty()) text = name;
    painter.save();
    QFont small = painter.font();
    // Pixel size is clamped to 9..12: a 40-pixel cell gives 12 (from 16), a 20-pixel cell 9 (from
    // 6).
    small.setPixelSize(std::max(9, std::min(12, (cell.height() - 4) / 2 - 2)));
    painter.setFont(small);
    const QFontMetrics metrics(small);
    const QRect room = cell.adjusted(3, 1, -3, -1);
    // Two lines at most, broken at a blank; what does not fit is cut with
    // an ellipsis.
    QStringList lines;
    // A second line is used only when the room holds two full line heights.
    const int lineCount = room.height() >= 2 * metrics.height() ? 2 : 1;
    QString rest = text.simplified();
    for (int i = 0; i < lineCount && !rest.isEmpty(); ++i) {
        // The last allowed line, or a rest that fits as a whole, is cut with an ellipsis if needed
        // and ends the layout.
        if (i == lineCount - 1 || metrics.horizontalAdvance(rest) <= room.width()) {
            lines << metrics.elidedText(rest, Qt::ElideRight, room.width());
            break;
        }
        // Searches backwards for a blank whose preceding text fits the width; cut-1 is then that
        // blank's index.
        int cut = int(rest.size());
        while (cut > 0 && (rest.at(cut - 1) != QLatin1Char(' ') ||
                           metrics.horizontalAdvance(rest.left(cut - 1)) > room.width()))
            --cut;
        // With no such blank the whole text becomes one elided line.
        if (cut <= 1) {
            lines << metrics.elidedText(rest, Qt::ElideRight, room.width());
            break;
        }
        // The blank itself is dropped: the first line ends before it and the rest starts after it.
        lines << rest.left(cut - 1);
        rest = rest.mid(cut);
    }
    const int height = int(lines.size()) * metrics.height();
    // The block of lines is centred vertically in the room.
    int y = room.top() + (room.height() - height) / 2;
    for (const QString& line : lines) {
        painter.drawText(QRect(room.left(), y, room.width(), metrics.height()),
                         Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, line);
        y += metrics.height();
    }
    painter.restore();
}

void PaintModuleRow(QPainter& painter, TGlobal& registry, const QRect& cell, const QSqlRecord& row, bool current,
                    const QColor& ground) {
    painter.fillRect(cell, current ? QColor(Qt::yellow) : ground);
    painter.setPen(Qt::black);
    // Two fixed 74-pixel columns at the row's left: method, then stimulus.
    PaintModuleCell(painter, registry, QRect(cell.left(), cell.top(), 74, cell.height()),
                    row.value(QStringLiteral("METHOD_MODULE")).toString());
    PaintModuleCell(painter, registry, QRect(cell.left() + 74, cell.top(), 74, cell.height()),
                    row.value(QStringLiteral("STIMULUS_MODULE")).toString());
}

void PaintRowText(QPainter& painter, const QRect& cell, int left, int right, const QString& text, Qt::Alignment align) {
    // The offsets are relative to the cell's left edge; the text is cut with an ellipsis to the
    // width between them.
    const QRect r(cell.left() + left, cell.top(), right - left, cell.height());
    painter.drawText(r, align | Qt::AlignVCenter | Qt::TextSingleLine,
                     painter.fontMetrics().elidedText(text, Qt::ElideRight, r.width()));
}

QStackedWidget* MakeNotebook(QWidget* screen, QWidget*& listPage, QWidget*& detailsPage) {
    auto* notebook = new QStackedWidget(screen);
    // Sized once to the screen as it is now; no layout resizes it later.
    notebook->setGeometry(0, 0, screen->width(), screen->height());
    listPage = new QWidget;
    detailsPage = new QWidget;
    // Page 0 is the list, page 1 the details; addWidget gives the notebook ownership of both
    // pages.
    notebook->addWidget(listPage);
    notebook->addWidget(detailsPage);
    return notebook;
}

// ---- builders -----------------------------------------------------------------------

QLabel* MakeFormLabel(QWidget* parent, const QString& text, const QRect& where) {
    auto* label = new QLabel(text, parent);
    // Plain text, so a value holding '<' or '&' is shown as typed and not as markup.
    label->setTextFormat(Qt::PlainText);
    label->setGeometry(where);
    return label;
}

TTouchBtn* MakeFormButton(QWidget* parent, const QString& caption, const QRect& where, std::function<void()> push) {
    auto* button = new TTouchBtn(caption, parent);
    button->setGeometry(where);
    button->OnPush = [push = std::move(push)](QObject*) { push(); };
    return button;
}

TTouchSpeed* MakeRepeatButton(TSQLBASE& base, QWidget* parent, const QString& caption, const QRect& where,
                              std::function<void()> push) {
    auto* button = new TTouchSpeed(caption, parent);
    button->setGeometry(where);
    button->OnPush = [push = std::move(push)](QObject*) { push(); };
    // The press hands this button to the base's auto-repeat and the release stops it; the base is
    // captured by reference and must outlive the button.
    button->OnMouseDown = [&base, button](QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
        base.StartRepeat(button);
    };
    button->OnMouseUp = [&base](QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) { base.StopRepeat(); };
    return button;
}

void LimitToColumn(TTouchEdit& field, const TDatabaseRow& row, const QString& column) {
    // Stored as "TABLE.COLUMN", for example "SUBJECTS.NAME" for that table and column.
    field.setProperty("column", row.Table() + QLatin1Char('.') + column);
    LimitToFieldWidth(field, row.FieldWidth(column));
}
