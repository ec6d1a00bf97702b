// Fixed texts of the component layer. They are raised as the host
// framework's dataset errors (EDatabaseError) or conversion errors, so
// they carry no engine error code.
#pragma once

#include <string_view>

namespace qrv {

// Texts for operations that depend on whether the engine component has been started.
inline constexpr std::u16string_view SEngineStarted = u"Cannot perform this operation when the engine has been started";
inline constexpr std::u16string_view SEngineNotStarted =
    u"Cannot perform this operation when the engine has not been started";
inline constexpr std::u16string_view SNoEngineInstance = u"No engine component exists";
inline constexpr std::u16string_view SComponentsStarted = u"The components unit has already been started";
// Texts that hold %s take one argument where they are formatted; all the others are raised exactly
// as written.
inline constexpr std::u16string_view SInvalidSessionName = u"Session name '%s' is not valid";

// Session state and naming texts. The auto-session texts cover the rule that an open auto-session
// stands alone.
inline constexpr std::u16string_view SSessionClosed = u"Cannot perform this operation on a closed session";
inline constexpr std::u16string_view SSessionOpen = u"Cannot perform this operation on an open session";
inline constexpr std::u16string_view SAutoSessionActive = u"Cannot perform this operation on the open auto-session";
inline constexpr std::u16string_view SDuplicateSessionName = u"Session name '%s' already exists";
inline constexpr std::u16string_view SAutoSessionExclusive = u"The open auto-session can be the only open session";
inline constexpr std::u16string_view SAutoSessionExists = u"This auto-session already exists";
// This text is raised when a remote session is paired with the server engine.
inline constexpr std::u16string_view SRemoteSessionWithServer = u"Cannot connect a remote session with the server engine";
inline constexpr std::u16string_view SSessionNameMissing = u"Session name is missing";
inline constexpr std::u16string_view SRemoteSessionRequired = u"This method requires a remote session";

// Database state, naming and transaction texts.
inline constexpr std::u16string_view SDatabaseClosed = u"Cannot perform this operation on a closed database";
inline constexpr std::u16string_view SDatabaseOpen = u"Cannot perform this operation on an open database";
inline constexpr std::u16string_view SDatabaseNameMissing = u"Database name is missing";
inline constexpr std::u16string_view SDuplicateDatabaseName = u"Database name '%s' already exists";
inline constexpr std::u16string_view SActiveTransaction = u"Database '%s' already has an active transaction";
inline constexpr std::u16string_view SNoActiveTransaction = u"Database '%s' has no active transaction";
// Here %s stands for a position in StartTransaction's table list, not a table name.
inline constexpr std::u16string_view SInvalidTransactionTable =
    u"Invalid table name passed to StartTransaction in position %s";
// Table-handle, locate and sequence-field texts.
inline constexpr std::u16string_view SHandleError = u"Error creating table handle";
inline constexpr std::u16string_view SNoLocateFields = u"No fields specified for locate";
inline constexpr std::u16string_view SSequenceFieldType = u"A sequence field must have an Integer field type";

// The engine component's SQLStrTo… routines raise these texts when parsing fails, one text for
// each literal kind.
inline constexpr std::u16string_view SInvalidSQLDate = u"Invalid SQL-formatted date string";
inline constexpr std::u16string_view SInvalidSQLTime = u"Invalid SQL-formatted time string";
inline constexpr std::u16string_view SInvalidSQLDateTime = u"Invalid SQL date/time values";
inline constexpr std::u16string_view SInvalidSQLYearMonthInterval = u"Invalid SQL-formatted year-month interval string";
inline constexpr std::u16string_view SInvalidSQLDayTimeInterval = u"Invalid SQL-formatted day-time interval string";
inline constexpr std::u16string_view SInvalidSQLBoolean = u"Invalid SQL-formatted boolean string";
inline constexpr std::u16string_view SInvalidSQLFloat = u"Invalid SQL-formatted float string";
inline constexpr std::u16string_view SInvalidSQLCurrency = u"Invalid SQL-formatted currency string";
inline constexpr std::u16string_view SInvalidSQLBinary = u"Invalid SQL-formatted binary string";

// Query and script components.
inline constexpr std::u16string_view SNoSQLStatement = u"No SQL statement specified";
// Script component texts: a missing script, an unprepared script, and a debug request made outside
// a debug run.
inline constexpr std::u16string_view SNoSQLScript = u"No SQL script specified";
inline constexpr std::u16string_view SScriptNotPrepared = u"Script has not been prepared";
inline constexpr std::u16string_view SScriptNotDebugging = u"Script is not currently being debugged";

}  // namespace qrv
