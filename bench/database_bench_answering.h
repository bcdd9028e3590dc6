#pragma once

// The boxes of an import or a copy answered as they show, as the operator
// presses the buttons: the same-patient question "No to all" (counted), the
// newer-record question No, any other box its first answer.

#include "database/exchange/same_patient_question.h"
#include "touchkit/touch_btn.h"

#include <QApplication>
#include <QDialog>
#include <QMouseEvent>
#include <QTimer>

struct TAnswering {
    int questions = 0;
    QTimer timer;
    TAnswering() {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible()) return;
            const bool question = qobject_cast<TSamePatientBox*>(box) != nullptr;
            const QString caption = question ? QStringLiteral("No to all") : QStringLiteral("No");
            for (TTouchBtn* button : box->findChildren<TTouchBtn*>())
                if (button->isVisible() && button->GetCaption() == caption) {
                    if (question) ++questions;
                    const QPointF at = QRectF(button->rect()).center();
                    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
                        QMouseEvent event(type, at, button->mapToGlobal(at), Qt::LeftButton,
                                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                                          Qt::NoModifier);
                        QApplication::sendEvent(button, &event);
                    }
                    return;
                }
            box->done(1);
        });
        timer.start(2);
    }
};
