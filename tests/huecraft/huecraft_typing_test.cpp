// What the operator types in Huecraft's fields, keystroke by keystroke: the
// field shows it as typed until it is taken, and a save writes it.
#include "huecraft_fixture.h"

#include "core/number_text.h"

#include <QTabWidget>

namespace {

// The golden dome file of the run tests, as a head's calibration file.
QByteArray DomeFile() {
    QFile file(SourceFolder() + QStringLiteral("/tests/huecraft/golden/AVLT1234.CAL"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The file with item `item` of the key's values made `value`.
QByteArray WithValue(QByteArray bytes, const char* key, int item, const QByteArray& value) {
    qsizetype from = bytes.indexOf("\r\n" + QByteArray(key) + "=");
    EXPECT_GE(from, 0) << key;
    from += 2 + qstrlen(key) + 1;
    for (int i = 0; i < item; ++i) from = bytes.indexOf('|', from) + 1;
    return bytes.replace(from, bytes.indexOf('|', from) - from, value);
}

class TypingTest : public HuecraftTest {
protected:
    // The operator's answers: the calibration saved as AVLT1234.CAL in
    // `out`, not exported; a refusal read (OK).
    void SaveInto(const TestFolder& out) {
        operator_.answer = [&out](QWidget* w) {
            if (auto* files = qobject_cast<QFileDialog*>(w)) {
                files->setDirectory(out.Path());
                files->selectFile(out.File(QStringLiteral("AVLT1234.CAL")));
                QMetaObject::invokeMethod(files, "accept");
            } else if (auto* box = qobject_cast<QMessageBox*>(w)) {
                const bool save = box->text().contains(QLatin1String("save"));
                TestOperator::Push(box, box->button(QMessageBox::Ok) ? QMessageBox::Ok
                                        : save                          ? QMessageBox::Yes
                                                                        : QMessageBox::No);
            }
        };
    }
    // The simulated station's configuration, the dome's calibration file
    // loaded.
    void OpenDomeFile() {
        const QByteArray dome = DomeFile();
        ASSERT_FALSE(dome.isEmpty());
        folder_.Write(QStringLiteral("AVLT1234.CAL"), dome);
        Start(0, 0, {QStringLiteral("--simulate"), QStringLiteral("CONFIGURE")});
        ASSERT_TRUE(Form().LoadCalibrationFile(folder_.File(QStringLiteral("AVLT1234.CAL"))));
    }
    // Clicks into the field and types the text over what it shows, one key
    // at a time: after each key the field shows what has been typed.
    void Type(QLineEdit* edit, const QString& text) {
        SCOPED_TRACE(edit->objectName().toStdString());
        // After a box the operator comes back to the window.
        Form().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Form()));
        QTest::mouseClick(edit, Qt::LeftButton);
        ASSERT_TRUE(edit->hasFocus());
        edit->selectAll();
        for (qsizetype i = 0; i < text.size(); ++i) {
            QTest::keyClicks(edit, text.mid(i, 1));
            ASSERT_EQ(edit->text(), text.left(i + 1));
        }
    }
};

// Every kind of typed field: luminances taken at each key, counts, the
// power limit, a chromaticity taken on leaving, xenon limits (the Time
// maximum is also the flash's luminance factor), a camera parameter and the
// S2000 and IL1700 readings that wait for the next transfer. Each shows what
// is typed, key by key, and the file saved when the window closes holds it
// as typed; a value a field cannot take is said once, the field shows what
// it held, and the file keeps that.
TEST_F(TypingTest, WhatIsTypedStaysAsTypedAndIsSavedAsTyped) {
    ASSERT_NO_FATAL_FAILURE(OpenDomeFile());
    Form().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Form()));
    TestFolder out;
    SaveInto(out);
    struct Field {
        QLineEdit* edit;
        const char* typed;
        int page;
        const char* key;
        int item;
    };
    THuecraftForm& f = Form();
    const std::vector<Field> fields = {
        {f.EditSBLed[0], "98.026", 0, "MatrixB Scotopic LUM", 0},
        {f.EditSLLed[0], "0.0041396", 0, "MatrixL Scotopic LUM", 0},
        {f.EditPLLed[1], "0.81234", 0, "MatrixL Photopic LUM", 1},
        {f.EditCounts[2], "5401", 0, "Calibration Light Reading", 2},
        {f.EditAdaptWBright, "0.35012", 0, "Dark Adaptometer Bright LUM", 0},
        {f.EditmaxPower, "12", 0, "Power Limits", 0},
        {f.EditBX[0], "0.6951", 0, "MatrixB CIExy", 0},
        {f.EditXMax[0][0][2], "12.75", 1, "XenonB Photopic Range", 5},
        {f.EditXMin[1][1][0], "0.00021", 1, "XenonD Scotopic Range", 0},
        {f.EditHue, "37", 4, "Camera Parameters", 0},
    };
    QByteArray expected = DomeFile();
    for (const Field& field : fields) {
        f.PageControl->setCurrentIndex(field.page);
        Type(field.edit, QString::fromLatin1(field.typed));
        expected = WithValue(expected, field.key, field.item, field.typed);
    }
    // The Time maximum is the flash's luminance factor.
    expected.replace("XenonB Photopic LUM=12.5|", "XenonB Photopic LUM=12.75|");
    EXPECT_TRUE(operator_.texts.isEmpty()) << operator_.texts.join('\n').toStdString();

    // Values the fields cannot take, each said once on leaving the field.
    const struct {
        QLineEdit* edit;
        const char* typed;
        const char* said;
    } refused[] = {
        {f.EditSBLed[1], "98,026",
         "The value typed in Scotopic LED Bright green reads 98,026, which may be 98026 with a thousands separator "
         "or 98.026 with a decimal comma: write 98026 or 98.026. The field keeps 36032."},
        {f.EditCounts[0], "63a0",
         "The value typed in Internal flash counts red reads 63a0, not a number. The field keeps 6350."},
        {f.EditSDLed[2], "-285.8",
         "The value typed in Scotopic LED Dim blue reads -285.8, below 0. The field keeps 285.8."},
    };
    f.PageControl->setCurrentIndex(0);
    for (const auto& r : refused) {
        operator_.texts.clear();
        Type(r.edit, QString::fromLatin1(r.typed));
        QTest::mouseClick(f.EditPLEDDim[1], Qt::LeftButton);
        EXPECT_EQ(operator_.texts, QStringList{QString::fromLatin1(r.said)});
        EXPECT_FALSE(r.edit->text().contains(QString::fromLatin1(r.typed)));
    }

    // Readings wait for the next transfer (typing in a luminance field
    // would be one, and compute the luminances from them): the last one,
    // typed and not left, is taken by closing, which saves.
    operator_.texts.clear();
    Type(f.EditPIL1700Bright[1], QStringLiteral("17.98"));
    Type(f.EditPLEDDim[0], QStringLiteral("57.5"));
    Type(f.EditPLEDBright[3], QStringLiteral("15.25"));
    expected = WithValue(expected, "Photopic Bright Values", 1, "17.98");
    expected = WithValue(expected, "S2000 Photopic Dim", 0, "57.5");
    expected = WithValue(expected, "S2000 Photopic Bright", 3, "15.25");
    f.close();
    EXPECT_EQ(operator_.texts, QStringList({"Do you wish to save the calibration data ?",
                                            "Do you wish to export the calibration data ?"}));
    EXPECT_EQ(out.Read(QStringLiteral("AVLT1234.CAL")).toStdString(), expected.toStdString());
}

}  // namespace

// A value taken is one the calibration file writes and reads back: a
// reading whose five digits, as the file keeps them, leave its bounds is
// refused as it is typed; a luminance computed from a reading typed that no
// file holds is refused when it is computed, naming the reading it came
// from, which goes back; the old value a refusal names is quoted short.
// The record then saves.
TEST_F(TypingTest, AValueTakenIsOneTheFileKeeps) {
    namespace CO = CalibrationOffset;
    ASSERT_NO_FATAL_FAILURE(OpenDomeFile());
    THuecraftForm& f = Form();
    TestFolder out;
    SaveInto(out);
    // The luminances from the IL1700 alone.
    f.CheckCalculation->setChecked(false);
    QLineEdit* red = f.EditPIL1700Bright[0];
    const QString held = red->text();

    Type(red, QStringLiteral("9.999999E6"));
    QTest::keyClick(red, Qt::Key_Tab);
    EXPECT_EQ(operator_.texts, QStringList{QStringLiteral(
                                   "The value typed in Photopic LED IL1700 Bright red reads 9.999999E6, kept in a "
                                   "calibration file as 1E7: 1E7 or more, which no stimulator gives. The field keeps "
                                   "%1.")
                                                                .arg(held)});
    EXPECT_EQ(red->text(), held);

    operator_.texts.clear();
    const TCalibrationRecord before = f.WorkingRecord;
    Type(red, QStringLiteral("9.99E6"));
    QTest::mouseClick(f.ButtonPLEDUpdate, Qt::LeftButton);
    const QString computed =
        FormatGeneral(9.99E6 * 64000 / f.WorkingRecord.Int(CO::PhotopicBrightCounts), 5);
    EXPECT_EQ(operator_.texts,
              QStringList{QStringLiteral("The value typed in Photopic LED IL1700 Bright red (9.99E6) gives Photopic "
                                         "LED Bright red %1, 1E7 or more, which no stimulator gives. The field keeps "
                                         "%2.")
                              .arg(computed, held)});
    EXPECT_EQ(red->text(), held);
    EXPECT_EQ(f.WorkingRecord.Matrix(CO::MatrixB, CO::MatrixPhotopic, 0),
              before.Matrix(CO::MatrixB, CO::MatrixPhotopic, 0));
    EXPECT_EQ(f.WorkingRecord.Real(CO::PhotopicBrightValues), before.Real(CO::PhotopicBrightValues));

    // A long value taken, then a refusal that names it: quoted short.
    operator_.texts.clear();
    const QString longValue = QStringLiteral("1.") + QString(298, QLatin1Char('0'));
    QLineEdit* dim = f.EditPLEDDim[1];
    Type(dim, longValue);
    QTest::keyClick(dim, Qt::Key_Tab);
    EXPECT_TRUE(operator_.texts.isEmpty()) << operator_.texts.join('\n').toStdString();
    EXPECT_EQ(dim->text(), longValue);
    Type(dim, QStringLiteral("ten"));
    QTest::keyClick(dim, Qt::Key_Tab);
    EXPECT_EQ(operator_.texts,
              QStringList{QStringLiteral("The value typed in Photopic LED S2000 Dim Lux green reads ten, not a number. "
                                         "The field keeps 1.000000000000000000000000000000... (300 characters).")});
    EXPECT_EQ(dim->text(), longValue);

    operator_.texts.clear();
    f.close();
    EXPECT_EQ(operator_.texts, QStringList({"Do you wish to save the calibration data ?",
                                            "Do you wish to export the calibration data ?"}));
    const QByteArray saved = out.Read(QStringLiteral("AVLT1234.CAL"));
    EXPECT_TRUE(saved.contains("\r\nPhotopic Bright Values=" + held.toLatin1() + "|")) << saved.toStdString();
    const QByteArray line = saved.mid(saved.indexOf("\r\nS2000 Photopic Dim=") + 2).split('\r').first();
    EXPECT_EQ(line.split('=').value(1).split('|').value(1), QByteArray("1")) << line.toStdString();
}

// A refusal of computed luminances names the reading they come from, also
// one typed before (taken then, when "Use S2000 Lux" left it out), and
// never drops a value typed in any other field: that value stays on the
// screen and in the record, and is taken with the results once the named
// reading is mended.
TEST_F(TypingTest, ARefusedLuminanceNamesItsReadingAndKeepsWhatIsTypedElsewhere) {
    namespace CO = CalibrationOffset;
    ASSERT_NO_FATAL_FAILURE(OpenDomeFile());
    THuecraftForm& f = Form();
    TestFolder out;
    SaveInto(out);
    // With "Use S2000 Lux" red's luminance comes from the S2000: the
    // IL1700's red reading typed is taken.
    f.CheckCalculation->setChecked(true);
    QLineEdit* red = f.EditPIL1700Bright[0];
    Type(red, QStringLiteral("9.99E6"));
    QTest::keyClick(red, Qt::Key_Tab);
    operator_.texts.clear();
    QTest::mouseClick(f.ButtonPLEDUpdate, Qt::LeftButton);
    EXPECT_TRUE(operator_.texts.isEmpty()) << operator_.texts.join('\n').toStdString();
    EXPECT_EQ(ColourValue(f.WorkingRecord, CO::PhotopicBrightValues, 0), 9.99E6);

    // Without the S2000 the IL1700's red gives the luminance: named.
    f.CheckCalculation->setChecked(false);
    const QString computed = FormatGeneral(9.99E6 * 64000 / f.WorkingRecord.Int(CO::PhotopicBrightCounts), 5);
    const QString refusal = QStringLiteral("Photopic LED IL1700 Bright red 9.99E6 gives Photopic LED Bright red %1, "
                                           "1E7 or more, which no stimulator gives. The results stay as they were.")
                                .arg(computed);
    QTest::mouseClick(f.ButtonPLEDUpdate, Qt::LeftButton);
    EXPECT_EQ(operator_.texts, QStringList{refusal});
    const double luminance = f.WorkingRecord.Matrix(CO::MatrixB, CO::MatrixPhotopic, 1);

    // A value typed elsewhere stays, on the screen and in the record.
    operator_.texts.clear();
    Type(f.EditPIL1700Bright[1], QStringLiteral("13.5"));
    QTest::mouseClick(f.ButtonPLEDUpdate, Qt::LeftButton);
    EXPECT_EQ(operator_.texts, QStringList{refusal});
    EXPECT_EQ(f.EditPIL1700Bright[1]->text(), QStringLiteral("13.5"));
    EXPECT_EQ(ColourValue(f.WorkingRecord, CO::PhotopicBrightValues, 1), 13.5);
    EXPECT_EQ(f.WorkingRecord.Matrix(CO::MatrixB, CO::MatrixPhotopic, 1), luminance);

    // The reading named mended: what was typed elsewhere is taken with it.
    operator_.texts.clear();
    Type(red, QStringLiteral("2.5"));
    QTest::mouseClick(f.ButtonPLEDUpdate, Qt::LeftButton);
    EXPECT_TRUE(operator_.texts.isEmpty()) << operator_.texts.join('\n').toStdString();
    const double counts = f.WorkingRecord.Int(CO::PhotopicBrightCounts);
    EXPECT_DOUBLE_EQ(f.WorkingRecord.Matrix(CO::MatrixB, CO::MatrixPhotopic, 0), 2.5 * 64000 / counts);
    EXPECT_DOUBLE_EQ(f.WorkingRecord.Matrix(CO::MatrixB, CO::MatrixPhotopic, 1), 13.5 * 64000 / counts);
}

// A reading typed with more digits than a calibration file keeps is shown,
// and kept, as the file keeps it, and that is said.
TEST_F(TypingTest, DigitsTheFileDoesNotKeepAreSaid) {
    namespace CO = CalibrationOffset;
    ASSERT_NO_FATAL_FAILURE(OpenDomeFile());
    THuecraftForm& f = Form();
    TestFolder out;
    SaveInto(out);
    operator_.texts.clear();
    Type(f.EditSBLed[0], QStringLiteral("1.23456789"));
    QTest::keyClick(f.EditSBLed[0], Qt::Key_Tab);
    EXPECT_EQ(operator_.texts, QStringList{QStringLiteral("The value typed in Scotopic LED Bright red, 1.23456789, is "
                                                          "kept as 1.2346: a calibration file keeps five significant "
                                                          "digits.")});
    EXPECT_EQ(f.EditSBLed[0]->text(), QStringLiteral("1.2346"));
    EXPECT_EQ(f.WorkingRecord.Matrix(CO::MatrixB, CO::MatrixScotopic, 0), 1.2346);
    // Five digits or fewer: taken as typed, nothing said.
    operator_.texts.clear();
    Type(f.EditSBLed[0], QStringLiteral("1.2345"));
    QTest::keyClick(f.EditSBLed[0], Qt::Key_Tab);
    EXPECT_TRUE(operator_.texts.isEmpty()) << operator_.texts.join('\n').toStdString();
    EXPECT_EQ(f.EditSBLed[0]->text(), QStringLiteral("1.2345"));
}
