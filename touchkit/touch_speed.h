#pragma once

#include "core/attributes.h"
#include "touchkit/touch_enable_group.h"
#include "touchkit/touch_events.h"

#include <QPixmap>
#include <QWidget>

// The speed button with the touch push rule: it never takes the focus, and a
// press takes the focus away from the control that had it. It plays the
// sound cue of its Sound kind on a press. With a GroupIndex it stays down;
// buttons of the same parent and group index release each other unless
// AllowAllUp lets the last one come up again.
class TTouchSpeed : public QWidget, public TTouchGroupMember {
    Q_OBJECT
public:
    explicit TTouchSpeed(QWidget* parent = nullptr);
    TTouchSpeed(const QString& caption, QWidget* parent = nullptr);

    QString GetCaption() const { return FCaption; }
    void SetCaption(const QString& value);
    const QPixmap& GetGlyph() const { return FGlyph; }
    void SetGlyph(const QPixmap& value);
    bool GetDown() const { return FDown; }
    // Down stays false without a group index.
    void SetDown(bool value);
    int GetGroupIndex() const { return FGroupIndex; }
    void SetGroupIndex(int value);
    bool AllowAllUp = false;
    int Sound = -1;
    int Tag = 0;

    void SetEnabled(bool value) override;
    bool GetEnabled() const override { return !testAttribute(Qt::WA_ForceDisabled); }

    // Loads the button from a parameter items string: Down from the value.
    void SetItemsString(const QString& items);
    TATTRIBUTES& Attributes() { return FAttributes; }
    QString ValueText() const { return FValueText; }

    TNotifyEvent OnPush;
    TNotifyEvent OnClick;
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;

    // Called after OnPush on a left-button push; nothing here.
    virtual void Pushed() {}

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void Press(QMouseEvent* event);
    void Click();

    QString FCaption;
    QPixmap FGlyph;
    bool FDown = false;
    int FGroupIndex = 0;
    bool FPressed = false;   // saw the press of the current click
    bool FDragging = false;  // left button held over the button
    bool FMouseInside = false;
    TATTRIBUTES FAttributes;
    QString FValueText;
};
