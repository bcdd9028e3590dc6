#pragma once

#include "engine/test_model.h"

#include <QString>
#include <cstdint>
#include <vector>

class QWidget;
class TEngineContext;
class TTESTRECORD;

// What saving and loading stored tests need of the running-test screen.
class TStoredTestScreen {
public:
    virtual ~TStoredTestScreen() = default;
    virtual TEngineContext& Context() const = 0;
    // The owner of the dialogs and messages.
    virtual QWidget* Owner() = 0;
    // The shown test came from the database / further tests were merged in.
    virtual bool Reviewing() const = 0;
    virtual bool Merged() const = 0;
    virtual void SetMerged(bool merged) = 0;
    // Redraws the graph.
    virtual void RefreshGraph() = 0;
    // A new shown test on the record with the flags.
    virtual void LoadTest(TTESTRECORD& record, int32_t flags) = 0;
    virtual void UpdateStep() = 0;
    virtual void ShowNames() = 0;
    // The save question was open when a signal asked the program to end,
    // and ended without an answer.
    virtual void SaveQuestionEndedBySignal() {}
};

// What a signal that ends the program found on the test screen, for the
// test it keeps without the save question.
struct TKeptAtSignal {
    // A result stored with fewer trials than its step asks for: the run
    // was stopped in the middle of it. Indexes are 0-based.
    using TShortResult = TTESTCLASS::TShortResult;
    int signal = 0;
    bool duringRun = false;     // the signal stopped a recording
    bool questionOpen = false;  // the save question was open
    // The results the last stop of a run left short (the signal's own stop
    // during a recording, else the operator's Stop before).
    std::vector<TShortResult> shortResults;
};
// The words the kept test carries where it is seen: the comment of its
// record (the Comment of Old Tests, the notes of the save dialog), the
// first paragraph of its notes (the Notes of the test screen, the
// report's notes), and the comment of each result left short (the result
// list, the results summary of the report and of the export). Each says
// that the recording stopped early, at which step and result, with how
// many of how many trials, or, where nothing was cut short, that the test
// was kept without the save question; all at which signal.
QString KeptAtSignalComment(const TKeptAtSignal& kept);
QString KeptAtSignalNotes(const TKeptAtSignal& kept);
QString StoppedEarlyResultText(const TKeptAtSignal::TShortResult& result);
// Marks the test as kept at the signal: the short results it still holds
// as they were stored (`kept` keeps only those) get their comment, the
// notes their first paragraph; the report prints the notes and the export
// gives the results summary, whatever was chosen before (the operator can
// switch them off again).
void MarkKeptAtSignal(TTESTCLASS& test, TKeptAtSignal& kept);

// The question whether to save the shown test and the saving itself: 6 yes
// and saved, 7 no, 2 cancel (or the save failed), 3 nothing to save.
int32_t SaveTestQuery(TStoredTestScreen& screen);
// The saving of the close's Yes, without asking (a signal ends the
// program): a new test that holds unsaved results is stored with its
// save-trials switch as it stands, its markers not made normal values, and
// marked as kept at the signal (the words above go into its record's
// comment, its notes and its short results' comments; its report prints
// its notes and its export gives the results summary unless the operator
// switches them off again). False when there was nothing to save;
// otherwise `outcome` says what came of it ("saved as test 1-5", or "not
// saved: " and why) and `number` gets the stored test's number (0 when
// none).
bool SaveWithoutQuestion(TStoredTestScreen& screen, const TKeptAtSignal& kept, QString& outcome,
                         int32_t* number = nullptr);
// The save dialog with the question, the notes and the save-trials switch;
// the notes and the switch come back whatever the answer.
int32_t AskSaveDialog(QWidget* owner, const QString& question, QString& notes, bool& saveTrials, bool switchEnabled);
// One normal record per placed marker label of the shown test, saved with
// the test record's number.
void AddToNormals(TStoredTestScreen& screen, int32_t testNumber);
// Loads the stored tests: the first onto the screen, the others merged into it.
void LoadTests(TStoredTestScreen& screen, const std::vector<int32_t>& numbers);

// The electrode type's name in the module's electrode list (host text 14).
QString ElectrodeName(TEngineContext& context, const QString& module, int32_t type);
