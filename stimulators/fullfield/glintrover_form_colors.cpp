/*
 * Edits the module's user colour table on the dialog's colour page and previews each colour on
 * head 1. EditColorTable parses the three '|'-separated lists into a grid whose row 0 holds
 * headings and each later row one colour, runs the dialog modally and, on Ok, writes the grid back
 * into the lists. The New, Delete, Up and Down handlers, SelectRow and SaveColorPush keep the
 * grid, the three editors and colorTableEmpty in step; an empty table still keeps one blank row 1.
 * PreviewColor and PreviewPickedColor send head 1's bright-range background drive levels and fill
 * the maximum panels and the power indicator.
 */
#include "stimulators/fullfield/glintrover_form.h"

#include "core/attributes.h"
#include "core/conversions.h"
#include "core/message_hook.h"
#include "core/module_list.h"
#include "core/number_text.h"
#include "hardware/io_card.h"
#include "stimulators/common/color_picker.h"
#include "stimulators/fullfield/ganz_module.h"
#include "touchkit/touch_btn.h"
#include "touchkit/keyboard_form.h"
#include "touchkit/touch_edit.h"
#include "touchkit/touch_grids.h"
#include "touchkit/touch_panel.h"
#include "touchkit/touch_speed.h"

#include <QGroupBox>
#include <QLabel>
#include <QStackedWidget>
#include <algorithm>

namespace {
constexpr int kWarning = 48;
// The grid holds at most this many rows when New may add one more colour.
constexpr int kMaxRowsForNew = 16;
const char* const kColorLists[3] = {"Color Name", "Color CIE(x)", "Color CIE(y)"};

// Maps grid column 0 to 2 to the name of the list line that stores it.
QString ListName(int column) { return QString::fromLatin1(kColorLists[column]); }

constexpr uint32_t kGreen = 0xFF00;
constexpr uint32_t kRed = 0xFF;
}  // namespace

// Includes heading row 0, so the number of colours is one less.
int TGlintroverForm::ColorRows() const { return ColorGrid->rowCount(); }

int TGlintroverForm::EditColorTable(TMODULELIST& list) {
    // Without a module the result is Cancel (2) and nothing is shown.
    if (!FModule) return 2;
    FColorMode = true;
    FLoading = true;
    // The editors take the lists' attributes; the grid one row per colour.
    TTouchEdit* editors[3] = {ColorNameEdit, CieXEdit, CieYEdit};
    QStringList columns[3];
    for (int c = 0; c < 3; ++c) {
        TATTRIBUTES attributes;
        TMODULELIST items;
        QString current;
        ParseParameterValue(list.FindLine(ListName(c)), QLatin1Char('|'), attributes, current, false, items);
        editors[c]->SetAttribute(attributes.GetText(TATTRIBUTES::Descriptor));
        columns[c] = items.ToStringList();
    }
    const int colours = static_cast<int>(columns[0].size());
    // No items, or a single empty name, count as empty; the write-back below stores an empty table
    // in that second form.
    colorTableEmpty = colours == 0 || (colours == 1 && columns[0][0].isEmpty());
    ColorGrid->clearContents();
    // One heading row plus one row per colour, and at least a blank row 1: three colours give 4
    // rows, none gives 2.
    ColorGrid->setRowCount(std::max(2, colours + 1));
    ColorGrid->SetCells(0, 0, QStringLiteral("Color name"));
    ColorGrid->SetCells(1, 0, QStringLiteral("CIE x"));
    ColorGrid->SetCells(2, 0, QStringLiteral("CIE y"));
    if (!colorTableEmpty) {
        for (int r = 0; r < colours; ++r)
            for (int c = 0; c < 3; ++c) ColorGrid->SetCells(c, r + 1, columns[c].value(r));
    }
    FLoading = false;

    Pages->setCurrentWidget(ColorPage);
    for (QWidget* w : {static_cast<QWidget*>(NewButton), static_cast<QWidget*>(DeleteButton),
                       static_cast<QWidget*>(UpButton), static_cast<QWidget*>(DownButton)})
        w->show();
    DeleteButton->SetCaption(QStringLiteral("Delete"));
    for (QWidget* w : {static_cast<QWidget*>(ApplyButton), static_cast<QWidget*>(TrolandsButton),
                       static_cast<QWidget*>(BrowseButton), static_cast<QWidget*>(CalibrationGroup),
                       static_cast<QWidget*>(PowerLabel), static_cast<QWidget*>(PowerPanel)})
        w->hide();
    setWindowTitle(FModule->ModuleDescription());
    // FLoading is held true only while the current cell is moved; SelectRow then loads row 1
    // explicitly.
    FLoading = true;
    ColorGrid->setCurrentCell(1, 0);
    FLoading = false;
    SelectRow(1);
    UpdateColorButtons();
    FModule->State().SendRunCommand(0, 1);

    const int result = exec();

    // Whatever the result, head 1's preview background is switched off before the flash page
    // returns.
    FModule->State().SendBackgroundLevels(0, kRangeBright, 0, 0, 0, 0);
    RestoreAfterColorTable();
    if (result == 1) {
        // The three lists rebuilt from the grid, their attributes kept.
        for (int c = 0; c < 3; ++c) {
            const int line = list.IndexOfName(ListName(c));
            // A list that is missing from the given module list is skipped, not added.
            if (line < 0) continue;
            QStringList items;
            // An empty table is stored as one empty item then the descriptor, e.g. "|descriptor";
            // otherwise rows 1 onward are joined, e.g. "Red|Blue|descriptor".
            if (colorTableEmpty)
                items << QString();
            else
                for (int r = 1; r < ColorRows(); ++r) items << ColorGrid->Cells(c, r);
            list.SetValueAt(line, items.join(QLatin1Char('|')) + QLatin1Char('|') +
                                      editors[c]->Attributes().GetText(TATTRIBUTES::Descriptor));
        }
    }
    return result;
}

void TGlintroverForm::RestoreAfterColorTable() {
    FColorMode = false;
    for (QWidget* w : {static_cast<QWidget*>(NewButton), static_cast<QWidget*>(DeleteButton),
                       static_cast<QWidget*>(UpButton), static_cast<QWidget*>(DownButton)})
        w->hide();
    CalibrationGroup->show();
    PowerLabel->show();
    PowerPanel->show();
    Pages->setCurrentWidget(FlashPage);
}

void TGlintroverForm::UpdateColorButtons() {
    NewButton->SetEnabled(ColorRows() <= kMaxRowsForNew);
    const bool filled = !colorTableEmpty;
    for (QWidget* w : {static_cast<QWidget*>(DeleteButton), static_cast<QWidget*>(UpButton),
                       static_cast<QWidget*>(DownButton), static_cast<QWidget*>(SaveColorButton),
                       static_cast<QWidget*>(ColorEditorButton)})
        w->setEnabled(filled);
    // Everything that acts on a selected colour is disabled while the table is empty, leaving only
    // New.
    for (TTouchEdit* field : {ColorNameEdit, CieXEdit, CieYEdit}) field->SetEnabled(filled);
}

void TGlintroverForm::NewPush() {
    if (ColorRows() > kMaxRowsForNew) return;
    // An empty table reuses its blank row 1 instead of adding one, so the first New still leaves 2
    // rows.
    if (!colorTableEmpty) ColorGrid->setRowCount(ColorRows() + 1);
    // The new colour has chromaticity 0,0, so SelectRow previews it with the chromaticity head 1
    // makes at full red, green and blue drive.
    const int row = ColorRows() - 1;
    ColorGrid->SetCells(0, row, QStringLiteral("New Color"));
    ColorGrid->SetCells(1, row, QStringLiteral("0"));
    ColorGrid->SetCells(2, row, QStringLiteral("0"));
    colorTableEmpty = false;
    FLoading = true;
    ColorGrid->setCurrentCell(row, 0);
    FLoading = false;
    SelectRow(row);
    UpdateColorButtons();
}

void TGlintroverForm::DeletePush() {
    // Heading row 0 is never deleted; with it or no row current, row 1 goes.
    const int selected = std::max(1, ColorGrid->currentRow());
    const int rows = ColorRows();
    // Rows below the selection move up one and the last row is blanked: with 4 rows and row 2
    // selected, row 3 moves into row 2 and row 3 is cleared.
    for (int r = selected; r < rows - 1; ++r)
        for (int c = 0; c < 3; ++c) ColorGrid->SetCells(c, r, ColorGrid->Cells(c, r + 1));
    for (int c = 0; c < 3; ++c) ColorGrid->SetCells(c, rows - 1, QString());
    FLoading = true;
    // Deleting the only colour keeps the blank row 1 and marks the table empty instead of going
    // below 2 rows.
    if (rows < 3)
        colorTableEmpty = true;
    else
        ColorGrid->setRowCount(rows - 1);
    // Deleting the bottom row selects the one above it, e.g. row 3 of 4 leaves row 2 current.
    const int row = std::min(selected, ColorRows() - 1);
    ColorGrid->setCurrentCell(row, 0);
    FLoading = false;
    SelectRow(row);
    UpdateColorButtons();
}

void TGlintroverForm::UpPush() {
    const int row = ColorGrid->currentRow();
    // Only the current cell moves, and never onto heading row 0.
    if (row > 1) ColorGrid->setCurrentCell(row - 1, 0);
}

void TGlintroverForm::DownPush() {
    const int row = ColorGrid->currentRow();
    // Stops at the last row; from the heading row nothing moves.
    if (row >= 1 && row + 1 < ColorRows()) ColorGrid->setCurrentCell(row + 1, 0);
}

void TGlintroverForm::SelectRow(int row) {
    // Row 0 is the heading and is never loaded into the editors.
    if (row < 1 || row >= ColorRows()) return;
    ColorNameEdit->SetText(ColorGrid->Cells(0, row));
    CieXEdit->SetText(ColorGrid->Cells(1, row));
    CieYEdit->SetText(ColorGrid->Cells(2, row));
    // Text that doesn't parse previews as 0, which PreviewColor treats as the full-drive
    // chromaticity.
    PreviewColor(TextToFloatDef(CieXEdit->GetText(), 0), TextToFloatDef(CieYEdit->GetText(), 0));
}

void TGlintroverForm::SaveColorPush() {
    if (colorTableEmpty || !FModule) return;
    const QString name = ColorNameEdit->GetText();
    // Rejected are a name containing Xenon in any case, or one equal, ignoring case, to a module
    // colour whose x and y make IsColorCode true.
    bool internal = PosNoCase(QStringLiteral("Xenon"), name) > 0;
    for (const TLEDCOLOR& c : FModule->State().Colors())
        if (IsColorCode(c.x.toDouble(), c.y.toDouble()) && c.name.compare(name, Qt::CaseInsensitive) == 0)
            internal = true;
    if (internal) {
        ShowMessageBox(QString(), QStringLiteral("Color name is already assigned to an internal color"), kWarning);
        return;
    }
    // Overwrites the current row, row 1 when the heading or nothing is current; uniqueness is left
    // to ColorNamesUnique.
    const int row = std::max(1, ColorGrid->currentRow());
    ColorGrid->SetCells(0, row, name);
    ColorGrid->SetCells(1, row, CieXEdit->GetText());
    ColorGrid->SetCells(2, row, CieYEdit->GetText());
}

bool TGlintroverForm::ColorNamesUnique() {
    if (colorTableEmpty) return true;
    for (int a = 1; a < ColorRows(); ++a) {
        for (int b = a + 1; b < ColorRows(); ++b) {
            // Case is ignored, so "Red" and "red" clash; the later of the two becomes current.
            if (ColorGrid->Cells(0, a).compare(ColorGrid->Cells(0, b), Qt::CaseInsensitive) != 0) continue;
            ShowMessageBox(QString(), QStringLiteral("Color names must be unique"), kWarning);
            ColorGrid->setCurrentCell(b, 0);
            return false;
        }
    }
    return true;
}

void TGlintroverForm::ColorEditorPush() {
    TFullFieldState* s = State();
    if (!s || colorTableEmpty) return;
    const int row = std::max(1, ColorGrid->currentRow());
    const TCOLORMATRIX& bright = s->Head(0).transforms[kRangeBright];
    // The start: 5 % of the brightest colour head 1 makes at the editors'
    // chromaticity (red, green and blue at full drive for a missing one).
    const double x = TextToFloatDef(CieXEdit->GetText(), 0);
    const double y = TextToFloatDef(CieYEdit->GetText(), 0);
    TColor start{x, y, 1.45, 0};
    // A zero x or y takes the chromaticity of full red, green and blue drive; the luminance is
    // reset because the conversion replaces it.
    if (x == 0 || y == 0) {
        ConvertColor(bright, COLOR_RGB, TColor{1.0, 1.0, 1.0, 0.0}, COLOR_CIE_XYY, start, false);
        start[2] = 1.45;
    }
    TColor fitted{};
    // When the fitting conversion fails the unfitted start is kept; either way its luminance then
    // drops, e.g. 40 to 2.
    if (ConvertColor(bright, COLOR_CIE_XYY, start, COLOR_CIE_XYY, fitted, true) == 0) start = fitted;
    start[2] *= 0.05;

    TColorPickForm picker(this);
    picker.ColourMatrix = bright;
    picker.Colour = start;
    picker.ColourSpace = COLOR_CIE_XYY;
    // While the picker is open, each change lights head 1 through PreviewPickedColor.
    picker.OnColourChange = [this](const TColor& rgb) { PreviewPickedColor(rgb[0], rgb[1], rgb[2]); };
    if (picker.exec() != 1) {
        // Cancel leaves the editors untouched and restores the preview from them.
        SelectRow(row);
        return;
    }
    // Only the chromaticity is kept, to three decimals; the picked luminance is dropped, and
    // SaveColorPush may still reject the name.
    CieXEdit->SetText(FormatFixed(picker.Colour[0], 3));
    CieYEdit->SetText(FormatFixed(picker.Colour[1], 3));
    PreviewColor(TextToFloatDef(CieXEdit->GetText(), 0), TextToFloatDef(CieYEdit->GetText(), 0));
    SaveColorPush();
}

// ---- preview on head 1 -------------------------------------------------------------------------

void TGlintroverForm::PreviewColor(double x, double y) {
    TFullFieldState* s = State();
    if (!s) return;
    const TCOLORMATRIX& bright = s->Head(0).transforms[kRangeBright];
    // Luminance 1.0 serves only for converting the chromaticity; the maximum shown comes from the
    // fitting conversion.
    TColor colour{x, y, 1.0, 0.0};
    bool ok = true;
    if (x == 0 || y == 0) {
        const TColor white{1.0, 1.0, 1.0, 0.0};
        ok = ConvertColor(bright, COLOR_RGB, white, COLOR_CIE_XYY, colour, false) == 0;
        colour[2] = 1.0;
    }
    TColor fitted{};
    // A chromaticity outside head 1's bright gamut, or a failed fit, gives maximum 0, a red
    // indicator and a scotopic value of 0.
    ok = ok && !ColorOutsideGamut(bright, COLOR_CIE_XYY, colour) &&
         ConvertColor(bright, COLOR_CIE_XYY, colour, COLOR_CIE_XYY, fitted, true) == 0;
    const double maximum = ok ? fitted[2] : 0;
    PaintPowerIndicator(ok ? kGreen : kRed);
    double scotopic = 0;
    if (ok) s->ScotopicLuminance(0, kRangeBright, false, scotopic, fitted);
    auto text = [](double v) { return FormatGeneral(v, 6); };
    PhotopicMaxPanel->SetCaption(text(maximum));
    PhotopicMaxEnergyPanel->SetCaption(text(s->LuminanceToEnergy(maximum)));
    ScotopicMaxPanel->SetCaption(text(scotopic));
    ScotopicMaxEnergyPanel->SetCaption(text(s->LuminanceToEnergy(scotopic)));
    // Levels below the range's minimum drive still light the preview.
    TColor drive{};
    // Unlike the checks above, the result here is tested as flags, and only COLOR_FAILED or
    // COLOR_INVALID leave the preview dark; the levels go out as blue, green, red at a tenth of
    // the drive for luminance 1.0.
    const int lit = ConvertColor(bright, COLOR_CIE_XYY, colour, COLOR_RGB, drive, false);
    if (maximum > 0 && !(lit & (COLOR_FAILED | COLOR_INVALID)))
        s->SendBackgroundLevels(0, kRangeBright, 0, drive[2] * 0.1, drive[1] * 0.1, drive[0] * 0.1);
    else
        s->SendBackgroundLevels(0, kRangeBright, 0, 0, 0, 0);
}

void TGlintroverForm::PreviewPickedColor(double red, double green, double blue) {
    TFullFieldState* s = State();
    if (!s) return;
    const double largest = std::max({red, green, blue});
    // Ratios are kept while the largest becomes 0.1: red 0.5, green 0.2, blue 0.1 give 0.1, 0.04,
    // 0.02; levels already at most 0.1 pass unchanged, sent as blue, green, red.
    const double scale = largest > 0.1 ? 0.1 / largest : 1.0;
    s->SendBackgroundLevels(0, kRangeBright, 0, blue * scale, green * scale, red * scale);
}
