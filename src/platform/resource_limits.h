#pragma once
// Process limits that a run with many positions meets.
namespace zel {

// Raises the soft limit of open files to the hard limit. Every position holds
// a TCP connection, its two wake-up descriptors and its log file at once, so a
// line of 253 positions needs more than the usual soft limit of 1,024.
// Returns the soft limit in force afterwards (-1 when it cannot be read).
long RaiseOpenFileLimit();

}  // namespace zel
