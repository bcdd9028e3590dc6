/*
 * Builds and runs the S2000 entry box: three sunken panels the caller fills with the drive count,
 * ring and colour, two reading fields that start at 0, and Cancel and Continue buttons. Continue
 * reaches the overridden accept, which checks both fields before the box may close. Cancel and
 * Escape both go through the same confirmation. The caller sets Chromaticity before ShowModal,
 * because accept picks its limit rule from it, and reads the fields afterwards with Reading.
 */
#include "programs/huecraft/color_lux_form.h"

#include "hardware/calibration_values.h"
#include "programs/huecraft/huecraft_dialogs.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace {
QLabel* Panel(QWidget* parent) {
    auto* panel = new QLabel(parent);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setAlignment(Qt::AlignCenter);
    return panel;
}
}  // namespace

THColorLuxForm::THColorLuxForm(QWidget* parent) : QDialog(parent) {
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);
    setFixedSize(189, 228);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(8, 8, 8, 8);
    grid->setVerticalSpacing(4);
    int row = 0;
    const auto heading = [&](const char* text) {
        auto* label = new QLabel(QString::fromLatin1(text), this);
        label->setAlignment(Qt::AlignCenter);
        grid->addWidget(label, row++, 0, 1, 2);
    };
    heading("Counts");
    PanelCounts = Panel(this);
    grid->addWidget(PanelCounts, row++, 0, 1, 2);
    heading("Ring");
    PanelRing = Panel(this);
    grid->addWidget(PanelRing, row++, 0, 1, 2);
    heading("Color");
    PanelColor = Panel(this);
    grid->addWidget(PanelColor, row++, 0, 1, 2);
    LabelLeft = new QLabel(QStringLiteral("Reading 1"), this);
    LabelRight = new QLabel(QStringLiteral("Reading 2"), this);
    grid->addWidget(LabelLeft, row, 0);
    grid->addWidget(LabelRight, row++, 1);
    EditReading1 = new QLineEdit(QStringLiteral("0"), this);
    Editreading2 = new QLineEdit(QStringLiteral("0"), this);
    grid->addWidget(EditReading1, row, 0);
    grid->addWidget(Editreading2, row++, 1);
    ButtonCancel = new QPushButton(QStringLiteral("Cancel"), this);
    ButtonClose = new QPushButton(QStringLiteral("Continue"), this);
    ButtonClose->setDefault(true);
    grid->addWidget(ButtonCancel, row, 0);
    grid->addWidget(ButtonClose, row++, 1);
    // The member pointer dispatches virtually, so a click runs this class's accept and its checks,
    // not the base class's.
    connect(ButtonClose, &QPushButton::clicked, this, &QDialog::accept);
    connect(ButtonCancel, &QPushButton::clicked, this, &THColorLuxForm::ButtonCancelClick);
}

int THColorLuxForm::ShowModal() { return exec() == QDialog::Accepted ? 1 : 2; }

double THColorLuxForm::Reading(int which) const {
    double v = 0;
    const QString text = (which == 1 ? EditReading1 : Editreading2)->text().trimmed();
    // An empty field and one that does not parse both give 0, the same as a typed 0.
    return !text.isEmpty() && ReadRealValue(text, TRealRule::Any, v).isEmpty() ? v : 0;
}

void THColorLuxForm::accept() {
    for (QLineEdit* edit : {EditReading1, Editreading2}) {
        const QString text = edit->text().trimmed();
        double v = 0;
        // An empty field yields no refusal and leaves v at 0, so it passes; only typed text that
        // is not a number is refused at this step.
        QString why = text.isEmpty() ? QString() : ReadRealValue(text, TRealRule::Any, v);
        // A reading taken is one the calibration file keeps (its five
        // digits within the rule too).
        if (why.isEmpty() && v > 0)
            why = RealValueRefusal(v, Chromaticity ? TRealRule::Chromaticity : TRealRule::Light);
        if (why.isEmpty()) continue;
        // Only the first refused field is reported, and the box stays open with that field
        // selected for retyping.
        const QLabel* label = edit == EditReading1 ? LabelLeft : LabelRight;
        MessageDlg(this, QStringLiteral("Error"),
                   QStringLiteral("The value typed in %1 reads %2, %3.").arg(label->text(), QuotedValue(text), why),
                   diError, dbOk);
        edit->setFocus();
        edit->selectAll();
        return;
    }
    QDialog::accept();
}

void THColorLuxForm::ButtonCancelClick() {
    // A 1 is OK in MessageDlg's results; QDialog::reject is named directly because the overridden
    // reject leads back here.
    if (MessageDlg(this, QStringLiteral("Confirm"), QStringLiteral("Are you sure you want to cancel"), diConfirmation,
                   dbOkCancel) == 1)
        QDialog::reject();
}

// Escape arrives here too, so it asks for the same confirmation as the Cancel button.
void THColorLuxForm::reject() { ButtonCancelClick(); }

void THColorLuxForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Selecting the initial 0 lets the first keystroke replace it.
    EditReading1->setFocus();
    EditReading1->selectAll();
}
