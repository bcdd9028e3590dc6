#pragma once

#include <QColor>
#include <QWidget>

// The round trigger indicator of the running-test screen.
class TTriggerLed : public QWidget {
    Q_OBJECT
public:
    explicit TTriggerLed(QWidget* parent = nullptr);
    QColor Colour() const { return colour_; }
    void SetColour(const QColor& colour);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor colour_;
};
