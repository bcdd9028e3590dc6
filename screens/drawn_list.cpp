/*
 * TDrawnList is a combo box whose closed field and drop-down rows are both drawn by one painter
 * function that the screen supplies. TDrawnItemDelegate hands each row to that painter, or falls
 * back to the standard row drawing when no painter is set. Item texts still sit in the combo
 * model, so FindItem and ItemText work whatever the painter shows.
 */
#include "screens/drawn_list.h"

#include "touchkit/value_field_logic.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QStyleOptionComboBox>
#include <QStylePainter>

namespace {
// Touchable rows.
constexpr int kRowHeight = 30;
}  // namespace

TDrawnList::TDrawnList(QWidget* parent) : QComboBox(parent) {
    // The delegate is parented to the list and keeps a pointer back to it, so it always reads the
    // list's current painter.
    setItemDelegate(new TDrawnItemDelegate(this));
    setMaxVisibleItems(10);
    connect(this, &QComboBox::activated, this, [this](int index) {
        if (OnChoose) OnChoose(index);
    });
}

void TDrawnList::SetItemsString(const QString& items) {
    TValueFieldLogic logic;
    // TValueFieldLogic parses the items string and reports which index to select; the old items
    // are cleared only after parsing.
    const int index = logic.SetItemsString(items);
    clear();
    addItems(logic.Items());
    setCurrentIndex(index);
}

void TDrawnList::SetItemCount(int count) {
    while (this->count() < count) addItem(QString());
    while (this->count() > count && this->count() > 0) removeItem(this->count() - 1);
}

void TDrawnList::SetPainter(TPaintItem painter) {
    painter_ = std::move(painter);
    update();
}

int TDrawnList::FindItem(const QString& text) const { return findText(text, Qt::MatchExactly); }

// The operator's empty choice (index -1) reports the text set by SetShownText instead of an item.
QString TDrawnList::ItemText(int index) const { return index < 0 ? shownText_ : itemText(index); }

void TDrawnList::SetShownText(const QString& text) {
    shownText_ = text;
    update();
}

void TDrawnList::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // The style draws only the empty frame and arrow; the painter draws the contents into the
    // edit-field rectangle.
    option.currentText.clear();
    option.currentIcon = QIcon();
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    // Nothing is painted when no item is chosen and no shown text is set, so an empty list shows a
    // blank field.
    if (painter_ && (currentIndex() >= 0 || !shownText_.isEmpty())) {
        painter.save();
        painter_(painter, field, currentIndex(), false);
        painter.restore();
    }
}

TDrawnItemDelegate::TDrawnItemDelegate(TDrawnList* list) : QStyledItemDelegate(list), list_(list) {}

void TDrawnItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const bool selected = option.state & QStyle::State_Selected;
    if (!list_->Painter()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    painter->save();
    // The background is filled first because the painter only draws content over it.
    painter->fillRect(option.rect, selected ? option.palette.highlight() : option.palette.base());
    list_->Painter()(*painter, option.rect, index.row(), selected);
    painter->restore();
}

QSize TDrawnItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // Rows are never shorter than kRowHeight (30 px), even when the style would make them smaller.
    size.setHeight(std::max(size.height(), kRowHeight));
    return size;
}
