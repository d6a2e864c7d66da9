/* What a shared libtalpix exports: the public API alone. The library is built with its
   symbols hidden, and this marks the few that are not. Plain C, for talpix_c.h too. */
#ifndef TALPIX_EXPORT_H
#define TALPIX_EXPORT_H

#if defined(_WIN32)
/* Windows builds are static: nothing is imported from a DLL. */
#define TALPIX_API
#elif defined(__GNUC__) || defined(__clang__)
#define TALPIX_API __attribute__((visibility("default")))
#else
#define TALPIX_API
#endif

#endif
