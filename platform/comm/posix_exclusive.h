// Exclusive mode (TIOCEXCL) of the terminals this process has open.  The mode
// belongs to the terminal, not to our descriptor, and outlives us where the terminal
// does (a pseudo-terminal): a program stopped by a signal would leave the port
// refusing every later opener but root.  So each device in exclusive mode is listed
// here, and a termination signal (SIGINT, SIGTERM, SIGHUP, SIGQUIT) releases the
// mode of every listed terminal before the signal takes its usual course.  Nothing
// can run on SIGKILL: there, the next opener is told plainly (posix_comm_open.cpp).
//
// Thread safety: any thread; the handler reads the list without locks.
#pragma once

namespace platform {

// Lists a descriptor in exclusive mode; installs the signal handlers the first time
// (only for signals whose action is still the default, so a program's own handling
// is left alone).
void holdExclusive(int fd);
// Takes the descriptor off the list, before it is closed.
void releaseExclusive(int fd);
// Ends the exclusive mode of every listed terminal; safe in a signal handler and
// right before _exit, for a program that ends itself on a signal.
void releaseAllExclusive();

}  // namespace platform
