#pragma once

#include "station_database.h"
#include "../touchkit/touch_test_support.h"

#include "database/protocol_form.h"
#include "database/sql_base.h"
#include "database/subjects_form.h"
#include "database/subjects_module.h"
#include "database/test_form.h"
#include "shell/background_form.h"
#include "touchkit/db_controls.h"

#include <QProcess>
#include <QStringList>
#include <functional>
#include <gtest/gtest.h>

// What a poppler tool (pdftotext, pdfinfo) prints of its arguments.
inline QString Poppler(const QString& tool, const QStringList& arguments) {
    QProcess process;
    process.start(tool, arguments);
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Types into a field as the operator does.
inline void TypeInto(TTouchEdit* field, const QString& text) {
    field->SetText(text);
    field->Change();
}

// A new patient SMITH ANNA entered on the patient screen and saved; the new
// patient's number.
inline int32_t EnterNewPatient(TSubjectsForm& patients, TSQLBASE& base) {
    patients.NewButtonPush();
    TypeInto(patients.Field(0), QStringLiteral("SMITH"));
    TypeInto(patients.Field(1), QStringLiteral("ANNA"));
    AnswerNextBox(QStringLiteral("Yes"));
    EXPECT_TRUE(patients.CloseDetails());
    EXPECT_EQ(DatabaseScalar(base, QStringLiteral("SELECT FAMILY_NAME FROM SUBJECTS")).toString(), QStringLiteral("SMITH"));
    return base.Subjects().GetSubjectNumber();
}

// What a test does on each database screen of the walk.
struct ClinicScreens {
    std::function<void(TSubjectsForm&)> patients;
    std::function<void(TProtocolForm&)> protocols;
    std::function<void(TTestForm&)> tests;
};

// The walk through the database screens from Start: the patient screen,
// its Protocols, the protocol screen's Old Tests. On each screen the test's
// own work, then Back; `steps` names the screens reached.
inline void WalkClinicScreens(TBackgroundForm& form, QStringList& steps, const ClinicScreens& at) {
    WhenModal([&steps, at](QWidget* screen) {
        auto* patients = qobject_cast<TSubjectsForm*>(screen);
        if (!patients) {
            ADD_FAILURE() << "no patient screen";
            return;
        }
        steps << QStringLiteral("patients");
        at.patients(*patients);
        WhenModal([&steps, at](QWidget* next) {
            auto* protocols = qobject_cast<TProtocolForm*>(next);
            if (!protocols) {
                ADD_FAILURE() << "no protocol screen";
                return;
            }
            steps << QStringLiteral("protocols");
            at.protocols(*protocols);
            WhenModal([&steps, at](QWidget* last) {
                auto* tests = qobject_cast<TTestForm*>(last);
                if (!tests) {
                    ADD_FAILURE() << "no test screen";
                    return;
                }
                steps << QStringLiteral("tests");
                at.tests(*tests);
                tests->BackButtonPush();
            });
            protocols->OldTestsButtonPush();
            protocols->BackButtonPush();
        });
        patients->ProtocolsButtonPush();
        patients->BackButtonPush();
    });
    form.StartButtonPush();
}
