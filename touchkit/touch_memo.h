#pragma once

#include "core/attributes.h"

#include <QPlainTextEdit>

// The memo that, with the touch-screen option on, is edited on the on-screen
// keyboard: a typed key or a tap opens the keyboard with the memo's text.
class TTouchMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TTouchMemo(QWidget* parent = nullptr);

    // Opens the keyboard; false when the touch-screen option is off.
    bool EditWithKeyboard();
    TATTRIBUTES& Attributes() { return FAttributes; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    TATTRIBUTES FAttributes;
};
