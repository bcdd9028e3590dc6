#pragma once

#include "core/module_list.h"
#include "touchkit/touch_dialog.h"

#include <memory>

class QTimer;
class TDLLMODULE;
class TModule;
class TTouchBtn;
class TTouchPanel;
class TTouchStringGrid;

// The module status screen: shows a module's information list (description
// and value lines) and keeps it up to date every 100 ms for as long as the
// module answers the information request with something other than 0.
class TStatusForm : public TTouchDialog {
    Q_OBJECT
public:
    explicit TStatusForm(QWidget* owner = nullptr);
    ~TStatusForm() override;

    // Opens a client of the module (its errors reach the caller).
    void Setup(TModule* module);
    void Refresh();
    void FillGrid(const TMODULELIST& list);

    TTouchStringGrid* Grid;
    TTouchBtn* CloseButton;
    TTouchPanel* ApplicationPanel;
    QTimer* Timer;

    // How often the grid was filled (a list that did not change is not).
    int FillCount() const { return FFills; }

private:
    TMODULELIST FPrevious;
    TMODULELIST FNew;
    std::unique_ptr<TDLLMODULE> FModule;
    int FFills = 0;
};
