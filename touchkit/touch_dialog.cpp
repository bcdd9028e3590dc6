#include "touchkit/touch_dialog.h"

#include <QKeyEvent>

TTouchDialog::TTouchDialog(QWidget* owner, Qt::WindowFlags flags) : QDialog(owner, flags) {}

void TTouchDialog::reject() { done(2); }

void TTouchDialog::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
