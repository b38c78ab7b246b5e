// The conversion of a DEFAULT constant into a column's stored form, made
// once at compile time so that every INSERT copies the image as it is. It
// follows the run-time conversion of parameters, except that character and
// binary constants lose their trailing fill and are refused (8336) rather
// than cut. Nothing is recorded: the caller records and raises.
#pragma once
#include <cstdint>

#include "sql/lx/lxsess.h"

// Converts the constant (src, srcSdt, srcLen, srcPrec, srcScale) to the
// target type into dst, which holds at least 32 bytes and may be src.
// *tgtLen is the target length in and the stored length out; *sdtOut the
// target type, or 0xF000 for a NULL constant. The session's date and time
// formats parse texts. 0, 63 (the value changed), or an error.
int cgCvtDefaultValue(SCMD* stmt, const unsigned char* src, std::int16_t srcSdt, std::int16_t srcLen,
                      std::int16_t srcPrec, std::int16_t srcScale, unsigned char* dst, std::int16_t tgtSdt,
                      std::int16_t* sdtOut, std::int16_t* tgtLen, std::int16_t precision, std::int16_t scale,
                      std::int16_t nullable);
