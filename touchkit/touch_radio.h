#pragma once

#include "core/attributes.h"
#include "touchkit/touch_enable_group.h"
#include "touchkit/touch_events.h"

#include <QPixmap>
#include <QWidget>

// The on/off switch. Every left-button release toggles it, wherever it
// happens; OnPush fires only for a release over it or up to ten pixels below.
class TTouchRadio : public QWidget, public TTouchGroupMember {
    Q_OBJECT
public:
    explicit TTouchRadio(QWidget* parent = nullptr);

    bool GetDown() const { return FDown; }
    void SetDown(bool value);

    void SetEnabled(bool value) override;
    bool GetEnabled() const override { return !testAttribute(Qt::WA_ForceDisabled); }

    // Loads the switch from a parameter items string: Down from the value.
    void SetItemsString(const QString& items);
    // "False|True|" and the descriptor (type letter B, index by Down).
    QString GetItemsString();
    void SetValueText(const QString& text);
    // "True"/"False" or "On"/"Off", in the style of the stored value text.
    QString GetValueText() const;
    TATTRIBUTES& Attributes() { return FAttributes; }

    TPaintEvent OnPaint;
    TNotifyEvent OnPush;
    TNotifyEvent OnClick;
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void UpdateView();

    bool FDown = false;
    TATTRIBUTES FAttributes;
    QString FValueText;
    QPixmap FOn, FOff, FOnDisabled, FOffDisabled;
};
