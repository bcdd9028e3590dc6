/*
 * Maps the signed field codes of TOutlineCode onto the record's fields, converting the value text
 * to and from integers, booleans and reals where a code reads it that way. Codes 0 to 3 reach the
 * owner arrays; any other unlisted code reads as empty or zero and writes nothing.
 */
#include "touchkit/outline_code_record.h"

#include "core/attributes.h"
#include "core/conversions.h"
#include "core/module_list.h"
#include "core/number_text.h"

namespace {
// Guards the four-entry owner arrays; for example GetString(4) or GetString(-6) falls to the
// default branch and reads empty.
bool OwnerCode(int code) { return code >= 0 && code <= 3; }
}  // namespace

QString TOutlineCode::GetString(int code) const {
    switch (code) {
    case -5: return FRecord.Name;
    case -4: return FRecord.Value;
    case -3: return FRecord.Descriptor;
    case -2: return FRecord.Units;
    case -1: return FRecord.AttributeKey;
    default: return OwnerCode(code) ? FRecord.Strings[code] : QString();
    }
}

void TOutlineCode::SetString(int code, const QString& text) {
    switch (code) {
    case -5: FRecord.Name = text; break;
    case -4: FRecord.Value = text; break;
    // Besides storing the descriptor, it parses it with '|' as separator; a non-empty list prefix
    // overwrites the name and non-empty units overwrite the units, while an empty descriptor
    // leaves both alone.
    case -3: {
        FRecord.Descriptor = text;
        if (text.isEmpty()) break;
        TATTRIBUTES attributes;
        QString current;
        TMODULELIST items;
        ParseParameterValue(text, QLatin1Char('|'), attributes, current, false, items);
        const QString prefix = attributes.GetText(TATTRIBUTES::ListPrefix);
        if (!prefix.isEmpty()) FRecord.Name = prefix;
        const QString units = attributes.GetText(TATTRIBUTES::Units);
        if (!units.isEmpty()) FRecord.Units = units;
        break;
    }
    case -2: FRecord.Units = text; break;
    case -1: FRecord.AttributeKey = text; break;
    default:
        if (OwnerCode(code)) FRecord.Strings[code] = text;
        break;
    }
}

int32_t TOutlineCode::GetInteger(int code) const {
    switch (code) {
    // 0 is passed as the fallback for a value text that does not convert.
    case -4: return TextToIntDef(FRecord.Value, 0);
    case -3: return FRecord.Identifier;
    case -2: return FRecord.ParentIdentifier;
    case -1: return FRecord.Category;
    default: return OwnerCode(code) ? FRecord.Integers[code] : 0;
    }
}

void TOutlineCode::SetInteger(int code, int32_t value) {
    switch (code) {
    case -4: FRecord.Value = QString::number(value); break;
    case -3: FRecord.Identifier = value; break;
    case -2: FRecord.ParentIdentifier = value; break;
    case -1: FRecord.Category = value; break;
    default:
        if (OwnerCode(code)) FRecord.Integers[code] = value;
        break;
    }
}

uint8_t TOutlineCode::GetFlag(int code) const {
    switch (code) {
    case -9:
    case -1: return FRecord.ByIndex;
    case -8: return FRecord.Typing;
    case -7: return FRecord.Locked;
    case -6: return FRecord.Restricted;
    case -5: return TextToBool(FRecord.Value) ? 1 : 0;
    // Codes -4 and -3 only report whether a picture is set; SetFlag has no case for them, so
    // writing them does nothing.
    case -4: return FRowPicture.isNull() ? 0 : 1;
    case -3: return FButtonPicture.isNull() ? 0 : 1;
    default: return OwnerCode(code) ? FRecord.Flags[code] : 0;
    }
}

void TOutlineCode::SetFlag(int code, uint8_t value) {
    static const char* const booleanTexts[4] = {"False", "True", "Off", "On"};
    switch (code) {
    case -9:
    case -1: FRecord.ByIndex = value; break;
    case -8: FRecord.Typing = value; break;
    case -7: FRecord.Locked = value; break;
    case -6: FRecord.Restricted = value; break;
    case -5:
        // Only the four boolean texts exist; another value writes nothing.
        if (value < 4) FRecord.Value = QLatin1String(booleanTexts[value]);
        break;
    default:
        if (OwnerCode(code)) FRecord.Flags[code] = value;
        break;
    }
}

double TOutlineCode::GetFloat(int code) const {
    // Only code -1 touches the value here; every other code reads 0.0, and SetFloat ignores it.
    return code == -1 ? TextToFloatDef(FRecord.Value, 0.0) : 0.0;
}

void TOutlineCode::SetFloat(int code, double value) {
    if (code == -1) FRecord.Value = FormatGeneral(value);
}
