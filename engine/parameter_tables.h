#pragma once

#include "touchkit/outline_code_record.h"

#include <cstdint>
#include <span>

class TCHANCLASS;
class TMARKCLASS;
class TMODULELIST;
class TSTEPCLASS;
class TTESTCLASS;

// The protocol parameters an operator can edit, as five constant tables:
// the test's global parameters, a step's general and acquisition
// parameters, a channel's and a marker's. Each row is one outline entry: its
// name, identifier and parent, editor kind, default value, the module
// parameter that supplies its descriptor and default, its flags and an own
// descriptor. The copy functions move values between entries and the
// working model by identifier; folder rows and rows without a counterpart
// are ignored by both directions.

// Category codes: the high bits of an entry's category.
enum : int32_t {
    pcTest = 0x10000,
    pcStepGeneral = 0x20000,
    pcStepAcquisition = 0x200000,
    pcChannel = 0x80000,
    pcMarker = 0x40000,
};

struct TParameterRow {
    const char* Name;
    int32_t Id;
    int32_t Parent;
    uint8_t Kind;            // okNone (folder), okValueField, okToggle
    const char* Default;
    const char* Key;         // the module parameter, or ""
    uint8_t Restricted;
    uint8_t Typing;
    uint8_t ByIndex;         // the value is the selected item's number
    const char* Descriptor;  // the row's own edit descriptor, or ""
};

std::span<const TParameterRow> TestParameterTable();          // 64 rows
std::span<const TParameterRow> StepGeneralParameterTable();   // 15 rows
std::span<const TParameterRow> StepAcquisitionParameterTable();  // 14 rows
std::span<const TParameterRow> ChannelParameterTable();       // 24 rows
std::span<const TParameterRow> MarkerParameterTable();        // 25 rows

// The outline record of a row (category 0).
ROutlineCodeRecord ParameterRecord(const TParameterRow& row);

// Applies an entry to the test by its category: the test, its current step
// (general or acquisition), the current step's current channel, or its
// current marker while that exists. Other categories do nothing.
void ApplyOutlineCode(TTESTCLASS& test, const TOutlineCode& entry);
// When the entry names a module parameter that the module has, the entry's
// descriptor becomes that parameter's value and the answer is true;
// otherwise the entry keeps its own descriptor and default (false).
bool ResolveAttributeKey(const TMODULELIST& parameters, TOutlineCode& entry);
// Gives the test the defaults of rows 0 .. lastIndex of a table: each row's
// module parameter's current value (its index for rows by index) where the
// module has it, else the row's own default; applied with the category.
void ApplyTableDefaults(TTESTCLASS& test, int32_t category, std::span<const TParameterRow> table, int lastIndex);
// The whole channel table's defaults for one channel, whether or not it is
// the test's current one (a channel of a default protocol, or one that a
// test file lacks); the channel is named "Chan " and its number, and in an
// EOG the first two channels are the two eyes (codes 0 and 1).
void ApplyChannelTableDefaults(const TTESTCLASS& test, TCHANCLASS& channel);
// A new marker made the test's current marker and given the marker table's
// defaults; in an EOG it applies to every channel of its step.
void ApplyMarkerTableDefaults(TTESTCLASS& test, TMARKCLASS& marker);

// The copy functions of the step, channel and marker tables (the test's are
// TTESTCLASS::GetParameter and SetParameter, the step's getter
// TSTEPCLASS::GetParameter). A Set function changes only its own value: it
// rebuilds no settings text and recomputes no timing, but refuses a sample
// frequency or trial times that no sweep buffer could record
// (ETAMRIXERROR, nothing changed).
void SetStepParameter(TSTEPCLASS& step, const TOutlineCode& entry, int32_t category);
void GetChannelParameter(const TCHANCLASS& channel, TOutlineCode& entry);
void SetChannelParameter(TCHANCLASS& channel, const TOutlineCode& entry);
void GetMarkerParameter(const TMARKCLASS& marker, TOutlineCode& entry);
void SetMarkerParameter(TMARKCLASS& marker, const TOutlineCode& entry);
