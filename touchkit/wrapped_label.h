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
    int heightForWidth(int width) const override { return TextHeight(width); }
    // The width of the text's longest line, unwrapped.
    int LongestLine() const;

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
};
