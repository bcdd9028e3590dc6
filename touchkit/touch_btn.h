#pragma once

#include "touchkit/touch_enable_group.h"
#include "touchkit/touch_events.h"

#include <QPushButton>

// The bitmap button with the touch push rule: click on press, OnPush on a
// release over it or up to ten pixels below it, Enter pushes it while it has
// the focus. It is never a dialog's automatic default button.
class TTouchBtn : public QPushButton, public TTouchGroupMember {
    Q_OBJECT
public:
    explicit TTouchBtn(QWidget* parent = nullptr);
    TTouchBtn(const QString& caption, QWidget* parent = nullptr);

    QString GetCaption() const { return text(); }
    void SetCaption(const QString& value) { setText(value); }
    void SetGlyph(const QPixmap& glyph);

    void SetEnabled(bool value) override;
    bool GetEnabled() const override { return !testAttribute(Qt::WA_ForceDisabled); }

    // Copied to the owning dialog on every click (0: nothing).
    int ModalResult = 0;
    TNotifyEvent OnPush;
    TNotifyEvent OnClick;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Clicked();
};
