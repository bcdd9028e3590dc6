#pragma once

#include "touchkit/drawn_list.h"

#include <QPixmap>
#include <QString>

#include <vector>

// The module choice: each choice is drawn as its module's icon only, centred
// in its cell at the form icon's size; a module without an icon shows its
// name instead. The item texts are the module names.
class TStimulusCombo : public TDrawnList {
    Q_OBJECT
public:
    // The form icon's width and height.
    static constexpr int kIconSize = 32;

    explicit TStimulusCombo(QWidget* parent = nullptr);

    // Adds a module with its icon (a null pixmap: none).
    void AddModule(const QString& name, const QPixmap& icon);
    // Removes every module.
    void ClearModules();
    // The index of a module name (without regard to case), -1 when absent.
    int IndexOfModule(const QString& name) const;
    QString ModuleAt(int index) const;

private:
    // Draws one choice into a cell.
    void PaintChoice(QPainter& painter, const QRect& cell, int index, bool selected) const;

    std::vector<QPixmap> icons_;
};
