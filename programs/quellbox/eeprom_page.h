#pragma once

#include "hardware/eeprom_fields.h"

#include <QWidget>

#include <functional>
#include <span>

class QLabel;
class QTableWidget;
class TTouchButton;
class TTouchEdit;

// The "Eeprom" sub-page of one device: the list of the device's EEPROM
// fields with their values, the selected field's description, a value field
// and the button that writes it, and a "Refresh" or "Read all EPROM" button.
// A repaint reads every shown value from the device in one pass and paints
// from what it read; painting itself never talks to the console. A device
// that does not answer stops the pass: what was not read is shown empty.
class TEepromPage : public QWidget {
    Q_OBJECT
public:
    // `kind` picks the field table shown; `slot` gives the device slot at
    // the moment of use; `extraCaption` names the second button.
    TEepromPage(int kind, std::function<int()> slot, const QString& extraCaption, QWidget* parent = nullptr);

    std::span<const REEPROM> Table() const { return table_; }
    int FieldCount() const { return static_cast<int>(table_.size()); }
    // Grid rows: the heading row and one per field (set by the console
    // start); rows after the last field stay empty.
    void SetRowCount(int rows);

    // Reads every field of the device and shows the values; `again` asks
    // even a device that did not answer before (see ReadField).
    void RepaintGrid(bool again = true);
    // Selects field `index` (row index + 1): reads it once into the value
    // field, shows its description and lets it be written when it may be
    // (not when the device did not answer). An index outside the table is
    // ignored.
    void SelectEEPROMField(int index);

    // Reads field `index` of the device in `slot`; false when the device did
    // not answer. `again` is false for the reads the page makes on its own
    // (coming into view, a row selected), which the owner may spare a device
    // known not to answer. Reads the console directly unless set.
    using TFieldReader = std::function<bool(int slot, int index, bool again, double& value)>;
    TFieldReader ReadField;
    // The selected grid row (1 for field 0).
    int SelectedRow() const;
    // Whether field `index` may be written: not read-only and, when
    // factory-only, only in factory mode.
    bool Editable(int index) const;
    // Whether factory-only fields may be written.
    bool factoryMode = false;

    QTableWidget* Grid;
    QLabel* DescriptionLabel;
    TTouchEdit* ValueEdit;
    TTouchButton* WriteButton;
    TTouchButton* ExtraButton;

    // Run by the write button after the value is read (the page's own write
    // rule), and by the extra button before the repaint.
    std::function<void(int row, double value)> OnWrite;
    std::function<void()> OnExtra;

    // The initial descriptor of the value field.
    static const char* const kInitialDescriptor;

protected:
    // A page coming into view shows the device as it is now.
    void showEvent(QShowEvent* event) override;

private:
    void WriteButtonPush();
    void ExtraButtonPush();
    void SetEditable(bool on);

    std::span<const REEPROM> table_;
    std::function<int()> slot_;
    bool selecting_ = false;
};
