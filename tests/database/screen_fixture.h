/*
 * Sets up a test station for the database screens. ScreensTest binds ScreenMethod and
 * ScreenStimulus as the VEPERG and GLINTROVER modules, and answers the HARDWARE entry's call 3
 * with channels_. It then builds the screen set over base_. ScreenMethod logs each Execute's mode
 * and test record, and each dialog's flags, so tests can check them afterwards. Module entries are
 * bound before DataModuleTest::SetUp, and Install runs after every reconnect so that screens_
 * belongs to the current base.
 */
#pragma once

#include "data_fixture.h"

#include "core/database_records.h"
#include "core/date_format.h"
#include "core/module.h"
#include "database/protocol_module.h"
#include "database/subjects_module.h"
#include "database/tests_module.h"
#include "touchkit/touch_edit.h"
#include "core/dll_server.h"
#include "core/module_registry.h"
#include "core/transfer_buffer.h"
#include "database/database_screen_set.h"
#include "database/protocol_form.h"
#include "database/subjects_form.h"
#include "database/test_form.h"

#include <functional>

// A test-method module that hands its executes and protocol dialogs to the
// test.
class ScreenMethod : public TDLLSERVERMETHOD {
public:
    // One entry per Execute call, in call order, with the matching test record in records.
    QList<int32_t> modes;
    QList<int32_t> dialogFlags;
    QList<TTESTRECORD> records;
    // When unset, Execute answers 1.
    std::function<int32_t(int32_t mode, TTESTRECORD& record)> onExecute;
    // Answers the dialog with 1 after writing this into the protocol file.
    QByteArray dialogData = "PROTOCOL STEPS";
    int32_t Execute(int32_t mode, intptr_t pointer, TMODULELIST&) override {
        modes << mode;
        TTESTRECORD record;
        // The pointer carries the address of a TTRANSFERBUFFER holding the test record.
        record.LoadFromBuffer(reinterpret_cast<TTRANSFERBUFFER*>(pointer));
        records << record;
        return onExecute ? onExecute(mode, record) : 1;
    }
    int32_t ShowDialog(int32_t flags, intptr_t pointer) override {
        dialogFlags << flags;
        auto* buffer = reinterpret_cast<TTRANSFERBUFFER*>(pointer);
        TPROTOCOLRECORD record;
        record.LoadFromBuffer(buffer);
        // The protocol steps go into the record's temp file for kProtocolDataSlot, and the record
        // is saved back into the same buffer for the caller.
        QFile file(record.GetTempFile(kProtocolDataSlot));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(dialogData);
        file.close();
        record.SaveToBuffer(buffer);
        return 1;
    }
};

class ScreenStimulus : public TDLLSERVERSTIMULUS {};

// A station with the VEPERG method and the GLINTROVER stimulator bound, a
// console of 8 channels, and the database screens installed.
class ScreensTest : public DataModuleTest {
protected:
    void SetUp() override {
        InstallModuleFramework();
        BindModuleEntry(QStringLiteral("VEPERG"), method_);
        BindModuleEntry(QStringLiteral("GLINTROVER"), stimulus_);
        RegisterModuleEntry(QStringLiteral("HARDWARE"),
                            [this](intptr_t, int32_t c, intptr_t, intptr_t) { return c == 3 ? channels_ : 0; });
        DataModuleTest::SetUp();
        SetShortDateFormat(QLatin1Char('/'), QStringLiteral("DD/MM/YYYY"));
        registry_->SetDatabaseCallback(MakeDatabaseCallback(*base_));
        Install();
    }
    void TearDown() override {
        // Entries, binder and open handlers are cleared after the base is gone, so the next test
        // starts with none bound.
        DataModuleTest::TearDown();
        ClearModuleEntries();
        SetModuleBinder({});
        SetModuleOpenHandlers({}, {});
    }
    // Local settings with GLOBAL lines as well (the control center is new).
    void Station(const QByteArray& databaseLines, const QByteArray& globalLines) {
        Reconnect(databaseLines + "[GLOBAL]\r\n" + globalLines);
        // The callback and screens are rebuilt against the reconnected base_.
        registry_->SetDatabaseCallback(MakeDatabaseCallback(*base_));
        Install();
    }
    void Install() {
        base_->SetScreens(MakeDatabaseScreens(*base_));
        // The cast relies on Screens returning the set made by MakeDatabaseScreens.
        screens_ = static_cast<TDatabaseScreenSet*>(base_->Screens());
    }
    TSubjectsForm& Subjects() { return screens_->SubjectsForm(); }
    TProtocolForm& Protocols() { return screens_->ProtocolForm(); }
    TTestForm& Tests() { return screens_->TestForm(); }
    int Count(const QString& table) { return Scalar(QStringLiteral("SELECT COUNT(*) FROM ") + table).toInt(); }
    // A text typed into a value field, as the operator does.
    static void Type(TTouchEdit* field, const QString& text) {
        field->SetText(text);
        // Change runs the field's change handling, as an operator's edit would.
        field->Change();
    }
    static void Pick(TTouchEdit* field, int index) {
        field->SetItemIndex(index);
        field->Change();
    }

    ScreenMethod method_;
    ScreenStimulus stimulus_;
    int32_t channels_ = 8;
    TDatabaseScreenSet* screens_ = nullptr;
};
