#pragma once

#include "core/tamrix_error.h"

// Errors of the outline tree. The messages are fixed texts; callers and
// tests compare them word for word.
class EOutlineError : public ETAMRIXERROR {
public:
    using ETAMRIXERROR::ETAMRIXERROR;
};

inline constexpr const char* OutlineIndexNotFound = "Outline index not found";
inline constexpr const char* InvalidOutlineIndex = "Invalid outline index";
inline constexpr const char* MaximumOutlineDepth = "Maximum outline depth exceeded";
inline constexpr const char* InvalidSelection = "Invalid selection";
inline constexpr const char* OutlineFileLoadError = "File load error";
inline constexpr const char* ParentMustBeExpanded = "Parent must be expanded";
inline constexpr const char* OutlineLineTooLong = "Line too long";
inline constexpr const char* InvalidCurrentItem = "Invalid value for current item";
