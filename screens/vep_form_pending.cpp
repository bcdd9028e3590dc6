// The running-test screen's operations that come with the saving, printing,
// export and EOG analysis work: each is called from its one place and does
// the least that keeps the screen sound until its real body replaces this one.
//
//  - SaveTestQuery: called by Run (a changed reviewed test; every EOG run),
//    the close query, Save & Clear and LoadTests. Answers 3 (nothing to
//    save), so the close query asks its exit question and a new run starts
//    on the shown test.
//  - AskSaveDialog and AddToNormals: called only by SaveTestQuery.
//  - LoadTests: called by the Load Test page's Load with the marked tests'
//    record numbers (or the current row's), never with an empty list.
//  - PrintResults, ExportData: called by Print and Export after their
//    refusals (nothing to print or export), with the button box locked.
//  - RunEogAnalysis: called by Analysis for the EOG kind; locks the button
//    box itself.
#include "screens/vep_form.h"

int32_t TVEPForm::SaveTestQuery() { return 3; }

int32_t TVEPForm::AskSaveDialog(const QString&, QString&, bool&, bool) { return 2; }

void TVEPForm::AddToNormals(int32_t) {}

void TVEPForm::LoadTests(const QStringList&) { NotImplemented(); }

void TVEPForm::PrintResults() { NotImplemented(); }

void TVEPForm::ExportData() { NotImplemented(); }

void TVEPForm::RunEogAnalysis() { NotImplemented(); }
