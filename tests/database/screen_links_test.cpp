// The patient and protocol screens' buttons reach the report, diagnosis,
// normal-value and transfer screens (the transfer options of the control
// center), which open where the others do.
#include "screen_fixture.h"

#include "database/diagnose_form.h"
#include "database/normals_form.h"
#include "database/report_form.h"

#include <QApplication>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>

namespace {

// Closes every modal window that opens while `action` runs and gives the
// class names of those it closed, in order, with where each was shown.
QList<QPair<QString, QRect>> ClosedWindows(const std::function<void()>& action) {
    QList<QPair<QString, QRect>> closed;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&]() {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            const QString name = QString::fromLatin1(modal->metaObject()->className());
            if (closed.isEmpty() || closed.last().first != name) closed.append({name, modal->geometry()});
            if (auto* dialog = qobject_cast<QDialog*>(modal)) {
                dialog->reject();
            } else {
                modal->close();
            }
        }
    });
    closer.start(20);
    action();
    closer.stop();
    return closed;
}

}  // namespace

TEST_F(ScreensTest, ButtonsReachTheNormalsDiagnosisReportAndTransferScreens) {
    AddSubject(1, {{"FAMILY_NAME", "ADAMS"}});
    AddProtocol(1, {{"METHOD_MODULE", "VEPERG"}, {"STIMULUS_MODULE", "GLINTROVER"}, {"DESCRIPTION", "FLASH"}});
    Subjects().Prepare();
    struct Case {
        const char* what;
        std::function<void()> push;
        const char* screen;
    };
    const Case cases[] = {
        {"Reports", [&]() { Subjects().ReportsButtonPush(); }, "TReportForm"},
        {"Diagnose", [&]() { Subjects().DiagnoseButtonPush(); }, "TDiagnoseForm"},
        {"Configure", [&]() { Subjects().ConfigureButtonPush(); }, "TDiagnoseForm"},
        {"Normals", [&]() {
             Protocols().Prepare(kSite + 1);
             Protocols().NormalsButtonPush();
         }, "TNormalsForm"},
        {"patient Transfer", [&]() { Subjects().TransferButtonPush(); }, "TSQLBASE"},
        {"protocol Transfer", [&]() { Protocols().TransferButtonPush(); }, "TSQLBASE"},
    };
    // The screens open where the Normals screen, made without an owner like
    // the patient screens, does: in the middle of the screen.
    QRect normals;
    for (const Case& c : cases) {
        const auto closed = ClosedWindows(c.push);
        if (!closed.isEmpty() && closed.first().first == QLatin1String("TNormalsForm")) normals = closed.first().second;
    }
    ASSERT_FALSE(normals.isEmpty());
    const QRect desk = QApplication::primaryScreen()->availableGeometry();
    EXPECT_LE(std::abs(normals.center().x() - desk.center().x()), 2);
    EXPECT_LE(std::abs(normals.center().y() - desk.center().y()), 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto closed = ClosedWindows(c.push);
        ASSERT_FALSE(closed.isEmpty());
        EXPECT_EQ(closed.first().first, QLatin1String(c.screen));
        if (closed.first().second.size() == normals.size()) {
            EXPECT_EQ(closed.first().second, normals);
        }
    }
}

// On a real X display (an Xvfb of the test's own, the xcb platform) the
// report and diagnosis screens, and the diagnosis screen that Configure
// opens for the filter, open where the Normals screen does: in the middle of
// the screen, not at its top left. The test runs itself again there.
TEST_F(ScreensTest, ScreensOpenInTheMiddleOfAnXDisplay) {
    if (RunAgainOnXDisplay()) return;
    AddSubject(1, {{"FAMILY_NAME", "ADAMS"}});
    AddProtocol(1, {{"METHOD_MODULE", "VEPERG"}, {"STIMULUS_MODULE", "GLINTROVER"}, {"DESCRIPTION", "FLASH"}});
    Subjects().Prepare();
    // Where each screen shows once the display has it on the screen.
    const auto shownAt = [](const std::function<void()>& push) {
        QRect where;
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [&]() {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || !modal->windowHandle() || !modal->windowHandle()->isExposed()) return;
            closer.stop();
            QTest::qWait(100);  // the display's own placing has come back
            where = modal->frameGeometry();
            qobject_cast<QDialog*>(modal)->reject();
        });
        closer.start(20);
        push();
        closer.stop();
        return where;
    };
    // Every screen stands where the Normals screen (made without an owner,
    // as the patient screens are) does against the middle of the screen:
    // there, or as far off it as the display's window frames ask.
    const QPoint middle = QApplication::primaryScreen()->availableGeometry().center();
    QPoint offset;
    const struct {
        const char* what;
        std::function<void()> push;
    } cases[] = {
        {"Normals", [&]() {
             Protocols().Prepare(kSite + 1);
             Protocols().NormalsButtonPush();
         }},
        {"Reports", [&]() { Subjects().ReportsButtonPush(); }},
        {"Diagnose", [&]() { Subjects().DiagnoseButtonPush(); }},
        {"Configure", [&]() { Subjects().ConfigureButtonPush(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QRect where = shownAt(c.push);
        ASSERT_FALSE(where.isEmpty());
        if (&c == &cases[0]) {
            offset = where.center() - middle;
            // The frames a window manager would draw: at most Qt's guess.
            EXPECT_LE(std::abs(offset.x()), 12) << where.x() << "," << where.y();
            EXPECT_LE(std::abs(offset.y()), 42) << where.x() << "," << where.y();
        }
        EXPECT_LE(std::abs(where.center().x() - middle.x() - offset.x()), 2) << where.x() << "," << where.y();
        EXPECT_LE(std::abs(where.center().y() - middle.y() - offset.y()), 2) << where.x() << "," << where.y();
    }
}
