// ESYM_API marks the library's interface. A shared libesym_core exports these
// functions and hides every other symbol; in the static library ESYM_API is
// empty, so a shared object that links it keeps esym's symbols to itself.
#pragma once

#if defined(ESYM_EXPORT_API)
#define ESYM_API __attribute__((visibility("default")))
#else
#define ESYM_API
#endif
