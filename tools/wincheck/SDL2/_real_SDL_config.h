/* The build configuration that SDL's public headers read, for the Windows
 * syntax check of the host and program sources only: the system's SDL
 * headers are those of this machine, and its own configuration header
 * describes this machine, so the check puts this one in its place. It says
 * what a 64-bit Windows build with the MinGW-w64 C library has: the standard
 * C headers, and the Windows video driver (SDL_syswm.h then offers the
 * native window handle that the About entry uses). Nothing is linked. */
#ifndef ZV_WINCHECK_SDL_CONFIG_H
#define ZV_WINCHECK_SDL_CONFIG_H

#include "SDL_platform.h"

#ifndef __WIN32__
#error "this configuration is for the Windows syntax check only"
#endif

#define SIZEOF_VOIDP 8
#define HAVE_LIBC 1
#define HAVE_STDARG_H 1
#define HAVE_STDDEF_H 1
#define HAVE_STDINT_H 1
#define HAVE_STDIO_H 1
#define HAVE_STDLIB_H 1
#define HAVE_STRING_H 1
#define HAVE_WCHAR_H 1
#define HAVE_MATH_H 1
#define HAVE_FLOAT_H 1
#define HAVE_LIMITS_H 1
#define HAVE_CTYPE_H 1
#define HAVE_MALLOC 1

#define SDL_VIDEO_DRIVER_WINDOWS 1
#define SDL_AUDIO_DRIVER_WASAPI 1
#define SDL_THREAD_WINDOWS 1
#define SDL_TIMER_WINDOWS 1

#endif
