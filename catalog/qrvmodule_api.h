// The interface between the engine and an external module library: what
// a library must export, what the engine passes and what it expects back.
// The library is the user's; this header is the whole contract.
//
// Every entry point is an exported function with C linkage and the
// platform's default C calling convention, looked up by the exact name
// below. Each returns a one-byte Boolean: non-zero means success. A
// "var" parameter is a pointer to an int32 that the library reads and
// writes. Handles are pointer-sized integers (intptr_t).
//
// Texts come in two forms that share one exported name; which one the
// engine calls depends only on the configuration's character set:
//   A form (ANSI configuration)    char*, 8-bit text; lengths in bytes.
//                                  Names, types, statements and messages
//                                  are Windows-1252; texts of text filters
//                                  and word generators use the ANSI code
//                                  page of the collation's locale.
//   U form (Unicode configuration) char16_t*, UTF-16; lengths in code units.
// Texts the engine passes in are zero-terminated. Texts a library hands
// back are fetched in two calls: first with a null buffer, the library
// setting the length it needs; then with a buffer of exactly that length,
// which the library fills without a terminator, setting the length it
// wrote. A first length of 0 or less fetches nothing; a written length is
// never read beyond the buffer.
//
//   exported name                    parameters                            needed for
//   ValidateQRVModule                TypeOfModule int32                    every load
//   ValidateQRVModuleCharacterSet    CharacterSet int32 (0 ANSI, 1 Unicode) every load, optional
//   SetQRVModuleCallbackFunction     Instance, callback                    every load, optional
//   OpenQRVModule                    var ModuleHandle                      every load
//   GetQRVModuleErrorMsg             Handle, text, var length              every load (A/U)
//   CloseQRVModule                   Handle                                every load
//   CallQRVRoutine                   Handle, RoutineName, ParamData, size  100 (A/U)
//   GetQRVOutputParams               Handle, ParamData, var size           100
//   CallQRVTextFilter                Handle, TypeName, Text, length        200 (A/U)
//   GetQRVOutputText                 Handle, text, var length              200 (A/U)
//   CallQRVWordGenerator             Handle, Collation, Text, length,      300 (A/U)
//                                    WordData, WordLength (1024),
//                                    var ResultWordLength, var Position,
//                                    SearchWords (one byte)
//   GetQRVParams                     Handle, ParamData, var size           400
//   SetQRVParams                     Handle, ParamData, size               400
//   GetQRVObjectNames                Handle, text, var length              400 (A/U)
//   GetQRVCreateObjectStatement      Handle, ObjectName, ObjectType,       400 (A/U)
//                                    PostCreate (one byte), text, var length
//   GetQRV{Table,View,Function,Procedure}Names
//                                    Handle, text, var length              400 (A/U)
//   GetQRV{Index,Trigger}Names       Handle, TableName, text, var length   400 (A/U)
//   GetQRVCreate{Table,View,Function,Procedure}Statement
//                                    Handle, Name, text, var length        400 (A/U)
//   GetQRVCreate{Index,Trigger}Statement
//                                    Handle, TableName, Name, text, var length  400 (A/U)
//   GetQRVRowsToInsert               Handle, TableName, var RowsToInsert   400 (A/U)
//   GetQRVInsertStatement            Handle, TableName, text, var length   400 (A/U)
//
// Names lists come back as comma text (items separated by ",", optionally
// in double quotes). A library that exports "GetQRVObjectNames" is
// migrated object by object, one without it table by table.
//
// Parameter data (CallQRVRoutine, GetQRVParams, SetQRVParams), little-
// endian, texts in the configuration's character set with an int32
// character count before them:
//
//   int32  count
//   per parameter:
//     int32  ParamType (0 unknown, 1 IN, 2 OUT, 3 INOUT, 4 result)
//     text   Name
//     int32  DataType, SubType, Length, Scale, Collation
//     value  null byte (1 = NULL, nothing follows), then the content:
//            character types an int32 character count and the characters;
//            bytes and large objects an int32 byte count and the bytes;
//            Boolean 1 byte; SmallInt int16; Integer, Date, Time and
//            year-month intervals int32; BigInt, Timestamp and day-time
//            intervals int64; Float a double; Decimal an int64 count of
//            ten-thousandths
//
// The output data of GetQRVOutputParams holds, for each parameter of
// type 2, 3 or 4 in list order, only its value in the same form.
//
// The engine's callback (handed over by SetQRVModuleCallbackFunction):
// the library passes back the Instance it was given, a callback ID, Data
// and a pointer to DataSize; a false answer means the engine could not
// serve the request (an unknown Instance, a missing DataSize, or a
// failure while serving it).
//   1  configuration path   Data 0: DataSize receives the length in bytes;
//                           otherwise, when DataSize (the buffer's size in
//                           bytes) holds the path, the path is copied into
//                           Data without a terminator; a smaller buffer
//                           gets nothing
//   2  temporary-tables path, the same way
//   3  progress             Data is the percentage done; DataSize receives
//                           1 to continue, 0 to cancel
//   4  status message       Data points at a zero-terminated text
//   5  log message          the same
//   any other ID is ignored and answers true
#pragma once

#include <cstdint>

namespace qrv {

class TQRVMemoryStream;

// Module types: what a library is validated and set up for.
inline constexpr int32_t mtNone = 0;          // no validate entry point, or no type accepted
inline constexpr int32_t mtNotLoaded = 10;    // the library could not be loaded
inline constexpr int32_t mtExternalRoutines = 100;
inline constexpr int32_t mtTextFilter = 200;
inline constexpr int32_t mtWordGenerator = 300;
inline constexpr int32_t mtMigrator = 400;

// The buffer the engine hands a word generator, in characters (bytes in
// the A form).
inline constexpr int32_t ModuleWordBufferLength = 1024;

// The entry points in the order of the module's slots. The two forms of
// a text entry point sit side by side, the U form right after the A form.
enum TQRVModuleEntryPoint : int32_t {
  epValidate = 0,
  epValidateCharSet = 1,
  epSetCallback = 2,
  epOpen = 3,
  epCallRoutineA = 4,
  epCallRoutineU = 5,
  epOutputParams = 6,
  epCallTextFilterA = 7,
  epCallTextFilterU = 8,
  epOutputTextA = 9,
  epOutputTextU = 10,
  epCallWordGeneratorA = 11,
  epCallWordGeneratorU = 12,
  epGetParams = 13,
  epSetParams = 14,
  epGetObjectNamesA = 15,
  epGetObjectNamesU = 16,
  epGetCreateObjectA = 17,
  epGetCreateObjectU = 18,
  epGetTableNamesA = 19,
  epGetTableNamesU = 20,
  epGetCreateTableA = 21,
  epGetCreateTableU = 22,
  epGetIndexNamesA = 23,
  epGetIndexNamesU = 24,
  epGetCreateIndexA = 25,
  epGetCreateIndexU = 26,
  epGetTriggerNamesA = 27,
  epGetTriggerNamesU = 28,
  epGetCreateTriggerA = 29,
  epGetCreateTriggerU = 30,
  epGetViewNamesA = 31,
  epGetViewNamesU = 32,
  epGetCreateViewA = 33,
  epGetCreateViewU = 34,
  epGetFunctionNamesA = 35,
  epGetFunctionNamesU = 36,
  epGetCreateFunctionA = 37,
  epGetCreateFunctionU = 38,
  epGetProcedureNamesA = 39,
  epGetProcedureNamesU = 40,
  epGetCreateProcedureA = 41,
  epGetCreateProcedureU = 42,
  epGetRowsToInsertA = 43,
  epGetRowsToInsertU = 44,
  epGetInsertA = 45,
  epGetInsertU = 46,
  epErrorMsgA = 47,
  epErrorMsgU = 48,
  epClose = 49,
};
inline constexpr int32_t ModuleEntryPointCount = 50;

// The exported name of an entry point (both forms of a pair share it).
const char* ModuleEntryPointName(int32_t EntryPoint);

// The function types, with the same parameter order as the table above.
// TChar is char in the A form and char16_t in the U form.
using TQRVModuleCallback = uint8_t (*)(intptr_t Instance, int32_t CallbackID, intptr_t Data, int32_t* DataSize);
using TQRVModuleValidate = uint8_t (*)(int32_t TypeOfModule);
using TQRVModuleValidateCharSet = uint8_t (*)(int32_t CharacterSet);
using TQRVModuleSetCallback = uint8_t (*)(intptr_t Instance, TQRVModuleCallback ModuleCallback);
using TQRVModuleOpen = uint8_t (*)(intptr_t* ModuleHandle);
using TQRVModuleClose = uint8_t (*)(intptr_t ModuleHandle);
using TQRVModuleOutputParams = uint8_t (*)(intptr_t ModuleHandle, void* ParamData, int32_t* ParamDataSize);
using TQRVModuleGetParams = uint8_t (*)(intptr_t ModuleHandle, void* ParamData, int32_t* ParamDataSize);
using TQRVModuleSetParams = uint8_t (*)(intptr_t ModuleHandle, const void* ParamData, int32_t ParamDataSize);

template <class TChar>
struct TQRVModuleTextForm {
  // GetQRVModuleErrorMsg, GetQRVOutputText and every names list.
  using TFetch = uint8_t (*)(intptr_t ModuleHandle, TChar* Text, int32_t* TextLength);
  // GetQRVIndexNames, GetQRVTriggerNames and every one-name statement.
  using TFetchFor = uint8_t (*)(intptr_t ModuleHandle, const TChar* Name, TChar* Text, int32_t* TextLength);
  // GetQRVCreateIndexStatement, GetQRVCreateTriggerStatement.
  using TFetchFor2 = uint8_t (*)(intptr_t ModuleHandle, const TChar* TableName, const TChar* Name, TChar* Text,
                                 int32_t* TextLength);
  using TGetCreateObject = uint8_t (*)(intptr_t ModuleHandle, const TChar* ObjectName, const TChar* ObjectType,
                                       uint8_t PostCreate, TChar* Text, int32_t* TextLength);
  using TCallRoutine = uint8_t (*)(intptr_t ModuleHandle, const TChar* RoutineName, const void* ParamData,
                                   int32_t ParamDataSize);
  using TCallTextFilter = uint8_t (*)(intptr_t ModuleHandle, const TChar* TypeName, const TChar* TextData,
                                      int32_t TextLength);
  using TCallWordGenerator = uint8_t (*)(intptr_t ModuleHandle, int32_t Collation, const TChar* TextData,
                                         int32_t TextLength, TChar* WordData, int32_t WordLength,
                                         int32_t* ResultWordLength, int32_t* Position, uint8_t SearchWords);
  using TGetRowsToInsert = uint8_t (*)(intptr_t ModuleHandle, const TChar* TableName, int32_t* RowsToInsert);
};

using TQRVModuleErrorMsgA = TQRVModuleTextForm<char>::TFetch;
using TQRVModuleErrorMsgU = TQRVModuleTextForm<char16_t>::TFetch;
using TQRVModuleCallRoutineA = TQRVModuleTextForm<char>::TCallRoutine;
using TQRVModuleCallRoutineU = TQRVModuleTextForm<char16_t>::TCallRoutine;
using TQRVModuleCallTextFilterA = TQRVModuleTextForm<char>::TCallTextFilter;
using TQRVModuleCallTextFilterU = TQRVModuleTextForm<char16_t>::TCallTextFilter;
using TQRVModuleOutputTextA = TQRVModuleTextForm<char>::TFetch;
using TQRVModuleOutputTextU = TQRVModuleTextForm<char16_t>::TFetch;
using TQRVModuleCallWordGeneratorA = TQRVModuleTextForm<char>::TCallWordGenerator;
using TQRVModuleCallWordGeneratorU = TQRVModuleTextForm<char16_t>::TCallWordGenerator;

// What a module call exchanges with a parameter list (the engine's
// parameter values implement it), so that the catalog never needs the
// list's own class.
class TQRVModuleParams {
 public:
  // The whole list in the parameter-data form above.
  virtual void SaveModuleParams(TQRVMemoryStream& Stream) = 0;
  // Replaces the list with the one in Stream.
  virtual void LoadModuleParams(TQRVMemoryStream& Stream) = 0;
  // The values of the output parameters (types 2, 3 and 4), in list order.
  virtual void LoadModuleOutputParams(TQRVMemoryStream& Stream) = 0;

  // Frees every parameter: a migrator's list before the library declares
  // its own.
  virtual void ClearModuleParams() = 0;

  // Migrators own their list through this interface.
  virtual ~TQRVModuleParams() = default;
};

}  // namespace qrv
