/*
 * Implements the console port over the hardware facade. A TIOCardPort owns one TIOCARD, created
 * with the port and deleted with it. Each method hands its arguments on unchanged and returns the
 * facade's answer as it comes. No call is checked, retried or reordered here, so the facade's own
 * rules for call order and failure hold for callers of the port.
 */
#include "engine/console_port.h"

#include "hardware/io_card.h"
#include "hardware/signal_path.h"

TIOCardPort::TIOCardPort() : card_(std::make_unique<TIOCARD>()) {}
// Defaulted here, where TIOCARD is a complete type, because the unique_ptr must see the full type
// to delete it and the header only declares it.
TIOCardPort::~TIOCardPort() = default;

void TIOCardPort::SetParam(int id, bool on) { card_->SetParam(id, on); }
int32_t TIOCardPort::GetParam(int id) { return card_->GetParam(id); }
int32_t TIOCardPort::GetIndexedParam(int i, int id) { return card_->GetIndexedParam(i, id); }
void TIOCardPort::RequestStatus(bool wait) { card_->RequestStatus(wait); }

int TIOCardPort::Command1(int32_t channel, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) {
    return card_->Command1(channel, a, b, c, d, e);
}
int TIOCardPort::Command6(int32_t value) { return card_->Command6(value); }
int TIOCardPort::Command9(int32_t index, int32_t value) { return card_->Command9(index, value); }
int TIOCardPort::Command14(int32_t channel, int32_t off) { return card_->Command14(channel, off); }
int TIOCardPort::Command24(int32_t value) { return card_->Command24(value); }
int TIOCardPort::Command32(int32_t value) { return card_->Command32(value); }
int TIOCardPort::SetTriggerOutput(int32_t value) { return card_->SetTriggerOutput(value); }
int TIOCardPort::SetImpedanceMode(bool on) { return card_->SetImpedanceMode(on); }

int TIOCardPort::SetupAcquisition(int32_t consoleRate, int32_t recordingRate, int32_t preTrigger,
                                  int32_t postTrigger, int32_t rejection, int32_t firstDelay, int32_t trialDelay,
                                  int32_t triggerDelay, int32_t trialsPerResult, int32_t debugValue) {
    // All ten values are int32_t, so the compiler cannot catch a swapped pair; the order must
    // match the facade's parameter list.
    return card_->SetupAcquisition(consoleRate, recordingRate, preTrigger, postTrigger, rejection, firstDelay,
                                   trialDelay, triggerDelay, trialsPerResult, debugValue);
}

int TIOCardPort::ResetAcquisition(int32_t value) { return card_->ResetAcquisition(value); }
int TIOCardPort::ResetCard(int argument) { return card_->ResetCard(argument); }
int TIOCardPort::CheckHeadbox(int32_t gain) { return card_->CheckHeadbox(gain); }
int32_t TIOCardPort::GetSweep(int mode, TSweepRecord& sweep) { return card_->GetSweep(mode, sweep); }
QString TIOCardPort::GetLowCutList(int32_t rate) { return card_->GetLowCutList(rate); }
QString TIOCardPort::GetHighCutList(int32_t rate) { return card_->GetHighCutList(rate); }

bool TIOCardPort::MatchFilter(int32_t rate, double& lowCut, double& highCut, bool& notchWanted, bool& bandWanted) {
    // The four values are passed by reference, so the facade's corrections land in the caller's
    // variables.
    return card_->MatchFilter(rate, lowCut, highCut, notchWanted, bandWanted);
}

void TIOCardPort::SetChannelFilter(int channel, int32_t rate, bool bandWanted, bool notchWanted, double highCut,
                                   double lowCut) {
    // This call takes highCut before lowCut, the reverse of MatchFilter and GetFilterDelay.
    card_->SetChannelFilter(channel, rate, bandWanted, notchWanted, highCut, lowCut);
}

int32_t TIOCardPort::GetFilterDelay(int32_t rate, double lowCut, double highCut) {
    return card_->GetFilterDelay(rate, lowCut, highCut);
}
