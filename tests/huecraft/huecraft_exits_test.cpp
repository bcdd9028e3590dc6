// What the operator types in Huecraft's fields is taken at every way out of
// the field: leaving it (Tab), Enter, and every button that goes on with
// the record (Close, the close box, Load, LUX, CIE, Calibrate, "Update
// results", Export). A value the field cannot take is said once, the field
// shows again what it held and the exit stops; a value it takes is the
// record's and marks it changed, so that closing and Load offer to save it.
#include "huecraft_fixture.h"

#include "hardware/calibration_file.h"
#include "support/filling_disk.h"

#include <QTabWidget>
#include <QWindow>

namespace {

namespace CO = CalibrationOffset;

QByteArray GoldenFile(const char* name) {
    QFile file(SourceFolder() + QStringLiteral("/tests/huecraft/golden/") + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

enum class TExit { Tab, Enter, Close, CloseBox, Load, Lux, Cie, Calibrate, Update, Export };

const char* ExitName(TExit exit) {
    static const char* const names[] = {"Tab",       "Enter", "Close",  "close box", "Load",
                                        "LUX",       "CIE",   "Calibrate", "Update results", "Export"};
    return names[static_cast<int>(exit)];
}

// A typed field, the page it is on, a value it refuses by its bounds and the
// words that say why.
struct TField {
    QLineEdit* edit;
    int page;
    const char* refused;
    const char* why;
};

class ExitsTest : public HuecraftTest {
protected:
    // Huecraft started with CONFIGURE, the golden file of the head loaded:
    // with `head` the head is attached and its file loaded by the poll,
    // without one the file is loaded as "Load" loads it.
    void StartWith(const char* file, int type, int serial, bool head) {
        folder_.Write(QString::fromLatin1(file), GoldenFile(file));
        if (head) {
            Start(type, serial, {QStringLiteral("--simulate"), QStringLiteral("CONFIGURE")});
            Poll();
            ASSERT_TRUE(Form().CheckFile->isChecked());
        } else {
            Start(0, 0, {QStringLiteral("--simulate"), QStringLiteral("CONFIGURE")});
            Poll();
            ASSERT_TRUE(Form().LoadCalibrationFile(folder_.File(QString::fromLatin1(file))));
        }
        Answer();
    }
    // Starts the program again (after a close).
    void Restart(const char* file, int type, int serial, bool head) {
        form_.reset();
        CloseIOCard();
        SetTickSource({});
        run_.reset();
        StartWith(file, type, serial, head);
    }
    // The operator: OK to a refusal, `save` to the save question, No to
    // exporting, Cancel to the open dialog, and saves files into `out`.
    void Answer() {
        operator_.answer = [this](QWidget* w) {
            if (auto* files = qobject_cast<QFileDialog*>(w)) {
                if (files->acceptMode() == QFileDialog::AcceptOpen) {
                    QMetaObject::invokeMethod(files, "reject");
                    return;
                }
                const QString name = QFileInfo(files->selectedFiles().value(0)).fileName();
                files->setDirectory(out.Path());
                files->selectFile(out.File(name));
                QMetaObject::invokeMethod(files, "accept");
            } else if (auto* box = qobject_cast<QMessageBox*>(w)) {
                if (box->button(QMessageBox::Ok)) {
                    TestOperator::Push(box, QMessageBox::Ok);
                    return;
                }
                const bool saving = box->text().contains(QLatin1String("save"));
                TestOperator::Push(box, saving && save ? QMessageBox::Yes : QMessageBox::No);
            } else if (auto* dialog = qobject_cast<THColorLuxForm*>(w)) {
                if (onDialog) onDialog(dialog);
            }
        };
    }

    // Clicks into the field and types the text over what it shows, key by
    // key; an empty text empties it (Ctrl+A, BackSpace).
    void Type(QLineEdit* edit, const QString& text) {
        Form().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Form()));
        QTest::mouseClick(edit, Qt::LeftButton);
        ASSERT_TRUE(edit->hasFocus()) << edit->objectName().toStdString();
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        if (text.isEmpty()) QTest::keyClick(edit, Qt::Key_Backspace);
        for (qsizetype i = 0; i < text.size(); ++i) QTest::keyClicks(edit, text.mid(i, 1));
        ASSERT_EQ(edit->text(), text);
    }

    void Leave(QLineEdit* edit, TExit exit) {
        THuecraftForm& f = Form();
        switch (exit) {
        case TExit::Tab: QTest::keyClick(edit, Qt::Key_Tab); break;
        case TExit::Enter: QTest::keyClick(edit, Qt::Key_Return); break;
        case TExit::Close: QTest::mouseClick(f.ButtonClose, Qt::LeftButton); break;
        // The window system's close box.
        case TExit::CloseBox: f.windowHandle()->close(); break;
        case TExit::Load: QTest::mouseClick(f.ButtonLoad, Qt::LeftButton); break;
        case TExit::Lux: QTest::mouseClick(f.ButtonLux, Qt::LeftButton); break;
        case TExit::Cie: QTest::mouseClick(f.ButtonCIE, Qt::LeftButton); break;
        case TExit::Calibrate: QTest::mouseClick(f.ButtonCalibrate, Qt::LeftButton); break;
        case TExit::Update: QTest::mouseClick(f.ButtonPLEDUpdate, Qt::LeftButton); break;
        case TExit::Export: QTest::mouseClick(f.ButtonExport, Qt::LeftButton); break;
        }
    }

    // Every typed field of the window, listed from its controls (not from
    // the program's own list of them), on the dome head.
    std::vector<TField> Fields() {
        THuecraftForm& f = Form();
        std::vector<TField> fields;
        const char* const below = "below 0";
        const char* const cie = "outside 0 to 1, where a CIE coordinate lies";
        const char* const dark = "though other LEDs of its ring give light";
        for (int c = 0; c < 4; ++c) {
            // Amber may be 0 (a head without it): it is refused below 0.
            const bool amber = c == 3;
            fields.push_back({f.EditPLEDBright[c], 0, "1E7", "1E7 or more, which no stimulator gives"});
            fields.push_back({f.EditPLEDDim[c], 0, "-57", below});
            fields.push_back({f.EditPIL1700Bright[c], 0, "1e-310", "too small for a real"});
            fields.push_back({f.EditPLLed[c], 0, amber ? "-1" : "0", amber ? below : dark});
            fields.push_back({f.EditSBLed[c], 0, amber ? "-1" : "0", amber ? below : dark});
            fields.push_back({f.EditSDLed[c], 0, amber ? "-0.5" : "0.0", amber ? below : dark});
            fields.push_back({f.EditSLLed[c], 0, "7.78E59", "1E7 or more"});
            fields.push_back({f.EditCounts[c], 0, "-5", "outside 0 to 2147483647"});
            fields.push_back({f.EditBX[c], 0, "1500", cie});
            fields.push_back({f.EditBY[c], 0, "-0.5", cie});
            fields.push_back({f.EditDX[c], 0, "1.01", cie});
            fields.push_back({f.EditDY[c], 0, "2", cie});
        }
        fields.push_back({f.EditAdaptWBright, 0, "-0.35", below});
        fields.push_back({f.EditAdaptBBright, 0, "1E8", "1E7 or more"});
        fields.push_back({f.EditAdaptWDim, 0, "-1", below});
        fields.push_back({f.EditAdaptBDim, 0, "ten", "not a number"});
        fields.push_back({f.EditmaxPower, 0, "-5", "outside 0 to 100"});
        for (int fl = 0; fl < 2; ++fl)
            for (int r = 0; r < 2; ++r)
                for (int m = 0; m < 3; ++m) {
                    // No range of the golden file reaches 1000 or starts below 1E-5.
                    fields.push_back({f.EditXMin[fl][r][m], 1, "1000", "above its Max"});
                    fields.push_back({f.EditXMax[fl][r][m], 1, "0.00001", "below its Min"});
                }
        fields.push_back({f.EditHue, 4, "37.5", "not a whole number"});
        fields.push_back({f.EditSaturation, 4, "9E9", "outside"});
        fields.push_back({f.EditContrast, 4, "50%", "not a number"});
        fields.push_back({f.EditBrightness, 4, "5 0", "not a number"});
        fields.push_back({f.EditBcdm2, 2, "-3", below});
        fields.push_back({f.EditXcdsm2, 2, "2E7", "1E7 or more"});
        fields.push_back({f.EditXFlashes, 2, "1000", "outside 1 to 999"});
        return fields;
    }

    // Types a value each field refuses, then an empty one, and leaves by
    // each exit: each is said once, the field shows what it held, the
    // record is as it was, the edit marks are clear and the window stays.
    void RefuseAtEachExit(const std::vector<TExit>& exits) {
        const std::vector<TField> fields = Fields();
        ASSERT_EQ(fields.size(), 84u);
        // The record as its file keeps it (a luminance computed again at a
        // key may differ beyond the five digits the file keeps).
        const QStringList record = CalibrationFileLines(Form().WorkingRecord);
        for (const TField& field : fields) {
            Form().PageControl->setCurrentIndex(field.page);
            const QString held = field.edit->text();
            for (const QString& typed : {QString::fromLatin1(field.refused), QString()}) {
                for (TExit exit : exits) {
                    SCOPED_TRACE(field.edit->objectName().toStdString() + " \"" + typed.toStdString() + "\" " +
                                 ExitName(exit));
                    operator_.texts.clear();
                    Type(field.edit, typed);
                    Leave(field.edit, exit);
                    ASSERT_EQ(operator_.texts.size(), 1) << operator_.texts.join('\n').toStdString();
                    const QString& said = operator_.texts[0];
                    if (typed.isEmpty()) {
                        EXPECT_TRUE(said.startsWith(QLatin1String("Nothing is typed in "))) << said.toStdString();
                    } else {
                        EXPECT_TRUE(said.startsWith(QLatin1String("The value typed in "))) << said.toStdString();
                        EXPECT_TRUE(said.contains(QStringLiteral(" reads %1, ").arg(typed))) << said.toStdString();
                        EXPECT_TRUE(said.contains(QLatin1String(field.why))) << said.toStdString();
                    }
                    EXPECT_TRUE(said.endsWith(QStringLiteral("The field keeps %1.").arg(held))) << said.toStdString();
                    EXPECT_EQ(field.edit->text(), held);
                    EXPECT_EQ(CalibrationFileLines(Form().WorkingRecord), record);
                    EXPECT_FALSE(Form().LedEdited || Form().XenonEdited || Form().CameraEdited);
                    EXPECT_TRUE(Form().isVisible());
                    EXPECT_FALSE(Form().RunInProgress);
                    if (HasFailure()) return;
                }
            }
        }
    }

    // The record saved into `out` as the save dialog proposes it.
    QByteArray SaveNow() {
        save = true;
        Form().SaveCalibration(false);
        save = false;
        return out.Read(QStringLiteral("AVLT1234.CAL"));
    }

    TestFolder out;
    bool save = false;
    std::function<void(THColorLuxForm*)> onDialog;
};

// Every typed field at Tab, Enter, Close, the close box, LUX, CIE,
// Calibrate, "Update results" and Export, with the head attached: a value
// out of its bounds and an emptied field are refused and nothing goes on;
// the file saved afterwards is the file loaded.
TEST_F(ExitsTest, EveryTypedFieldRefusesAtEveryExitWithAHead) {
    StartWith("AVLT1234.CAL", 6, 1234, true);
    RefuseAtEachExit({TExit::Tab, TExit::Enter, TExit::Close, TExit::CloseBox, TExit::Lux, TExit::Cie,
                      TExit::Calibrate, TExit::Update, TExit::Export});
    if (HasFailure()) return;
    EXPECT_EQ(SaveNow().toStdString(), GoldenFile("AVLT1234.CAL").toStdString());
}

// The same at Load, which is there without a head.
TEST_F(ExitsTest, EveryTypedFieldRefusesAtLoadWithoutAHead) {
    StartWith("AVLT1234.CAL", 6, 1234, false);
    RefuseAtEachExit({TExit::Load});
    if (HasFailure()) return;
    EXPECT_EQ(SaveNow().toStdString(), GoldenFile("AVLT1234.CAL").toStdString());
}

// A value typed and not left is taken by the exit: closing and Load offer
// to save it, and the file saved holds it; Enter, "Update results" and
// Export take it too.
TEST_F(ExitsTest, EveryExitTakesWhatIsTypedAndMarksTheRecordChanged) {
    // Readings (taken into the record on leaving, without computing) and a
    // chromaticity (taken on leaving, computing) of red.
    const auto s2000 = [](THuecraftForm& f) { return f.EditPLEDBright[0]; };
    const auto il1700 = [](THuecraftForm& f) { return f.EditPIL1700Bright[0]; };
    const auto cieX = [](THuecraftForm& f) { return f.EditBX[0]; };
    const auto dimLux = [](THuecraftForm& f) { return f.EditPLEDDim[0]; };
    const struct {
        TExit exit;
        bool head;
        std::function<QLineEdit*(THuecraftForm&)> edit;
        const char* typed;
        const char* line;
    } cases[] = {
        {TExit::Close, true, s2000, "13.5", "S2000 Photopic Bright=13.5|"},
        {TExit::CloseBox, true, il1700, "4.5", "Photopic Bright Values=4.5|"},
        {TExit::CloseBox, true, cieX, "0.7", "MatrixB CIExy=0.7|"},
        {TExit::Close, false, dimLux, "57.5", "S2000 Photopic Dim=57.5|"},
        {TExit::Load, false, s2000, "13.5", "S2000 Photopic Bright=13.5|"},
    };
    bool first = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(ExitName(c.exit)) + " " + c.typed);
        if (first)
            StartWith("AVLT1234.CAL", 6, 1234, c.head);
        else
            Restart("AVLT1234.CAL", 6, 1234, c.head);
        first = false;
        QLineEdit* edit = c.edit(Form());
        Form().PageControl->setCurrentIndex(0);
        Type(edit, QString::fromLatin1(c.typed));
        EXPECT_FALSE(Form().LedEdited);
        operator_.texts.clear();
        save = true;
        Leave(edit, c.exit);
        save = false;
        ASSERT_GE(operator_.texts.size(), 1);
        EXPECT_EQ(operator_.texts[0], QStringLiteral("Do you wish to save the calibration data ?"));
        const QByteArray saved = out.Read(QStringLiteral("AVLT1234.CAL"));
        EXPECT_TRUE(saved.contains(QByteArray("\r\n") + c.line)) << saved.toStdString();
        if (c.exit == TExit::Load) {
            // The open dialog was dismissed.
            EXPECT_TRUE(Form().isVisible());
        } else {
            EXPECT_TRUE(QTest::qWaitFor([&] { return !Form().isVisible(); }, 10000)) << "the window stays";
        }
        QFile::remove(out.File(QStringLiteral("AVLT1234.CAL")));
    }

    // Enter takes a camera parameter and a reading, each marking its part
    // of the record changed; the field keeps the focus.
    Restart("AVLT1234.CAL", 6, 1234, true);
    Form().PageControl->setCurrentIndex(4);
    Type(Form().EditHue, QStringLiteral("37"));
    EXPECT_EQ(Form().WorkingRecord.Int(CO::CameraParameters), 0);
    QTest::keyClick(Form().EditHue, Qt::Key_Return);
    EXPECT_TRUE(Form().CameraEdited);
    EXPECT_EQ(Form().WorkingRecord.Int(CO::CameraParameters), 37);
    EXPECT_TRUE(Form().EditHue->hasFocus());
    Form().PageControl->setCurrentIndex(0);
    Type(Form().EditPLEDDim[2], QStringLiteral("59.5"));
    EXPECT_FALSE(Form().LedEdited);
    QTest::keyClick(Form().EditPLEDDim[2], Qt::Key_Enter);
    EXPECT_TRUE(Form().LedEdited);
    EXPECT_EQ(ColourValue(Form().WorkingRecord, CO::S2000PhotopicDim, 2), 59.5);

    // Export writes the report of what is typed.
    Type(Form().EditPLEDBright[1], QStringLiteral("56.75"));
    operator_.answer = [this](QWidget* w) {
        if (auto* files = qobject_cast<QFileDialog*>(w)) {
            files->setDirectory(out.Path());
            files->selectFile(out.File(QStringLiteral("AVLT1234.TXT")));
            QMetaObject::invokeMethod(files, "accept");
        } else if (auto* box = qobject_cast<QMessageBox*>(w)) {
            TestOperator::Push(box, box->text().contains(QLatin1String("export the calibration")) ? QMessageBox::Yes
                                                                                                    : QMessageBox::No);
        }
    };
    QTest::mouseClick(Form().ButtonExport, Qt::LeftButton);
    const QByteArray report = out.Read(QStringLiteral("AVLT1234.TXT"));
    EXPECT_TRUE(report.contains("S2000 photopic reading lux\t12.62\t56.75\t")) << report.toStdString();
    EXPECT_EQ(ColourValue(Form().WorkingRecord, CO::S2000PhotopicBright, 1), 56.75);
}

// LUX, CIE, "Update results" and Calibrate take what is typed and compute
// from the values on the screen: with "Use S2000 Lux" the IL1700's green
// reading is the factor of every S2000 luminance.
TEST_F(ExitsTest, LuxCieUpdateAndCalibrateComputeFromTheValuesOnTheScreen) {
    StartWith("GLRV4321.CAL", 5, 4321, true);
    ASSERT_TRUE(Form().CheckCalculation->isChecked());
    THuecraftForm& f = Form();
    const TCalibrationRecord& r = f.WorkingRecord;
    // The S2000 entries: the lux the screen shows, or a chromaticity.
    onDialog = [&](THColorLuxForm* d) {
        const int ring = d->PanelRing->text() == QLatin1String("Bright") ? 0 : 1;
        const int c = static_cast<int>(QStringList({"Red", "Green", "Blue"}).indexOf(d->PanelColor->text()));
        if (d->windowTitle() == QLatin1String("Record LUX")) {
            d->EditReading1->setText((ring == 0 ? f.EditPLEDBright[c] : f.EditPLEDDim[c])->text());
        } else {
            d->EditReading1->setText(QStringLiteral("0.69"));
            d->Editreading2->setText(QStringLiteral("0.3"));
        }
        QMetaObject::invokeMethod(d->ButtonClose, "click", Qt::QueuedConnection);
    };

    Type(f.EditPIL1700Bright[0], QStringLiteral("2.9"));
    QTest::mouseClick(f.ButtonCIE, Qt::LeftButton);
    EXPECT_EQ(f.EditPIL1700Bright[0]->text(), QStringLiteral("2.9"));
    EXPECT_EQ(ColourValue(r, CO::PhotopicBrightValues, 0), 2.9);
    EXPECT_EQ(r.Matrix(CO::MatrixB, CO::MatrixX, 0), 0.69);
    EXPECT_TRUE(f.LedEdited);

    Type(f.EditPIL1700Bright[1], QStringLiteral("12.5"));
    QTest::mouseClick(f.ButtonLux, Qt::LeftButton);
    EXPECT_EQ(f.EditPIL1700Bright[1]->text(), QStringLiteral("12.5"));
    EXPECT_EQ(ColourValue(r, CO::PhotopicBrightValues, 1), 12.5);
    // The S2000's lux through the IL1700's green: 12.5 cd/m2 for 37.8 lux.
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(r.Matrix(CO::MatrixB, CO::MatrixPhotopic, c),
                    ColourValue(r, CO::S2000PhotopicBright, c) * 12.5 / 37.8 * 64000 / 100, 1e-9)
            << c;

    // LUX starts from the lux on the screen: a typed lux stays where the
    // entry of its ring is cancelled.
    Type(f.EditPLEDBright[0], QStringLiteral("9.5"));
    onDialog = [&](THColorLuxForm* d) {
        if (d->PanelRing->text() == QLatin1String("Bright")) {
            QMetaObject::invokeMethod(d->ButtonCancel, "click", Qt::QueuedConnection);
            return;
        }
        d->EditReading1->setText(QStringLiteral("40"));
        QMetaObject::invokeMethod(d->ButtonClose, "click", Qt::QueuedConnection);
    };
    QTest::mouseClick(f.ButtonLux, Qt::LeftButton);
    EXPECT_EQ(ColourValue(r, CO::S2000PhotopicBright, 0), 9.5);
    EXPECT_EQ(ColourValue(r, CO::S2000PhotopicBright, 1), 37.8);
    EXPECT_EQ(ColourValue(r, CO::S2000PhotopicDim, 0), 40);
    EXPECT_EQ(f.EditPLEDBright[0]->text(), QStringLiteral("9.5"));

    // Without the S2000, "Update results" computes from the IL1700 as typed.
    f.CheckCalculation->setChecked(false);
    Type(f.EditPIL1700Bright[2], QStringLiteral("3"));
    QTest::mouseClick(f.ButtonPLEDUpdate, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(r.Matrix(CO::MatrixB, CO::MatrixPhotopic, 0), 2.9 * 640);
    EXPECT_DOUBLE_EQ(r.Matrix(CO::MatrixB, CO::MatrixPhotopic, 1), 12.5 * 640);
    EXPECT_DOUBLE_EQ(r.Matrix(CO::MatrixB, CO::MatrixPhotopic, 2), 3 * 640);
    EXPECT_EQ(f.EditPBLed[2]->text(), QStringLiteral("1920"));

    // Calibrate takes a chromaticity typed and not left before its first
    // box, which is cancelled here.
    f.LedEdited = false;
    Type(f.EditDY[1], QStringLiteral("0.71"));
    operator_.answer = [](QWidget* w) {
        if (auto* box = qobject_cast<QMessageBox*>(w))
            TestOperator::Push(box, box->text().contains(QLatin1String("Set the IL1700")) ? QMessageBox::Cancel
                                                                                          : QMessageBox::Ok);
    };
    QTest::mouseClick(f.ButtonCalibrate, Qt::LeftButton);
    EXPECT_EQ(operator_.texts.last(), QStringLiteral("Cancel button pressed"));
    EXPECT_EQ(r.Matrix(CO::MatrixD, CO::MatrixY, 1), 0.71);
    EXPECT_EQ(f.EditDY[1]->text(), QStringLiteral("0.71"));
    EXPECT_TRUE(f.LedEdited);
}

// A calibration the reader would refuse is not saved: the operator is told
// it is the calibration file that could not be written, and why.
TEST_F(ExitsTest, ACalibrationTheReaderWouldRefuseIsNotSaved) {
    StartWith("AVLT1234.CAL", 6, 1234, true);
    THuecraftForm& f = Form();
    // An IL1700 reading of 0 is a reading the file may hold (the reader
    // derives it), but without the S2000 it makes red's luminance 0 where
    // the ring's other LEDs give light.
    f.CheckCalculation->setChecked(false);
    Type(f.EditPIL1700Bright[0], QStringLiteral("0"));
    QTest::mouseClick(f.ButtonPLEDUpdate, Qt::LeftButton);
    EXPECT_EQ(f.WorkingRecord.Matrix(CO::MatrixB, CO::MatrixPhotopic, 0), 0);
    operator_.texts.clear();
    SaveNow();
    ASSERT_EQ(operator_.texts.size(), 2) << operator_.texts.join('\n').toStdString();
    EXPECT_EQ(operator_.texts[1], QStringLiteral("Unable to write the calibration file %1: \"MatrixB Photopic LUM\" reads "
                                                 "0 for red, though other LEDs of its ring give light: an LED's "
                                                 "luminance is above 0")
                                      .arg(out.File(QStringLiteral("AVLT1234.CAL"))));
    EXPECT_FALSE(QFileInfo::exists(out.File(QStringLiteral("AVLT1234.CAL"))));

    // Closing with it: the save fails, and the window stays with the edits.
    operator_.texts.clear();
    save = true;
    QTest::mouseClick(f.ButtonClose, Qt::LeftButton);
    save = false;
    ASSERT_EQ(operator_.texts.size(), 2) << operator_.texts.join('\n').toStdString();
    EXPECT_TRUE(operator_.texts[1].startsWith(QLatin1String("Unable to write the calibration file ")));
    EXPECT_TRUE(f.isVisible());
    EXPECT_TRUE(f.LedEdited);
    EXPECT_EQ(f.EditPIL1700Bright[0]->text(), QStringLiteral("0"));
}

}  // namespace


// Export onto a disk that takes part of the report and then refuses the
// rest (the stand-in; a small real file system, where the test may mount
// one, gives room only in whole pages of memory, more than the report
// holds: there it has none left): the refusal is said in the system's
// words and the file that stood at the name stays as it was, nothing cut
// off beside it.
class ExportOnAFillingDisk : public ExitsTest, public ::testing::WithParamInterface<TDiskKind> {};

TEST_P(ExportOnAFillingDisk, IsRefusedInTheSystemsWordsAndTheOldFileStays) {
    StartWith("AVLT1234.CAL", 6, 1234, true);
    const qint64 room = GetParam() == TDiskKind::StandIn ? 1000 : 0;
    TFillingDisk disk(GetParam(), room);
    if (!disk.Ready()) GTEST_SKIP() << disk.Why().toStdString();
    QString folder = out.Path();
    operator_.answer = [&folder](QWidget* w) {
        if (auto* files = qobject_cast<QFileDialog*>(w)) {
            const QString name = QFileInfo(files->selectedFiles().value(0)).fileName();
            files->setDirectory(folder);
            files->selectFile(folder + QLatin1Char('/') + name);
            // Later: the question whether to replace the file is answered
            // here too.
            QMetaObject::invokeMethod(files, "accept", Qt::QueuedConnection);
        } else if (auto* box = qobject_cast<QMessageBox*>(w)) {
            // Yes to exporting the calibration and to replacing the file,
            // No to the raw data; OK to a refusal.
            if (box->button(QMessageBox::Ok)) TestOperator::Push(box, QMessageBox::Ok);
            else TestOperator::Push(box, box->text().contains(QLatin1String("raw")) ? QMessageBox::No : QMessageBox::Yes);
        }
    };
    // The whole report is larger than the room the disk has left.
    Form().ButtonExport->click();
    ASSERT_GT(QFileInfo(out.File(QStringLiteral("AVLT1234.TXT"))).size(), room + 1000);

    folder = disk.Path();
    disk.Put(QStringLiteral("AVLT1234.TXT"), "old");
    operator_.texts.clear();
    QTest::mouseClick(Form().ButtonExport, Qt::LeftButton);
    EXPECT_TRUE(operator_.texts.contains(QStringLiteral("Cannot write file %1: No space left on device")
                                             .arg(disk.File(QStringLiteral("AVLT1234.TXT")))))
        << operator_.texts.join(QLatin1Char('\n')).toStdString();
    QFile old(disk.File(QStringLiteral("AVLT1234.TXT")));
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("old"));
    EXPECT_EQ(disk.Names(), QStringList{QStringLiteral("AVLT1234.TXT")});
}

INSTANTIATE_TEST_SUITE_P(Disks, ExportOnAFillingDisk,
                         ::testing::Values(TDiskKind::SmallFileSystem, TDiskKind::StandIn),
                         [](const ::testing::TestParamInfo<TDiskKind>& info) { return DiskKindName(info.param); });
