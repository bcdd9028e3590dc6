// The pattern stimulator dialog: the editor of the user colour list and its
// preview on the pattern card.
#include "stimulators/pattern/vsg_form.h"

#include "core/conversions.h"
#include "core/message_hook.h"
#include "core/module_list.h"
#include "core/number_text.h"
#include "core/rounding.h"
#include "platform/pattern_card.h"
#include "stimulators/common/color_picker.h"
#include "stimulators/pattern/pattern_module.h"
#include "touchkit/touch_btn.h"
#include "touchkit/keyboard_form.h"
#include "touchkit/touch_edit.h"
#include "touchkit/touch_grids.h"
#include "touchkit/touch_panel.h"

#include <QHeaderView>
#include <QLabel>
#include <QStackedWidget>

#include <cmath>

namespace {

// Edits the user colour list, kept in the module list as three bar-separated values (names, CIE x,
// CIE y), each ending in a descriptor item. LoadColourList splits them into grid rows from 1
// onward under a caption row 0, and StoreColourList joins the grid back with each descriptor. The
// buttons add, delete, move between and save rows. The edit fields feed EditColour, which finds
// the brightest luminance for the chromaticity and previews it on the pattern card. emptyList_
// marks a list whose only row is blank, and it decides what every button and the stored value do.
constexpr int kWarning = 48;
constexpr int kMaxGridRows = 16;  // a new colour only while the grid has at most this many rows
// Names SaveColour refuses, compared without regard to case.
const char* const kBuiltIn[] = {"Black", "White-6500K", "Red", "Green", "Blue", "Rod", "Peak"};
// Module list keys in grid column order; row 0 shows shorter captions.
const char* const kColumns[] = {"Color Name", "Color CIE(x)", "Color CIE(y)"};
// Descriptors for a colour value the list does not have yet.
const char* const kDescriptors[] = {"SRNU:0:16:0:0:0:0", "SRNU:0:8:0:0:0:0", "SRNU:0:8:0:0:0:0"};

// Drops the last item, which is the descriptor: "a|b|D" gives a and b, an empty value gives no
// items, and a value that is only a descriptor gives none.
QStringList Items(const QString& value) {
    if (value.isEmpty()) return {};
    QStringList items = value.split(QLatin1Char('|'));
    items.removeLast();
    return items;
}

// The last item of the value, so "a|b|D" gives D; an empty value falls back to the column's
// default descriptor.
QString Descriptor(const QString& value, int column) {
    if (value.isEmpty()) return QString::fromLatin1(kDescriptors[column]);
    return value.section(QLatin1Char('|'), -1);
}

}  // namespace

QWidget* TVSGForm::BuildColourPage() {
    auto* page = new QWidget;
    ColorGrid = new TTouchStringGrid(page);
    ColorGrid->setObjectName(QStringLiteral("ColorGrid"));
    ColorGrid->setGeometry(8, 8, 470, 420);
    ColorGrid->setColumnCount(3);
    ColorGrid->horizontalHeader()->hide();
    ColorGrid->verticalHeader()->hide();
    ColorGrid->setColumnWidth(0, 220);
    ColorGrid->setColumnWidth(1, 120);
    ColorGrid->setColumnWidth(2, 120);
    // Cells are never edited in place; rows change only through the fields and the buttons.
    ColorGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ColorGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    ColorGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    // Row 0 holds the captions, so pushing it selects nothing.
    ColorGrid->OnPush = [this](QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
        if (SelectedRow() >= 1) ShowRow(SelectedRow());
    };

    auto edit = [page](int x, int y, int w, const char* name) {
        auto* e = new TTouchEdit(page);
        e->setObjectName(QString::fromLatin1(name));
        e->setGeometry(x, y, w, 44);
        e->SetReadOnly(false);
        return e;
    };
    ColorNameEdit = edit(8, 440, 220, "ColorNameEdit");
    COlorCieXEdit = edit(236, 440, 116, "COlorCieXEdit");
    ColorCieyEdit = edit(360, 440, 116, "ColorCieyEdit");
    // Only the chromaticity fields recompute the luminance and preview; the name field does not.
    for (TTouchEdit* e : {COlorCieXEdit, ColorCieyEdit}) e->OnChange = [this](QObject*) { EditColour(); };
    auto* maxLabel = new QLabel(QStringLiteral("Max Intensity"), page);
    maxLabel->setGeometry(8, 494, 120, 36);
    MaxLumpanel = new TTouchPanel(page);
    MaxLumpanel->setObjectName(QStringLiteral("MaxLumpanel"));
    MaxLumpanel->setGeometry(132, 494, 110, 36);
    MaxLumpanel->SetBevelOuter(TTouchPanel::bvLowered);
    auto* unit = new QLabel(QStringLiteral("cd/m\u00B2"), page);
    unit->setGeometry(248, 494, 60, 36);

    auto button = [page](const QString& caption, int x, int y, const char* name) {
        return MakeButton(page, caption, QRect(x, y, 140, 52), name);
    };
    NewButton = button(QStringLiteral("New"), 500, 8, "NewButton");
    DeleteButton = button(QStringLiteral("Delete"), 650, 8, "DeleteButton");
    UpButton = button(QStringLiteral("Up"), 500, 68, "UpButton");
    DownButton = button(QStringLiteral("Down"), 650, 68, "DownButton");
    SaveColorButton = button(QStringLiteral("Save Color "), 500, 128, "SaveColorButton");
    ColorEditorButton = button(QStringLiteral("Color Editor"), 650, 128, "ColorEditorButton");
    ColorOkButton = button(QStringLiteral("Ok"), 500, 500, "ColorOkButton");
    ColorCancelButton = button(QStringLiteral("Cancel"), 650, 500, "ColorCancelButton");
    ColorOkButton->ModalResult = 1;
    ColorCancelButton->ModalResult = 2;
    NewButton->OnPush = [this](QObject*) { NewColour(); };
    DeleteButton->OnPush = [this](QObject*) { DeleteColour(); };
    UpButton->OnPush = [this](QObject*) {
        // Up stops at row 1 and Down at the last row, so the caption row is never shown in the
        // fields.
        if (SelectedRow() > 1) ShowRow(SelectedRow() - 1);
    };
    DownButton->OnPush = [this](QObject*) {
        if (SelectedRow() + 1 < ColorGrid->rowCount()) ShowRow(SelectedRow() + 1);
    };
    SaveColorButton->OnPush = [this](QObject*) { SaveColour(); };
    ColorEditorButton->OnPush = [this](QObject*) {
        // The picker starts at the fields' chromaticity with half the most
        // the display gives it.
        TColorPickForm picker(this);
        picker.ColourMatrix = module_.ColourMatrix();
        picker.OnColourChange = [this](const TColor& rgb) { Preview({rgb[0], rgb[1], rgb[2]}); };
        // When the conversion fails, the start stays at the typed chromaticity with Y 0.1, so the
        // picker begins at Y 0.05.
        TColor start = {TextToFloatDef(COlorCieXEdit->GetText(), 0), TextToFloatDef(ColorCieyEdit->GetText(), 0), 0.1, 0};
        try {
            ConvertColor(module_.ColourMatrix(), COLOR_CIE_XYY, start, COLOR_CIE_XYY, start, true);
        } catch (const std::exception&) {
        }
        start[2] /= 2;
        picker.Colour = start;
        picker.ColourSpace = COLOR_CIE_XYY;
        // Only a result of 1 writes the picked chromaticity back, at 3 decimals. EditColour runs
        // either way, so the preview returns to the fields after the picker's live changes.
        if (picker.exec() == 1) {
            COlorCieXEdit->SetText(FormatFixed(picker.Colour[0], 3));
            ColorCieyEdit->SetText(FormatFixed(picker.Colour[1], 3));
        }
        EditColour();
    };
    return page;
}

// ---- loading and storing the list --------------------------------------------------------------------

void TVSGForm::LoadColourList(const TMODULELIST& list) {
    nameDefinition_ = list.Values(QString::fromLatin1(kColumns[0]));
    cieXDefinition_ = list.Values(QString::fromLatin1(kColumns[1]));
    cieYDefinition_ = list.Values(QString::fromLatin1(kColumns[2]));
    ColorNameEdit->SetItemsString(list.FindLine(QString::fromLatin1(kColumns[0])));
    COlorCieXEdit->SetItemsString(list.FindLine(QString::fromLatin1(kColumns[1])));
    ColorCieyEdit->SetItemsString(list.FindLine(QString::fromLatin1(kColumns[2])));
    const QStringList names = Items(nameDefinition_), x = Items(cieXDefinition_), y = Items(cieYDefinition_);
    // A list with no names, or a single empty name, counts as empty, and the grid still gets one
    // blank data row.
    emptyList_ = names.isEmpty() || (names.size() == 1 && names[0].isEmpty());
    ColorGrid->clearContents();
    // One caption row plus at least one data row: 3 names give 4 rows, and none gives 2.
    ColorGrid->setRowCount(1 + std::max<int>(1, static_cast<int>(names.size())));
    ColorGrid->SetCells(0, 0, QStringLiteral("Color name"));
    ColorGrid->SetCells(1, 0, QStringLiteral("CIE x"));
    ColorGrid->SetCells(2, 0, QStringLiteral("CIE y"));
    for (int i = 0; i < names.size() && !emptyList_; ++i) {
        ColorGrid->SetCells(0, i + 1, names[i]);
        // When the x or y list is shorter than the names, the missing cells are left blank.
        ColorGrid->SetCells(1, i + 1, i < x.size() ? x[i] : QString());
        ColorGrid->SetCells(2, i + 1, i < y.size() ? y[i] : QString());
    }
    if (emptyList_)
        for (int c = 0; c < 3; ++c) ColorGrid->SetCells(c, 1, QString());
    ShowRow(1);
}

// An empty list stores only each column's descriptor, so loading it again yields no items.
void TVSGForm::StoreColourList(TMODULELIST& list) const {
    const QString values[3] = {nameDefinition_, cieXDefinition_, cieYDefinition_};
    for (int c = 0; c < 3; ++c) {
        QStringList items;
        if (!emptyList_)
            for (int row = 1; row < ColorGrid->rowCount(); ++row) items << ColorGrid->Cells(c, row);
        items << Descriptor(values[c], c);
        list.SetValues(QString::fromLatin1(kColumns[c]), items.join(QLatin1Char('|')));
    }
}

// Shows the colour page with its buttons brought up to date and returns the dialog's result.
int32_t TVSGForm::ShowColourEditor(const QString& caption) {
    setWindowTitle(caption);
    Notebook->setCurrentIndex(1);
    UpdateColourButtons();
    return exec();
}

// ---- rows ----------------------------------------------------------------------------------------------

int TVSGForm::SelectedRow() const { return ColorGrid->currentRow(); }

// Ignores the caption row and rows out of range. Otherwise it selects the row, copies it to the
// fields and recomputes its luminance and preview.
void TVSGForm::ShowRow(int row) {
    if (row < 1 || row >= ColorGrid->rowCount()) return;
    ColorGrid->setCurrentCell(row, 0);
    ColorNameEdit->SetText(ColorGrid->Cells(0, row));
    COlorCieXEdit->SetText(ColorGrid->Cells(1, row));
    ColorCieyEdit->SetText(ColorGrid->Cells(2, row));
    EditColour();
    UpdateColourButtons();
}

void TVSGForm::EditColour() {
    // The brightest the display gives the fields' chromaticity, or white's
    // when both are 0.
    bool okX = false, okY = false;
    // A field that does not parse counts as 0.33; a typed 0 parses, so 0 and 0 selects white.
    double x = COlorCieXEdit->GetText().toDouble(&okX), y = ColorCieyEdit->GetText().toDouble(&okY);
    if (!okX) x = 0.33;
    if (!okY) y = 0.33;
    TVSGTRIVAL colour = {x, y, 0.1};
    int32_t result = 0;
    TVSGTRIVAL rgb = {0, 0, 0};
    if (module_.VsgPresent()) {
        TPatternCard& card = PatternCard();
        // A nonzero result from either conversion path means the chromaticity has no brightest
        // value to show, and the panel then reads 0.
        if (x != 0 || y != 0)
            result = card.Space2Space(kVsgSpaceCIE, colour, kVsgSpaceCIE, colour, 1);
        else
            result = card.Space2Space(kVsgSpaceRGB, {1, 1, 1}, kVsgSpaceCIE, colour, 0);
        card.Space2Space(kVsgSpaceCIE, colour, kVsgSpaceRGB, rgb, 1);
    } else {
        // Without the card the module's own colour transform stands in.
        TColor c = {colour[0], colour[1], colour[2], 0}, out{};
        // Chromaticities outside the module's gamut are reported as below minimum without
        // converting, and a throwing conversion is reported as invalid.
        try {
            if (x != 0 || y != 0)
                result = ColorOutsideGamut(module_.ColourMatrix(), COLOR_CIE_XYY, c)
                             ? COLOR_BELOW_MIN
                             : ConvertColor(module_.ColourMatrix(), COLOR_CIE_XYY, c, COLOR_CIE_XYY, c, true);
            else
                result = ConvertColor(module_.ColourMatrix(), COLOR_RGB, {1, 1, 1, 0}, COLOR_CIE_XYY, c, false);
            ConvertColor(module_.ColourMatrix(), COLOR_CIE_XYY, c, COLOR_RGB, out, true);
        } catch (const std::exception&) {
            result = COLOR_INVALID;
        }
        colour = {c[0], c[1], c[2]};
        rgb = {out[0], out[1], out[2]};
    }
    // A failed conversion shows 0 on a red panel; any other brightest luminance shows on a green
    // one.
    if (result != 0) colour[2] = 0;
    MaxLumpanel->SetCaption(FormatGeneral(colour[2], 4));
    MaxLumpanel->SetColor(colour[2] != 0 ? QColor(Qt::green) : QColor(Qt::red));
    Preview({rgb[0], rgb[1], rgb[2]});
}

// Keeps the colour in preview_ even without the card. With the card it fills the screen with
// palette entry 0 and sets that entry from the colour, clamped to 0..1 and scaled by one less than
// status 12. For example, with 256 there, 0.5 gives 127.5, which rounds to 128.
void TVSGForm::Preview(const std::array<double, 3>& rgb) {
    preview_ = rgb;
    if (!module_.VsgPresent()) return;
    TPatternCard& card = PatternCard();
    card.SetCommand(0x08000000);
    card.SetForeColour(0);
    card.SetDrawMode(0x100);
    card.DrawRect(0, 0, card.ScreenWidth(), card.ScreenHeight());
    const double m = card.GetStatus(12) - 1;
    auto level = [m](double v) { return static_cast<double>(RoundHalfEven(std::clamp(v, 0.0, 1.0) * m)); };
    card.ClearPalette(0, 0, level(rgb[0]), level(rgb[1]), level(rgb[2]));
}

void TVSGForm::UpdateColourButtons() {
    // New is enabled while the grid, caption row included, has at most 16 rows. The row buttons
    // and fields are disabled while the list is empty.
    NewButton->SetEnabled(ColorGrid->rowCount() <= kMaxGridRows);
    for (QWidget* w : std::initializer_list<QWidget*>{DeleteButton, UpButton, DownButton, SaveColorButton,
                                                      ColorEditorButton, ColorNameEdit, COlorCieXEdit, ColorCieyEdit})
        w->setEnabled(!emptyList_);
}

// ---- buttons ---------------------------------------------------------------------------------------------

void TVSGForm::NewColour() {
    // On an empty list the blank row 1 is reused instead of adding a row.
    if (ColorGrid->rowCount() > kMaxGridRows) return;
    int row = 1;
    if (!emptyList_) {
        row = ColorGrid->rowCount();
        ColorGrid->setRowCount(row + 1);
    }
    ColorGrid->SetCells(0, row, QStringLiteral("New Color"));
    ColorGrid->SetCells(1, row, QStringLiteral("0"));
    ColorGrid->SetCells(2, row, QStringLiteral("0"));
    emptyList_ = false;
    ShowRow(row);
}

void TVSGForm::DeleteColour() {
    if (emptyList_) return;
    // With no row selected, or the caption row selected, row 1 is deleted.
    const int row = std::max(SelectedRow(), 1);
    // With only one data row it is blanked and the list becomes empty, since the grid always keeps
    // one data row.
    if (ColorGrid->rowCount() < 3) {
        for (int c = 0; c < 3; ++c) ColorGrid->SetCells(c, 1, QString());
        emptyList_ = true;
        ShowRow(1);
        return;
    }
    // The rows below are shifted up before the last one is dropped. For example, deleting row 2 of
    // 5 leaves 4 rows and shows row 2, which now holds the former row 3.
    for (int r = row; r + 1 < ColorGrid->rowCount(); ++r)
        for (int c = 0; c < 3; ++c) ColorGrid->SetCells(c, r, ColorGrid->Cells(c, r + 1));
    ColorGrid->setRowCount(ColorGrid->rowCount() - 1);
    ShowRow(std::min(row, ColorGrid->rowCount() - 1));
}

// The grid changes only here: the fields can be edited freely, but their values reach the row only
// on Save, and a built-in name is refused.
void TVSGForm::SaveColour() {
    const int row = SelectedRow();
    if (emptyList_ || row < 1) return;
    const QString name = ColorNameEdit->GetText();
    for (const char* builtIn : kBuiltIn)
        if (name.compare(QString::fromLatin1(builtIn), Qt::CaseInsensitive) == 0) {
            ShowMessageBox(QString(), QStringLiteral("Color name is already assigned to an internal color"), kWarning);
            return;
        }
    ColorGrid->SetCells(0, row, name);
    ColorGrid->SetCells(1, row, COlorCieXEdit->GetText());
    ColorGrid->SetCells(2, row, ColorCieyEdit->GetText());
}

// Compares every name with each earlier one, ignoring case. The first duplicate found, the later
// row, is shown with a warning and the method returns false. An empty list always passes.
bool TVSGForm::NamesUnique() {
    if (emptyList_) return true;
    for (int later = 2; later < ColorGrid->rowCount(); ++later)
        for (int earlier = 1; earlier < later; ++earlier)
            if (ColorGrid->Cells(0, later).compare(ColorGrid->Cells(0, earlier), Qt::CaseInsensitive) == 0) {
                ShowRow(later);
                ShowMessageBox(QString(), QStringLiteral("Color names must be unique"), kWarning);
                return false;
            }
    return true;
}
