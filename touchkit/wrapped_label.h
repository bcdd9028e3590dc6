#pragma once

#include <QLabel>

class QScrollBar;
class QTextLayout;

// A plain text wrapped at its blanks, and anywhere within a word longer than
// a line (a path, a long number), never inside a character; line breaks in
// the text break the line. Its height for a width is the text's; text taller
// than the label scrolls.
class TWrappedLabel : public QLabel {
public:
    explicit TWrappedLabel(QWidget* parent);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return TextHeight(width - rightMargin_); }
    // The width of the text's longest line, unwrapped.
    int LongestLine() const;
    // A margin the text keeps from the label's right edge (none at first).
    void SetRightMargin(int pixels);
    // The right edge of the text as it is laid out now: its widest line's
    // width.
    int TextRight() const;

    // After a change of the text or the size: a scroll bar when the text is
    // taller than the label.
    void Fit();

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    int TextWidth() const;
    // Lays the text out in lines of the width; returns their height.
    qreal LayOut(QTextLayout& layout, int width) const;
    int TextHeight(int width) const;
    QString Shown() const;

    QScrollBar* scroll_;
    int rightMargin_ = 0;
};
