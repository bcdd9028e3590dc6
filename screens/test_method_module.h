#pragma once

#include "core/dll_server.h"
#include "engine/engine_context.h"
#include "engine/engine_host.h"
#include "screens/chan_form.h"
#include "screens/vep_form.h"
#include "touchkit/cell_table.h"
#include "touchkit/graph.h"

#include <QPointer>
#include <QString>
#include <cstdint>
#include <memory>

class TCELLTable;
class TChanForm;
class TGraph;
class TTouchEngineDialogs;
class TVEPForm;

// The test-method module: one server object that serves the VEP/ERG names
// (VEPERG, ERGTEST, VEPTEST) and the EOG name (EOGTEST). Execute (-2) opens
// the running-test screen on the test record in the transfer buffer, modally;
// ShowDialog (-3) edits the protocol of the record without a screen.
//
// The module owns the engine context that its tests live on: its host is the
// module itself, its view the open screen, and its state the module-wide
// values that screens and tests share.
class TDLLVEPERG : public TDLLSERVERMETHOD {
public:
    TDLLVEPERG();
    ~TDLLVEPERG() override;

    // Empty while tests of different subjects are shown together.
    void GetSubjectField(int32_t index, QString& text) override;
    // Mode 64 records a new test, 128 reviews a stored one; `pointer` is the
    // transfer buffer holding the test record. Always 0.
    int32_t Execute(int32_t mode, intptr_t pointer, TMODULELIST& settings) override;
    // The protocol editor on the record in the buffer; the buffer is written
    // back only when the editor answers 1. The editor's answer.
    int32_t ShowDialog(int32_t flags, intptr_t pointer) override;
    int32_t GetInfo(TMODULELIST& list) override;
    // Screen size, operator mode and debug mode from the host; 1.
    int32_t Initialise(TMODULELIST& definitions) override;
    void Shutdown() override;
    // Empty while tests of different protocols are shown together, else the
    // description of the shown test.
    void GetTestName(QString& text);

    TEngineContext& Context() { return context_; }
    TTestMethodState& State() { return context_.State(); }
    const TTestMethodState& State() const { return context_.State(); }

    // The objects of one execution (none outside Execute).
    TVEPForm* Screen() const { return screen_; }
    TChanForm* SideWindow() const { return side_; }
    TGraph* Graph() const { return graph_; }
    TCELLTable* Table() const { return table_; }
    // The items of "Channel Eye Tested" while the screen is open.
    const QStringList& EyeNames() const { return State().EyeNames; }

    // Execute's steps 1 to 7: the screen, graph, table and side window built
    // and filled for the mode; the engine's view and dialogs become the
    // screen's. CloseScreens frees the test and all of them again.
    void OpenScreens(int32_t mode);
    void CloseScreens();
    // Whether the Dim switch came out down when the screens were built.
    bool DimAtStart() const { return dimAtStart_; }

private:
    // Steps 9.1 to 9.8 of Execute.
    void RunScreen(int32_t mode, intptr_t pointer);
    // When the screen has closed: the work files of the transfer record that
    // the host did not hand over.
    void DeleteWorkFiles();

    TEngineContext context_;
    TServerHost host_;
    std::unique_ptr<TTouchEngineDialogs> dialogs_;
    QPointer<TVEPForm> screen_;
    QPointer<TChanForm> side_;
    QPointer<TGraph> graph_;
    QPointer<TCELLTable> table_;
    bool dimAtStart_ = false;
};

// The single module object, made on first use and freed with the
// application.
TDLLVEPERG& TestMethodModule();

// The entries of the two kinds: each records the kind of the call and
// passes the command on to the module's dispatcher.
int32_t VepErgEntry(intptr_t user, int32_t command, intptr_t x, intptr_t y);
int32_t EogEntry(intptr_t user, int32_t command, intptr_t x, intptr_t y);
