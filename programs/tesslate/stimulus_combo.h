#pragma once

#include <QComboBox>
#include <QPixmap>
#include <QString>

// The module choice: each choice is drawn as its module's icon only, centred
// in its cell at the form icon's size; a module without an icon shows its
// name instead. The item data holds the module name.
class TStimulusCombo : public QComboBox {
    Q_OBJECT
public:
    // The form icon's width and height.
    static constexpr int kIconSize = 32;

    explicit TStimulusCombo(QWidget* parent = nullptr);

    // Adds a module with its icon (a null pixmap: none).
    void AddModule(const QString& name, const QPixmap& icon);
    // The index of a module name (without regard to case), -1 when absent.
    int IndexOfModule(const QString& name) const;
    QString ModuleAt(int index) const;

    // Draws one choice into a cell.
    void PaintChoice(QPainter& painter, const QRect& cell, int index) const;

protected:
    void paintEvent(QPaintEvent* event) override;
};
