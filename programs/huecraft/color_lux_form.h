#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

// The entry box of the S2000 readings: it shows the drive count, ring and
// colour that the head shows now and takes two readings (lux, or CIE x and
// y). "Continue" closes it with OK once both readings are numbers as a
// calibration file writes them and, above 0, a light (LightRefusal) or a
// CIE coordinate (ChromaticityRefusal) as the calibration file holds them (a
// reading that is not is said once, and the box stays; one of 0 or below
// keeps its meaning: the box is asked again, or a second reading stores
// nothing); "Cancel" closes it with Cancel once the operator confirms.
class THColorLuxForm : public QDialog {
    Q_OBJECT
public:
    explicit THColorLuxForm(QWidget* parent = nullptr);

    QLabel* PanelCounts;
    QLabel* PanelRing;
    QLabel* PanelColor;
    QLabel* LabelLeft;
    QLabel* LabelRight;
    QLineEdit* EditReading1;
    QLineEdit* Editreading2;
    QPushButton* ButtonCancel;
    QPushButton* ButtonClose;
    // The readings are CIE coordinates rather than lux.
    bool Chromaticity = false;

    // Shows the dialog modally: 1 OK, 2 Cancel.
    int ShowModal();
    // The reading of Reading 1 (1) or Reading 2 (2) as typed; 0 for none.
    double Reading(int which) const;

    void ButtonCancelClick();

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;
    void accept() override;
};
