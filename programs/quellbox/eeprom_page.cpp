/*
 * Shows a device's EEPROM fields as a two-column grid: a heading row, then one row per entry of
 * the field table chosen by kind. It also lets the operator write the selected field. Values come
 * through ReadField for the slot that slot_ returns at each call. RepaintGrid fills the value
 * column, and SelectEEPROMField loads one field into ValueEdit and sets its limits. Writing and
 * the extra button hand off to OnWrite and OnExtra, then repaint with again set.
 */
#include "programs/quellbox/eeprom_page.h"

#include "core/attributes.h"
#include "core/conversions.h"
#include "core/number_text.h"
#include "hardware/io_card.h"
#include "touchkit/touch_button.h"
#include "touchkit/keyboard_form.h"
#include "touchkit/touch_edit.h"

#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>

// The constructor places it after a leading "0|" item to form the value field's items string.
const char* const TEepromPage::kInitialDescriptor = "IRNS:0:3:0:0:255:1";

namespace {
// Cells are enabled and selectable but not editable, and always vertically centred; bold is used
// for the heading row.
QTableWidgetItem* Cell(const QString& text, Qt::Alignment alignment, bool bold) {
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(alignment | Qt::AlignVCenter);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    if (bold) {
        QFont font = item->font();
        font.setBold(true);
        item->setFont(font);
    }
    return item;
}
}  // namespace

TEepromPage::TEepromPage(int kind, std::function<int()> slot, const QString& extraCaption, QWidget* parent)
    : QWidget(parent), table_(EepromFieldTable(kind)), slot_(std::move(slot)) {
    // The default reader opens a TIOCARD for each read and ignores again. answered starts true and
    // is returned as ReadEEPROMField leaves it.
    ReadField = [](int slot, int index, bool, double& value) {
        TIOCARD card;
        bool answered = true;
        value = card.ReadEEPROMField(slot, index, &answered);
        return answered;
    };
    Grid = new QTableWidget(this);
    Grid->setGeometry(8, 8, 400, 400);
    Grid->setColumnCount(2);
    Grid->setColumnWidth(0, 250);
    Grid->setColumnWidth(1, 125);
    Grid->horizontalHeader()->hide();
    Grid->verticalHeader()->hide();
    Grid->verticalHeader()->setDefaultSectionSize(26);
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->setSelectionMode(QAbstractItemView::SingleSelection);
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Column 0 starts 5 pixels in.
    Grid->setStyleSheet(QStringLiteral("QTableWidget::item { padding-left: 5px; }"));

    DescriptionLabel = new QLabel(QStringLiteral("EEprom"), this);
    DescriptionLabel->setGeometry(420, 8, 240, 40);
    DescriptionLabel->setWordWrap(true);
    ValueEdit = new TTouchEdit(this);
    ValueEdit->setGeometry(420, 56, 120, 32);
    ValueEdit->SetItemsString(QStringLiteral("0|") + QString::fromLatin1(kInitialDescriptor));
    WriteButton = new TTouchButton(this);
    WriteButton->setGeometry(420, 100, 200, 40);
    WriteButton->SetCaption(QStringLiteral("Write value to EPROM"));
    WriteButton->OnPush = [this](QObject*) { WriteButtonPush(); };
    ExtraButton = new TTouchButton(this);
    ExtraButton->setGeometry(420, 370, 200, 40);
    ExtraButton->SetCaption(extraCaption);
    ExtraButton->OnPush = [this](QObject*) { ExtraButtonPush(); };

    // Row 0 is the heading and is ignored; row r selects field r - 1. Changes made by
    // SelectEEPROMField itself are skipped through selecting_.
    connect(Grid, &QTableWidget::currentCellChanged, this, [this](int row, int, int, int) {
        if (!selecting_ && row >= 1) SelectEEPROMField(row - 1);
    });
}

void TEepromPage::SetRowCount(int rows) {
    Grid->setRowCount(rows);
    // With fewer than one row, no heading is written.
    if (rows < 1) return;
    Grid->setItem(0, 0, Cell(QStringLiteral("Description"), Qt::AlignLeft, true));
    Grid->setItem(0, 1, Cell(QStringLiteral("Value"), Qt::AlignHCenter, true));
    for (int r = 1; r < rows; ++r) {
        // Rows past the last field get empty cells: 5 rows and 3 fields fill rows 1 to 3 and leave
        // row 4 blank.
        const bool field = r - 1 < FieldCount();
        Grid->setItem(r, 0, Cell(field ? QString::fromLatin1(table_[static_cast<size_t>(r - 1)].description)
                                       : QString(),
                                 Qt::AlignLeft, false));
        Grid->setItem(r, 1, Cell(QString(), Qt::AlignHCenter, false));
    }
}

void TEepromPage::RepaintGrid(bool again) {
    const int slot = slot_();
    // Only rows that have both a grid row and a field are read; for example, 4 rows and 6 fields
    // read fields 0 to 2.
    const int rows = std::min(Grid->rowCount() - 1, FieldCount());
    QStringList texts;
    bool answered = true;
    for (int r = 1; r <= rows; ++r) {
        const REEPROM& f = table_[static_cast<size_t>(r - 1)];
        double value = 0;
        // One unanswered field is enough: the device is not asked again in this pass.
        if (answered) answered = ReadField(slot, r - 1, again, value);
        texts.append(answered ? EepromValueText(f, value) : QString());
    }
    // The value column is painted only after all reads are done, and rows without a cell item are
    // skipped.
    for (int r = 1; r <= rows; ++r)
        if (QTableWidgetItem* item = Grid->item(r, 1)) item->setText(texts[r - 1]);
}

void TEepromPage::SelectEEPROMField(int index) {
    if (index < 0 || index >= FieldCount()) return;
    const REEPROM& f = table_[static_cast<size_t>(index)];
    double value = 0;
    // This read passes again = false, so an owner's reader may skip a device known not to answer.
    const bool answered = ReadField(slot_(), index, false, value);
    ValueEdit->SetText(answered ? FormatGeneral(value) : QString());
    DescriptionLabel->setText(QString::fromLatin1(f.description));
    // A value not read is not written back either.
    const bool editable = answered && Editable(index);
    TATTRIBUTES& a = ValueEdit->Attributes();
    a.SetInteger(TATTRIBUTES::Characters, 10);
    // Scaled fields are typed F and others I. The edit accepts 0 up to EepromValueMaximum in steps
    // of 1/scale; for example, scale 10 gives 0.1.
    a.SetTypeLetter(1, (f.flags & efScaled) ? QLatin1Char('F') : QLatin1Char('I'));
    a.SetReal(TATTRIBUTES::Minimum, 0);
    a.SetReal(TATTRIBUTES::Maximum, EepromValueMaximum(f));
    a.SetReal(TATTRIBUTES::Step, 1.0 / f.scale);
    SetEditable(editable);
    // The flag is set around setCurrentCell so the currentCellChanged handler does not call this
    // method again.
    selecting_ = true;
    Grid->setCurrentCell(index + 1, 0);
    selecting_ = false;
}

void TEepromPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Coming into view reads with again = false.
    RepaintGrid(false);
}

int TEepromPage::SelectedRow() const { return Grid->currentRow(); }

void TEepromPage::SetEditable(bool on) {
    WriteButton->SetEnabled(on);
    ValueEdit->SetEnabled(on);
}

bool TEepromPage::Editable(int index) const {
    if (index < 0 || index >= FieldCount()) return false;
    const REEPROM& f = table_[static_cast<size_t>(index)];
    // A factory-only field that is not read-only may be written only when factoryMode is set; a
    // read-only field is never editable.
    return !(f.flags & efReadOnly) && (!(f.flags & efFactory) || factoryMode);
}

void TEepromPage::WriteButtonPush() {
    // The rule holds where the write happens, not only on the button.
    if (!Editable(SelectedRow() - 1)) return;
    // Text that does not parse as a number becomes 0.0. OnWrite receives the grid row, not the
    // field index.
    const double value = TextToFloatDef(ValueEdit->GetText().trimmed(), 0.0);
    if (OnWrite) OnWrite(SelectedRow(), value);
    // The repaint uses the default again = true, asking even a device that did not answer before.
    RepaintGrid();
}

void TEepromPage::ExtraButtonPush() {
    if (OnExtra) OnExtra();
    // The grid is repainted even when OnExtra is not set.
    RepaintGrid();
}
