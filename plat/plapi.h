// The platform layer is one shared library for the whole process, so that its
// hooks (message boxes, the file layer used by tests) are truly process-wide.
#pragma once
#define PL_API __attribute__((visibility("default")))
