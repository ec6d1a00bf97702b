// The argument places of every node shape that more than one stage reads.
//
// The parser fills these places, the validator binds and rewrites what is
// in them, the builder renders them and the executors run them; naming each
// place once here keeps the four in step. A place may hold nil where its
// clause was not written. Each grammar that adds a node shape adds its
// places here, next to the shapes it builds.
#pragma once

#include <cstdint>

namespace qrv {

// A ttQUERY node. Places 0 to 11 always exist (twelve in all); from place
// 12 on come, only as written and in this order, the RANGE clause
// (ttCLAUSE toRANGE) and the hint clauses (ttCLAUSE toNOJOINOPTIMIZE,
// ttCLAUSE toJOINOPTIMIZECOSTS). The optional places have no fixed index:
// find them by operator (FindQueryOption).
namespace QuerySlot {
// ttCLAUSE toNONE; the validator declares the statement's dynamic
// parameters (ttDYNPARAM) here.
inline constexpr int32_t Parameters = 0;
// ttCLAUSE whose operator is the set operation (toUNION ... toEXCEPTALL)
// when this query is the right operand of one, toNONE otherwise.
inline constexpr int32_t SetOperation = 1;
// ttCLAUSE toDISTINCT or toALL of ttSELECTCOLUMN nodes.
inline constexpr int32_t SelectList = 2;
// Places 3 and 4 stay nil.
inline constexpr int32_t Unused3 = 3;
inline constexpr int32_t Unused4 = 4;
// ttCLAUSE of INTO targets, or nil.
inline constexpr int32_t Into = 5;
// ttCLAUSE of ttTABLEREF nodes (every FROM item, joined tables included),
// or nil for a query without FROM.
inline constexpr int32_t From = 6;
// ttCLAUSE whose argument 0 is the condition, or nil.
inline constexpr int32_t Where = 7;
// ttCLAUSE of ttSELECTCOLUMNREF nodes, or nil.
inline constexpr int32_t GroupBy = 8;
// The HAVING condition itself (no clause around it), or nil.
inline constexpr int32_t Having = 9;
// The next query (ttQUERY) of a set operation, or nil.
inline constexpr int32_t NextQuery = 10;
// ttCLAUSE of ttSELECTCOLUMNREF nodes, or nil.
inline constexpr int32_t OrderBy = 11;
// Number of fixed places; the first optional place.
inline constexpr int32_t FixedCount = 12;
inline constexpr int32_t FirstOption = 12;
}  // namespace QuerySlot

// The WHERE clause of a query (ttCLAUSE).
namespace WhereSlot {
inline constexpr int32_t Condition = 0;
}  // namespace WhereSlot

// The RANGE clause (ttCLAUSE toRANGE): the first row and, after TO, the
// last row (nil when TO was not written).
namespace RangeSlot {
inline constexpr int32_t From = 0;
inline constexpr int32_t To = 1;
inline constexpr int32_t Count = 2;
}  // namespace RangeSlot

// A ttTABLEREF in a FROM list.
namespace TableRefSlot {
// The derived table's query when the reference's operator is toDERIVED,
// otherwise nil.
inline constexpr int32_t DerivedQuery = 0;
// ttCLAUSE of conditions that later stages attach to this table (empty
// when parsed).
inline constexpr int32_t Conditions = 1;
// ttCLAUSE of the ttJOIN nodes that join other FROM items to this one.
inline constexpr int32_t Joins = 2;
inline constexpr int32_t Count = 3;
}  // namespace TableRefSlot

// A ttJOIN (toINNERJOIN, toLEFTOUTERJOIN, toRIGHTOUTERJOIN, toCROSSJOIN):
// TargetToken is the joined ttTABLEREF; the ON conditions are its
// arguments from this place on (a cross join has none).
namespace JoinSlot {
inline constexpr int32_t FirstCondition = 0;
}  // namespace JoinSlot

// A ttSELECTCOLUMN (select-list item): the expression; TokenConstant keeps
// the item's source text ("*" for a "*" or "table.*" item) and
// CorrelationName its alias.
namespace SelectColumnSlot {
inline constexpr int32_t Expression = 0;
}  // namespace SelectColumnSlot

// A ttSELECTCOLUMNREF (GROUP BY or ORDER BY item).
namespace SelectColumnRefSlot {
inline constexpr int32_t Expression = 0;
// ttCLAUSE toCOLLATE holding a ttCOLLATIONREF, or nil.
inline constexpr int32_t Collate = 1;
// ORDER BY only: ttCLAUSE toASC or toDESC, or nil.
inline constexpr int32_t Direction = 2;
}  // namespace SelectColumnRefSlot

// A ttCOLUMNREF. A "*" reference has the first two places only; the
// direction place exists only where the parse options allow a direction.
namespace ColumnRefSlot {
// ttCLAUSE whose argument 0 is the element index written in "[...]", or
// nil.
inline constexpr int32_t Element = 0;
// ttCLAUSE toCOLLATE holding a ttCOLLATIONREF, or nil.
inline constexpr int32_t Collate = 1;
// ttCLAUSE toASC or toDESC, or nil.
inline constexpr int32_t Direction = 2;
}  // namespace ColumnRefSlot

// A ttEXTBINARY predicate (BETWEEN, LIKE, IN, IS NULL, CONTAINS and their
// NOT forms): the tested operand, then the operands of the predicate in
// the order written (LIKE: pattern, escape; IS: the NULL constant).
namespace ExtPredicateSlot {
inline constexpr int32_t Tested = 0;
inline constexpr int32_t FirstOperand = 1;
}  // namespace ExtPredicateSlot

// A ttDATATYPE: the length (character and bytes types) or precision
// (DECIMAL, FLOAT), then the collation (ttCOLLATIONREF; character types)
// or scale. Places exist only for the families that take them.
namespace DataTypeSlot {
inline constexpr int32_t Length = 0;
inline constexpr int32_t Precision = 0;
inline constexpr int32_t Collation = 1;
inline constexpr int32_t Scale = 1;
}  // namespace DataTypeSlot

// A CAST call (ttFUNCREF toCAST): the operand, the ttDATATYPE, then the
// four format places, each nil when its clause is not written.
namespace CastSlot {
inline constexpr int32_t Operand = 0;
inline constexpr int32_t Type = 1;
inline constexpr int32_t DateFormat = 2;
// The TIME FORMAT value; its own places are TimeFormatSlot.
inline constexpr int32_t TimeFormat = 3;
inline constexpr int32_t DecimalChar = 4;
// ttCLAUSE of BooleanClauseSlot.
inline constexpr int32_t BooleanClause = 5;
inline constexpr int32_t Count = 6;
}  // namespace CastSlot

// The TIME FORMAT value of the format clauses: the AM and PM literals, both
// nil when AM was not written.
namespace TimeFormatSlot {
inline constexpr int32_t AM = 0;
inline constexpr int32_t PM = 1;
}  // namespace TimeFormatSlot

// The BOOLEAN clause of the format clauses (ttCLAUSE).
namespace BooleanClauseSlot {
inline constexpr int32_t TrueLiteral = 0;
inline constexpr int32_t FalseLiteral = 1;
}  // namespace BooleanClauseSlot

// A CASE (ttFUNCREF toICASE): the conditions (ttFUNCREF toCASEOPTION) and
// the results (ttFUNCREF toCASERESULT), paired one to one; the last
// condition is the always-true default (ttCONST toDEFAULT).
namespace CaseSlot {
inline constexpr int32_t Conditions = 0;
inline constexpr int32_t Results = 1;
}  // namespace CaseSlot

// TRIM, LTRIM, RTRIM, ALLTRIM (toTRIMLEADING, toTRIMTRAILING, toTRIMBOTH).
namespace TrimSlot {
inline constexpr int32_t Character = 0;
inline constexpr int32_t Text = 1;
}  // namespace TrimSlot

// LIST: the listed value and the separator (absent when not written).
namespace ListSlot {
inline constexpr int32_t Value = 0;
inline constexpr int32_t Separator = 1;
}  // namespace ListSlot

// --- Statements ------------------------------------------------------------
// Every statement but SELECT and TABLE is a ttDYNSTATEMENT whose operator
// names the statement; an absent optional clause is a nil place, so no
// place ever shifts.

// The object kinds: TokenID of the CREATE, ALTER, DROP, RENAME, ENABLE,
// DISABLE and RESET nodes. The codes are stored with the statements that
// execution and the catalog read back, so they never change.
namespace ObjectKind {
inline constexpr int32_t Database = 1;
inline constexpr int32_t Function = 2;
inline constexpr int32_t Index = 3;
inline constexpr int32_t Job = 4;
inline constexpr int32_t Store = 5;
inline constexpr int32_t Migrator = 6;
inline constexpr int32_t Procedure = 7;
inline constexpr int32_t Role = 8;
inline constexpr int32_t Table = 9;
inline constexpr int32_t TextFilter = 10;
// CREATE and ALTER only: a text index is dropped and renamed through the
// INDEX forms.
inline constexpr int32_t TextIndex = 11;
inline constexpr int32_t Trigger = 12;
inline constexpr int32_t User = 13;
inline constexpr int32_t View = 14;
inline constexpr int32_t WordGenerator = 15;
inline constexpr int32_t Module = 16;
// RESET only.
inline constexpr int32_t ServerSessionStatistics = 17;
}  // namespace ObjectKind

// DROP (toDROP, TokenID the kind). Every form names its object first.
namespace DropSlot {
inline constexpr int32_t Object = 0;
// DATABASE and STORE: ttCLAUSE when KEEP CONTENTS was written, else nil.
inline constexpr int32_t KeepContents = 1;
// INDEX: the table it belongs to (ttTABLE).
inline constexpr int32_t IndexTable = 1;
// TRIGGER: place 1 stays nil (a trigger definition's OF list stands
// there), the table follows.
inline constexpr int32_t TriggerColumns = 1;
inline constexpr int32_t TriggerTable = 2;
}  // namespace DropSlot

// RENAME (toRENAME, TokenID the kind): the old name, then the new one;
// index and trigger carry their table between the two, in the places of
// DROP.
namespace RenameSlot {
inline constexpr int32_t Old = 0;
inline constexpr int32_t New = 1;
inline constexpr int32_t IndexTable = 1;
inline constexpr int32_t IndexNew = 2;
inline constexpr int32_t TriggerColumns = 1;
inline constexpr int32_t TriggerTable = 2;
inline constexpr int32_t TriggerNew = 3;
}  // namespace RenameSlot

// RENAME FILE (toRENAMEFILE, TokenID 0): the ttFILE, the ttSTORE it is
// in, the new ttFILE.
namespace RenameFileSlot {
inline constexpr int32_t File = 0;
inline constexpr int32_t Store = 1;
inline constexpr int32_t NewFile = 2;
}  // namespace RenameFileSlot

// --- Configuration objects and tables -----------------------------------------
// CREATE and ALTER (toCREATE, toALTER; TokenID the ObjectKind) of the
// objects the engine's configuration keeps, and of tables. Databases,
// users, roles, jobs, stores and modules have one shape for both verbs:
// ALTER restates the definition. A "constant" is one primary as written.

// DATABASE (kind 1).
namespace DatabaseDefSlot {
inline constexpr int32_t Database = 0;
// The PATH constant, or nil for IN MEMORY.
inline constexpr int32_t Path = 1;
// Boolean constant "TRUE" for ENCRYPTED CATALOG, "FALSE" for UNENCRYPTED
// CATALOG, or nil.
inline constexpr int32_t EncryptedCatalog = 2;
inline constexpr int32_t Description = 3;
inline constexpr int32_t Attributes = 4;
inline constexpr int32_t Count = 5;
}  // namespace DatabaseDefSlot

// USER (kind 13).
namespace UserDefSlot {
inline constexpr int32_t User = 0;
inline constexpr int32_t Password = 1;
inline constexpr int32_t Description = 2;
inline constexpr int32_t Attributes = 3;
inline constexpr int32_t Count = 4;
}  // namespace UserDefSlot

// ROLE (kind 8).
namespace RoleDefSlot {
inline constexpr int32_t Role = 0;
inline constexpr int32_t Description = 1;
inline constexpr int32_t Attributes = 2;
inline constexpr int32_t Count = 3;
}  // namespace RoleDefSlot

// MODULE (kind 16), CREATE and ALTER alike.
namespace ModuleDefSlot {
inline constexpr int32_t Module = 0;
inline constexpr int32_t Path = 1;
inline constexpr int32_t Description = 2;
inline constexpr int32_t Count = 3;
}  // namespace ModuleDefSlot

// TEXT FILTER (kind 10). ALTER leaves the type and the module nil.
namespace TextFilterDefSlot {
inline constexpr int32_t TextFilter = 0;
inline constexpr int32_t Type = 1;
// The ttMODULE.
inline constexpr int32_t Module = 2;
inline constexpr int32_t Description = 3;
inline constexpr int32_t Count = 4;
}  // namespace TextFilterDefSlot

// WORD GENERATOR (kind 15) and MIGRATOR (kind 6). ALTER leaves the module
// nil.
namespace ModuleObjectDefSlot {
inline constexpr int32_t Object = 0;
// The ttMODULE.
inline constexpr int32_t Module = 1;
inline constexpr int32_t Description = 2;
inline constexpr int32_t Count = 3;
}  // namespace ModuleObjectDefSlot

// JOB (kind 4). The statement's TokenConstant is the job's definition
// text, which ParseJobRoutine reads back on every run.
namespace JobDefSlot {
// The ttJOB routine node (Name the job's), places RoutineSlot: an empty
// parameter clause and the body.
inline constexpr int32_t Routine = 0;
// RUN AS: the ttUSER.
inline constexpr int32_t RunAs = 1;
inline constexpr int32_t FromDate = 2;
inline constexpr int32_t ToDate = 3;
// ttCLAUSE whose TokenID is the JobRunType.
inline constexpr int32_t Schedule = 4;
// EVERY count, or nil.
inline constexpr int32_t Every = 5;
// ttCLAUSE of DayListSlot, or nil.
inline constexpr int32_t Days = 6;
// MONTHLY ON DAY: the day of the month, or nil.
inline constexpr int32_t DayOfMonth = 7;
// MONTHLY ON [ordinal] day-name: the OrdinalSlot constant, or nil.
inline constexpr int32_t Ordinal = 8;
// ttCLAUSE of MonthListSlot, or nil.
inline constexpr int32_t Months = 9;
inline constexpr int32_t StartTime = 10;
inline constexpr int32_t EndTime = 11;
inline constexpr int32_t Category = 12;
inline constexpr int32_t Description = 13;
inline constexpr int32_t Version = 14;
inline constexpr int32_t Attributes = 15;
inline constexpr int32_t Count = 16;
}  // namespace JobDefSlot

// TokenID of a job's schedule clause. Stored with the job, so the codes
// never change.
namespace JobRunType {
inline constexpr int32_t Once = 0;
inline constexpr int32_t Daily = 1;
inline constexpr int32_t Weekly = 2;
inline constexpr int32_t Monthly = 3;
inline constexpr int32_t EveryDays = 4;
inline constexpr int32_t EveryWeeks = 5;
inline constexpr int32_t Hourly = 6;
inline constexpr int32_t EveryHours = 7;
inline constexpr int32_t EveryMinutes = 8;
inline constexpr int32_t AtServerStart = 9;
}  // namespace JobRunType

// A day list: one place per day, Monday first; a listed day holds a
// character constant of its name ("Mon" ... "Sun"), an unlisted one nil.
namespace DayListSlot {
inline constexpr int32_t Monday = 0;
inline constexpr int32_t Sunday = 6;
inline constexpr int32_t Count = 7;
}  // namespace DayListSlot

// A month list: "Jan" ... "Dec" at places 0 to 11, like the day list.
namespace MonthListSlot {
inline constexpr int32_t January = 0;
inline constexpr int32_t December = 11;
inline constexpr int32_t Count = 12;
}  // namespace MonthListSlot

// The ordinal constant of MONTHLY ON [FIRST ... LAST] day-name: an integer
// constant "1" to "4", "5" for LAST, or "" without an ordinal word; its
// one place is the day, an integer constant "1" (Mon) to "7" (Sun).
namespace OrdinalSlot {
inline constexpr int32_t Day = 0;
}  // namespace OrdinalSlot

// STORE (kind 5). A local store fills Path alone among places 1 to 14; a
// remote one leaves it nil.
namespace StoreDefSlot {
inline constexpr int32_t Store = 0;
inline constexpr int32_t Path = 1;
inline constexpr int32_t Address = 2;
inline constexpr int32_t Host = 3;
inline constexpr int32_t Port = 4;
inline constexpr int32_t Service = 5;
// The ttUSER.
inline constexpr int32_t User = 6;
inline constexpr int32_t Password = 7;
// The remote store's ttSTORE.
inline constexpr int32_t RemoteStore = 8;
inline constexpr int32_t Signature = 9;
// An empty ttCLAUSE when ENCRYPTED, else nil.
inline constexpr int32_t Encrypted = 10;
inline constexpr int32_t EncryptionPassword = 11;
inline constexpr int32_t Compression = 12;
inline constexpr int32_t Timeout = 13;
inline constexpr int32_t Ping = 14;
inline constexpr int32_t Description = 15;
inline constexpr int32_t Attributes = 16;
inline constexpr int32_t Count = 17;
}  // namespace StoreDefSlot

// CREATE TABLE and ALTER TABLE (kind 9).
namespace TableDefSlot {
// The ttTABLE, without schema; TokenID 1 for CREATE TEMPORARY TABLE.
inline constexpr int32_t Table = 0;
// CREATE ... AS: ttCLAUSE of AsQuerySlot; else nil.
inline constexpr int32_t AsQuery = 1;
// CREATE ... FROM UPDATES: ttCLAUSE of FromUpdatesSlot; else nil.
inline constexpr int32_t FromUpdates = 2;
// ttCLAUSE of entries (ttCLAUSE toADD, toALTER, toRENAME or toDROP, each
// holding one column, constraint or LIKE node): the elements of CREATE
// (empty for the AS and FROM UPDATES forms) or the alterations of ALTER
// (may be empty).
inline constexpr int32_t Entries = 3;
inline constexpr int32_t Description = 4;
inline constexpr int32_t Version = 5;
// Boolean constant: READONLY "TRUE", READWRITE "FALSE"; or nil.
inline constexpr int32_t ReadOnly = 6;
// Boolean constant: ENCRYPTED "TRUE", UNENCRYPTED "FALSE"; or nil.
inline constexpr int32_t Encrypted = 7;
inline constexpr int32_t IndexPageSize = 8;
inline constexpr int32_t BlobBlockSize = 9;
inline constexpr int32_t PublishBlockSize = 10;
inline constexpr int32_t PublishCompression = 11;
inline constexpr int32_t MaxRowBufferSize = 12;
inline constexpr int32_t MaxIndexBufferSize = 13;
inline constexpr int32_t MaxBlobBufferSize = 14;
inline constexpr int32_t MaxPublishBufferSize = 15;
inline constexpr int32_t Attributes = 16;
inline constexpr int32_t Count = 17;
// The options start here.
inline constexpr int32_t FirstOption = 4;
}  // namespace TableDefSlot

// The AS clause of CREATE TABLE.
namespace AsQuerySlot {
// The ttQUERY (Parentheses when written in them).
inline constexpr int32_t Query = 0;
// An empty ttCLAUSE for WITH DATA, nil for WITH NO DATA.
inline constexpr int32_t WithData = 1;
}  // namespace AsQuerySlot

// The FROM UPDATES clause of CREATE TABLE.
namespace FromUpdatesSlot {
inline constexpr int32_t Updates = 0;
inline constexpr int32_t Store = 1;
}  // namespace FromUpdatesSlot

// The one node of an element or alteration entry.
namespace TableEntrySlot {
inline constexpr int32_t Object = 0;
}  // namespace TableEntrySlot

// A column definition (ttCOLUMN, Name the column's). CREATE TABLE fills
// places 0 to 5, ADD and ALTER ... AS of ALTER TABLE 0 to 7. The ALTER
// forms toMOVECOLUMN, toSETDEFAULT, toDROPDEFAULT, toSETDESC and
// toRESTARTIDENTITY carry 0 to 7 with only their own place filled. A
// RENAME has the new name's ttCOLUMN at place 0; a DROP no places.
namespace ColumnDefSlot {
// ttDATATYPE.
inline constexpr int32_t Type = 0;
// ttCLAUSE toNONE holding the COMPRESSION constant, or nil.
inline constexpr int32_t Compression = 1;
// ttCLAUSE toDEFAULT, toIDENTITY, toDEFAULTIDENTITY, toGENERATED or
// toCOMPUTED, or nil. The expression rules keep their source text as
// written in TokenConstant.
inline constexpr int32_t ValueRule = 2;
// ttCLAUSE of NotNullSlot, or nil when the column may be NULL.
inline constexpr int32_t NotNull = 3;
// ttCLAUSE of ttCONSTRAINT nodes (places 0 to 5), or nil.
inline constexpr int32_t Constraints = 4;
inline constexpr int32_t Description = 5;
// ALTER TABLE only: AT of ADD, MOVE TO of ALTER; or nil.
inline constexpr int32_t Position = 6;
// ALTER TABLE only: RESTART WITH; or nil.
inline constexpr int32_t RestartWith = 7;
inline constexpr int32_t CreateCount = 6;
inline constexpr int32_t AlterCount = 8;
// RENAME: the new name.
inline constexpr int32_t NewName = 0;
}  // namespace ColumnDefSlot

// The expression of toDEFAULT, toGENERATED and toCOMPUTED; the START WITH
// and INCREMENT BY constants of toIDENTITY and toDEFAULTIDENTITY (each nil
// when not written).
namespace ValueRuleSlot {
inline constexpr int32_t Expression = 0;
inline constexpr int32_t Start = 0;
inline constexpr int32_t Increment = 1;
}  // namespace ValueRuleSlot

// NOT NULL [ERROR CODE c MESSAGE c]; the constraint's error clause.
namespace ErrorClauseSlot {
inline constexpr int32_t Code = 0;
inline constexpr int32_t Message = 1;
}  // namespace ErrorClauseSlot

// A constraint (ttCONSTRAINT, Name as written after CONSTRAINT or empty;
// toPRIMARYKEY, toUNIQUE, toFOREIGNKEY, toCHECK; toSETDESC for ALTER
// CONSTRAINT ... DESCRIPTION). A CHECK keeps its condition's source text
// in TokenConstant. Column constraints stop at place 5. A RENAME has the
// new name's ttCONSTRAINT at place 0; a DROP no places.
namespace ConstraintSlot {
// ttCLAUSE of ttCOLUMN nodes, or nil; CHECK: the condition.
inline constexpr int32_t Columns = 0;
inline constexpr int32_t Condition = 0;
// Foreign keys: the referenced ttTABLE and its ttCLAUSE of columns.
inline constexpr int32_t RefTable = 1;
inline constexpr int32_t RefColumns = 2;
// Foreign keys: ttCLAUSE toCASCADE, toSETNULL, toSETDEFAULT or
// toRESTRICT; nil for NO ACTION or none written.
inline constexpr int32_t OnUpdate = 3;
inline constexpr int32_t OnDelete = 4;
// ttCLAUSE of ErrorClauseSlot, or nil.
inline constexpr int32_t Error = 5;
inline constexpr int32_t Description = 6;
inline constexpr int32_t ColumnCount = 6;
inline constexpr int32_t TableCount = 7;
inline constexpr int32_t NewName = 0;
}  // namespace ConstraintSlot

// LIKE source (ttTABLE) in CREATE TABLE: an empty ttCLAUSE per INCLUDING
// option given, else nil.
namespace LikeSlot {
inline constexpr int32_t Identity = 0;
inline constexpr int32_t Defaults = 1;
inline constexpr int32_t Generated = 2;
inline constexpr int32_t Constraints = 3;
inline constexpr int32_t Indexes = 4;
inline constexpr int32_t Triggers = 5;
inline constexpr int32_t Count = 6;
}  // namespace LikeSlot

// --- DML, privileges, definitions, maintenance and administration -----------

// The query node of INSERT, UPDATE and DELETE (the only place of their
// statement node). Places 0 and 1 are empty clauses, 5 is nil and 6
// (QuerySlot::From) the FROM clause holding the target ttTABLEREF, whose
// correlation name UPDATE and DELETE keep; UPDATE and DELETE have the
// WHERE clause or nil at 7 (QuerySlot::Where). INSERT has seven places.
namespace DmlQuerySlot {
// INSERT: ttCLAUSE of the column references (empty without a list).
// UPDATE: ttCLAUSE of the assignment targets. DELETE: nil.
inline constexpr int32_t Columns = 2;
inline constexpr int32_t Targets = 2;
// INSERT: ttCLAUSE of the VALUES items (ttROWVALUE for each parenthesised
// row; empty with a source query). UPDATE: ttCLAUSE of the assigned
// values, in target order. DELETE: nil.
inline constexpr int32_t Values = 3;
// INSERT: the source query, or nil.
inline constexpr int32_t Source = 4;
inline constexpr int32_t InsertCount = 7;
inline constexpr int32_t Count = 8;
}  // namespace DmlQuerySlot

// DELETE FILE (toDELETEFILE): the ttFILE and its ttSTORE.
namespace DeleteFileSlot {
inline constexpr int32_t File = 0;
inline constexpr int32_t Store = 1;
}  // namespace DeleteFileSlot

// GRANT and REVOKE of privileges (toGRANTPRIVILEGES, toREVOKEPRIVILEGES):
// the ttCLAUSE of ttPRIVILEGE nodes (Name the word as written; a single
// "ALL" for ALL PRIVILEGES), the object (ttDATABASE, ttSTORE, ttTABLE,
// ttVIEW, ttPROCEDURE or ttFUNCTION), the ttCLAUSE of ttAUTHORIZATION
// grantees. Of roles (toGRANTROLES, toREVOKEROLES): the ttCLAUSE of
// ttROLE nodes and the ttCLAUSE of ttUSER nodes.
namespace PrivilegeSlot {
inline constexpr int32_t Privileges = 0;
inline constexpr int32_t Object = 1;
inline constexpr int32_t Grantees = 2;
inline constexpr int32_t Roles = 0;
inline constexpr int32_t Users = 1;
}  // namespace PrivilegeSlot

// CREATE and ALTER INDEX (kind 3) and TEXT INDEX (kind 11). The index
// columns clause holds ttCOLUMN nodes (IndexColumnSlot); a text index
// holds one. The optional places are nil when not written.
namespace IndexDefSlot {
inline constexpr int32_t Name = 0;
// ttTABLE, one-part name.
inline constexpr int32_t Table = 1;
inline constexpr int32_t Columns = 2;
inline constexpr int32_t Description = 3;
// Text indexes only: INDEXED WORD LENGTH, the FILTER TYPE COLUMN
// (ttCOLUMN) and the WORD GENERATOR (ttWORDGEN).
inline constexpr int32_t WordLength = 4;
inline constexpr int32_t FilterTypeColumn = 5;
inline constexpr int32_t WordGenerator = 6;
inline constexpr int32_t Count = 4;
inline constexpr int32_t TextCount = 7;
}  // namespace IndexDefSlot

// An index column (ttCOLUMN). A text index column has no direction place.
namespace IndexColumnSlot {
inline constexpr int32_t Unused0 = 0;
// ttCLAUSE toCOLLATE holding a ttCOLLATIONREF, or nil.
inline constexpr int32_t Collate = 1;
// ttCLAUSE toASC or toDESC, or nil.
inline constexpr int32_t Direction = 2;
}  // namespace IndexColumnSlot

// CREATE and ALTER VIEW (kind 14). TokenConstant holds the query's source
// text, which the catalog stores.
namespace ViewDefSlot {
inline constexpr int32_t Name = 0;
inline constexpr int32_t Query = 1;
// Boolean constant "TRUE" for WITH CHECK OPTION, "FALSE" for WITHOUT, or
// nil.
inline constexpr int32_t CheckOption = 2;
inline constexpr int32_t Description = 3;
inline constexpr int32_t Version = 4;
inline constexpr int32_t Attributes = 5;
inline constexpr int32_t Count = 6;
}  // namespace ViewDefSlot

// CREATE and ALTER TRIGGER (kind 12). TokenConstant holds the trigger
// definition text ("TRIGGER", the quoted name, CR LF, the body), which
// the trigger routine reader parses back.
namespace TriggerDefSlot {
// The ttTRIGGER routine node (RoutineSlot; Name the trigger's, operator
// the timing and event, toBEFOREALL ... toERRORUPDATE).
inline constexpr int32_t Routine = 0;
// ttCLAUSE of the OF ttCOLUMN nodes, or nil.
inline constexpr int32_t Columns = 1;
// ttTABLE, one-part name (the place DROP and RENAME TRIGGER use too).
inline constexpr int32_t Table = 2;
// The AT position constant, or nil.
inline constexpr int32_t Position = 3;
// ttCLAUSE holding the WHEN condition (WhenSlot), TokenConstant its
// source text; or nil.
inline constexpr int32_t When = 4;
inline constexpr int32_t Description = 5;
inline constexpr int32_t Count = 6;
}  // namespace TriggerDefSlot

namespace WhenSlot {
inline constexpr int32_t Condition = 0;
}  // namespace WhenSlot

// CREATE and ALTER FUNCTION (kind 2) and PROCEDURE (kind 7).
// TokenConstant holds the definition text ("FUNCTION" or "PROCEDURE", the
// quoted name, a blank, the rest as written up to the body's end or the
// module name), which the routine readers parse back.
namespace RoutineDefSlot {
// The ttFUNCTION or ttPROCEDURE routine node (RoutineSlot).
inline constexpr int32_t Routine = 0;
inline constexpr int32_t Description = 1;
inline constexpr int32_t Version = 2;
inline constexpr int32_t Attributes = 3;
inline constexpr int32_t Count = 4;
}  // namespace RoutineDefSlot

// The maintenance statements. A table list is a ttCLAUSE of ttTABLE
// nodes (one-part names, DatabaseName the statement's database) or nil
// without TABLES. A flag is a ttCONST "TRUE" without a data type, or nil.
// An option written as a phrase alone (IF NOT EMPTY, ...) is an empty
// ttCLAUSE, or nil. Defaults of absent options are applied by execution.

// BACKUP DATABASE (toBACKUPDB).
namespace BackupSlot {
inline constexpr int32_t Database = 0;
// ttBACKUP.
inline constexpr int32_t Backup = 1;
inline constexpr int32_t Store = 2;
inline constexpr int32_t Tables = 3;
inline constexpr int32_t Description = 4;
inline constexpr int32_t Compression = 5;
// Flags: INCLUDE CATALOG, ONLY (never with a table list), EXCLUDE
// PUBLISHED UPDATES.
inline constexpr int32_t IncludeCatalog = 6;
inline constexpr int32_t CatalogOnly = 7;
inline constexpr int32_t ExcludePublished = 8;
inline constexpr int32_t Count = 9;
}  // namespace BackupSlot

// RESTORE DATABASE (toRESTOREDB). The flags need INCLUDE CATALOG.
namespace RestoreSlot {
inline constexpr int32_t Database = 0;
inline constexpr int32_t Backup = 1;
inline constexpr int32_t Store = 2;
inline constexpr int32_t Tables = 3;
inline constexpr int32_t IncludeCatalog = 4;
inline constexpr int32_t CatalogOnly = 5;
inline constexpr int32_t ResetPublished = 6;
inline constexpr int32_t Count = 7;
}  // namespace RestoreSlot

// SAVE UPDATES (toSAVEDBUPDATES) and LOAD UPDATES (toLOADDBUPDATES).
namespace UpdatesSlot {
inline constexpr int32_t Database = 0;
// ttUPDATES.
inline constexpr int32_t Updates = 1;
inline constexpr int32_t Store = 2;
inline constexpr int32_t Tables = 3;
// SAVE: DESCRIPTION, COMPRESSION, IF NOT EMPTY.
inline constexpr int32_t Description = 4;
inline constexpr int32_t Compression = 5;
inline constexpr int32_t IfNotEmpty = 6;
inline constexpr int32_t SaveCount = 7;
// LOAD: IGNORE MISSING UPDATES, DISABLE TRIGGERS.
inline constexpr int32_t IgnoreMissing = 4;
inline constexpr int32_t DisableTriggers = 5;
inline constexpr int32_t LoadCount = 6;
}  // namespace UpdatesSlot

// PUBLISH (toPUBLISH) and UNPUBLISH (toUNPUBLISH) DATABASE.
namespace PublishSlot {
inline constexpr int32_t Database = 0;
inline constexpr int32_t Tables = 1;
// PUBLISH: ttCLAUSE whose TokenID is a PublishBy code, or nil.
inline constexpr int32_t By = 2;
}  // namespace PublishSlot
namespace PublishBy {
inline constexpr int32_t Column = 0;
inline constexpr int32_t Row = 1;
}  // namespace PublishBy

// COMPARE DATABASE (toCOMPAREDB).
namespace CompareSlot {
inline constexpr int32_t Database = 0;
inline constexpr int32_t Other = 1;
// STATEMENT TERM CHAR, or nil.
inline constexpr int32_t StatementTerm = 2;
}  // namespace CompareSlot

// MIGRATE DATABASE (toMIGRATEDB) and SET MIGRATOR (toSETMIGRATOR). The
// parameter assignments are a ttCLAUSE of ttCLAUSE nodes, LeftToken the
// ttPARAM and RightToken the value; empty without USING.
namespace MigrateSlot {
// ttMIGRATOR.
inline constexpr int32_t Migrator = 0;
inline constexpr int32_t Parameters = 1;
// MIGRATE: empty ttCLAUSE for WITH DATA; nil for WITH NO DATA or none.
inline constexpr int32_t WithData = 2;
}  // namespace MigrateSlot

// SET BACKUPS, FILES, UPDATES STORE (toBACKUPSSTORE, toFILESSTORE,
// toUPDATESSTORE): the ttSTORE. SET INFORMATION COLLATE (toINFOCOLLATE):
// the ttCOLLATIONREF, or nil for none.
namespace SettingSlot {
inline constexpr int32_t Store = 0;
inline constexpr int32_t Collation = 0;
}  // namespace SettingSlot

// IMPORT TABLE (toIMPORTTABLE) and EXPORT TABLE (toEXPORTTABLE); TokenID
// the ImportFormat. Places 7 to 10 are those of the format clauses
// (CastSlot::DateFormat to CastSlot::BooleanClause, shifted).
namespace ImportExportSlot {
inline constexpr int32_t Table = 0;
inline constexpr int32_t File = 1;
inline constexpr int32_t Store = 2;
// ttCLAUSE of ttCOLUMN nodes, or nil.
inline constexpr int32_t Columns = 3;
// ttCLAUSE whose TokenID is a TextEncoding code (Auto also when ENCODING
// is not written).
inline constexpr int32_t Encoding = 4;
// DELIMITER CHAR (delimited files only) and QUOTE CHAR, or nil.
inline constexpr int32_t Delimiter = 5;
inline constexpr int32_t Quote = 6;
inline constexpr int32_t DateFormat = 7;
// Its own places are TimeFormatSlot.
inline constexpr int32_t TimeFormat = 8;
inline constexpr int32_t DecimalChar = 9;
// ttCLAUSE of BooleanClauseSlot, or nil.
inline constexpr int32_t BooleanClause = 10;
// Empty ttCLAUSE for USE HEADERS (IMPORT) or INCLUDE HEADERS (EXPORT).
inline constexpr int32_t Headers = 11;
// MAX ROWS, possibly signed, or nil.
inline constexpr int32_t MaxRows = 12;
inline constexpr int32_t Count = 13;
}  // namespace ImportExportSlot

// TokenID of IMPORT and EXPORT: the file format (Delimited also when
// FORMAT is not written).
namespace ImportFormat {
inline constexpr int32_t Delimited = 0;
inline constexpr int32_t Xml = 1;
}  // namespace ImportFormat

// TokenID of the encoding clause of IMPORT and EXPORT.
namespace TextEncoding {
inline constexpr int32_t Auto = -1;
inline constexpr int32_t Ansi = 0;
inline constexpr int32_t Unicode = 1;
}  // namespace TextEncoding

// EMPTY, REPAIR, VERIFY and OPTIMIZE TABLE (toEMPTYTABLE, toREPAIRTABLE,
// toVERIFYTABLE, toOPTIMIZETABLE): the ttTABLE (one-part name), then
// EMPTY: IGNORE CONSTRAINTS; REPAIR: STRUCTURE ONLY, STATISTICS; VERIFY:
// STRUCTURE ONLY; OPTIMIZE: the USING ttINDEX (each nil when not written).
namespace TableMaintenanceSlot {
inline constexpr int32_t Table = 0;
inline constexpr int32_t IgnoreConstraints = 1;
inline constexpr int32_t StructureOnly = 1;
inline constexpr int32_t Statistics = 2;
inline constexpr int32_t Index = 1;
}  // namespace TableMaintenanceSlot

// ENABLE and DISABLE (toENABLE, toDISABLE). TokenID ObjectKind::Trigger:
// the ttTRIGGER or nil for all the table's triggers, nil, the ttTABLE.
// TokenID ObjectKind::Job: the ttJOB, or nil for all jobs.
namespace EnableSlot {
inline constexpr int32_t Trigger = 0;
inline constexpr int32_t TriggerColumns = 1;
inline constexpr int32_t TriggerTable = 2;
inline constexpr int32_t Job = 0;
}  // namespace EnableSlot

// DISCONNECT and REMOVE SERVER SESSION (toDISCONNECTSESSION,
// toREMOVESESSION), RESET SERVER SESSION STATISTICS (toRESET, TokenID
// ObjectKind::ServerSessionStatistics): the session identifier. RESET JOB
// (TokenID ObjectKind::Job): the ttJOB.
namespace SessionSlot {
inline constexpr int32_t Session = 0;
inline constexpr int32_t Job = 0;
}  // namespace SessionSlot

// COPY FILE (toCOPYFILE).
namespace CopyFileSlot {
inline constexpr int32_t File = 0;
inline constexpr int32_t Store = 1;
inline constexpr int32_t NewFile = 2;
// The target ttSTORE, or nil for the file's own.
inline constexpr int32_t TargetStore = 3;
}  // namespace CopyFileSlot

// --- Procedural code ---------------------------------------------------------
// Routines, blocks and control statements. The interpreter walks them by
// these places and the debugger stops on the Line of each control node.

// A routine node (ttFUNCTION, ttPROCEDURE, ttSCRIPT, ttJOB, ttTRIGGER;
// Name the routine's, empty for a script). Every place exists; what a kind
// does not have is nil.
namespace RoutineSlot {
// ttCLAUSE of ttPARAM nodes (empty for jobs and triggers).
inline constexpr int32_t Parameters = 0;
// Triggers: ttCLAUSE of the two ttROWVARIABLE nodes.
inline constexpr int32_t RowVariables = 1;
// Functions: ttCLAUSE holding the toRESULT ttPARAM.
inline constexpr int32_t Result = 2;
// Nil when parsed; the validator puts the result cursor's statement here.
inline constexpr int32_t ResultCursor = 3;
// Functions and procedures: the ttMODULE of EXTERNAL NAME; the body is
// then nil.
inline constexpr int32_t Module = 4;
// The body: a named ttBLOCK.
inline constexpr int32_t Body = 5;
inline constexpr int32_t Count = 6;
}  // namespace RoutineSlot

// A ttPARAM of a parameter list (toINPUT, toOUTPUT, toINPUTOUTPUT) or of
// a function result (toRESULT, Name "Result", the type only).
namespace ParamSlot {
// ttDATATYPE.
inline constexpr int32_t Type = 0;
// The DESCRIPTION constant, or nil.
inline constexpr int32_t Description = 1;
}  // namespace ParamSlot

// TokenID of a trigger's ttROWVARIABLE nodes.
namespace RowVariable {
inline constexpr int32_t Old = 0;
inline constexpr int32_t New = 1;
}  // namespace RowVariable

// A ttBLOCK: toNAMED for BEGIN ... END (Name its label), toNONE for the
// unnamed statement list of an IF, CASE, LOOP, REPEAT or WHILE.
namespace BlockSlot {
// ttBLOCKCLAUSE of DECLARE control nodes; always empty when unnamed.
inline constexpr int32_t Declarations = 0;
// ttBLOCKCLAUSE of control nodes and nested named blocks, in order.
inline constexpr int32_t Statements = 1;
// The toRETURN control node, or nil.
inline constexpr int32_t Return = 2;
// ttBLOCKCLAUSE of the FINALLY or EXCEPTION statements (its TokenID a
// BlockSection code), or nil.
inline constexpr int32_t Section = 3;
inline constexpr int32_t Count = 4;
}  // namespace BlockSlot

// TokenID of a block's section clause.
namespace BlockSection {
inline constexpr int32_t Finally = 0;
inline constexpr int32_t Exception = 1;
}  // namespace BlockSection

// DECLARE (toDECLARE). Statements and cursors have the names only; a
// cursor declaration's clause holds its one ttCURSOR node.
namespace DeclareSlot {
// ttCLAUSE of ttVARIABLE, ttARRAY, ttSTATEMENT or ttCURSOR nodes.
inline constexpr int32_t Names = 0;
// Variables and arrays: the ttDATATYPE, the array size or nil, the
// DEFAULT expression or nil.
inline constexpr int32_t Type = 1;
inline constexpr int32_t ArraySize = 2;
inline constexpr int32_t Default = 3;
}  // namespace DeclareSlot

// A declared cursor (ttCURSOR, Name the cursor's, TokenID its
// CursorSensitivity).
namespace CursorDeclSlot {
// An empty ttSTATEMENT for WITH RETURN (a result cursor), else nil.
inline constexpr int32_t Return = 0;
// The ttSTATEMENT it is declared for.
inline constexpr int32_t Statement = 1;
}  // namespace CursorDeclSlot

// TokenID of a ttCURSOR; a declaration without a sensitivity word is
// sensitive.
namespace CursorSensitivity {
inline constexpr int32_t Asensitive = 0;
inline constexpr int32_t Sensitive = 1;
inline constexpr int32_t Insensitive = 2;
}  // namespace CursorSensitivity

// IF (toIF) and the CASE statement (toCASE): conditions (ttCLAUSE
// toIFOPTION or toCASEOPTION) and unnamed blocks (toIFRESULT,
// toCASERESULT) pairwise; the condition of ELSE is nil. A simple CASE's
// conditions are toEQ nodes, each with a copy of the selector on the left.
namespace BranchSlot {
inline constexpr int32_t Conditions = 0;
inline constexpr int32_t Results = 1;
}  // namespace BranchSlot

// LOOP, REPEAT and WHILE carry their label as Name; ITERATE and LEAVE the
// label they name (empty for the innermost).
namespace LoopSlot {
inline constexpr int32_t Body = 0;
}  // namespace LoopSlot
namespace RepeatSlot {
inline constexpr int32_t Body = 0;
inline constexpr int32_t Until = 1;
}  // namespace RepeatSlot
namespace WhileSlot {
inline constexpr int32_t Condition = 0;
inline constexpr int32_t Body = 1;
}  // namespace WhileSlot

// SET (toSET): one ttCLAUSE per assignment, LeftToken the target and
// RightToken the value. SET LOG MESSAGE, SET PROGRESS and SET STATUS
// MESSAGE (toSETLOGMSG, toSETPROGRESS, toSETSTATUSMSG): the value only.
namespace SetMessageSlot {
inline constexpr int32_t Value = 0;
}  // namespace SetMessageSlot

// RAISE (toRAISE): both nil for a bare RAISE, which raises the current
// error again.
namespace RaiseSlot {
inline constexpr int32_t Code = 0;
inline constexpr int32_t Message = 1;
}  // namespace RaiseSlot

// RETURN (toRETURN), only at BlockSlot::Return.
namespace ReturnSlot {
inline constexpr int32_t Value = 0;
}  // namespace ReturnSlot

// CALL (toCALL): the ttPROCREF with its arguments.
namespace CallSlot {
inline constexpr int32_t Procedure = 0;
}  // namespace CallSlot

// USE (toUSEDB): the ttDATABASE, or nil for none.
namespace UseSlot {
inline constexpr int32_t Database = 0;
}  // namespace UseSlot

// START TRANSACTION (toSTARTTRANS).
namespace StartTransactionSlot {
// ttCLAUSE of table items, or nil for all tables.
inline constexpr int32_t Tables = 0;
inline constexpr int32_t Timeout = 1;
}  // namespace StartTransactionSlot

// COMMIT (toCOMMIT): an empty ttCLAUSE for NO FLUSH, else nil.
namespace CommitSlot {
inline constexpr int32_t NoFlush = 0;
}  // namespace CommitSlot

// PREPARE (toPREPARE): the ttSTATEMENTREF and the text expression.
// EXECUTE (toEXECUTE: the ttSTATEMENTREF; toEXECUTEIMMEDIATE: the text
// expression) and OPEN (the ttCURSORREF): then the ttCLAUSE of USING
// values, empty when none.
namespace DynamicSlot {
inline constexpr int32_t Target = 0;
inline constexpr int32_t Text = 1;
inline constexpr int32_t Using = 1;
}  // namespace DynamicSlot

// UNPREPARE, CLOSE, REFRESH and DELETE FROM cursor: the statement or
// cursor. INSERT INTO cursor and UPDATE cursor: the cursor, then the pair
// clause.
namespace CursorSlot {
inline constexpr int32_t Cursor = 0;
inline constexpr int32_t Pairs = 1;
}  // namespace CursorSlot

// A pair clause (FETCH, INSERT and UPDATE on a cursor): one ttCLAUSE per
// column, LeftToken the column (nil when values or targets outnumber the
// columns) and RightToken the value or FETCH target (nil when columns
// outnumber them).

// FETCH (toFETCH).
namespace FetchSlot {
// ttCLAUSE whose TokenID is the FetchDirection; ABSOLUTE and RELATIVE
// have the row number or offset at FetchDirectionSlot::Rows.
inline constexpr int32_t Direction = 0;
inline constexpr int32_t Cursor = 1;
// The pair clause, or nil when neither columns nor INTO were written.
inline constexpr int32_t Pairs = 2;
}  // namespace FetchSlot
namespace FetchDirectionSlot {
inline constexpr int32_t Rows = 0;
}  // namespace FetchDirectionSlot

// TokenID of FETCH's direction clause.
namespace FetchDirection {
inline constexpr int32_t None = 0;
inline constexpr int32_t Next = 1;
inline constexpr int32_t Prior = 2;
inline constexpr int32_t First = 3;
inline constexpr int32_t Last = 4;
inline constexpr int32_t Absolute = 5;
inline constexpr int32_t Relative = 6;
}  // namespace FetchDirection

}  // namespace qrv
