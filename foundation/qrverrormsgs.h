// Message formats of the engine's numbered errors, word for word.
//
// Every raise site builds its message with FormatMsg from one of these
// formats and passes the code literally: `Msg401DoesNotExist` goes with
// code 401. The name of each constant starts with the code it belongs to.
// In the formats a "%s %s" pair is an object's type word and name, an
// "in the %s %s" pair names the object's parent the same way, and a final
// "(%s)" carries the detail text of the raising operation. The `Detail...`
// constants are the fixed detail texts that raising operations supply.
#pragma once

#include <string_view>

namespace qrv {

// The prefix of EQRVException::Message() for codes 1 to 9999.
inline constexpr std::u16string_view MsgErrorPrefix = u"Vantrel Error #%s ";

// 1xx: configuration, catalog and table metadata, and updates of those files.
inline constexpr std::u16string_view Msg100Metadata = u"There is an error in the metadata for the %s %s (%s)";
inline constexpr std::u16string_view Msg100MetadataIn =
    u"There is an error in the metadata for the %s %s in the %s %s (%s)";
inline constexpr std::u16string_view Detail100RepairRequired =
    u"A write operation did not complete and a repair is required";
// A table's: the same, and the statement that repairs it (its name quoted
// as generated SQL quotes names).
inline constexpr std::u16string_view Detail100RepairTableRequired = u"%s: run REPAIR TABLE %s";
inline constexpr std::u16string_view Detail100NewerVersion = u"The object has been updated by a newer version of the engine";
// A lock slot outside the range its kind hands out would map the object's
// locks onto another object's bytes.
inline constexpr std::u16string_view Detail100InvalidLockSlot = u"The lock slot %s is invalid";
// Header checks of configuration, catalog and table files, in the order they run.
inline constexpr std::u16string_view Detail100EncryptionStatus =
    u"The encryption status does not match the encryption status in the configuration or catalog";
inline constexpr std::u16string_view Detail100EncryptionPassword =
    u"The encryption password does not match the default or current engine encryption password, which may be "
    u"caused by the character set not matching the character set in use by the engine";
inline constexpr std::u16string_view Detail100CharacterSet =
    u"The character set does not match the character set in use by the engine";
inline constexpr std::u16string_view Detail100Signature =
    u"The signature does not match the default or current engine signature";
// Details of 100 raised by a table definition's validation.
inline constexpr std::u16string_view Detail100MinIndexPageSize = u"The index page size is below the minimum of %s";
inline constexpr std::u16string_view Detail100IndexPageSizeMultiple = u"The index page size must be a multiple of %s";
inline constexpr std::u16string_view Detail100MinBlobBlockSize = u"The BLOB block size is below the minimum of %s";
inline constexpr std::u16string_view Detail100BlobBlockSizeMultiple = u"The BLOB block size must be a multiple of %s";
inline constexpr std::u16string_view Detail100MinPublishBlockSize =
    u"The published updates log block size is below the minimum of %s";
inline constexpr std::u16string_view Detail100PublishBlockSizeMultiple =
    u"The published updates log block size must be a multiple of %s";
inline constexpr std::u16string_view Detail100MinRowBufferSize = u"The row buffer size is below the minimum of %s";
inline constexpr std::u16string_view Detail100MinIndexBufferSize = u"The index buffer size is below the minimum of %s";
inline constexpr std::u16string_view Detail100MinBlobBufferSize = u"The BLOB buffer size is below the minimum of %s";
inline constexpr std::u16string_view Detail100MinPublishBufferSize =
    u"The published updates log buffer size is below the minimum of %s";
inline constexpr std::u16string_view Detail100NoCandidateKey =
    u"No candidate keys exist in the %s table for the foreign key columns [%s]";
inline constexpr std::u16string_view Detail100InvalidTriggerActionTime = u"The trigger action time is invalid";
inline constexpr std::u16string_view Detail100InvalidTriggerActionType = u"The trigger action type is invalid";
// A table file's header checks the four above, then its structure.
inline constexpr std::u16string_view Detail100InternalStructure =
    u"The internal structure does not match the structure in the catalog";
inline constexpr std::u16string_view Msg101Updating = u"There was an error updating the %s %s (%s)";
inline constexpr std::u16string_view Detail101FileReadOnly = u"The file is read-only";
inline constexpr std::u16string_view Detail101FileWrite = u"Error writing to the file %s";
// Details of 100 raised by a column definition's validation.
inline constexpr std::u16string_view Detail100InvalidDataType = u"The data type %s is invalid";
inline constexpr std::u16string_view Detail100MinimumSize = u"The size is below the minimum of %s";
inline constexpr std::u16string_view Detail100MaximumSize = u"The size is above the maximum of %s";
inline constexpr std::u16string_view Detail100MinimumScale = u"The scale is below the minimum of %s";
inline constexpr std::u16string_view Detail100MaximumScale = u"The scale is above the maximum of %s";
inline constexpr std::u16string_view Detail100InvalidIdentityDataType =
    u"The data type %s is invalid for an identity column";
inline constexpr std::u16string_view Detail100IdentityDefault =
    u"Default expressions cannot be specified for identity columns";
inline constexpr std::u16string_view Detail100RestartIdentity =
    u"Only identity columns can have their sequence restarted";
inline constexpr std::u16string_view Detail100InvalidCompression = u"The compression %s is invalid";
inline constexpr std::u16string_view Detail100IdentityGenerated = u"Identity columns cannot be also generated columns";
inline constexpr std::u16string_view Detail100GeneratedDefault =
    u"Default expressions cannot be specified for generated columns";
// Details of 100 raised by index and constraint definitions.
inline constexpr std::u16string_view Detail100IndexPageSize = u"The index page size is below the required of %s";
inline constexpr std::u16string_view Detail100MinimumWordSize = u"The word size is below the minimum of %s";
inline constexpr std::u16string_view Detail100MaximumWordSize = u"The word size is above the maximum of %s";
inline constexpr std::u16string_view Detail100FilterTypeColumn = u"The text filter type column must be a CHAR column";
inline constexpr std::u16string_view Detail100IndexBlobColumn = u"BLOB columns cannot be included in a non-text index";
inline constexpr std::u16string_view Detail100TextIndexColumn =
    u"Columns that are not CHAR, VARCHAR, or CLOB columns cannot be included in a text index";
inline constexpr std::u16string_view Detail100InvalidConstraintType = u"The constraint type is invalid";
inline constexpr std::u16string_view Detail100InvalidConstraintAction =
    u"The constraint update or delete action is invalid or not supported";
inline constexpr std::u16string_view Detail100ConstraintTypeAlter = u"You cannot alter the constraint type";
inline constexpr std::u16string_view Detail100TemporaryForeignKey =
    u"Foreign keys cannot be established between temporary tables and non-temporary tables";
inline constexpr std::u16string_view Detail100ConstraintBlobColumn = u"The BLOB column %s cannot be used in a constraint";

// 2xx: system objects, references between objects, external modules.
inline constexpr std::u16string_view Msg200SystemObject =
    u"This operation cannot be performed on the system %s %s or any privileges granted to it";
inline constexpr std::u16string_view Msg200SystemObjectIn =
    u"This operation cannot be performed on the system %s %s in the %s %s or any privileges granted to it";
// The third "%s" is the action word ("dropped", "renamed").
inline constexpr std::u16string_view Msg201Referenced =
    u"The %s %s cannot be %s because it is still referenced by the %s %s";
inline constexpr std::u16string_view Msg201ReferencedIn =
    u"The %s %s in the %s %s cannot be %s because it is still referenced by the %s %s";
inline constexpr std::u16string_view Msg201ReferencedByIn =
    u"The %s %s cannot be %s because it is still referenced by the %s %s in the %s %s";
inline constexpr std::u16string_view Msg201ReferencedInByIn =
    u"The %s %s in the %s %s cannot be %s because it is still referenced by the %s %s in the %s %s";
inline constexpr std::u16string_view Msg202Module = u"An error occurred with the %s %s (%s)";
// Details of 202: the loader's or the library's own text in the last "%s".
inline constexpr std::u16string_view Detail202LoadFailed = u"The module could not be loaded (OS Error: %s)";
inline constexpr std::u16string_view Detail202CallFailed = u"An error occurred with the module call %s (OS Error: %s)";
inline constexpr std::u16string_view Detail202Execution = u"Module execution error: %s";
inline constexpr std::u16string_view Detail202UnloadFailed = u"Error unloading the module: %s";
inline constexpr std::u16string_view Detail202NotModuleType = u"The module is not a %s module";
inline constexpr std::u16string_view Detail202NotCharSet = u"The module is not compiled to use the %s character set";

// 3xx: locks on configuration and catalog objects; the last "%s" is the
// lock type's name.
inline constexpr std::u16string_view Msg300Lock = u"Cannot lock the %s %s for %s access";
inline constexpr std::u16string_view Msg300LockIn = u"Cannot lock the %s %s in the %s %s for %s access";
inline constexpr std::u16string_view Msg301Unlock = u"Cannot unlock the %s %s for %s access";
inline constexpr std::u16string_view Msg301UnlockIn = u"Cannot unlock the %s %s in the %s %s for %s access";

// 4xx: existence, open and read-only state, transactions, limits,
// identifiers, full files, engine and configuration settings.
inline constexpr std::u16string_view Msg400AlreadyExists = u"The %s %s already exists";
inline constexpr std::u16string_view Msg400AlreadyExistsIn = u"The %s %s already exists in the %s %s";
inline constexpr std::u16string_view Msg401DoesNotExist = u"The %s %s does not exist";
inline constexpr std::u16string_view Msg401DoesNotExistIn = u"The %s %s does not exist in the %s %s";
inline constexpr std::u16string_view Msg401PathDoesNotExist =
    u"The path specified for the %s %s does not exist (%s)";
inline constexpr std::u16string_view Msg402MustBeOpen =
    u"The %s %s must be open in order to perform this operation (%s)";
inline constexpr std::u16string_view Detail402CheckConstraint = u"CHECK CONSTRAINT";
inline constexpr std::u16string_view Msg403ReadOnly =
    u"The %s %s is read-only and this operation cannot be performed (%s)";
inline constexpr std::u16string_view Msg404Transaction = u"Transaction error: %s";
// The type word gets a plain "s" appended.
inline constexpr std::u16string_view Msg405MaximumReached = u"The maximum number of %ss has been reached (%s)";
inline constexpr std::u16string_view Msg405MaximumReachedIn =
    u"The maximum number of %ss in the %s %s has been reached (%s)";
inline constexpr std::u16string_view Msg406InvalidIdentifier = u"Invalid %s identifier '%s'";
inline constexpr std::u16string_view Msg406InvalidIdentifierIn = u"Invalid %s identifier '%s' in the %s %s";
inline constexpr std::u16string_view Msg407Full = u"The %s %s is full (%s)";
// The first two "%s" are "Vantrel" and "engine".
inline constexpr std::u16string_view Msg408CannotBeOpen =
    u"The %s %s cannot be open when performing this operation (%s)";
// Code 409 has no format of its own: the raising operation's text is the message.
inline constexpr std::u16string_view Detail409ConfigPathEmpty = u"The configuration path is empty";
inline constexpr std::u16string_view Detail409InvalidCharacterSet = u"The character set %s is invalid";

// 5xx: login, privileges, sessions, server start and stop, session-manager lock.
inline constexpr std::u16string_view Msg500NotLoggedIn =
    u"A user must be logged in in order to perform this operation (%s)";
inline constexpr std::u16string_view Msg501LoginFailed = u"Login failed (%s)";
inline constexpr std::u16string_view Detail501BadCredentials = u"The user name or password is incorrect";
inline constexpr std::u16string_view Detail501LoginAborted = u"Login aborted";
inline constexpr std::u16string_view Detail501MaxAttempts = u"The maximum number of login attempts has been exceeded";
inline constexpr std::u16string_view Msg502AdminRequired =
    u"Administrator privileges are required to perform this operation (%s)";
inline constexpr std::u16string_view Msg503NoPrivileges =
    u"The current user does not have the proper privileges to perform this operation (%s)";
inline constexpr std::u16string_view Msg504MaxSessions =
    u"The maximum number of concurrent sessions (%s) has been reached";
// The first two "%s" are "Vantrel" and "server".
inline constexpr std::u16string_view Msg505CannotStart = u"The %s %s cannot be started (%s)";
inline constexpr std::u16string_view Msg505CannotStop = u"The %s %s cannot be stopped (%s)";
inline constexpr std::u16string_view Msg506SessionManagerLock = u"Cannot lock the session manager (ID: %s)";

// 6xx: file manager and corrupt files.
inline constexpr std::u16string_view Msg600FileManager = u"File manager error (%s)";
inline constexpr std::u16string_view Msg601Corrupt = u"The %s %s is corrupt (%s)";
// A row's large-object slot holds a negative stored size.
inline constexpr std::u16string_view Detail601NegativeBlobSize = u"The stored size of the large object is negative";
// The event log's header names no record within the file; one of its
// records holds a field that runs past the record's end.
inline constexpr std::u16string_view Detail601LogHeader = u"The event log header is invalid";
inline constexpr std::u16string_view Detail601LogRecord = u"An event log record is invalid";
// Index pages: a search of a page without keys, a second entry of one key
// (unique pages) or of one key and row, and page counts that do not fit.
inline constexpr std::u16string_view Detail601IsEmpty = u"The %s is empty";
inline constexpr std::u16string_view Detail601DuplicateKeys = u"The index %s contains duplicate keys";
inline constexpr std::u16string_view Detail601InvalidKeyCount = u"Invalid %s %s key count (%s)";
// Index descents: an inner page pointing back to a page on the path, a
// deleted entry that is not in the index.
inline constexpr std::u16string_view Detail601RecursiveKeyPointer = u"Invalid recursive %s %s key page pointer (%s)";
inline constexpr std::u16string_view Detail601MissingKey = u"The index %s is missing a required key";

// Table files and their buffer caches; "%s" is the file kind's buffer
// name ("row", "index page", ...).
inline constexpr std::u16string_view Detail601HeaderRead = u"Error reading header from disk";
inline constexpr std::u16string_view Detail601HeaderFlush = u"Error flushing header to disk";
inline constexpr std::u16string_view Detail601InvalidNumber = u"Invalid %s number specified for retrieval from cache";
inline constexpr std::u16string_view Detail601NotFoundRetrieval = u"Cannot find %s during retrieval from cache";
inline constexpr std::u16string_view Detail601NotFoundEjection = u"Cannot find %s during ejection from cache";
inline constexpr std::u16string_view Detail601ReadBuffers =
    u"Error reading %ss into cache - Size: %s Offset: %s Requested: %s Actual: %s";
inline constexpr std::u16string_view Detail601FlushInUse = u"Attempted to flush a %s from the cache while it is in use";
inline constexpr std::u16string_view Detail601FlushBuffers = u"Error flushing %ss from cache to disk";
// A table file's buffers or header asked for while the file is closed.
inline constexpr std::u16string_view Detail601FileNotOpen = u"The table file is not open";
// Row, BLOB and published-updates files: what a damaged free list or
// block chain shows, raised as 601 and logged by their verification.
inline constexpr std::u16string_view Detail601NextPointer = u"Invalid next %s pointer (%s)";
inline constexpr std::u16string_view Detail601NextFreePointer = u"Invalid next free %s pointer (%s)";
inline constexpr std::u16string_view Detail601FreeListPointer = u"Invalid free %s list pointer (%s)";
inline constexpr std::u16string_view Detail601RecursivePointer = u"Recursive next %s pointer (%s)";
inline constexpr std::u16string_view Detail601BlobBlockType = u"Invalid BLOB block type found";
inline constexpr std::u16string_view Detail601PublishBlockType = u"Invalid published updates log block type found";
inline constexpr std::u16string_view Detail601ChainBlockType = u"Invalid %s %s type (%s) for start %s %s";
inline constexpr std::u16string_view Detail601ChainBlockSize = u"Invalid %s %s size (%s) for start %s %s";
inline constexpr std::u16string_view Detail601ChainTotalSize = u"Invalid total size (%s) for start %s %s";

// 7xx: errors in SQL text and the debugger. 700 is raised with line and
// column; its "%s" are the kind of text, line, column and reason.
inline constexpr std::u16string_view Msg700SQLText = u"An error was found in the %s at line %s and column %s (%s)";
inline constexpr std::u16string_view Detail700Expected = u"Expected %s but instead found %s";
inline constexpr std::u16string_view Detail700Missing = u"Missing %s";
inline constexpr std::u16string_view Detail700Invalid = u"Invalid expression %s found, %s";
inline constexpr std::u16string_view Detail700CannotEvaluate = u"The expression cannot be evaluated";
// Reasons of the invalid-construct form.
inline constexpr std::u16string_view Reason700NoWildcard = u"columns wildcard (*) not allowed";
inline constexpr std::u16string_view Reason700NoAggregates = u"aggregate functions not allowed";
inline constexpr std::u16string_view Reason700NoParameters = u"dynamic parameter references not allowed";
inline constexpr std::u16string_view Reason700NoQueries = u"query expression not allowed";
inline constexpr std::u16string_view Reason700NoRowValues = u"row values not allowed";
inline constexpr std::u16string_view Reason700NoTableQualifier = u"table qualifier not allowed";
inline constexpr std::u16string_view Reason700NoUDFs = u"user-defined function references not allowed";
inline constexpr std::u16string_view Reason700NoContains = u"CONTAINS and DOES NOT CONTAIN operators not allowed";
inline constexpr std::u16string_view Reason700NoExceptionHandling =
    u"exception handling statements and functions not allowed";
inline constexpr std::u16string_view Reason700TooDeep = u"expression nested too deeply";
inline constexpr std::u16string_view Reason700NoInto = u"INTO clause not allowed";
inline constexpr std::u16string_view Reason700NoRange = u"RANGE clause not allowed";
inline constexpr std::u16string_view Reason700NoFullJoin = u"FULL OUTER JOINs not supported";
inline constexpr std::u16string_view Reason700NoSchemaQualifier = u"schema qualifier not allowed";
inline constexpr std::u16string_view Reason700NoDatabaseQualifier = u"database qualifier not allowed";
// Reasons of the maintenance statements.
inline constexpr std::u16string_view Reason700OnlyWithoutTables =
    u"the ONLY clause can only be specified when the TABLES clause is not specified";
// Reasons of procedural code: what a block, routine kind or caller's set
// does not allow.
inline constexpr std::u16string_view Reason700NoDeclarations = u"declarations not allowed";
inline constexpr std::u16string_view Reason700NoReturn = u"RETURN statement not allowed";
inline constexpr std::u16string_view Reason700NoResultCursor = u"result cursor declarations not allowed";
inline constexpr std::u16string_view Reason700NoDatabaseUse = u"database operations not allowed";
inline constexpr std::u16string_view Reason700NoOutParameters = u"output parameters not allowed";
// Reasons of job schedules.
inline constexpr std::u16string_view Reason700NoDay = u"at least one day must be specified";
inline constexpr std::u16string_view Reason700DuplicateDay = u"duplicate day specified";
inline constexpr std::u16string_view Reason700NoMonth = u"at least one month must be specified";
inline constexpr std::u16string_view Reason700DuplicateMonth = u"duplicate month specified";
inline constexpr std::u16string_view Reason700DayRequired = u"a day must be specified";
// Reasons of name binding in the validator.
inline constexpr std::u16string_view Reason700NoRowIdentifier =
    u"the column reference must be prefaced with a row identifier";
inline constexpr std::u16string_view Reason700UnknownDynamicParameter =
    u"the referenced dynamic parameter does not exist";
inline constexpr std::u16string_view Reason700UnknownParameter = u"the referenced parameter does not exist";
inline constexpr std::u16string_view Reason700UnknownVariable = u"the referenced variable does not exist";
inline constexpr std::u16string_view Reason700UnknownCursor = u"the referenced cursor does not exist";
inline constexpr std::u16string_view Reason700UnknownStatement = u"the referenced statement does not exist";
// Reasons of the validator's type rules.
inline constexpr std::u16string_view Reason700NoArrayRefs = u"array references not allowed";
inline constexpr std::u16string_view Reason700ParamTypeUnknown = u"dynamic parameter type cannot be inferred";
inline constexpr std::u16string_view Reason700RowMemberCount = u"invalid number of row value members specified";
inline constexpr std::u16string_view Reason700SingleCharacter = u"only a single character allowed";
inline constexpr std::u16string_view Reason700NoTextIndex =
    u"CONTAINS or DOES NOT CONTAIN can only be used with a text-indexed column with a matching collation";
inline constexpr std::u16string_view Reason700EmptyDecimalChar = u"the decimal character cannot be empty";
inline constexpr std::u16string_view Reason700UnknownDataType = u"an invalid or unknown data type was specified";
inline constexpr std::u16string_view Reason700InvalidLength = u"an invalid length was specified";
inline constexpr std::u16string_view Reason700InvalidScale = u"an invalid scale was specified";
// Reasons of the function checks.
inline constexpr std::u16string_view Reason700CoalesceOneArgument =
    u"the COALESCE function must contain more than one argument";
inline constexpr std::u16string_view Reason700AllResultsNull =
    u"at least one of the result expressions must be non-NULL";
inline constexpr std::u16string_view Reason700FunctionBlobArgument = u"BLOB expressions not allowed";
inline constexpr std::u16string_view Reason700ParamCount = u"invalid number of parameters specified";
// Reasons of statement validation: option values and DML targets.
inline constexpr std::u16string_view Reason700ErrorCodeTooSmall =
    u"an invalid error code was specified, the error code must be greater than or equal to %s";
inline constexpr std::u16string_view Reason700QueryColumnCount =
    u"the number of query columns does not match the number of defined columns for the table";
inline constexpr std::u16string_view Reason700InsertValueCount =
    u"the number of INSERT values does not match the number of columns";
inline constexpr std::u16string_view Reason700EmptyDelimiterChar = u"the delimiter character cannot be empty";
inline constexpr std::u16string_view Reason700EmptyQuoteChar = u"the quote character cannot be empty";
inline constexpr std::u16string_view Reason700EmptyStatementTermChar =
    u"the statement termination character cannot be empty";
// Reasons of routine validation: declarations, assignments, labels, calls.
inline constexpr std::u16string_view Reason700DuplicateVariable = u"duplicate variable declaration %s found";
inline constexpr std::u16string_view Reason700DuplicateCursor = u"duplicate cursor declaration %s found";
inline constexpr std::u16string_view Reason700DuplicateResultCursor = u"duplicate result cursor declaration %s found";
inline constexpr std::u16string_view Reason700DuplicateStatement = u"duplicate statement declaration %s found";
inline constexpr std::u16string_view Reason700AssignToInput = u"a value cannot be assigned to an INPUT parameter";
inline constexpr std::u16string_view Reason700AssignToRowColumn = u"a value cannot be assigned to this column reference";
inline constexpr std::u16string_view Reason700IterateNotLooping = u"ITERATE not allowed in non-looping statement block";
inline constexpr std::u16string_view Reason700UnknownLabel = u"the referenced label does not exist";
inline constexpr std::u16string_view Reason700OutsideOfBlock = u"ITERATE or LEAVE not allowed outside of block";
inline constexpr std::u16string_view Reason700ArrayCardinality = u"maximum array cardinality exceeded";
inline constexpr std::u16string_view Reason700ArrayAssignment = u"invalid array assignment";
inline constexpr std::u16string_view Reason700FetchTargetCount =
    u"the number of FETCH target variables does not match the number of columns";
inline constexpr std::u16string_view Msg701Debugger = u"Debugger error (%s)";

// 9xx: statements, routines, views, import and export.
inline constexpr std::u16string_view Msg900Statement =
    u"An error occurred with the statement at line %s and column %s (%s)";
inline constexpr std::u16string_view Detail900UnpreparedStatement =
    u"An attempt was made to execute the unprepared statement %s";
inline constexpr std::u16string_view Msg901Routine =
    u"An error occurred with the %s routine at line %s and column %s (%s)";
inline constexpr std::u16string_view Detail901UnpreparedProcedure =
    u"An attempt was made to execute the unprepared procedure %s";
inline constexpr std::u16string_view Msg902View = u"An error occurred with the view %s (%s)";
inline constexpr std::u16string_view Detail902IndexOnUpdateableView =
    u"You cannot create an index on an updateable view";
inline constexpr std::u16string_view Detail902NestedTooDeep = u"Views cannot be nested more than %s levels deep";
inline constexpr std::u16string_view Msg904Import =
    u"Error importing the file %s into the %s %s at line %s and column %s (%s)";
inline constexpr std::u16string_view Msg905Export = u"Error exporting the %s %s to the file %s (%s)";
// Details of 904 and 905 raised by import and export files.
inline constexpr std::u16string_view Detail904Truncated = u"The import file is truncated or incomplete";
inline constexpr std::u16string_view Detail904BadBoolean = u"Improperly-formatted boolean value";
inline constexpr std::u16string_view Detail904BadFloat = u"Improperly-formatted float value";
inline constexpr std::u16string_view Detail904BadDecimal = u"Improperly-formatted decimal value";
inline constexpr std::u16string_view Detail904BadDate = u"Improperly-formatted date value";
inline constexpr std::u16string_view Detail904BadTime = u"Improperly-formatted time value";
inline constexpr std::u16string_view Detail904BadTimestamp = u"Improperly-formatted date/time value";
inline constexpr std::u16string_view Detail904InvalidTagChar = u"Invalid tag character";
inline constexpr std::u16string_view Detail904InvalidEndColumnTag = u"Invalid ending column tag";
inline constexpr std::u16string_view Detail904InvalidEndRowTag = u"Invalid ending row tag";
inline constexpr std::u16string_view Detail904InvalidStartColumnsTag = u"Invalid starting columns tag";
inline constexpr std::u16string_view Detail904InvalidStartColumnTag = u"Invalid starting column tag";
// A format or encoding number that names neither of the file kinds.
inline constexpr std::u16string_view Detail904InvalidFormat = u"The file format %s is invalid";
inline constexpr std::u16string_view Detail904InvalidEncoding = u"The file encoding %s is invalid";
inline constexpr std::u16string_view Detail905WriteFailed = u"Error writing to the file";

// 10xx: cursors, rows, constraints and values.
inline constexpr std::u16string_view Msg1000Cursor = u"An error occurred with the cursor %s (%s)";
inline constexpr std::u16string_view Msg1000CursorAt =
    u"An error occurred with the cursor %s at line %s and column %s (%s)";
inline constexpr std::u16string_view Detail1000ReadOnlyCursor = u"An attempt was made to update a read-only cursor";
inline constexpr std::u16string_view Detail1000ClosedCursor = u"An attempt was made to access a closed cursor";
inline constexpr std::u16string_view Detail1000NoActiveRow = u"The cursor has no active row";
inline constexpr std::u16string_view Detail1000ColumnCountMismatch =
    u"The number of columns in the cursor does not match the source or target values for the %s";
inline constexpr std::u16string_view Msg1001Filter = u"A filter error occurred (%s)";
inline constexpr std::u16string_view Detail1001FilterNotFound = u"Filter not found";
inline constexpr std::u16string_view Msg1002Locate = u"A locate error occurred (%s)";
inline constexpr std::u16string_view Msg1003CursorStream = u"An error occurred in the cursor stream (%s)";
inline constexpr std::u16string_view Detail1003TruncatedOrInvalid = u"The stream data is truncated or invalid";
inline constexpr std::u16string_view Detail1003NotWritten = u"The stream data could not be written";
inline constexpr std::u16string_view Detail1003InvalidSignature = u"The stream signature is invalid";
inline constexpr std::u16string_view Detail1003InvalidColumnCount = u"The stream column count is invalid";
inline constexpr std::u16string_view Msg1004NotNull = u"The %s %s in the %s %s cannot be NULL";
// Constraint violations; codes 1005 and 1006 use the same text for key
// locks that a foreign-key check cannot take or release.
inline constexpr std::u16string_view Msg1004Violated = u"The %s %s for the %s %s has been violated (%s)";
inline constexpr std::u16string_view Detail1004NullInPrimaryKey = u"NULL values are not allowed in a primary key";
inline constexpr std::u16string_view Detail1004DuplicateKey = u"Duplicate key %s found";
inline constexpr std::u16string_view Detail1004ForeignKeysExist =
    u"Foreign keys exist which refer to the primary or unique key %s in the %s %s";
inline constexpr std::u16string_view Detail1004ForeignKeyUnmatched =
    u"The foreign key %s does not match any existing primary or unique key in the %s %s";
inline constexpr std::u16string_view Detail1004CheckFalse = u"Check expression evaluated to False";
inline constexpr std::u16string_view Msg1005RowLock = u"Cannot lock the row in the %s %s";
inline constexpr std::u16string_view Msg1005Violated = Msg1004Violated;
inline constexpr std::u16string_view Detail1005KeyLock =
    u"Cannot lock the matching primary or unique key %s in the %s %s";
inline constexpr std::u16string_view Msg1006RowUnlock = u"Cannot unlock the row in the %s %s";
inline constexpr std::u16string_view Msg1006Violated = Msg1004Violated;
inline constexpr std::u16string_view Msg1007RowDeleted = u"The row has been deleted since last cached for the %s %s";
inline constexpr std::u16string_view Msg1008RowModified =
    u"The row has been modified since last cached for the %s %s";
inline constexpr std::u16string_view Msg1009CursorConstraint =
    u"The cursor is constrained and this row violates the current cursor constraint condition(s)";
inline constexpr std::u16string_view Msg1010RowNotVisible = u"The row is no longer visible in the %s %s";
// The first "%s" is "value", "parameter", "column", "variable", "array",
// "row" or "query".
inline constexpr std::u16string_view Msg1011Value = u"An error occurred with the %s %s (%s)";
inline constexpr std::u16string_view Detail1011Truncation = u"The value would result in truncation";
inline constexpr std::u16string_view Detail1011TruncationOf = u"The value %s would result in truncation";
inline constexpr std::u16string_view Detail1011OutOfRange =
    u"The value is out of the range of permissible values for the %s type";
inline constexpr std::u16string_view Detail1011OutOfRangeOf =
    u"The value %s is out of the range of permissible values for the %s type";
inline constexpr std::u16string_view Detail1011Conversion = u"A conversion error occurred with the value";
inline constexpr std::u16string_view Detail1011ConversionOf = u"A conversion error occurred with the value %s";
inline constexpr std::u16string_view Detail1011ReadOnlyTarget = u"The assignment target is read-only";
inline constexpr std::u16string_view Detail1011IndexOutOfRange =
    u"The value %s is out of the range of permissible index values";
// The operation is "INSERT", "UPDATE" or "DELETE".
inline constexpr std::u16string_view Detail1011RowValueReference =
    u"The row value cannot be referenced in an %s operation";
inline constexpr std::u16string_view Detail1011ScalarQuery = u"A scalar query can only return a single value";

// 11xx: client/server connections and server sessions. The server writes
// 1103, 1104, 1105 and the reply form of 1107 into its reply; the client
// raises them.
inline constexpr std::u16string_view Msg1100CannotConnect =
    u"A connection to the server at '%s' cannot be established ('%s')";
inline constexpr std::u16string_view Msg1101ConnectionLost = u"The connection to the server at '%s' has been lost ('%s')";
inline constexpr std::u16string_view Msg1102ClientLost = u"The client connection has been lost ('%s')";
inline constexpr std::u16string_view Msg1103InvalidRequest = u"An invalid or unknown request was sent to the server";
inline constexpr std::u16string_view Msg1104AddressBlocked = u"The IP address %s is blocked";
inline constexpr std::u16string_view Msg1105EncryptionRequired = u"An encrypted connection is required";
inline constexpr std::u16string_view Msg1107SessionGone = u"The session ID %s is no longer present on the server";
inline constexpr std::u16string_view Msg1108CurrentSession =
    u"The current session ID %s cannot be disconnected or removed";

// 12xx: compression.
inline constexpr std::u16string_view Msg1200Compress = u"An error occurred while compressing data (%s)";
inline constexpr std::u16string_view Detail1200InvalidLevel = u"Invalid compression level";
inline constexpr std::u16string_view Msg1201Uncompress = u"An error occurred while uncompressing data (%s)";

// 13xx: backup, restore, publishing, updates, stores and cached updates.
inline constexpr std::u16string_view Msg1300Backup = u"Error backing up the %s %s (%s)";
inline constexpr std::u16string_view Msg1301Restore = u"Error restoring the %s %s (%s)";
inline constexpr std::u16string_view Msg1302Publish = u"Error publishing the %s %s (%s)";
inline constexpr std::u16string_view Msg1303Unpublish = u"Error unpublishing the %s %s (%s)";
inline constexpr std::u16string_view Msg1304SaveUpdates = u"Error saving updates for the %s %s (%s)";
inline constexpr std::u16string_view Msg1305LoadUpdates = u"Error loading the updates for the %s %s (%s)";
inline constexpr std::u16string_view Msg1306Store = u"Error with the %s %s (%s)";
// Details of 1306 raised by the store copies of a session; "%s" is the file.
inline constexpr std::u16string_view Detail1306FileRead = u"Error reading from the file %s";
inline constexpr std::u16string_view Detail1306FileWrite = u"Error writing to the file %s";
inline constexpr std::u16string_view Detail1306StreamRead = u"Error reading the file %s from the input stream";
inline constexpr std::u16string_view Detail1306StreamWrite = u"Error writing the file %s to the output stream";
inline constexpr std::u16string_view Detail1306RemoteStoreLocal = u"A remote store cannot be the target of a local operation";
// Status messages of a store copy: the action word ("Copying"), the file,
// then the object's type word and name; the done word ("copied"); the
// operation word ("copy").
inline constexpr std::u16string_view StatusStoreFileAction = u"%s the file %s in the %s %s...";
inline constexpr std::u16string_view StatusStoreFileDone = u"The file %s in the %s %s was %s successfully";
inline constexpr std::u16string_view StatusStoreFileNotComplete = u"The %s of the file %s in the %s %s did not complete";
inline constexpr std::u16string_view Msg1307CachedUpdates = u"Error caching updates for the cursor %s (%s)";

// 14xx: format strings of import, export and conversion.
inline constexpr std::u16string_view Msg1400FormatString = u"Error in the format string %s (%s)";
inline constexpr std::u16string_view Detail1400TooManyDate = u"Too many date components";
inline constexpr std::u16string_view Detail1400MissingDate = u"Missing year (y), month (m), or day (d) component";
inline constexpr std::u16string_view Detail1400InvalidDay = u"Invalid day (d) component";
inline constexpr std::u16string_view Detail1400InvalidMonth = u"Invalid month (m) component";
inline constexpr std::u16string_view Detail1400InvalidYear = u"Invalid year (y) component";
inline constexpr std::u16string_view Detail1400TooManyTime = u"Too many time components";
inline constexpr std::u16string_view Detail1400MissingTime = u"Missing hour (h) or minute (m) component";
inline constexpr std::u16string_view Detail1400InvalidHour = u"Invalid hour (h) component";
inline constexpr std::u16string_view Detail1400InvalidMinute = u"Invalid minute (m) component";
inline constexpr std::u16string_view Detail1400InvalidSecond = u"Invalid second (s) component";
inline constexpr std::u16string_view Detail1400InvalidMSecond = u"Invalid millisecond (z) component";
inline constexpr std::u16string_view Detail1400InvalidAMPM = u"Invalid 12-hour (a) component";

// Detail of 100 raised by an optimization whose copy does not hold the
// rows the table's header counts: the copy's count, then the header's.
inline constexpr std::u16string_view Detail100OptimizedRowCount =
    u"The optimized copy holds %s rows where the table counts %s";

}  // namespace qrv
