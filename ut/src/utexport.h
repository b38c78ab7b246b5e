// Marks the utility routines that the client API library hands on to the
// database utility library under their own names. The mark only makes a
// routine eligible for export: each shared library's version script decides,
// and every library but the client API keeps them hidden.
#pragma once

#define UT_EXPORT __attribute__((visibility("default")))
