#pragma once
// Windows reports failures as system error codes; messages name them the way every other
// platform does ("open out\a.pdf: No such file or directory"), through the C library's
// numbers. Windows only (windows_error_win32.cpp).

namespace kest::base {

// The C library's error number (ENOENT, EACCES, ...) for a Windows system error code; EIO
// for codes with no closer match.
int errnoFromWindows(unsigned long code);

}  // namespace kest::base
