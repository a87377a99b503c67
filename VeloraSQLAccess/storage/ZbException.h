#pragma once
// The exception a connection raises when its throw-on-error setting is on.
// what() answers the name ("SQLITE_ERROR", "ZbKDatabaseManager", ...).
//
// How storage treats exceptions, at every catch site alike:
// - Raised: ZbException only, and only by a connection whose throw-on-error
//   setting is on (a failed or too long busy step, a close still busy).
// - Caught: ZbException only, by the operation of the connection or the SQL
//   operation that ran the statement (transactions, modes, maintenance, the
//   column cache, the checks, the one-shot queries, queued updates) and by
//   the connection's destructor. The failure was counted on the connection
//   where it arose; the catch site hands the exception to the connection's
//   noteCaughtException (which asks logErrors and writes no text) and
//   answers the operation's failure value.
// - Passed on: everything else (allocation failures, a collection's platform
//   exception, a caller's own). Locks are held by guards and result sets by
//   their owners, so both are given back on the way out.

#include "Exception.h"

inline namespace VEMB_PRISMARA_ {

class ZbException : public platform::Exception {
public:
    using platform::Exception::Exception;
};

}  // inline namespace VEMB_PRISMARA_
