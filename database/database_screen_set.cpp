// The database screens as the control center opens them.
#include "database/database_screen_set.h"

#include "core/module_list.h"
#include "database/diagnose_form.h"
#include "database/normals_form.h"
#include "database/protocol_form.h"
#include "database/report_form.h"
#include "database/sql_base.h"
#include "database/subjects_form.h"
#include "database/test_form.h"

// Only the base is kept here; the three forms stay empty until their accessors first ask for them.
TDatabaseScreenSet::TDatabaseScreenSet(TSQLBASE& base) : FBase(base) {}

namespace {

// A screen whose nested screen or test still runs is freed once that has
// returned to the event loop, never under it.
template <class T>
void FreeScreen(std::unique_ptr<T>& form) {
    // A form with nothing nested is deleted at once by the reset below; a form still running
    // something nested is handed to the event loop instead.
    if (form && form->Nested()) {
        form->Abandon();
        // After release the pointer is null, so the reset that follows does nothing for this form,
        // and deleteLater deletes it once control is back in the event loop.
        form.release()->deleteLater();
    }
    form.reset();
}

}  // namespace

// The forms are freed in the order tests, protocols, subjects, each in the way FreeScreen picks.
TDatabaseScreenSet::~TDatabaseScreenSet() {
    FreeScreen(FTests);
    FreeScreen(FProtocols);
    FreeScreen(FSubjects);
}

TSubjectsForm& TDatabaseScreenSet::SubjectsForm() {
    // Made on first use and kept for the life of the set. A stored caption is applied only when it
    // is not empty, so a new form keeps its own title otherwise.
    if (!FSubjects) {
        FSubjects = std::make_unique<TSubjectsForm>(FBase);
        if (!FCaption.isEmpty()) FSubjects->setWindowTitle(FCaption);
    }
    return *FSubjects;
}

TProtocolForm& TDatabaseScreenSet::ProtocolForm() {
    if (!FProtocols) {
        FProtocols = std::make_unique<TProtocolForm>(FBase);
        if (!FCaption.isEmpty()) FProtocols->setWindowTitle(FCaption);
    }
    return *FProtocols;
}

TTestForm& TDatabaseScreenSet::TestForm() {
    if (!FTests) {
        FTests = std::make_unique<TTestForm>(FBase);
        if (!FCaption.isEmpty()) FTests->setWindowTitle(FCaption);
    }
    return *FTests;
}

// Each call prepares the one kept form again before showing it, and returns the modal result
// unchanged.
int TDatabaseScreenSet::ShowSubjects() {
    TSubjectsForm& form = SubjectsForm();
    form.Prepare();
    return form.ShowModal();
}

int TDatabaseScreenSet::ShowProtocols(int32_t subjectNumber) {
    TProtocolForm& form = ProtocolForm();
    form.Prepare(subjectNumber);
    return form.ShowModal();
}

int TDatabaseScreenSet::ShowTests(int32_t subjectNumber, int32_t protocolNumber, bool hideFilters) {
    TTestForm& form = TestForm();
    form.Prepare(subjectNumber, protocolNumber, hideFilters);
    return form.ShowModal();
}

// The caption is stored for forms made later and given at once to those already made. An empty
// caption empties the titles of existing forms, but new forms keep their own default.
void TDatabaseScreenSet::SetCaptions(const QString& caption) {
    FCaption = caption;
    if (FSubjects) FSubjects->setWindowTitle(caption);
    if (FProtocols) FProtocols->setWindowTitle(caption);
    if (FTests) FTests->setWindowTitle(caption);
    // The diagnosis and report screens are not kept in this set, so their captions go through
    // their own functions on the base.
    SetDiagnosisCaption(FBase, caption);
    SetReportCaption(FBase, caption);
}

// ---- screens of the normal values, diagnoses and reports -------------------------------------

int TDatabaseScreenSet::ShowReports(int32_t subjectNumber) { return ShowReportsScreen(FBase, subjectNumber); }

// Diagnoses, normals and the selection are opened through the base rather than through forms held
// by this set.
int TDatabaseScreenSet::ShowDiagnoses(int32_t subjectNumber) { return ShowDiagnosesScreen(FBase, subjectNumber); }

int TDatabaseScreenSet::ShowNormals(const QString& methodModule, const QString& stimulusModule) {
    return ShowNormalsScreen(FBase, methodModule, stimulusModule);
}

void TDatabaseScreenSet::SelectDiagnoses(TMODULELIST& codes) { SelectDiagnosesScreen(FBase, codes); }

// Returned as the interface type, ready for the control center to take ownership.
std::unique_ptr<TDatabaseScreens> MakeDatabaseScreens(TSQLBASE& base) {
    return std::make_unique<TDatabaseScreenSet>(base);
}
