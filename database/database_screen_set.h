#pragma once

#include "database/database_screens.h"

#include <memory>

class TSQLBASE;
class TSubjectsForm;
class TProtocolForm;
class TTestForm;

// The patient, protocol and test screens as the control center opens them.
// The screens are made on first use and live as long as the set.
class TDatabaseScreenSet : public TDatabaseScreens {
public:
    explicit TDatabaseScreenSet(TSQLBASE& base);
    ~TDatabaseScreenSet() override;

    int ShowSubjects() override;
    int ShowProtocols(int32_t subjectNumber) override;
    int ShowTests(int32_t subjectNumber, int32_t protocolNumber, bool hideFilters) override;
    int ShowReports(int32_t subjectNumber) override;
    int ShowDiagnoses(int32_t subjectNumber) override;
    int ShowNormals(const QString& methodModule, const QString& stimulusModule) override;
    void SelectDiagnoses(TMODULELIST& codes) override;
    void SetCaptions(const QString& caption) override;

    TSubjectsForm& SubjectsForm();
    TProtocolForm& ProtocolForm();
    TTestForm& TestForm();

private:
    TSQLBASE& FBase;
    std::unique_ptr<TSubjectsForm> FSubjects;
    std::unique_ptr<TProtocolForm> FProtocols;
    std::unique_ptr<TTestForm> FTests;
    QString FCaption;
};

// The set for the control center (SetScreens).
std::unique_ptr<TDatabaseScreens> MakeDatabaseScreens(TSQLBASE& base);
