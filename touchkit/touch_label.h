#pragma once

#include "touchkit/touch_events.h"

#include <QLabel>

// Static text with the touch push rule. Shows its text as plain text.
class TTouchLabel : public QLabel {
    Q_OBJECT
public:
    explicit TTouchLabel(QWidget* parent = nullptr);
    TTouchLabel(const QString& caption, QWidget* parent = nullptr);

    QString GetCaption() const { return text(); }
    void SetCaption(const QString& value) { setText(value); }

    TNotifyEvent OnPush;
    TNotifyEvent OnClick;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};
