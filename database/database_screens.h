#pragma once

#include <QString>
#include <cstdint>

class TMODULELIST;

// The database screens as the control center opens them: the patient,
// protocol, test, report, diagnosis and normal-value screens. Each opener
// prepares its screen with the arguments, shows it modally and returns its
// modal result. The screens install one of these into the control center
// (TSQLBASE::SetScreens); until they do, the control center tells the
// operator that the screen is not part of this version.
class TDatabaseScreens {
public:
    virtual ~TDatabaseScreens() = default;
    virtual int ShowSubjects() = 0;
    virtual int ShowProtocols(int32_t subjectNumber) = 0;
    virtual int ShowTests(int32_t subjectNumber, int32_t protocolNumber, bool hideFilters) = 0;
    virtual int ShowReports(int32_t subjectNumber) = 0;
    virtual int ShowDiagnoses(int32_t subjectNumber) = 0;
    virtual int ShowNormals(const QString& methodModule, const QString& stimulusModule) = 0;
    // The diagnosis screen in its selection mode; the chosen codes go into
    // the list.
    virtual void SelectDiagnoses(TMODULELIST& codes) = 0;
    // The caption of the patient, protocol, diagnosis, test and report
    // screens.
    virtual void SetCaptions(const QString& caption) = 0;
};
