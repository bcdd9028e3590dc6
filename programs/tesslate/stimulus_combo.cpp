/*
 * Keeps a list of module names and a parallel vector of icons in step: AddModule appends the name
 * with addItem and the pixmap to icons_, and ClearModules empties both, so row i always pairs with
 * icons_[i]. The painter installed by the constructor draws each row by its index, centring the
 * icon in the cell. For a null pixmap it writes the name instead, in the palette's text colour or
 * highlighted-text colour for the selected row.
 */
#include "programs/tesslate/stimulus_combo.h"

#include <QPainter>

TStimulusCombo::TStimulusCombo(QWidget* parent) : TDrawnList(parent) {
    setObjectName(QStringLiteral("StimulusCombo"));
    // Rows are 8 pixels taller than the icon, so a 32-pixel icon in a 40-pixel row keeps (40 - 32)
    // / 2 = 4 pixels above and below it.
    SetRowHeight(kIconSize + 8);
    SetPainter([this](QPainter& painter, const QRect& cell, int index, bool selected) {
        PaintChoice(painter, cell, index, selected);
    });
}

void TStimulusCombo::AddModule(const QString& name, const QPixmap& icon) {
    addItem(name);
    icons_.push_back(icon);
}

void TStimulusCombo::ClearModules() {
    clear();
    icons_.clear();
}

int TStimulusCombo::IndexOfModule(const QString& name) const {
    for (int i = 0; i < count(); ++i)
        if (ModuleAt(i).compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

QString TStimulusCombo::ModuleAt(int index) const { return index >= 0 ? itemText(index) : QString(); }

void TStimulusCombo::PaintChoice(QPainter& painter, const QRect& cell, int index, bool selected) const {
    // An index outside the rows has no icon in icons_, so nothing is drawn for it.
    if (index < 0 || index >= count()) return;
    const QPixmap& icon = icons_.at(static_cast<size_t>(index));
    if (icon.isNull()) {
        painter.setPen(palette().color(selected ? QPalette::HighlightedText : QPalette::Text));
        painter.drawText(cell, Qt::AlignCenter, ModuleAt(index));
        return;
    }
    const QRect target(cell.left() + (cell.width() - kIconSize) / 2, cell.top() + (cell.height() - kIconSize) / 2,
                       kIconSize, kIconSize);
    painter.drawPixmap(target, icon);
}
