/*
 * Draws a button itself and tracks its own pressed state. Setters store a field and schedule a
 * repaint, and paintEvent draws the face, picture, caption, bevel and focus dashes from those
 * fields. The mouse, key and shortcut handlers move FState between up, down and disabled and end
 * in Click or OnPush. Click gives the focus, closes an owning dialog with ModalResult and calls
 * OnClick, while OnPush follows the push area or Enter. Shadow and highlight are recomputed
 * whenever the face colour is set, and HighlightButton swaps colours in and out through the saved
 * fields.
 */
#include "touchkit/touch_button.h"

#include "core/sound_cue.h"
#include "touchkit/touch_bitmaps.h"

#include <QApplication>
#include <QBitmap>
#include <QDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QShortcutEvent>

namespace {

const QColor k3DLight(227, 227, 227);

// Built once on first use and kept; without the BFOCUSDASH bitmap a black dotted pattern brush is
// used.
QBrush FocusDashBrush() {
    static const QPixmap dash = TouchBitmap(QStringLiteral("BFOCUSDASH"));
    return dash.isNull() ? QBrush(Qt::black, Qt::Dense4Pattern) : QBrush(dash);
}

// True only when every channel is 0 or 255 and one or two of them are 255: (255,255,0) passes,
// black, white and (255,128,0) do not.
bool IsPureColour(const QColor& c) {
    const int r = c.red(), g = c.green(), b = c.blue();
    auto full = [](int v) { return v == 0 || v == 255; };
    if (!full(r) || !full(g) || !full(b)) return false;
    const int on = (r == 255) + (g == 255) + (b == 255);
    return on == 1 || on == 2;  // red, green, blue, yellow, cyan, magenta
}

}  // namespace

// Each channel is darkened by 64 and floored at 0: (200,100,30) gives (136,36,0).
QColor TouchShadowColor(const QColor& face) {
    return QColor(qMax(face.red() - 64, 0), qMax(face.green() - 64, 0), qMax(face.blue() - 64, 0));
}

QColor TouchHighlightColor(const QColor& face) {
    // Pure colours get white; other colours are lightened by 64 per channel and capped at 255:
    // (200,100,30) gives (255,164,94).
    if (IsPureColour(face)) return Qt::white;
    return QColor(qMin(face.red() + 64, 255), qMin(face.green() + 64, 255), qMin(face.blue() + 64, 255));
}

TTouchButton::TTouchButton(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // FParentColor starts true, so until SetColor is called FaceColor uses the parent's
    // background, not this colour.
    FColor = QApplication::palette().color(QPalette::Button);
    FShadowColor = TouchShadowColor(FColor);
    FHighlightColor = TouchHighlightColor(FColor);
    resize(75, 25);
}

void TTouchButton::SetAlignment(TAlignment value) {
    FAlignment = value;
    update();
}
void TTouchButton::SetBevelStyle(TButtonBevel value) {
    FBevelStyle = value;
    update();
}
// Every touch button is drawn with an edge one pixel wide.
void TTouchButton::SetBevelSize(int) { FBevelSize = 1; }
void TTouchButton::SetTransparent(bool value) {
    FTransparent = value;
    update();
}
void TTouchButton::SetCaption(const QString& value) {
    FCaption = value;
    // The speed key comes from the caption's mnemonic, so it is grabbed again.
    UpdateShortcut();
    update();
}
void TTouchButton::SetColor(const QColor& value) {
    FColor = value;
    FParentColor = false;
    FShadowColor = TouchShadowColor(value);
    FHighlightColor = TouchHighlightColor(value);
    update();
}
void TTouchButton::SetFontColor(const QColor& value) {
    FFontColor = value;
    update();
}
void TTouchButton::SetFontStyle(TFontStyle value) {
    FFontStyle = value;
    update();
}
void TTouchButton::SetPicture(const QPixmap& value) {
    FPicture = value;
    // With bsAutoSize the button takes the picture's size plus the bevel.
    AutoSize();
    update();
}
void TTouchButton::SetSpacing(int value) {
    FSpacing = qMax(value, 0);
    update();
}
void TTouchButton::SetStyle(TButtonStyle value) {
    FStyle = value;
    UpdateShortcut();
    // Style changes bsSpeedKey and bsAutoSize, so the shortcut and size are redone.
    AutoSize();
    update();
}
void TTouchButton::SetDown(bool value) {
    // Ignored unless bsMultiState is set; repaint draws at once instead of queueing.
    if (!(FStyle & bsMultiState)) return;
    FState = value ? stDown : stUp;
    repaint();
}
void TTouchButton::SetParentColor(bool value) {
    FParentColor = value;
    update();
}

void TTouchButton::SetEnabled(bool value) {
    // When AskGroup refuses the change, neither the widget nor FState changes.
    if (!AskGroup(this, value)) return;
    setEnabled(value);
    FState = value ? stUp : stDisabled;
    update();
}

void TTouchButton::AutoSize() {
    // A 40x30 picture with the one-pixel bevel gives a 42x32 button; without bsAutoSize or a
    // picture the size is left alone.
    if ((FStyle & bsAutoSize) && !FPicture.isNull()) {
        const QSize size = FPicture.deviceIndependentSize().toSize();
        resize(size.width() + 2 * FBevelSize, size.height() + 2 * FBevelSize);
    }
}

QColor TTouchButton::FaceColor() const {
    // With FParentColor the face takes the colour of the parent's background role, or the
    // application's window colour when there is no parent.
    if (FParentColor && parentWidget()) return parentWidget()->palette().color(parentWidget()->backgroundRole());
    if (FParentColor) return QApplication::palette().color(QPalette::Window);
    return FColor;
}

void TTouchButton::UpdateShortcut() {
    // The old grab is released first, so a caption or style change never leaves two shortcuts. The
    // mnemonic of "&Save" is Alt+S; a caption without & grabs nothing.
    if (FShortcutId) releaseShortcut(FShortcutId);
    FShortcutId = 0;
    if (!(FStyle & bsSpeedKey)) return;
    const QKeySequence key = QKeySequence::mnemonic(FCaption);
    if (!key.isEmpty()) FShortcutId = grabShortcut(key);
}

void TTouchButton::paintEvent(QPaintEvent*) {
    const int W = width(), H = height(), B = FBevelSize, S = FSpacing;
    // FState is brought in line with isEnabled here, since a parent can disable the widget without
    // SetEnabled being called.
    if (!isEnabled())
        FState = stDisabled;
    else if (FState == stDisabled)
        FState = stUp;
    {
        QPainter p(this);
        p.setFont(font());
        // With an OnPaint handler the face, picture and caption are skipped; the bevel and the
        // focus marks are still drawn.
        if (!OnPaint) {
            const QColor face = FaceColor();
            p.fillRect(rect(), face);
            if (!FPicture.isNull()) {
                const QSize ps = FPicture.deviceIndependentSize().toSize();
                const int pw = ps.width(), ph = ps.height();
                QRect r;
                // bsStretch fills the area inside bevel and spacing, and bsCenter centres the
                // picture at its natural size. Otherwise the picture sits opposite the caption's
                // alignment: alMiddleLeft puts it against the right edge and the top alignments
                // put it at the bottom.
                if (FStyle & bsStretch) {
                    r = QRect(B + S, B + S, W - 2 * (B + S), H - 2 * (B + S));
                } else if (FStyle & bsCenter) {
                    r = QRect((W - pw) / 2, (H - ph) / 2, pw, ph);
                } else {
                    switch (FAlignment) {
                        case alMiddleLeft: r = QRect(W - B - S - pw, (H - ph) / 2, pw, ph); break;
                        case alMiddleRight: r = QRect(B + S, (H - ph) / 2, pw, ph); break;
                        case alBottomLeft:
                        case alBottomCenter:
                        case alBottomRight: r = QRect((W - pw) / 2, B + S, pw, ph); break;
                        case alTopLeft:
                        case alTopCenter:
                        case alTopRight: r = QRect((W - pw) / 2, H - B - S - ph, pw, ph); break;
                        default: r = QRect((W - pw) / 2, (H - ph) / 2, pw, ph); break;
                    }
                }
                QPixmap picture = FPicture;
                // A picture without alpha becomes see-through wherever it matches its bottom-left
                // pixel's colour.
                if (FTransparent && !picture.hasAlphaChannel()) {
                    const QImage image = picture.toImage();
                    picture.setMask(QBitmap::fromImage(
                        image.createMaskFromColor(image.pixel(0, image.height() - 1), Qt::MaskInColor)));
                }
                p.drawPixmap(r, picture);
            } else {
                p.fillRect(QRect(B, B, W - 2 * B, H - 2 * B), face);
            }

            if (!FCaption.isEmpty()) {
                const QRect box(QPoint(B + 2, B + S), QPoint(W - B - 2 - 1, H - B - S - 1));
                int flags = (FStyle & bsMultiLine) ? Qt::TextWordWrap : Qt::TextSingleLine;
                if (FStyle & bsSpeedKey) flags |= Qt::TextShowMnemonic;
                // The alignment enum runs in rows of three, so alBottomCenter (7) gives column 1
                // and row 2.
                const int column = FAlignment % 3, row = FAlignment / 3;
                flags |= column == 0 ? Qt::AlignLeft : column == 1 ? Qt::AlignHCenter : Qt::AlignRight;
                // The wrapped text height picks the top: row 0 starts at the box top, and row 1 is
                // centred over H - B, so H=40, B=1, th=16 gives y=11. Row 2 ends at the box
                // bottom.
                const int th = p.fontMetrics().boundingRect(box, flags, FCaption).height();
                int y = box.top();
                if (row == 1) y = (H - B - th) / 2;
                if (row == 2) y = box.bottom() + 1 - th;
                const QRect tr(box.left(), y, box.width(), th);
                auto text = [&](const QColor& colour, int dx, int dy) {
                    p.setPen(colour);
                    p.drawText(tr.translated(dx, dy), flags, FCaption);
                };
                // Disabled text is embossed in highlight and shadow and ignores the font colour.
                // Raised and lowered styles put highlight and shadow one pixel to opposite sides
                // under the font colour.
                if (FState == stDisabled) {
                    text(FHighlightColor, 1, 1);
                    text(FShadowColor, 0, 0);
                } else if (FFontStyle == fnRaised) {
                    text(FHighlightColor, -1, -1);
                    text(FShadowColor, 1, 1);
                    text(FFontColor, 0, 0);
                } else if (FFontStyle == fnLowered) {
                    text(FHighlightColor, 1, 1);
                    text(FShadowColor, -1, -1);
                    text(FFontColor, 0, 0);
                } else {
                    text(FFontColor, 0, 0);
                }
            }
        }

        if (FBevelStyle != bbNone) {
            // Being down flips the bevel: a raised bevel is drawn lowered while down, and a
            // bbLowered bevel is drawn raised.
            const bool lowered = (FState == stDown) != (FBevelStyle == bbLowered);
            auto line = [&](const QColor& c, int x1, int y1, int x2, int y2) {
                p.setPen(c);
                p.drawLine(x1, y1, x2, y2);
            };
            if (lowered) {
                line(Qt::black, 0, 0, W - 1, 0);
                line(Qt::black, 0, 0, 0, H - 1);
                line(FShadowColor, 1, 1, W - 2, 1);
                line(FShadowColor, 1, 1, 1, H - 2);
                line(FHighlightColor, 0, H - 1, W - 1, H - 1);
                line(FHighlightColor, W - 1, 0, W - 1, H - 1);
            } else {
                line(FHighlightColor, 0, 0, W - 2, 0);
                line(FHighlightColor, 0, 0, 0, H - 2);
                line(k3DLight, 1, 1, W - 3, 1);
                line(k3DLight, 1, 1, 1, H - 3);
                line(FShadowColor, 1, H - 2, W - 2, H - 2);
                line(FShadowColor, W - 2, 1, W - 2, H - 2);
                line(Qt::black, 0, H - 1, W - 1, H - 1);
                line(Qt::black, W - 1, 0, W - 1, H - 1);
            }
        }

        // The focus rectangle and dashes need the focus, bsShowFocus and the widget enabled.
        if (hasFocus() && (FStyle & bsShowFocus) && isEnabled()) {
            p.setPen(Qt::black);
            p.setBrush(Qt::NoBrush);
            p.drawRect(0, 0, W - 2, H - 2);
            const QBrush dash = FocusDashBrush();
            p.fillRect(QRect(3, 3, W - 7, 1), dash);
            p.fillRect(QRect(3, H - 5, W - 7, 1), dash);
            p.fillRect(QRect(3, 3, 1, H - 7), dash);
            p.fillRect(QRect(W - 5, 3, 1, H - 7), dash);
        }
    }
    // The handler paints with its own painter on the button.
    if (OnPaint) OnPaint(this, QRect(QPoint(2, 2), QPoint(W - 3, H - 3)));
}

void TTouchButton::mousePressEvent(QMouseEvent* event) {
    // Only an enabled left press changes state: a multi-state button that is down goes up, and any
    // other goes down.
    const bool left = event->button() == Qt::LeftButton && isEnabled();
    if (left) {
        FState = ((FStyle & bsMultiState) && FState == stDown) ? stUp : stDown;
        repaint();
    }
    const QPoint pos = event->position().toPoint();
    // OnMouseDown gets every mouse button; the sound plays only for an enabled left press and
    // after the handler.
    if (OnMouseDown) OnMouseDown(this, event->button(), event->modifiers(), pos.x(), pos.y());
    if (left) PlaySoundCue(-1);
}

// A second press in quick succession arrives as a double click and still presses the button.
void TTouchButton::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

void TTouchButton::mouseReleaseEvent(QMouseEvent* event) {
    // The handlers called below may delete the button, so self is checked after each one.
    QPointer<TTouchButton> self(this);
    const QPoint pos = event->position().toPoint();
    const bool inside = InsidePushArea(pos.x(), pos.y(), width(), height());
    const bool left = event->button() == Qt::LeftButton;
    // A multi-state button released inside the push area keeps its toggled state; in every other
    // case it goes back up.
    if (left && isEnabled() && !((FStyle & bsMultiState) && inside)) {
        FState = stUp;
        repaint();
    }
    if (OnMouseUp) OnMouseUp(this, event->button(), event->modifiers(), pos.x(), pos.y());
    if (!self) return;
    // Click needs the left button and the widget rect. OnPush instead uses InsidePushArea and also
    // fires for the right button.
    if (left && isEnabled() && rect().contains(pos)) Click();
    if (!self) return;
    if ((left || event->button() == Qt::RightButton) && inside && OnPush) OnPush(this);
}

void TTouchButton::Click() {
    QPointer<TTouchButton> self(this);
    // Focus is taken only when the button accepts it and is shown.
    if (focusPolicy() != Qt::NoFocus && isVisible()) setFocus(Qt::MouseFocusReason);
    if (ModalResult != 0) {
        if (auto* dialog = qobject_cast<QDialog*>(window())) dialog->done(ModalResult);
    }
    if (self && OnClick) OnClick(this);
}

void TTouchButton::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    // Enter never reaches QWidget. With the focus and no Shift, Ctrl or Alt it pushes at once and
    // sets FEnterPressed so the release clicks; otherwise it is ignored and goes to the parent.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        if (!(event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) && hasFocus() &&
            focusPolicy() != Qt::NoFocus) {
            PlaySoundCue(-1);
            event->accept();
            FEnterPressed = true;
            if (OnPush) OnPush(this);
            return;
        }
        event->ignore();
        return;
    }
    // Space only presses or toggles on the first, non-repeated press; the click comes on the
    // release.
    if (key == Qt::Key_Space && !event->isAutoRepeat() && isEnabled()) {
        FState = ((FStyle & bsMultiState) && FState == stDown) ? stUp : stDown;
        repaint();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TTouchButton::keyReleaseEvent(QKeyEvent* event) {
    const int key = event->key();
    if (event->isAutoRepeat() || !isEnabled()) {
        QWidget::keyReleaseEvent(event);
        return;
    }
    if (key == Qt::Key_Space) {
        // A normal button pops back up on the Space release, while a multi-state one keeps the
        // state its press gave.
        if (!(FStyle & bsMultiState)) {
            FState = stUp;
            repaint();
        }
        Click();
        return;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // The release of an Enter pressed elsewhere (a dialog that closed
        // on it and gave the focus back) is not a click.
        if (!FEnterPressed) {
            event->ignore();
            return;
        }
        FEnterPressed = false;
        // After Enter a multi-state button is left down whatever its state was.
        if (FStyle & bsMultiState) {
            FState = stDown;
            repaint();
        }
        Click();
        return;
    }
    QWidget::keyReleaseEvent(event);
}

void TTouchButton::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    update();
}
void TTouchButton::focusOutEvent(QFocusEvent* event) {
    // Losing the focus between Enter's press and release cancels that click.
    FEnterPressed = false;
    QWidget::focusOutEvent(event);
    update();
}
void TTouchButton::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The repaint lets paintEvent bring FState in line after an enabled change.
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::FontChange) update();
}

bool TTouchButton::event(QEvent* event) {
    if (event->type() == QEvent::Shortcut) {
        auto* shortcut = static_cast<QShortcutEvent*>(event);
        // Only this button's own grab clicks it; the event is consumed even while disabled.
        if (shortcut->shortcutId() == FShortcutId && FShortcutId != 0) {
            if (isEnabled()) Click();
            return true;
        }
    }
    return QWidget::event(event);
}

void HighlightButton(TTouchButton* button, bool on) {
    if (!button) return;
    if (on) {
        // On and off must alternate: a second on overwrites the saved colours with the black ones.
        button->FSavedColor = button->FColor;
        button->FSavedFontColor = button->FFontColor;
        button->FSavedParentColor = button->FParentColor;
        // FShadowColor and FHighlightColor are not recomputed, so the bevel keeps the shades of
        // the old face.
        button->FColor = Qt::black;
        button->FParentColor = false;
        button->FFontColor = Qt::white;
    } else {
        button->FColor = button->FSavedColor;
        button->FFontColor = button->FSavedFontColor;
        button->FParentColor = button->FSavedParentColor;
    }
    button->update();
}
