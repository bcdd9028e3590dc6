#include "huecraft_fixture.h"

#include "core/number_text.h"
#include "hardware/calibration_file.h"

#include <QProgressBar>
#include <QTabWidget>

#include <cmath>

namespace {

namespace CO = CalibrationOffset;

// The operator of a whole run: he confirms every box, reads the S2000 as
// the model shows it (lux to four digits, chromaticity as it is), and saves
// the files the program asks for into `out` under the names it proposes.
class RunTest : public HuecraftTest {
protected:
    void Operate() {
        operator_.answer = [this](QWidget* w) {
            if (auto* box = qobject_cast<QMessageBox*>(w)) {
                if (onBox && onBox(box)) return;
                TestOperator::Push(box, box->button(QMessageBox::Ok) ? QMessageBox::Ok : QMessageBox::Yes);
            } else if (auto* dialog = qobject_cast<THColorLuxForm*>(w)) {
                TypeS2000(dialog);
            } else if (auto* files = qobject_cast<QFileDialog*>(w)) {
                const QString name = QFileInfo(files->selectedFiles().value(0)).fileName();
                saved << name;
                files->setDirectory(out.Path());
                files->selectFile(out.File(name));
                QMetaObject::invokeMethod(files, "accept");
            }
        };
    }
    void TypeS2000(THColorLuxForm* dialog) {
        if (onDialog && onDialog(dialog)) return;
        const int ring = dialog->PanelRing->text() == QLatin1String("Bright") ? 0 : 1;
        const QStringList names = {"Red", "Green", "Blue", "Amber"};
        const int c = static_cast<int>(names.indexOf(dialog->PanelColor->text()));
        const double count = dialog->PanelCounts->text().toDouble();
        if (dialog->windowTitle() == QLatin1String("Record LUX")) {
            dialog->EditReading1->setText(FormatGeneral(Lux(ring, c, count), 4));
            dialog->Editreading2->setText(QStringLiteral("0"));
        } else {
            dialog->EditReading1->setText(FormatGeneral(Model().ledChromaticity[ring][c][0], 15));
            dialog->Editreading2->setText(FormatGeneral(Model().ledChromaticity[ring][c][1], 15));
        }
        dialog->ButtonClose->click();
    }
    // What the S2000 shows of a colour lit at `count`.
    double Lux(int ring, int c, double count) {
        return Model().s2000LuxPerCdm2 * Model().ledLuminance[ring][c] * Model().drift[c] * count / 64000;
    }
    void Calibrate() {
        Operate();
        Poll();
        QTest::mouseClick(Form().ButtonCalibrate, Qt::LeftButton);
    }
    // Saves the record and exports the report and the raw data into `out`.
    void SaveAll() {
        Form().SaveCalibration(false);
        Form().ExportCalibration(false);
    }

    TestFolder out;
    QStringList saved;
    std::function<bool(QMessageBox*)> onBox;
    std::function<bool(THColorLuxForm*)> onDialog;
};

TEST_F(RunTest, DomeRunWritesItsFiles) {
    Start(6, 1234);
    Calibrate();
    SaveGrab(&Form(), "leds");
    Form().PageControl->setCurrentIndex(1);
    SaveGrab(&Form(), "xenon");
    Form().PageControl->setCurrentIndex(2);
    SaveGrab(&Form(), "manual");
    Form().PageControl->setCurrentIndex(4);
    SaveGrab(&Form(), "camera");
    SaveAll();
    for (const QString& name : saved) {
        const QByteArray bytes = out.Read(name);
        std::printf("==== %s\n%s\n", qPrintable(name), bytes.constData());
    }
}

}  // namespace
