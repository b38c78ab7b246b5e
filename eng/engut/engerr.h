// Error recording of the storage engine: every failure is written into the
// request's RB (code, source place, up to three values, a detail text) by the
// code that detects it, which then returns the code handed back.
#pragma once
#include <cstdint>

struct db_act;
struct RB;

// The code (always returned). With a valid act whose RB carries its mark:
// status := code; a line other than -1 sets errLine and errFile (the base
// name of file, at most 11 characters); the values go into errVal1-3 up to
// the first -1.
int engRetErr(db_act* act, int code, const char* file, int line, std::int32_t v1, std::int32_t v2,
              std::int32_t v3);
int engRetCode(db_act* act, int code);
int engRetErrL(db_act* act, int code, const char* file, int line);
int engRetErr1(db_act* act, int code, const char* file, int line, std::int32_t v1);
int engRetErr2(db_act* act, int code, const char* file, int line, std::int32_t v1, std::int32_t v2);

// The same recording straight into an RB (for requests that have no db_act
// yet); nothing unless rb carries its mark.
int engRbErr(RB* rb, int code, const char* file, int line, std::int32_t v1, std::int32_t v2,
             std::int32_t v3);

// Formats printf-style into msgText (at most 79 characters); nothing unless
// rb carries its mark.
void engSetMsg(RB* rb, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Appends "(errFile:errLine)" to locText, cut to keep it within 79
// characters, so that an earlier error's place survives a later error.
void engAddLoc(db_act* act);

// Engine tracing of every recorded error through utTrace; off by default.
void engSetTrace(bool on);

// Records with the caller's own source place.
#define ENG_ERR(act, code, v1, v2, v3) engRetErr((act), (code), __FILE__, __LINE__, (v1), (v2), (v3))
#define ENG_ERRL(act, code) engRetErrL((act), (code), __FILE__, __LINE__)
#define ENG_ERR1(act, code, v1) engRetErr1((act), (code), __FILE__, __LINE__, (v1))
#define ENG_ERR2(act, code, v1, v2) engRetErr2((act), (code), __FILE__, __LINE__, (v1), (v2))
