#pragma once

#include "touchkit/touch_outline.h"

#include <functional>

// The configuration tree's outline: the outline grid with its rows painted
// as the configuration shows them (level picture, name with units, and the
// value, switch or action on the right), telling its owner when the current
// row moves, when the row count changes and when the value part of the
// current row is pressed.
class TConfigOutline : public TTouchCustomOutline {
    Q_OBJECT
public:
    explicit TConfigOutline(QWidget* parent = nullptr);

    std::function<void(TTouchOutlineNode*)> OnDataToNode;
    std::function<void(TTouchOutlineNode*)> OnSelectItemChange;
    std::function<void(TTouchOutlineNode*)> OnControlPush;
    std::function<void()> OnRowCountChange;
    std::function<void()> OnDblClick;

    // The value part of a row (where its editor is shown).
    QRect EditorRect(const QRect& row) const;

protected:
    void RowChanged() override;
    void DrawRow(QPainter& painter, int row, const QRect& rect, int state) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    TTouchOutlineNode* FLastSelected = nullptr;
    int FLastRowCount = -1;
    bool FPressOnEditor = false;
};
