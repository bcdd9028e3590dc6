#pragma once

#include <QComboBox>
#include <QStyledItemDelegate>

#include <functional>

// A list the screens draw themselves: a drop-down whose items and shown item
// are painted by its item delegate (colour swatches, result glyphs, ticks and
// crosses). Rows are tall enough to be touched.
class TDrawnList : public QComboBox {
    Q_OBJECT
public:
    // Paints item `index` into the rectangle; selected while highlighted.
    using TPaintItem = std::function<void(QPainter& painter, const QRect& rect, int index, bool selected)>;

    explicit TDrawnList(QWidget* parent = nullptr);

    // The choices of an items string ("header=" optional, items separated by
    // "|", the attribute descriptor last); the descriptor's index item is
    // selected.
    void SetItemsString(const QString& items);
    // Exactly `count` items: empty ones appended, the last ones removed.
    void SetItemCount(int count);
    void SetPainter(TPaintItem painter);
    const TPaintItem& Painter() const { return painter_; }
    // The index of the item whose text is `text` (exactly); -1 when none.
    int FindItem(const QString& text) const;
    // The text of item `index`; for -1 (no item chosen) the text shown then.
    QString ItemText(int index) const;
    void SetShownText(const QString& text);

    // The operator chose an item (not fired by selections made in code).
    std::function<void(int index)> OnChoose;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TPaintItem painter_;
    QString shownText_;
};

// The delegate that hands each row of a drawn list to the list's painter.
class TDrawnItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TDrawnItemDelegate(TDrawnList* list);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    TDrawnList* list_;
};
