// Error numbers of the operating system.
//
// Kernel and driver calls report failure as a negative error number in the
// operating system's own numbering, which is not the host's: on the simulated
// board the host's <errno.h> is also in use (by the C library and by the sim's
// host-side code), and several numbers differ (the host's ENOTSUP, ETIMEDOUT,
// EALREADY, ... are not these). So this header never defines the bare E*
// names. Every number is spelled ZEPHYR_<NAME>, with <NAME> the usual error
// name, and callers write e.g. `return -ZEPHYR_EBUSY;` or
// `if (rc == -ZEPHYR_ENOTSUP)`. Code that talks to the host C library keeps
// using the host's names for the host's numbers; the two never mix.
#pragma once

#define ZEPHYR_EPERM 1             // not owner
#define ZEPHYR_ENOENT 2            // no such file or directory
#define ZEPHYR_ESRCH 3             // no such context
#define ZEPHYR_EINTR 4             // interrupted system call
#define ZEPHYR_EIO 5               // I/O error
#define ZEPHYR_ENXIO 6             // no such device or address
#define ZEPHYR_E2BIG 7             // argument list too long
#define ZEPHYR_ENOEXEC 8           // exec format error
#define ZEPHYR_EBADF 9             // bad file number
#define ZEPHYR_ECHILD 10           // no children
#define ZEPHYR_EAGAIN 11           // no more contexts / try again / timed out wait
#define ZEPHYR_ENOMEM 12           // not enough core
#define ZEPHYR_EACCES 13           // permission denied
#define ZEPHYR_EFAULT 14           // bad address
#define ZEPHYR_ENOTBLK 15          // block device required
#define ZEPHYR_EBUSY 16            // mount device busy / resource taken
#define ZEPHYR_EEXIST 17           // file exists
#define ZEPHYR_EXDEV 18            // cross-device link
#define ZEPHYR_ENODEV 19           // no such device
#define ZEPHYR_ENOTDIR 20          // not a directory
#define ZEPHYR_EISDIR 21           // is a directory
#define ZEPHYR_EINVAL 22           // invalid argument
#define ZEPHYR_ENFILE 23           // file table overflow
#define ZEPHYR_EMFILE 24           // too many open files
#define ZEPHYR_ENOTTY 25           // not a typewriter
#define ZEPHYR_ETXTBSY 26          // text file busy
#define ZEPHYR_EFBIG 27            // file too large
#define ZEPHYR_ENOSPC 28           // no space left on device
#define ZEPHYR_ESPIPE 29           // illegal seek
#define ZEPHYR_EROFS 30            // read-only file system
#define ZEPHYR_EMLINK 31           // too many links
#define ZEPHYR_EPIPE 32            // broken pipe
#define ZEPHYR_EDOM 33             // argument too large
#define ZEPHYR_ERANGE 34           // result too large
#define ZEPHYR_ENOMSG 35           // unexpected message type / queue empty or full
#define ZEPHYR_EDEADLK 45          // resource deadlock avoided
#define ZEPHYR_ENOLCK 46           // no locks available
#define ZEPHYR_ENOSTR 60           // stream device required
#define ZEPHYR_ENODATA 61          // missing expected message data
#define ZEPHYR_ETIME 62            // stream timeout
#define ZEPHYR_ENOSR 63            // insufficient memory
#define ZEPHYR_EPROTO 71           // generic stream error
#define ZEPHYR_EBADMSG 77          // invalid stream message
#define ZEPHYR_ENOSYS 88           // function not implemented
#define ZEPHYR_ENOTEMPTY 90        // directory not empty
#define ZEPHYR_ENAMETOOLONG 91     // file name too long
#define ZEPHYR_ELOOP 92            // too many levels of symbolic links
#define ZEPHYR_EOPNOTSUPP 95       // operation not supported on socket
#define ZEPHYR_EPFNOSUPPORT 96     // protocol family not supported
#define ZEPHYR_ECONNRESET 104      // connection reset by peer
#define ZEPHYR_ENOBUFS 105         // no buffer space available
#define ZEPHYR_EAFNOSUPPORT 106    // address family not supported
#define ZEPHYR_EPROTOTYPE 107      // protocol wrong type for socket
#define ZEPHYR_ENOTSOCK 108        // socket operation on non-socket
#define ZEPHYR_ENOPROTOOPT 109     // protocol not available
#define ZEPHYR_ESHUTDOWN 110       // cannot send after socket shutdown
#define ZEPHYR_ECONNREFUSED 111    // connection refused
#define ZEPHYR_EADDRINUSE 112      // address already in use
#define ZEPHYR_ECONNABORTED 113    // software caused connection abort
#define ZEPHYR_ENETUNREACH 114     // network is unreachable
#define ZEPHYR_ENETDOWN 115        // network is down
#define ZEPHYR_ETIMEDOUT 116       // connection timed out
#define ZEPHYR_EHOSTDOWN 117       // host is down
#define ZEPHYR_EHOSTUNREACH 118    // no route to host
#define ZEPHYR_EINPROGRESS 119     // operation now in progress
#define ZEPHYR_EALREADY 120        // operation already in progress
#define ZEPHYR_EDESTADDRREQ 121    // destination address required
#define ZEPHYR_EMSGSIZE 122        // message size
#define ZEPHYR_EPROTONOSUPPORT 123 // protocol not supported
#define ZEPHYR_ESOCKTNOSUPPORT 124 // socket type not supported
#define ZEPHYR_EADDRNOTAVAIL 125   // can't assign requested address
#define ZEPHYR_ENETRESET 126       // network dropped connection on reset
#define ZEPHYR_EISCONN 127         // socket is already connected
#define ZEPHYR_ENOTCONN 128        // socket is not connected
#define ZEPHYR_ETOOMANYREFS 129    // too many references: can't splice
#define ZEPHYR_ENOTSUP 134         // unsupported value
#define ZEPHYR_EILSEQ 138          // illegal byte sequence
#define ZEPHYR_EOVERFLOW 139       // value overflow
#define ZEPHYR_ECANCELED 140       // operation canceled
