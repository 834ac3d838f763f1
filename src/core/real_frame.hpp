// REAL_FRAME keeps a routine a frame of its own, so that tracebacks can name it: never inlined,
// cloned or specialised. GCC says so in one attribute; clang keeps an external routine whole once
// it is not inlined.
#pragma once

#if defined(__clang__)
#define REAL_FRAME gnu::noinline
#else
#define REAL_FRAME gnu::noipa
#endif
