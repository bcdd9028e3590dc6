#include "touchkit/touch_label.h"

#include "core/sound_cue.h"

#include <QMouseEvent>
#include <QPointer>

TTouchLabel::TTouchLabel(QWidget* parent) : QLabel(parent) { setTextFormat(Qt::PlainText); }

TTouchLabel::TTouchLabel(const QString& caption, QWidget* parent) : TTouchLabel(parent) { setText(caption); }

void TTouchLabel::mousePressEvent(QMouseEvent* event) {
    QLabel::mousePressEvent(event);
    if (event->button() == Qt::LeftButton) PlaySoundCue(-1);
}

void TTouchLabel::mouseReleaseEvent(QMouseEvent* event) {
    QPointer<TTouchLabel> self(this);
    const QPoint pos = event->position().toPoint();
    QLabel::mouseReleaseEvent(event);
    if (!self || event->button() != Qt::LeftButton) return;
    if (rect().contains(pos) && OnClick) OnClick(this);
    if (self && InsidePushArea(pos.x(), pos.y(), width(), height()) && OnPush) OnPush(this);
}
