#pragma once

#include "touchkit/data_source.h"
#include "touchkit/keyboard_form.h"
#include "touchkit/touch_button.h"
#include "touchkit/touch_edit.h"
#include "touchkit/touch_speed.h"

#include <QLabel>
#include <QPixmap>
#include <functional>

// Events of the data-aware controls: DataChange shows a field in place of
// the built-in display, UpdateChange writes the control's value in place of
// the built-in write-back; OnConvert turns a field's text into the shown one.
using TChangeEvent = std::function<void(QObject* Sender, const TField& Field)>;
using TConvertEvent = std::function<QString(QObject* Sender, const QString& Text)>;

// Limits the edit to what a field of `width` characters holds: its
// descriptor's own limit when that is smaller, else the width (0 or less:
// no width known, nothing changes). The most characters the edit takes
// then (0: no limit).
int LimitToFieldWidth(TTouchEdit& edit, int width);

// What every data-aware control has: the source and the name of its field.
class TDataBinding {
public:
    explicit TDataBinding(TFieldDataLink::TNotify onDataChange) : FLink(std::move(onDataChange)) {}

    TDataSource* DataSource() const { return FLink.DataSource(); }
    void SetDataSource(TDataSource* source) { FLink.SetSource(source); }
    QString DataField() const { return FLink.FieldName(); }
    void SetDataField(const QString& name) { FLink.SetFieldName(name); }

protected:
    TFieldDataLink FLink;
};

// The value field bound to a field: shows the field's text when the record
// changes (a text that is one of its choices selects that choice) and
// writes the operator's changes back. The record must already be in edit
// state; the field does not start editing.
class TDBCOMBO : public TTouchEdit, public TDataBinding {
    Q_OBJECT
public:
    explicit TDBCOMBO(QWidget* owner = nullptr);

    TChangeEvent DataChange;
    TChangeEvent UpdateChange;

    // Shows the field's current value again.
    void Reset() { FLink.Reset(); }
    // OnChange, then the write-back when a field is bound.
    void Change() override;

private:
    void ShowData();
    // Limits the descriptor to what the bound field holds, whenever the
    // field's data is shown or written; the most characters the field
    // takes (0: no limit).
    int ApplyFieldWidth();
};

// The speed button bound to a field: DataChange shows the field (there is
// no built-in display); after a push OnChange fires, then the field is
// marked modified and UpdateChange writes it (no built-in write-back).
class TDBSPEED : public TTouchSpeed, public TDataBinding {
    Q_OBJECT
public:
    explicit TDBSPEED(QWidget* parent = nullptr);

    TChangeEvent DataChange;
    TChangeEvent UpdateChange;
    TNotifyEvent OnChange;

    void Pushed() override;

private:
    void ShowData();
};

// The touch button bound to a field: its caption is the field's text unless
// DataChange shows it. It never writes back.
class TDBBUTTON : public TTouchButton, public TDataBinding {
    Q_OBJECT
public:
    explicit TDBBUTTON(QWidget* parent = nullptr);

    TChangeEvent DataChange;
    // Kept for screens that assign it; the button does not write back.
    TChangeEvent UpdateChange;

private:
    void ShowData();
};

// A label showing a field's text, passed through OnConvert when assigned;
// empty while no field is bound.
class TDBLABEL : public QLabel, public TDataBinding {
    Q_OBJECT
public:
    explicit TDBLABEL(QWidget* parent = nullptr);

    // As the binding's, and the text empties when no field is bound.
    void SetDataSource(TDataSource* source);
    void SetDataField(const QString& name);

    TConvertEvent OnConvert;

private:
    void ShowData();
};

// A picture box bound to a field: DataChange (typically loading a picture
// file the field names) runs when the record changes, then the box
// repaints. Painting runs OnPaint, then draws the picture at (0, 0).
class TDBPICTURE : public QWidget, public TDataBinding {
    Q_OBJECT
public:
    explicit TDBPICTURE(QWidget* parent = nullptr);

    TChangeEvent DataChange;
    TPaintEvent OnPaint;

    // The bound field, or none.
    std::optional<TField> GetField() const { return FLink.Field(); }
    // An empty name, or a file that does not load, leaves the picture empty.
    void LoadPictureFile(const QString& fileName);
    const QPixmap& Picture() const { return FPicture; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void ShowData();
    QPixmap FPicture;
};
