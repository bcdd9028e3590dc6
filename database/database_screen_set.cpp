// The database screens as the control center opens them.
#include "database/database_screen_set.h"

#include "core/module_list.h"
#include "database/protocol_form.h"
#include "database/sql_base.h"
#include "database/subjects_form.h"
#include "database/test_form.h"
#include "touchkit/message_form.h"

TDatabaseScreenSet::TDatabaseScreenSet(TSQLBASE& base) : FBase(base) {}

namespace {

// A screen whose nested screen or test still runs is freed once that has
// returned to the event loop, never under it.
template <class T>
void FreeScreen(std::unique_ptr<T>& form) {
    if (form && form->Nested()) {
        form->Abandon();
        form.release()->deleteLater();
    }
    form.reset();
}

}  // namespace

TDatabaseScreenSet::~TDatabaseScreenSet() {
    FreeScreen(FTests);
    FreeScreen(FProtocols);
    FreeScreen(FSubjects);
}

TSubjectsForm& TDatabaseScreenSet::SubjectsForm() {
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

void TDatabaseScreenSet::SetCaptions(const QString& caption) {
    FCaption = caption;
    if (FSubjects) FSubjects->setWindowTitle(caption);
    if (FProtocols) FProtocols->setWindowTitle(caption);
    if (FTests) FTests->setWindowTitle(caption);
}

// ---- screens of the normal values, diagnoses and reports -------------------------------------
// NOT BUILT HERE: these four openers keep the control center's "not part of
// this version" answer until the normal-value, diagnosis and report screens
// are wired in.

int TDatabaseScreenSet::ShowReports(int32_t) {
    TouchMessageDlg(&FBase, QString(), DatabasePartNotBuiltText(), 48);
    return 2;
}

int TDatabaseScreenSet::ShowDiagnoses(int32_t) {
    TouchMessageDlg(&FBase, QString(), DatabasePartNotBuiltText(), 48);
    return 2;
}

int TDatabaseScreenSet::ShowNormals(const QString&, const QString&) {
    TouchMessageDlg(&FBase, QString(), DatabasePartNotBuiltText(), 48);
    return 2;
}

void TDatabaseScreenSet::SelectDiagnoses(TMODULELIST&) {
    TouchMessageDlg(&FBase, QString(), DatabasePartNotBuiltText(), 48);
}

// ---- transfer ---------------------------------------------------------------------------------
// NOT BUILT HERE: the Transfer buttons of the patient, protocol and test
// screens come here; the transfer options (TSQLBASE::ShowTransferOptions
// with the page) are opened from here once the transfer files are wired in.

void OpenTransferOptions(TSQLBASE& base, QWidget* screen, int) {
    TouchMessageDlg(screen ? screen : &base, QString(), DatabasePartNotBuiltText(), 48);
}

std::unique_ptr<TDatabaseScreens> MakeDatabaseScreens(TSQLBASE& base) {
    return std::make_unique<TDatabaseScreenSet>(base);
}
