// The patient and protocol screens' buttons reach the report, diagnosis,
// normal-value and transfer screens (the transfer options of the control
// center).
#include "screen_fixture.h"

#include "database/diagnose_form.h"
#include "database/normals_form.h"
#include "database/report_form.h"

#include <QApplication>
#include <QTimer>

namespace {

// Closes every modal window that opens while `action` runs and gives the
// class names of those it closed, in order.
QStringList ClosedWindows(const std::function<void()>& action) {
    QStringList names;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&]() {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            if (names.isEmpty() || names.last() != QString::fromLatin1(modal->metaObject()->className())) {
                names << QString::fromLatin1(modal->metaObject()->className());
            }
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
    return names;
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
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QStringList closed = ClosedWindows(c.push);
        ASSERT_FALSE(closed.isEmpty());
        EXPECT_EQ(closed.first(), QLatin1String(c.screen));
    }
}
