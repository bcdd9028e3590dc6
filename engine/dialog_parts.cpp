/*
 * Builds the widgets that the small test dialogs share, each placed by an explicit rectangle and
 * given the common font. Each builder creates its widget under the given parent, so the parent's
 * widget tree owns it. Both button kinds carry the modal result that ends their dialog.
 * CentreOnScreen then places a sized window in the middle of the primary screen.
 */
#include "engine/dialog_parts.h"

#include "touchkit/touch_btn.h"
#include "touchkit/touch_button.h"

#include <QApplication>
#include <QLabel>
#include <QScreen>

QFont TestDialogFont(bool bold) {
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(13);
    font.setBold(bold);
    return font;
}

QLabel* AddDialogLabel(QWidget* parent, const QString& text, const QRect& rect) {
    auto* label = new QLabel(text, parent);
    // Plain text, so markup in a caption is shown literally.
    label->setTextFormat(Qt::PlainText);
    // The default argument makes labels bold.
    label->setFont(TestDialogFont());
    label->setGeometry(rect);
    return label;
}

TTouchButton* AddResultButton(QWidget* parent, const QString& name, const QString& caption, const QColor& colour,
                              int result, const QRect& rect) {
    auto* button = new TTouchButton(parent);
    button->setObjectName(name);
    button->setFont(TestDialogFont());
    button->SetCaption(caption);
    button->SetColor(colour);
    button->ModalResult = result;
    button->setGeometry(rect);
    return button;
}

TTouchBtn* AddDialogButton(QWidget* parent, const QString& name, const QString& caption, int result,
                           const QRect& rect) {
    auto* button = new TTouchBtn(caption, parent);
    button->setObjectName(name);
    button->setFont(TestDialogFont());
    button->ModalResult = result;
    button->setGeometry(rect);
    return button;
}

void CentreOnScreen(QWidget* window) {
    // Without a primary screen, the window stays where it is.
    if (const QScreen* screen = QApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        // Centres on the whole screen geometry. A 400-pixel-wide window on a 1920-pixel screen
        // starting at 0 goes to x = 760.
        window->move(area.x() + (area.width() - window->width()) / 2,
                     area.y() + (area.height() - window->height()) / 2);
    }
}
