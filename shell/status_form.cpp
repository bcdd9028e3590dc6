/*
 * Shows a module's information list in a two-column grid and polls it through its own module
 * client every 100 ms. Setup opens the client, fills the grid once and starts the timer. Each
 * Refresh stops the timer and asks for the list. It refills the grid only when the list differs
 * from the one last shown or nothing was shown yet. It restarts the timer only when the request
 * answered true, so one false answer ends the polling. FPrevious holds the last list shown and
 * FNew the latest one received.
 */
#include "shell/status_form.h"

#include "core/dll_module.h"
#include "core/module.h"
#include "touchkit/touch_btn.h"
#include "touchkit/touch_grids.h"
#include "touchkit/touch_panel.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QTimer>

TStatusForm::TStatusForm(QWidget* owner) : TTouchDialog(owner) {
    setObjectName(QStringLiteral("StatusForm"));
    setFixedSize(520, 400);
    Grid = new TTouchStringGrid(this);
    Grid->setGeometry(8, 8, 504, 316);
    Grid->setColumnCount(2);
    Grid->setRowCount(2);
    Grid->horizontalHeader()->hide();
    Grid->verticalHeader()->hide();
    Grid->horizontalHeader()->setStretchLastSection(true);
    Grid->setColumnWidth(0, 200);
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ApplicationPanel = new TTouchPanel(this);
    ApplicationPanel->setGeometry(8, 336, 380, 56);
    ApplicationPanel->SetBevelOuter(TTouchPanel::bvLowered);
    ApplicationPanel->SetAlignment(TTouchPanel::taLeftJustify);
    CloseButton = new TTouchBtn(QStringLiteral("Close"), this);
    CloseButton->setGeometry(400, 336, 112, 56);
    CloseButton->ModalResult = 1;
    Timer = new QTimer(this);
    Timer->setInterval(100);
    connect(Timer, &QTimer::timeout, this, &TStatusForm::Refresh);
}

TStatusForm::~TStatusForm() {
    // The timer is stopped first so no later timeout calls Refresh while the client is being
    // released.
    Timer->stop();
    FModule.reset();
}

void TStatusForm::Setup(TModule* module) {
    if (!module) return;
    FModule = std::make_unique<TDLLMODULE>(module->Name(), 0, &GLOBALCommand);
    setWindowTitle(module->GetKey(TModule::KeyDescription));
    Refresh();
    Grid->clearSelection();
    Grid->setCurrentItem(nullptr);
    ApplicationPanel->SetCaption(QCoreApplication::applicationFilePath());
    Timer->start();
}

void TStatusForm::Refresh() {
    // The timer is restarted only at the end of this method, so a false answer from GetInfo leaves
    // polling stopped for good.
    Timer->stop();
    if (!FModule) return;
    const bool answered = FModule->GetInfo(FNew);
    // FFills == 0 forces the first fill even when both lists are empty, so the header row is
    // always drawn.
    bool differs = FNew.Count() != FPrevious.Count() || FFills == 0;
    for (int i = 0; !differs && i < FNew.Count(); ++i) differs = FNew.Strings(i) != FPrevious.Strings(i);
    if (differs) {
        FillGrid(FNew);
        FPrevious.Assign(FNew);
    }
    if (answered) Timer->start();
}

void TStatusForm::FillGrid(const TMODULELIST& list) {
    ++FFills;
    const int pairs = list.Count() / 2;
    Grid->setRowCount(std::max(2, pairs + 1));
    Grid->SetCells(0, 0, QStringLiteral("Description"));
    Grid->SetCells(1, 0, QStringLiteral("Value"));
    for (int row = 1; row < Grid->rowCount(); ++row) {
        const int line = (row - 1) * 2;
        Grid->SetCells(0, row, line + 1 < list.Count() ? list.Strings(line) : QString());
        Grid->SetCells(1, row, line + 1 < list.Count() ? list.Strings(line + 1) : QString());
    }
}
