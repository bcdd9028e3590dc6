// The data-aware controls over a record held in memory.
#include "touch_test_support.h"

#include "core/tamrix_error.h"
#include "touchkit/db_controls.h"
#include "touchkit/message_form.h"

#include <QImage>
#include <QMap>
#include <QTest>

namespace {

// A record of named texts that is edited only in edit state.
class MemoryRecord : public TDataSource {
public:
    // The record's texts by field name. FieldText gives an empty text for a name not in the map,
    // and a Load replaces the whole map, dropping any field the new row lacks.
    QMap<QString, QString> fields;
    // SetFieldText throws unless this is true, so each test sets it to choose whether a control's
    // write-back succeeds.
    bool editing = false;
    // The tests read this back to see whether a control marked the record after writing to it;
    // only SetModified changes it.
    bool modified = false;

    bool HasField(const QString& name) const override { return fields.contains(name); }
    QString FieldText(const QString& name) const override { return fields.value(name); }
    void SetFieldText(const QString& name, const QString& text) override {
        // The thrown text is the one the combo test expects to find in the message form shown to
        // the operator.
        if (!editing) throw ETAMRIXERROR(QStringLiteral("Dataset not in edit or insert mode"));
        fields[name] = text;
        // The notice comes after the store, so any control that rereads on it sees the new text.
        NotifyRecordChanged(name);
    }
    bool Editing() const override { return editing; }
    bool Modified() const override { return modified; }
    void SetModified(bool value) override { modified = value; }
    // Another row comes in.
    void Load(const QMap<QString, QString>& values) {
        fields = values;
        // A notice with no field name stands for the whole record; this is how the combo, label,
        // button and picture below pick up a new row.
        NotifyRecordChanged();
    }
};

}  // namespace

class DataAwareControls : public TouchKitTest {};

TEST_F(DataAwareControls, ComboShowsChoicesAndWritesBack) {
    MemoryRecord record;
    record.fields = {{QStringLiteral("SEX"), QStringLiteral("F")}, {QStringLiteral("NAME"), QStringLiteral("Ada")}};
    TDBCOMBO sex;
    // The choices M, F and B are indexes 0, 1 and 2, as the selection and write-back checks below
    // show.
    sex.SetItemsString(QStringLiteral("M|F|B|SANS:0:1:0:0:0:0"));
    sex.SetDataSource(&record);
    sex.SetDataField(QStringLiteral("SEX"));
    // Binding reads the field at once, so "F" selects index 1.
    EXPECT_EQ(sex.GetItemIndex(), 1);
    // A text that is no choice shows without moving the selection.
    record.Load({{QStringLiteral("SEX"), QStringLiteral("X")}});
    EXPECT_EQ(sex.GetText(), QStringLiteral("X"));
    EXPECT_EQ(sex.GetItemIndex(), 1);
    record.Load({{QStringLiteral("SEX"), QStringLiteral("M")}});
    EXPECT_EQ(sex.GetItemIndex(), 0);

    // The operator's change goes into the record (in edit state) and marks it.
    int changes = 0;
    // The handler counts calls so the test can check that one Change fires OnChange exactly once
    // while it writes back.
    sex.OnChange = [&](QObject*) { ++changes; };
    record.editing = true;
    sex.SetItemIndex(2);
    sex.Change();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(record.fields.value(QStringLiteral("SEX")), QStringLiteral("B"));
    EXPECT_TRUE(record.modified);

    // Outside edit state the data layer refuses; the operator is told.
    record.editing = false;
    QString message;
    // The refused write raises a modal message form. This handler reads its text and ends the form
    // so the test does not block, and the record keeps "B".
    WhenModal([&](QWidget* box) {
        message = qobject_cast<TMessageForm*>(box)->MessageText();
        static_cast<QDialog*>(box)->done(1);
    });
    sex.SetItemIndex(0);
    sex.Change();
    EXPECT_EQ(message, QStringLiteral("Dataset not in edit or insert mode"));
    EXPECT_EQ(record.fields.value(QStringLiteral("SEX")), QStringLiteral("B"));

    // DataChange and UpdateChange take over the conversions.
    TDBCOMBO coded;
    // With DataChange set, the control shows what the handler sets rather than the field's text,
    // so "1" becomes "Yes".
    coded.DataChange = [](QObject* sender, const TField& field) {
        static_cast<TDBCOMBO*>(sender)->SetText(field.AsString() == QLatin1String("1") ? QStringLiteral("Yes")
                                                                                        : QStringLiteral("No"));
    };
    // UpdateChange writes the field itself, so "No" goes back as "0".
    coded.UpdateChange = [](QObject* sender, const TField& field) {
        field.SetAsString(static_cast<TDBCOMBO*>(sender)->GetText() == QLatin1String("Yes") ? QStringLiteral("1")
                                                                                             : QStringLiteral("0"));
    };
    // The row is loaded before binding, so the text "Yes" comes from the read that SetDataField
    // makes.
    record.Load({{QStringLiteral("NORMAL"), QStringLiteral("1")}});
    coded.SetDataSource(&record);
    coded.SetDataField(QStringLiteral("NORMAL"));
    EXPECT_EQ(coded.GetText(), QStringLiteral("Yes"));
    record.editing = true;
    coded.SetText(QStringLiteral("No"));
    coded.Change();
    EXPECT_EQ(record.fields.value(QStringLiteral("NORMAL")), QStringLiteral("0"));
}

TEST_F(DataAwareControls, WithoutAFieldNothingIsShownOrWritten) {
    MemoryRecord record;
    record.editing = true;
    record.fields = {{QStringLiteral("TOWN"), QStringLiteral("Leeds")}};
    // Both ways of lacking a field are tried: no data source at all, and a source without the
    // named field. In each case the operator's typing still raises OnChange but leaves the record
    // untouched.
    for (const bool withSource : {false, true}) {
        TDBCOMBO combo;
        combo.SetText(QStringLiteral("kept"));
        if (withSource) combo.SetDataSource(&record);
        combo.SetDataField(QStringLiteral("NO_SUCH_FIELD"));
        int changes = 0;
        combo.OnChange = [&](QObject*) { ++changes; };
        combo.SetText(QStringLiteral("typed"));
        combo.Change();
        EXPECT_EQ(changes, 1);
        EXPECT_FALSE(record.modified);
        EXPECT_EQ(record.fields.size(), 1);
        EXPECT_EQ(combo.GetText(), QStringLiteral("typed"));
    }
    // A record that goes away leaves the controls with nothing bound.
    auto temporary = std::make_unique<MemoryRecord>();
    temporary->fields = {{QStringLiteral("TOWN"), QStringLiteral("York")}};
    TDBLABEL label;
    label.SetDataSource(temporary.get());
    label.SetDataField(QStringLiteral("TOWN"));
    EXPECT_EQ(label.text(), QStringLiteral("York"));
    // After the record is destroyed, the label reports no source at all.
    temporary.reset();
    EXPECT_EQ(label.DataSource(), nullptr);
}

TEST_F(DataAwareControls, ButtonLabelSpeedAndPicture) {
    MemoryRecord record;
    record.fields = {{QStringLiteral("NAME"), QStringLiteral("Ada")}, {QStringLiteral("PHOTO"), QString()},
                     {QStringLiteral("NORMAL"), QStringLiteral("1")}};
    TDBBUTTON button;
    button.SetDataSource(&record);
    button.SetDataField(QStringLiteral("NAME"));
    EXPECT_EQ(button.GetCaption(), QStringLiteral("Ada"));

    TDBLABEL label;
    // OnConvert changes the text before display; the button, which has none, shows the field as it
    // is.
    label.OnConvert = [](QObject*, const QString& text) { return text.toUpper(); };
    label.SetDataSource(&record);
    label.SetDataField(QStringLiteral("NAME"));
    EXPECT_EQ(label.text(), QStringLiteral("ADA"));
    // The new row reaches both bound controls through the whole-record notice, and it sets NORMAL
    // to "0" for the speed button below.
    record.Load({{QStringLiteral("NAME"), QStringLiteral("Grace")}, {QStringLiteral("NORMAL"), QStringLiteral("0")}});
    EXPECT_EQ(label.text(), QStringLiteral("GRACE"));
    EXPECT_EQ(button.GetCaption(), QStringLiteral("Grace"));

    // The speed button has no display or write-back of its own.
    TDBSPEED speed;
    speed.SetGroupIndex(1);
    speed.AllowAllUp = true;
    speed.resize(60, 40);
    // DataChange alone sets the button state from the field; with NORMAL at "0" the button starts
    // up.
    speed.DataChange = [](QObject* sender, const TField& field) {
        static_cast<TDBSPEED*>(sender)->SetDown(field.AsString() == QLatin1String("1"));
    };
    QStringList events;
    speed.OnChange = [&](QObject*) { events << QStringLiteral("change"); };
    speed.UpdateChange = [&](QObject* sender, const TField& field) {
        events << QStringLiteral("update");
        field.SetAsString(static_cast<TDBSPEED*>(sender)->GetDown() ? QStringLiteral("1") : QStringLiteral("0"));
    };
    speed.SetDataSource(&record);
    speed.SetDataField(QStringLiteral("NORMAL"));
    EXPECT_FALSE(speed.GetDown());
    record.editing = true;
    // The click puts the button down. OnChange runs before UpdateChange, which writes "1" and
    // leaves the record marked.
    QTest::mouseClick(&speed, Qt::LeftButton);
    EXPECT_EQ(events, QStringList({QStringLiteral("change"), QStringLiteral("update")}));
    EXPECT_TRUE(record.modified);
    EXPECT_EQ(record.fields.value(QStringLiteral("NORMAL")), QStringLiteral("1"));

    // The picture loads what DataChange names; nothing for an empty or a
    // missing file.
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(folder_.File(QStringLiteral("PHOTO.PNG"))));
    TDBPICTURE picture;
    // LoadPictureFile is called from DataChange, so the picture follows the field's text as a file
    // name.
    picture.DataChange = [&](QObject*, const TField& field) { picture.LoadPictureFile(field.AsString()); };
    picture.SetDataSource(&record);
    picture.SetDataField(QStringLiteral("PHOTO"));
    // The last Load dropped PHOTO from the record, so nothing is loaded yet.
    EXPECT_TRUE(picture.Picture().isNull());
    record.Load({{QStringLiteral("PHOTO"), folder_.File(QStringLiteral("PHOTO.PNG"))}});
    EXPECT_EQ(picture.Picture().size(), QSize(8, 6));
    EXPECT_EQ(picture.GetField()->FieldName(), QStringLiteral("PHOTO"));
    for (const QString& name : {QString(), folder_.File(QStringLiteral("MISSING.PNG"))}) {
        // A good load comes first, so the check shows that an empty or missing name clears a
        // picture already shown.
        picture.LoadPictureFile(folder_.File(QStringLiteral("PHOTO.PNG")));
        picture.LoadPictureFile(name);
        EXPECT_TRUE(picture.Picture().isNull());
    }
}
