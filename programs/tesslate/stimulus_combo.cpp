#include "programs/tesslate/stimulus_combo.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QStylePainter>

namespace {
class TChoiceDelegate : public QStyledItemDelegate {
public:
    explicit TChoiceDelegate(TStimulusCombo* combo) : QStyledItemDelegate(combo), combo_(combo) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        if (option.state & QStyle::State_Selected) painter->fillRect(option.rect, option.palette.highlight());
        painter->save();
        painter->setPen(option.palette.color(option.state & QStyle::State_Selected ? QPalette::HighlightedText
                                                                                   : QPalette::Text));
        combo_->PaintChoice(*painter, option.rect, index.row());
        painter->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return {combo_->width(), TStimulusCombo::kIconSize + 8};
    }

private:
    TStimulusCombo* combo_;
};
}  // namespace

TStimulusCombo::TStimulusCombo(QWidget* parent) : QComboBox(parent) {
    setItemDelegate(new TChoiceDelegate(this));
    setObjectName(QStringLiteral("StimulusCombo"));
}

void TStimulusCombo::AddModule(const QString& name, const QPixmap& icon) {
    addItem(name, name);
    if (!icon.isNull()) setItemData(count() - 1, icon, Qt::DecorationRole);
}

int TStimulusCombo::IndexOfModule(const QString& name) const {
    for (int i = 0; i < count(); ++i)
        if (ModuleAt(i).compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

QString TStimulusCombo::ModuleAt(int index) const { return itemData(index).toString(); }

void TStimulusCombo::PaintChoice(QPainter& painter, const QRect& cell, int index) const {
    if (index < 0 || index >= count()) return;
    const QPixmap icon = itemData(index, Qt::DecorationRole).value<QPixmap>();
    if (icon.isNull()) {
        painter.drawText(cell, Qt::AlignCenter, ModuleAt(index));
        return;
    }
    const QRect target(cell.left() + (cell.width() - kIconSize) / 2, cell.top() + (cell.height() - kIconSize) / 2,
                       kIconSize, kIconSize);
    painter.drawPixmap(target, icon);
}

void TStimulusCombo::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    option.currentText.clear();
    option.currentIcon = QIcon();
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    painter.setPen(palette().color(QPalette::Text));
    PaintChoice(painter, field, currentIndex());
}
