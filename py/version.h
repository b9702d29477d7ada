// Build settings of the firmware's identity: its version, the build date
// and the board description. The build may override each of them.
#pragma once

#ifndef TM_FIRMWARE_VERSION_MAJOR
#define TM_FIRMWARE_VERSION_MAJOR 0
#endif
#ifndef TM_FIRMWARE_VERSION_MINOR
#define TM_FIRMWARE_VERSION_MINOR 1
#endif
#ifndef TM_FIRMWARE_VERSION_MICRO
#define TM_FIRMWARE_VERSION_MICRO 0
#endif

#define TM_VERSION_STR_(x) #x
#define TM_VERSION_STR(x) TM_VERSION_STR_(x)

// "major.minor.micro".
#ifndef TM_FIRMWARE_VERSION
#define TM_FIRMWARE_VERSION                                                                  \
    TM_VERSION_STR(TM_FIRMWARE_VERSION_MAJOR)                                                \
    "." TM_VERSION_STR(TM_FIRMWARE_VERSION_MINOR) "." TM_VERSION_STR(TM_FIRMWARE_VERSION_MICRO)
#endif

#ifndef TM_BUILD_DATE
#define TM_BUILD_DATE "2026-12-20"
#endif

// The board and its chip.
#ifndef TM_BOARD_MACHINE
#define TM_BOARD_MACHINE "DA14695 Development Kit USB with da14695"
#endif

// The version of the language the firmware follows.
#define TM_LANGUAGE_VERSION_MAJOR 3
#define TM_LANGUAGE_VERSION_MINOR 4
#define TM_LANGUAGE_VERSION_MICRO 0
#define TM_LANGUAGE_VERSION "3.4.0"
