#include "touchkit/touch_label.h"

#include "core/sound_cue.h"

#include <QMouseEvent>
#include <QPointer>

TTouchLabel::TTouchLabel(QWidget* parent) : QLabel(parent) { setTextFormat(Qt::PlainText); }

TTouchLabel::TTouchLabel(const QString& caption, QWidget* parent) : TTouchLabel(parent) { setText(caption); }

// A label that acts on a push takes the mouse for itself: the push is not
// passed on to the widget under it as well (a panel that would act on it a
// second time).
void TTouchLabel::mousePressEvent(QMouseEvent* event) {
    QLabel::mousePressEvent(event);
    if (event->button() == Qt::LeftButton) PlaySoundCue(-1);
    if (OnPush || OnClick) event->accept();
}

void TTouchLabel::mouseReleaseEvent(QMouseEvent* event) {
    QPointer<TTouchLabel> self(this);
    const QPoint pos = event->position().toPoint();
    QLabel::mouseReleaseEvent(event);
    if (OnPush || OnClick) event->accept();
    if (!self || event->button() != Qt::LeftButton) return;
    if (rect().contains(pos) && OnClick) OnClick(this);
    if (self && InsidePushArea(pos.x(), pos.y(), width(), height()) && OnPush) OnPush(this);
}
