/*
 * Data-aware touch controls. Each holds a field link (FLink) whose notices call ShowData, which
 * reads the field into the control through DataChange or a built-in default. User changes write
 * back through WriteField, which prefers UpdateChange and catches ETAMRIXERROR from the data
 * layer. LimitToFieldWidth narrows an edit's character limit to the field's width.
 */
#include "touchkit/db_controls.h"

#include "core/message_hook.h"
#include "core/tamrix_error.h"
#include "touchkit/touch_bitmaps.h"

#include <QPainter>

#include <algorithm>

namespace {
// Writes through the field; an error of the data layer is shown to the
// operator, as the program does with every error that reaches an event.
// False when the field refused the value.
bool WriteField(QObject* sender, const TField& field, const TChangeEvent& update, const QString& text,
                bool builtIn) {
    // UpdateChange takes precedence. Without it, builtIn writes the text, and with builtIn false
    // nothing is written yet the call still returns true.
    try {
        if (update) {
            update(sender, field);
        } else if (builtIn) {
            field.SetAsString(text);
        }
        return true;
    } catch (const ETAMRIXERROR& e) {
        ShowMessageBox(QString(), e.Message(), 48);
        return false;
    }
}
}  // namespace

// The limit only ever narrows: own 20 and width 10 store 10, own 0 and width 8 store 8, and width
// 0 returns own unchanged.
int LimitToFieldWidth(TTouchEdit& edit, int width) {
    TATTRIBUTES& descriptor = edit.Attributes();
    const int own = descriptor.GetInteger(TATTRIBUTES::Characters);
    if (width <= 0) return own;
    const int limit = own > 0 ? std::min(own, width) : width;
    if (limit != own) descriptor.SetInteger(TATTRIBUTES::Characters, limit);
    return limit;
}

// ---- TDBCOMBO ------------------------------------------------------------------

TDBCOMBO::TDBCOMBO(QWidget* owner) : TTouchEdit(owner), TDataBinding([this]() { ShowData(); }) {}

int TDBCOMBO::ApplyFieldWidth() {
    const TDataSource* source = DataSource();
    // Without a source or a field name, the width is 0 and the edit keeps its own limit.
    return LimitToFieldWidth(*this, source && !DataField().isEmpty() ? source->FieldWidth(DataField()) : 0);
}

void TDBCOMBO::ShowData() {
    const std::optional<TField> field = FLink.Field();
    if (!field) return;
    ApplyFieldWidth();
    if (DataChange) {
        DataChange(this, *field);
    } else {
        SetValue(field->AsString(), false);
    }
}

void TDBCOMBO::Change() {
    TTouchEdit::Change();
    const std::optional<TField> field = FLink.Field();
    if (!field) return;
    FLink.Modified();
    // What the field cannot hold never reaches it.
    const int limit = ApplyFieldWidth();
    QString text = GetText();
    // Numeric fields are not cut. Otherwise limit 5 turns "abcdefg" into "abcde", both shown and
    // written.
    if (!Attributes().IsNumeric() && limit > 0 && text.size() > limit) {
        text.truncate(limit);
        SetText(text);
    }
    // A value the field refuses is not kept on show: the stored one comes
    // back.
    if (!WriteField(this, *field, UpdateChange, text, true)) Reset();
}

// ---- TDBSPEED ------------------------------------------------------------------

TDBSPEED::TDBSPEED(QWidget* parent) : TTouchSpeed(parent), TDataBinding([this]() { ShowData(); }) {}

void TDBSPEED::ShowData() {
    const std::optional<TField> field = FLink.Field();
    if (field && DataChange) DataChange(this, *field);
}

void TDBSPEED::Pushed() {
    // OnChange fires even when the control is unbound. Nothing is written unless UpdateChange is
    // assigned.
    if (OnChange) OnChange(this);
    const std::optional<TField> field = FLink.Field();
    if (!field) return;
    FLink.Modified();
    WriteField(this, *field, UpdateChange, QString(), false);
}

// ---- TDBBUTTON -----------------------------------------------------------------

TDBBUTTON::TDBBUTTON(QWidget* parent) : TTouchButton(parent), TDataBinding([this]() { ShowData(); }) {}

void TDBBUTTON::ShowData() {
    const std::optional<TField> field = FLink.Field();
    if (!field) return;
    if (DataChange) {
        DataChange(this, *field);
    } else {
        SetCaption(field->AsString());
    }
}

// ---- TDBLABEL ------------------------------------------------------------------

TDBLABEL::TDBLABEL(QWidget* parent) : QLabel(parent), TDataBinding([this]() { ShowData(); }) {
    setTextFormat(Qt::PlainText);
}

void TDBLABEL::SetDataSource(TDataSource* source) {
    TDataBinding::SetDataSource(source);
    // Clears the text when the new binding leaves no field to show.
    if (!FLink.Field()) setText(QString());
}

void TDBLABEL::SetDataField(const QString& name) {
    TDataBinding::SetDataField(name);
    if (!FLink.Field()) setText(QString());
}

void TDBLABEL::ShowData() {
    const std::optional<TField> field = FLink.Field();
    const QString text = field ? field->AsString() : QString();
    // A missing field shows as empty text, passed through OnConvert when it is set.
    setText(OnConvert ? OnConvert(this, text) : text);
}

// ---- TDBPICTURE ----------------------------------------------------------------

TDBPICTURE::TDBPICTURE(QWidget* parent) : QWidget(parent), TDataBinding([this]() { ShowData(); }) {}

void TDBPICTURE::ShowData() {
    const std::optional<TField> field = FLink.Field();
    // Without a DataChange handler the picture never follows the field.
    if (!field || !DataChange) return;
    DataChange(this, *field);
    update();
}

void TDBPICTURE::LoadPictureFile(const QString& fileName) {
    // Calls the global function, not this member.
    FPicture = ::LoadPictureFile(fileName);
    update();
}

void TDBPICTURE::paintEvent(QPaintEvent*) {
    // OnPaint gets no painter; the picture is then drawn unscaled at the top-left corner.
    if (OnPaint) OnPaint(this, rect());
    if (FPicture.isNull()) return;
    QPainter painter(this);
    painter.drawPixmap(0, 0, FPicture);
}
