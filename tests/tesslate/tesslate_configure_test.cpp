#include "tesslate_fixture.h"

#include "hardware/calibration_record.h"
#include "stimulators/calibration/il1700_form.h"
#include "stimulators/fullfield/glintrover_form.h"
#include "stimulators/pattern/vsg_form.h"
#include "touchkit/keyboard_form.h"
#include "touchkit/password_form.h"
#include "touchkit/touch_btn.h"
#include "touchkit/touch_edit.h"
#include "touchkit/touch_grids.h"

#include <QRegularExpression>
#include <QStackedWidget>

namespace {
QByteArray Golden(const QString& name) {
    QFile file(SourceFolder() + QStringLiteral("/tests/tesslate/data/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteGolden(const QString& name, const QByteArray& bytes) {
    QFile file(SourceFolder() + QStringLiteral("/tests/tesslate/data/") + name);
    if (file.open(QIODevice::WriteOnly)) file.write(bytes);
}

// The operator changes Orange's CIE x in the colour table and accepts.
void EditOrange() {
    WhenModal([](QWidget* modal) {
        auto* form = qobject_cast<TGlintroverForm*>(modal);
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->Pages->currentWidget(), form->ColorPage);
        EXPECT_EQ(form->ColorNameEdit->GetText(), "Orange");
        form->CieXEdit->SetText(QStringLiteral("0.56"));
        QTest::mouseClick(form->SaveColorButton, Qt::LeftButton);
        QTest::mouseClick(form->OkButton, Qt::LeftButton);
    });
}
}  // namespace

// "Configure" edits the module's parameters through the module (Calibrate
// mode 0) and keeps only the lines that changed, at the local level; the
// module is selected again with its defaults.
TEST_F(TesslateTest, ConfigureKeepsTheChangedLinesLocally) {
    Start();
    Choose(QStringLiteral("GLINTROVER"));
    Push(Form().ApplyButton);
    ASSERT_TRUE(Form().Running());
    const size_t from = Mark();
    EditOrange();
    Push(Form().ConfigureButton);
    // The colour table's preview lights head 1 meanwhile; the flash is
    // stopped before the client goes.
    const QStringList sent = Sent(from);
    EXPECT_GT(sent.indexOf("8:2,32771"), sent.lastIndexOf(QRegularExpression(QStringLiteral("^4:"))));
    EXPECT_FALSE(Form().Running());
    EXPECT_FALSE(Form().ApplyButton->GetDown());
    EXPECT_EQ(Form().Client()->ModuleName(), "GLINTROVER");
    EXPECT_EQ(Form().Settings(), Defaults(QStringLiteral("GLINTROVER")));

    const QByteArray local = folder_.Read(QStringLiteral("TXLOCAL.INI"));
    if (qEnvironmentVariableIsSet("TAMRIX_UPDATE_GOLDEN")) WriteGolden(QStringLiteral("TXLOCAL.INI"), local);
    EXPECT_EQ(local, Golden(QStringLiteral("TXLOCAL.INI")));
    const QString line = Form().Registry()->FindModule(QStringLiteral("GLINTROVER"))->Parameters().FindLine(
        QStringLiteral("Color CIE(x)"));
    EXPECT_TRUE(line.startsWith(QLatin1String("Color CIE(x)=0.56|"))) << line.toStdString();
}

// "Calibrate" reaches the hardware module of the selected stimulator: the
// QVT calibration for a pattern stimulator whose hardware status is 3,
// nothing for the pattern card, the full-field calibration screen for
// GLINTROVER and AURAVAULT (a running flash released first).
TEST_F(TesslateTest, CalibrateReachesTheHardwareModule) {
    // The pattern card: the button shows but does nothing.
    Start();
    TDLLSTIMULUS* client = Form().Client();
    Push(Form().CalibrateButton);
    EXPECT_EQ(Form().Client(), client);

    // The full-field heads: the calibration screen (on the station's first
    // head, slot 0's Glintrover).
    for (const char* module : {"GLINTROVER", "AURAVAULT"}) {
        SCOPED_TRACE(module);
        Choose(QString::fromLatin1(module));
        Push(Form().ApplyButton);
        const size_t from = Mark();
        int shownType = -1;
        WhenModal([&shownType](QWidget*) {
            TIL1700Form* screen = TIL1700Form::Current();
            ASSERT_NE(screen, nullptr);
            shownType = screen->Data().StimulatorType;
            QTest::mouseClick(screen->CloseButton, Qt::LeftButton);
        });
        Push(Form().CalibrateButton);
        EXPECT_EQ(shownType, kHardwareGlintrover);
        const QStringList sent = Sent(from);
        ASSERT_FALSE(sent.isEmpty());
        EXPECT_TRUE(sent.first().startsWith(QLatin1String("8:"))) << sent.first().toStdString();
        EXPECT_FALSE(Form().ApplyButton->GetDown());
        EXPECT_EQ(Form().Client()->ModuleName(), module);
        EXPECT_EQ(TIL1700Form::Current(), nullptr);
    }
    form_.reset();
    CloseIOCard();
    run_.reset();

    // The QVT pattern generator.
    Start({QStringLiteral("--simulate=QVT")});
    ASSERT_EQ(Form().Client()->HardwareStatus(), 3);
    bool shown = false;
    WhenModal([&shown](QWidget* modal) {
        auto* form = qobject_cast<TVSGForm*>(modal);
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->Notebook->currentIndex(), 2);
        shown = true;
        static_cast<QDialog*>(form)->done(2);
    });
    Push(Form().CalibrateButton);
    EXPECT_TRUE(shown);
    EXPECT_EQ(Form().Client()->ModuleName(), "VSGPATTERN");
}

// "Configure" and "Calibrate" ask for the operator password where the
// configuration does; a wrong one changes nothing.
TEST_F(TesslateTest, ConfigureAndCalibrateAskForTheOperatorPassword) {
    StartWithLocal("[GLOBAL]\r\nOperator Mode=Full Access|Standard Access|Password|Run Only|SMNU:2:15:0:0:0:0\r\n"
                   "Operator Password=Secret|SMN:0:30:0:0:0:0\r\n",
                   QStringLiteral("GLINTROVER"));
    const QByteArray local = folder_.Read(QStringLiteral("TXLOCAL.INI"));
    auto login = [](const QString& password, QString* message, std::function<void()> then = {}) {
        WhenModal([password, message, then](QWidget* box) {
            auto* form = qobject_cast<TPasswordForm*>(box);
            ASSERT_NE(form, nullptr);
            form->SetEntry(1, password);
            if (message) AnswerNextBox(QStringLiteral("Ok"), message);
            form->done(1);
            if (then) then();
        });
    };
    for (TTouchButton* button : {Form().ConfigureButton, Form().CalibrateButton}) {
        TDLLSTIMULUS* client = Form().Client();
        QString message;
        login(QStringLiteral("secret"), &message);
        Push(button);
        EXPECT_EQ(message, "Password is incorrect");
        EXPECT_EQ(Form().Client(), client);
    }
    EXPECT_EQ(folder_.Read(QStringLiteral("TXLOCAL.INI")), local);

    login(QStringLiteral("Secret"), nullptr, EditOrange);
    Push(Form().ConfigureButton);
    EXPECT_NE(folder_.Read(QStringLiteral("TXLOCAL.INI")), local);
}
