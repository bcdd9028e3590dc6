#pragma once

// A station of the helpers that work on a database as a program of their
// own: the settings of the program folder given, its database connected,
// and every message box said and answered with its first button.
#include "helper_support.h"

#include "core/program_folder.h"
#include "core/settings_registry.h"
#include "database/sql_base.h"
#include "touchkit/touchkit_init.h"

#include <memory>

class TConnectedStation {
public:
    explicit TConnectedStation(const QString& folder) {
        InitTouchKit();
        SetProgramFolder(folder);
        FRegistry.LoadSettings();
        FBase = std::make_unique<TSQLBASE>(FRegistry);
        SayAndAnswerBoxes();
        FBase->SetConnected(true);
    }
    bool Connected() const { return FBase->IsConnected(); }
    TSQLBASE& Base() { return *FBase; }

private:
    TGlobal FRegistry;
    std::unique_ptr<TSQLBASE> FBase;
};
