#pragma once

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
};

// The question whether to save the shown test and the saving itself: 6 yes
// and saved, 7 no, 2 cancel (or the save failed), 3 nothing to save.
int32_t SaveTestQuery(TStoredTestScreen& screen);
// The saving of the close's Yes, without asking (the program is ending):
// a new test that holds unsaved results is stored with its notes and
// save-trials switch as they stand, its markers not made normal values.
// False when there was nothing to save; otherwise `outcome` says what came
// of it ("saved as test 1-5", or "not saved: " and why).
bool SaveWithoutQuestion(TStoredTestScreen& screen, QString& outcome);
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
