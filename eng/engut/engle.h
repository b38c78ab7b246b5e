// Little-endian field access for the engine's file images: the shared
// utility library's helpers, under the name the engine's modules include.
#pragma once
#include "ut/src/utle.h"
