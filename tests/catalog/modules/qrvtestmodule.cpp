// A module library for the tests, built several times with different
// definitions (tests/CMakeLists.txt):
//
//   QRVTEST_UNICODE=1       the U form (char16_t texts), else the A form
//   QRVTEST_TYPES           accepted module types: 1 external routines,
//                           2 text filter, 4 word generator, 8 migrator;
//                           the entry points of each accepted type are
//                           exported
//   QRVTEST_CHARSETS        accepted character sets: 1 ANSI, 2 Unicode;
//                           0 exports no "ValidateQRVModuleCharacterSet"
//   QRVTEST_NO_VALIDATE     no "ValidateQRVModule"
//   QRVTEST_NO_ERRMSG       no "GetQRVModuleErrorMsg"
//   QRVTEST_OBJECT_MIGRATOR the object functions of a migrator
//
// It reads the engine's parameter data with its own little-endian reader
// (nothing of the engine is linked in), so the tests see the engine's
// bytes from outside. What it does:
//   routines   "Echo" gives the output parameters (types 2, 3, 4), in
//              order, the values of the input parameters (types 1, 3);
//              "NoOutput" answers an output size of 0; "Fail" answers
//              false with a message naming the handle; "ConfigPath" asks
//              the engine's callback for the configuration path and
//              returns it in the first output parameter
//   filter     upper-cases the ASCII letters of the text
//   words      splits the text at blanks (or, when told to, answers
//              words without moving Position on)
//   migrator   a table migrator over the tables a (with the index ByID),
//              "b c" and d (no indexes), or with
//              QRVTEST_OBJECT_MIGRATOR an object migrator over T1 (TABLE)
//              and V1 (VIEW); parameters Source VARCHAR(60) and Limit
//              INTEGER
//
// Test controls (exported, never called by the engine): the call log,
// the next handle, entry points that answer false, one-shot lengths
// reported by the next two-call fetch or word, and the migrator's
// replaced answers and per-table row counts.
#include <climits>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#ifndef QRVTEST_UNICODE
// Without a definition the library is built in the A form, so every text unit is a single char.
#define QRVTEST_UNICODE 0
#endif
#ifndef QRVTEST_TYPES
// With no type bits set, ValidateQRVModule refuses every module type and none of the type-specific
// entry point groups below is compiled.
#define QRVTEST_TYPES 0
#endif
#ifndef QRVTEST_CHARSETS
// Zero leaves ValidateQRVModuleCharacterSet out of the build entirely.
#define QRVTEST_CHARSETS 0
#endif

// C linkage keeps the names unmangled and default visibility exports them, so a loader can find
// each entry point and test control by its plain name.
#define QRVTEST_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

#if QRVTEST_UNICODE
using TChar = char16_t;
#else
using TChar = char;
#endif
using TText = std::basic_string<TChar>;
using TCallback = uint8_t (*)(intptr_t, int32_t, intptr_t, int32_t*);

// One process-wide state is shared by every entry point and every test control. QRVTestReset
// clears most of it but leaves Callback, Instance, Output and FilterText as they are.
struct TState {
  // Each call appends one newline-terminated line here, and the tests read it back through
  // QRVTestLog.
  std::string Log;
  // OpenQRVModule hands this value out and then increments it, unless it is 0, in which case every
  // later open also gets 0.
  intptr_t NextHandle = 7;
  // Entry point names are matched exactly by Failing(); listing a name twice changes nothing.
  std::vector<std::string> Failing;
  // INT_MIN means no override. Any other value replaces the length that the next null-buffer call
  // to Answer reports.
  int32_t FirstLength = INT_MIN;
  // The same override as FirstLength, but for the next buffer-filling call to Answer.
  int32_t SecondLength = INT_MIN;
  // When not INT_MIN, this replaces the ResultWordLength of the next CallQRVWordGenerator call,
  // once.
  int32_t WordLength = INT_MIN;
  // Set together with Instance by SetQRVModuleCallbackFunction; ConfigPath and QRVTestCallBack
  // call it only when it is non-null.
  TCallback Callback = nullptr;
  intptr_t Instance = 0;
  // Keyed by module handle and read by GetQRVModuleErrorMsg; a failing entry point overwrites the
  // text stored for its handle.
  std::map<intptr_t, std::string> Errors;
  // Holds the output parameter values from the last CallQRVRoutine, laid out back to back in the
  // parameter-data value format.
  std::vector<uint8_t> Output;
  // Set by "NoOutput", so that GetQRVOutputParams reports size 0 for both the probe call and the
  // fill call.
  bool OutputEmpty = false;
  // The word generator answers words without moving Position on.
  bool StuckPosition = false;
  // Holds the upper-cased copy made by the last CallQRVTextFilter, which GetQRVOutputText then
  // hands out.
  TText FilterText;
  // Counts the buffer-filling GetQRVInsertStatement calls made for each table.
  std::map<std::string, int32_t> InsertsMade;
  // The migrator declares one parameter of every mode, with a Float and
  // a Decimal among them, after its usual two.
  bool AllParamKinds = false;
  // The migrator's answers replaced: "<entry point> <inputs>" (as the
  // log shows them) to the text given instead.
  std::map<std::string, std::string> Answers;
  // Per table: the rows announced and the insert statements available.
  std::map<std::string, std::pair<int32_t, int32_t>> Rows;
};

// The function-local static is built on first use, so no entry point depends on the order in which
// globals are initialised.
[[maybe_unused]] TState& State() {
  static TState S;
  return S;
}

[[maybe_unused]] void Log(const std::string& Line) { State().Log += Line + "\n"; }

// Only an exact, case-sensitive match of the entry point name makes that entry point fail.
[[maybe_unused]] bool Failing(const char* Name) {
  for (const std::string& F : State().Failing)
    if (F == Name) return true;
  return false;
}

// Each byte is widened to one unit; in the U form "ab" becomes two char16_t units.
[[maybe_unused]] TText FromAscii(const std::string& Text) {
  TText Result;
  for (char C : Text) Result += static_cast<TChar>(C);
  return Result;
}

// ASCII letters and digits as they stand, every other unit as "<hex>".
[[maybe_unused]] std::string Show(const TChar* Text, size_t Length) {
  // Uppercase digits are used here, whereas Hex below uses lowercase, so shown texts and parameter
  // images can be told apart in the log.
  static const char Hex[] = "0123456789ABCDEF";
  std::string Result;
  for (size_t I = 0; I < Length; ++I) {
    // Converting through the unsigned unit type stops a char above 0x7F from sign-extending. For
    // example, char 0xE9 stays 0xE9 and is shown as "<E9>".
    const auto Unit = static_cast<uint32_t>(static_cast<std::make_unsigned_t<TChar>>(Text[I]));
    // A literal '<' is escaped as well, so "<3C>" in the log can only come from a real '<' and
    // never from an escape.
    if (Unit >= 0x20 && Unit < 0x7F && Unit != '<') {
      Result += static_cast<char>(Unit);
    } else {
      Result += '<';
      // The shift starts at 4 for char, giving two digits, and at 12 for char16_t, giving four
      // digits; a U-form blank shows as "<0020>".
      for (int Shift = sizeof(TChar) * 8 - 4; Shift >= 0; Shift -= 4) Result += Hex[(Unit >> Shift) & 0xF];
      Result += '>';
    }
  }
  return Result;
}

// Counts units up to the terminating zero; a null pointer counts as 0.
[[maybe_unused]] size_t Length(const TChar* Text) {
  size_t N = 0;
  if (Text != nullptr)
    while (Text[N] != 0) ++N;
  return N;
}

// A null pointer is shown as "(null)", so the log keeps null names distinct from empty ones.
[[maybe_unused]] std::string Show(const TChar* Text) { return Text == nullptr ? "(null)" : Show(Text, Length(Text)); }

// The two-call protocol: a null buffer learns the length, a buffer gets
// what fits. The one-shot lengths replace what is reported.
[[maybe_unused]] uint8_t Answer(const TText& Text, TChar* Buffer, int32_t* TextLength) {
  TState& S = State();
  // Without a length pointer there is nothing to report through, so the call fails with 0.
  if (TextLength == nullptr) return 0;
  if (Buffer == nullptr) {
    *TextLength = static_cast<int32_t>(Text.size());
    // The override lets a test report a false length, such as a negative one or one larger than
    // the text, to the engine's probe call.
    if (S.FirstLength != INT_MIN) *TextLength = S.FirstLength;
    // The override is cleared after every null-buffer call, set or not, so it affects only the
    // first probe after QRVTestSetLengths.
    S.FirstLength = INT_MIN;
    return 1;
  }
  // A negative room is treated as 0. The copy is cut to the room: a 10-unit text with room 4
  // copies 4 units and reports 4.
  const size_t Room = *TextLength > 0 ? static_cast<size_t>(*TextLength) : 0;
  const size_t Count = Text.size() < Room ? Text.size() : Room;
  std::memcpy(Buffer, Text.data(), Count * sizeof(TChar));
  *TextLength = static_cast<int32_t>(Count);
  // Replaces the count just reported, so a test can claim more or fewer units than were actually
  // copied.
  if (S.SecondLength != INT_MIN) *TextLength = S.SecondLength;
  S.SecondLength = INT_MIN;
  return 1;
}

// Follows the same two-call protocol as Answer, but counts bytes and has no one-shot overrides.
[[maybe_unused]] uint8_t AnswerBytes(const std::vector<uint8_t>& Bytes, void* Buffer, int32_t* Size) {
  if (Size == nullptr) return 0;
  if (Buffer == nullptr) {
    *Size = static_cast<int32_t>(Bytes.size());
    return 1;
  }
  const size_t Room = *Size > 0 ? static_cast<size_t>(*Size) : 0;
  const size_t Count = Bytes.size() < Room ? Bytes.size() : Room;
  // The copy is skipped when nothing fits, so an empty image never reaches memcpy.
  if (Count > 0) std::memcpy(Buffer, Bytes.data(), Count);
  *Size = static_cast<int32_t>(Count);
  return 1;
}

// --- Parameter data ---

struct TReader {
  const uint8_t* P;
  size_t Left;
  bool Good = true;
  // Once a read runs short, Good stays false and every later Take returns null, so all following
  // fields read as 0 and no pointer ever moves past the end.
  const uint8_t* Take(size_t N) {
    if (!Good || N > Left) {
      Good = false;
      return nullptr;
    }
    const uint8_t* At = P;
    P += N;
    Left -= N;
    return At;
  }
  int32_t Int32() {
    const uint8_t* B = Take(4);
    // The top byte is widened to uint32_t before the 24-bit shift so it never shifts into an int's
    // sign bit. The bytes 0A 00 00 00 read as 10.
    return B == nullptr ? 0 : static_cast<int32_t>(B[0] | (B[1] << 8) | (B[2] << 16) | (uint32_t(B[3]) << 24));
  }
};

// Writes the low byte first, so 10 becomes 0A 00 00 00, matching what TReader::Int32 reads.
[[maybe_unused]] void PutInt32(std::vector<uint8_t>& Out, int32_t V) {
  for (int I = 0; I < 4; ++I) Out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(V) >> (8 * I)));
}

// Writes a 32-bit length in units, then each unit low byte first. "old.db" takes 4+6 bytes in the
// A form and 4+12 in the U form.
[[maybe_unused]] void PutText(std::vector<uint8_t>& Out, const TText& Text) {
  PutInt32(Out, static_cast<int32_t>(Text.size()));
  for (TChar C : Text) {
    const auto U = static_cast<uint32_t>(static_cast<std::make_unsigned_t<TChar>>(C));
    Out.push_back(static_cast<uint8_t>(U & 0xFF));
    if (sizeof(TChar) == 2) Out.push_back(static_cast<uint8_t>(U >> 8));
  }
}

struct TParam {
  // The parameter mode as read. CallQRVRoutine treats 1 and 3 as inputs and 2, 3 and 4 as outputs,
  // so 3 counts as both.
  int32_t Type = 0;
  std::string Name;
  int32_t DataType = 0, SubType = 0, Length = 0, Scale = 0, Collation = 0;
  // Value includes the null flag byte and any length prefix, so it can be copied verbatim into an
  // output image.
  std::vector<uint8_t> Value;  // null flag and content, as read
  // Holds the content bytes in hex, without the length prefix, or "NULL" when the flag was
  // nonzero.
  std::string Shown;
};

[[maybe_unused]] std::string Hex(const uint8_t* B, size_t N) {
  static const char Digits[] = "0123456789abcdef";
  std::string R;
  for (size_t I = 0; I < N; ++I) {
    R += Digits[B[I] >> 4];
    R += Digits[B[I] & 0xF];
  }
  return R;
}

// Expects a count, then for each parameter: mode, name length in units, the name, data type,
// subtype, length, scale, collation, a null flag byte, and content only when the flag is 0.
[[maybe_unused]] bool ReadParams(const void* Data, int32_t Size, std::vector<TParam>& Params) {
  // A negative size is read as an empty buffer, so even the count read fails.
  TReader R{static_cast<const uint8_t*>(Data), Size > 0 ? static_cast<size_t>(Size) : 0};
  const int32_t Count = R.Int32();
  // Stops either after Count parameters or at the first short read, whichever comes first.
  for (int32_t I = 0; I < Count && R.Good; ++I) {
    TParam P;
    P.Type = R.Int32();
    const int32_t NameLength = R.Int32();
    // A negative name length becomes a huge size here, which makes Take fail and stops the read.
    const uint8_t* Name = R.Take(static_cast<size_t>(NameLength) * sizeof(TChar));
    if (Name != nullptr)
      for (int32_t J = 0; J < NameLength; ++J) P.Name += static_cast<char>(Name[J * sizeof(TChar)]);
    P.DataType = R.Int32();
    P.SubType = R.Int32();
    P.Length = R.Int32();
    P.Scale = R.Int32();
    P.Collation = R.Int32();
    // Remembering the position of the null flag lets Value cover the flag, the prefix and the
    // content together.
    const uint8_t* Start = R.P;
    const uint8_t* Null = R.Take(1);
    // Only a flag of 0 carries a value; any other flag byte means NULL and no content follows.
    if (Null != nullptr && *Null == 0) {
      size_t Width = 0;
      switch (P.DataType) {
        // Type 1 has a prefix counted in units, so in the U form a length of 3 means 6 content
        // bytes; types 2 and 3 have prefixes counted in bytes.
        case 1: Width = static_cast<size_t>(R.Int32()) * sizeof(TChar); break;
        case 2:
        case 3: Width = static_cast<size_t>(R.Int32()); break;
        case 4: Width = 1; break;
        case 5: Width = 2; break;
        case 6:
        case 10:
        case 11:
        case 13: Width = 4; break;
        // Any data type not listed above is read as 8 bytes.
        default: Width = 8; break;
      }
      const uint8_t* Content = R.Take(Width);
      if (Content != nullptr) P.Shown = Hex(Content, Width);
    } else {
      P.Shown = "NULL";
    }
    // A parameter cut short is not kept, and the whole read reports failure.
    if (!R.Good) return false;
    P.Value.assign(Start, R.P);
    Params.push_back(P);
  }
  // Success also requires every byte to be used, so trailing bytes after the last parameter make
  // the read fail.
  return R.Good && R.Left == 0;
}

// Each parameter appears as " name:mode:type:sub:length:scale:collation=shown", for example "
// Limit:1:6:0:0:0:0=0a000000".
[[maybe_unused]] std::string ShowParams(const std::vector<TParam>& Params) {
  std::string Text;
  for (const TParam& P : Params) {
    Text += " " + P.Name + ":" + std::to_string(P.Type) + ":" + std::to_string(P.DataType) + ":" +
            std::to_string(P.SubType) + ":" + std::to_string(P.Length) + ":" + std::to_string(P.Scale) + ":" +
            std::to_string(P.Collation) + "=" + P.Shown;
  }
  return Text;
}

// One parameter with its type and a non-null value.
[[maybe_unused]] void PutParam(std::vector<uint8_t>& Out, int32_t Type, const std::string& Name, int32_t DataType, int32_t Length,
              const std::vector<uint8_t>& Content) {
  // Subtype, scale and collation are written as 0, and the flag 0 marks the value non-null; a text
  // Content must already carry its own length prefix.
  PutInt32(Out, Type);
  PutText(Out, FromAscii(Name));
  PutInt32(Out, DataType);
  PutInt32(Out, 0);
  PutInt32(Out, Length);
  PutInt32(Out, 0);
  PutInt32(Out, 0);
  Out.push_back(0);
  Out.insert(Out.end(), Content.begin(), Content.end());
}

}  // namespace

// --- Test controls ---

QRVTEST_EXPORT const char* QRVTestLog() { return State().Log.c_str(); }

QRVTEST_EXPORT void QRVTestReset() {
  TState& S = State();
  S.Log.clear();
  S.NextHandle = 7;
  S.Failing.clear();
  // INT_MIN switches off all three one-shot length overrides.
  S.FirstLength = S.SecondLength = S.WordLength = INT_MIN;
  S.Errors.clear();
  S.InsertsMade.clear();
  S.OutputEmpty = false;
  S.StuckPosition = false;
  S.AllParamKinds = false;
  S.Answers.clear();
  S.Rows.clear();
}

QRVTEST_EXPORT void QRVTestSetAllParamKinds() { State().AllParamKinds = true; }

QRVTEST_EXPORT void QRVTestSetAnswer(const char* Key, const char* Text) { State().Answers[Key] = Text; }

QRVTEST_EXPORT void QRVTestSetRows(const char* Table, int32_t Announced, int32_t Available) {
  State().Rows[Table] = {Announced, Available};
}

QRVTEST_EXPORT void QRVTestSetNextHandle(intptr_t Handle) { State().NextHandle = Handle; }

// Appends the name, so a reset is the only way to make an entry point succeed again.
QRVTEST_EXPORT void QRVTestFail(const char* EntryPoint) { State().Failing.emplace_back(EntryPoint); }

// Either argument may be INT_MIN to leave that call's length untouched.
QRVTEST_EXPORT void QRVTestSetLengths(int32_t First, int32_t Second) {
  State().FirstLength = First;
  State().SecondLength = Second;
}

QRVTEST_EXPORT void QRVTestSetWordLength(int32_t Length) { State().WordLength = Length; }

QRVTEST_EXPORT void QRVTestSetStuckPosition(uint8_t Stuck) { State().StuckPosition = Stuck != 0; }

// Calls the engine's callback with the Instance the engine gave.
QRVTEST_EXPORT uint8_t QRVTestCallBack(int32_t CallbackID, intptr_t Data, int32_t* DataSize) {
  // Before any SetQRVModuleCallbackFunction call, this answers 0 without calling anything.
  TState& S = State();
  return S.Callback == nullptr ? 0 : S.Callback(S.Instance, CallbackID, Data, DataSize);
}

QRVTEST_EXPORT intptr_t QRVTestCallbackInstance() { return State().Instance; }

// --- Every library ---

#ifndef QRVTEST_NO_VALIDATE
QRVTEST_EXPORT uint8_t ValidateQRVModule(int32_t TypeOfModule) {
  Log("ValidateQRVModule " + std::to_string(TypeOfModule));
  // The module type codes 100, 200, 300 and 400 map to bits 1, 2, 4 and 8. For example, 300 is
  // accepted only if QRVTEST_TYPES has 4 set; any other code gets bit 0 and is refused.
  const int Bit = TypeOfModule == 100 ? 1 : TypeOfModule == 200 ? 2 : TypeOfModule == 300 ? 4 : TypeOfModule == 400 ? 8 : 0;
  return (QRVTEST_TYPES & Bit) != 0 ? 1 : 0;
}
#endif

#if QRVTEST_CHARSETS != 0
QRVTEST_EXPORT uint8_t ValidateQRVModuleCharacterSet(int32_t CharacterSet) {
  Log("ValidateQRVModuleCharacterSet " + std::to_string(CharacterSet));
  // Character set 0 maps to bit 1 (ANSI) and 1 maps to bit 2 (Unicode); any other value is
  // refused.
  const int Bit = CharacterSet == 0 ? 1 : CharacterSet == 1 ? 2 : 0;
  return (QRVTEST_CHARSETS & Bit) != 0 ? 1 : 0;
}
#endif

QRVTEST_EXPORT uint8_t SetQRVModuleCallbackFunction(intptr_t Instance, TCallback Callback) {
  // The call is logged before the failure check, so a failing call still shows in the log and
  // leaves the earlier Instance and Callback in place.
  Log("SetQRVModuleCallbackFunction");
  if (Failing("SetQRVModuleCallbackFunction")) return 0;
  State().Instance = Instance;
  State().Callback = Callback;
  return 1;
}

QRVTEST_EXPORT uint8_t OpenQRVModule(intptr_t* ModuleHandle) {
  TState& S = State();
  *ModuleHandle = S.NextHandle;
  // The handle is written out and advanced even when OpenQRVModule is made to fail.
  if (S.NextHandle != 0) ++S.NextHandle;
  Log("OpenQRVModule " + std::to_string(*ModuleHandle));
  return Failing("OpenQRVModule") ? 0 : 1;
}

QRVTEST_EXPORT uint8_t CloseQRVModule(intptr_t ModuleHandle) {
  Log("CloseQRVModule " + std::to_string(ModuleHandle));
  return Failing("CloseQRVModule") ? 0 : 1;
}

#ifndef QRVTEST_NO_ERRMSG
QRVTEST_EXPORT uint8_t GetQRVModuleErrorMsg(intptr_t ModuleHandle, TChar* ErrorMsg, int32_t* ErrorMsgLength) {
  Log("GetQRVModuleErrorMsg " + std::to_string(ModuleHandle) + (ErrorMsg == nullptr ? " null" : " buffer"));
  if (Failing("GetQRVModuleErrorMsg")) return 0;
  // Indexing Errors by a handle with no entry inserts an empty text, so the answer has length 0.
  return Answer(FromAscii(State().Errors[ModuleHandle]), ErrorMsg, ErrorMsgLength);
}
#endif

// --- External routines ---

#if QRVTEST_TYPES & 1
QRVTEST_EXPORT uint8_t CallQRVRoutine(intptr_t ModuleHandle, const TChar* RoutineName, const void* ParamData,
                                      int32_t ParamDataSize) {
  TState& S = State();
  const std::string Name = Show(RoutineName);
  std::vector<TParam> Params;
  // Parameters read before any fault are still logged, followed by " unreadable".
  const bool Read = ReadParams(ParamData, ParamDataSize, Params);
  Log("CallQRVRoutine " + std::to_string(ModuleHandle) + " " + Name + " size=" + std::to_string(ParamDataSize) +
      (Read ? "" : " unreadable") + ShowParams(Params));
  // The raw image is logged in lowercase hex, so tests can check the engine's bytes exactly.
  Log("image " + Hex(static_cast<const uint8_t*>(ParamData), ParamData != nullptr ? static_cast<size_t>(ParamDataSize) : 0));
  // Output is cleared on every call, so a failed call leaves nothing behind from an earlier one.
  S.Output.clear();
  S.OutputEmpty = false;
  if (Name == "Fail" || Failing("CallQRVRoutine")) {
    // The message is stored for this handle, where GetQRVModuleErrorMsg then finds it.
    S.Errors[ModuleHandle] = "Routine Fail failed on handle " + std::to_string(ModuleHandle);
    return 0;
  }
  if (Name == "NoOutput") {
    S.OutputEmpty = true;
    return 1;
  }
  std::vector<std::vector<uint8_t>> Inputs;
  for (const TParam& P : Params)
    if (P.Type == 1 || P.Type == 3) Inputs.push_back(P.Value);
  if (Name == "ConfigPath" && S.Callback != nullptr) {
    int32_t Size = 0;
    // Uses the callback's two-call form with ID 1: a Data of 0 learns the size in bytes, and the
    // second call fills a buffer of exactly that size.
    const uint8_t First = S.Callback(S.Instance, 1, 0, &Size);
    std::vector<uint8_t> Path(Size > 0 ? static_cast<size_t>(Size) : 0);
    int32_t Room = Size;
    const uint8_t Second = S.Callback(S.Instance, 1, reinterpret_cast<intptr_t>(Path.data()), &Room);
    Log("ConfigPath size=" + std::to_string(Size) + " answers=" + std::to_string(First) + std::to_string(Second));
    std::vector<uint8_t> Value{0};
    // The size is in bytes but the prefix is in units, so 20 bytes in the U form gives a length of
    // 10.
    PutInt32(Value, Size / static_cast<int32_t>(sizeof(TChar)));
    Value.insert(Value.end(), Path.begin(), Path.end());
    // Placing the path first among the inputs means the first output parameter receives it.
    Inputs.insert(Inputs.begin(), Value);
  }
  size_t Next = 0;
  for (const TParam& P : Params) {
    if (P.Type != 2 && P.Type != 3 && P.Type != 4) continue;
    if (Next < Inputs.size())
      S.Output.insert(S.Output.end(), Inputs[Next].begin(), Inputs[Next].end());
    else
      S.Output.push_back(1);
    ++Next;
  }
  return 1;
}

QRVTEST_EXPORT uint8_t GetQRVOutputParams(intptr_t ModuleHandle, void* ParamData, int32_t* ParamDataSize) {
  TState& S = State();
  Log("GetQRVOutputParams " + std::to_string(ModuleHandle) + (ParamData == nullptr ? " null" : " buffer"));
  if (Failing("GetQRVOutputParams")) return 0;
  // A "NoOutput" call reports size 0 for both the probe and the fill call, without touching the
  // buffer.
  if (S.OutputEmpty) {
    *ParamDataSize = 0;
    return 1;
  }
  return AnswerBytes(S.Output, ParamData, ParamDataSize);
}
#endif

// --- Text filter ---

#if QRVTEST_TYPES & 2
QRVTEST_EXPORT uint8_t CallQRVTextFilter(intptr_t ModuleHandle, const TChar* TypeName, const TChar* TextData,
                                         int32_t TextLength) {
  TState& S = State();
  Log("CallQRVTextFilter " + std::to_string(ModuleHandle) + " " + Show(TypeName) + " " +
      Show(TextData, static_cast<size_t>(TextLength)));
  if (Failing("CallQRVTextFilter")) {
    S.Errors[ModuleHandle] = "The filter failed";
    return 0;
  }
  // Keeps exactly TextLength units, including any zeros inside them.
  S.FilterText.assign(TextData, static_cast<size_t>(TextLength));
  // Only a–z are changed; digits, accents and every other unit pass through unchanged.
  for (TChar& C : S.FilterText)
    if (C >= 'a' && C <= 'z') C = static_cast<TChar>(C - 'a' + 'A');
  return 1;
}

QRVTEST_EXPORT uint8_t GetQRVOutputText(intptr_t ModuleHandle, TChar* TextData, int32_t* TextLength) {
  Log("GetQRVOutputText " + std::to_string(ModuleHandle) + (TextData == nullptr ? " null" : " buffer"));
  if (Failing("GetQRVOutputText")) return 0;
  return Answer(State().FilterText, TextData, TextLength);
}
#endif

// --- Word generator ---

#if QRVTEST_TYPES & 4
QRVTEST_EXPORT uint8_t CallQRVWordGenerator(intptr_t ModuleHandle, int32_t Collation, const TChar* TextData,
                                            int32_t TextLength, TChar* WordData, int32_t WordLength,
                                            int32_t* ResultWordLength, int32_t* Position, uint8_t SearchWords) {
  TState& S = State();
  Log("CallQRVWordGenerator " + std::to_string(ModuleHandle) + " " + std::to_string(Collation) + " " +
      Show(TextData, static_cast<size_t>(TextLength)) + " room=" + std::to_string(WordLength) +
      " pos=" + std::to_string(*Position) + " search=" + std::to_string(SearchWords));
  // Position is 1-based. In "ab cd", Position 1 gives At 0 and End 2, the word "ab" and Position
  // 3; the next call skips the blank to get "cd" and Position 6; after that the word is empty and
  // Position stays 6.
  int32_t At = *Position - 1;
  while (At < TextLength && TextData[At] == ' ') ++At;
  int32_t End = At;
  while (End < TextLength && TextData[End] != ' ') ++End;
  int32_t Count = End - At;
  // A word longer than the room is cut to the room, but Position still moves past the whole word.
  if (Count > WordLength) Count = WordLength;
  if (Count > 0) std::memcpy(WordData, TextData + At, static_cast<size_t>(Count) * sizeof(TChar));
  *ResultWordLength = Count;
  if (S.WordLength != INT_MIN) *ResultWordLength = S.WordLength;
  S.WordLength = INT_MIN;
  // With StuckPosition set, every call answers the same word, so the engine keeps seeing no
  // progress.
  if (!S.StuckPosition) *Position = End + 1;
  return 1;
}
#endif

// --- Migrators ---

#if QRVTEST_TYPES & 8
namespace {

// Answers for names: one entry point name, its inputs and the text.
[[maybe_unused]] uint8_t Named(const char* Entry, intptr_t ModuleHandle, const std::string& Inputs, const std::string& Text,
              TChar* Buffer, int32_t* Length) {
  // The log line is the entry name, the handle, the inputs and "null" or "buffer", and that same
  // name plus inputs forms the key looked up in Answers.
  Log(std::string(Entry) + " " + std::to_string(ModuleHandle) + Inputs + (Buffer == nullptr ? " null" : " buffer"));
  if (Failing(Entry)) {
    State().Errors[ModuleHandle] = std::string(Entry) + " failed";
    return 0;
  }
  // The key is the entry name immediately followed by the inputs, which begin with a blank when
  // there are any, for example "GetQRVCreateTableStatement a" or just "GetQRVTableNames".
  const auto Replaced = State().Answers.find(std::string(Entry) + Inputs);
  return Answer(FromAscii(Replaced != State().Answers.end() ? Replaced->second : Text), Buffer, Length);
}

}  // namespace

QRVTEST_EXPORT uint8_t GetQRVParams(intptr_t ModuleHandle, void* ParamData, int32_t* ParamDataSize) {
  Log("GetQRVParams " + std::to_string(ModuleHandle) + (ParamData == nullptr ? " null" : " buffer"));
  std::vector<uint8_t> Image;
  // Two parameters are declared normally, or five with AllParamKinds.
  PutInt32(Image, State().AllParamKinds ? 5 : 2);
  std::vector<uint8_t> Source;
  PutText(Source, FromAscii("old.db"));
  // Source is an input text parameter of length 60 whose value is "old.db", carrying its own
  // unit-count prefix.
  PutParam(Image, 1, "Source", 1, 60, Source);
  std::vector<uint8_t> Limit;
  PutInt32(Limit, 10);
  // Limit is an input integer, data type 6, whose four-byte value is 10.
  PutParam(Image, 1, "Limit", 6, 0, Limit);
  if (State().AllParamKinds) {
    // Eight zero bytes fill the 8-byte types 8 and 9 that ReadParams expects.
    std::vector<uint8_t> Eight(8, 0);
    std::vector<uint8_t> Zero;
    PutInt32(Zero, 0);
    PutParam(Image, 0, "Plain", 6, 0, Zero);
    PutParam(Image, 2, "Ratio", 8, 0, Eight);
    PutParam(Image, 3, "Amount", 9, 0, Eight);
  }
  // The image is rebuilt on each call, so the probe and the fill call see the same bytes.
  return AnswerBytes(Image, ParamData, ParamDataSize);
}

QRVTEST_EXPORT uint8_t SetQRVParams(intptr_t ModuleHandle, const void* ParamData, int32_t ParamDataSize) {
  std::vector<TParam> Params;
  const bool Read = ReadParams(ParamData, ParamDataSize, Params);
  // Only logs what it was given; the values are never stored, and the call always answers 1.
  Log("SetQRVParams " + std::to_string(ModuleHandle) + (Read ? "" : " unreadable") + ShowParams(Params));
  Log("image " + Hex(static_cast<const uint8_t*>(ParamData), ParamData != nullptr ? static_cast<size_t>(ParamDataSize) : 0));
  return 1;
}

#ifdef QRVTEST_OBJECT_MIGRATOR
QRVTEST_EXPORT uint8_t GetQRVObjectNames(intptr_t ModuleHandle, TChar* Names, int32_t* Length) {
  return Named("GetQRVObjectNames", ModuleHandle, "", "T1=TABLE,V1=VIEW", Names, Length);
}

QRVTEST_EXPORT uint8_t GetQRVCreateObjectStatement(intptr_t ModuleHandle, const TChar* ObjectName,
                                                   const TChar* ObjectType, uint8_t PostCreate, TChar* Statement,
                                                   int32_t* Length) {
  const std::string Name = Show(ObjectName);
  std::string Text;
  // With PostCreate 0 this gives a CREATE statement; with PostCreate 1 only T1 gets an ALTER
  // TABLE, and V1 gets an empty text.
  if (!PostCreate)
    Text = "CREATE " + Show(ObjectType) + " \"" + Name + "\"";
  else if (Name == "T1")
    Text = "ALTER TABLE \"T1\"";
  return Named("GetQRVCreateObjectStatement", ModuleHandle,
               " " + Name + " " + Show(ObjectType) + " " + std::to_string(PostCreate), Text, Statement, Length);
}
#endif

QRVTEST_EXPORT uint8_t GetQRVTableNames(intptr_t ModuleHandle, TChar* Names, int32_t* Length) {
  // Names are separated by commas, and a name containing a blank is double-quoted.
  return Named("GetQRVTableNames", ModuleHandle, "", "a,\"b c\",d", Names, Length);
}

QRVTEST_EXPORT uint8_t GetQRVCreateTableStatement(intptr_t ModuleHandle, const TChar* TableName, TChar* Statement,
                                                  int32_t* Length) {
  const std::string Table = Show(TableName);
  return Named("GetQRVCreateTableStatement", ModuleHandle, " " + Table,
               "CREATE TABLE \"" + Table + "\" (\"ID\" INTEGER)", Statement, Length);
}

QRVTEST_EXPORT uint8_t GetQRVIndexNames(intptr_t ModuleHandle, const TChar* TableName, TChar* Names,
                                        int32_t* Length) {
  // Only the first table has an index: the others answer an empty list.
  const std::string Table = Show(TableName);
  return Named("GetQRVIndexNames", ModuleHandle, " " + Table, Table == "a" ? "ByID" : "", Names, Length);
}

QRVTEST_EXPORT uint8_t GetQRVCreateIndexStatement(intptr_t ModuleHandle, const TChar* TableName,
                                                  const TChar* IndexName, TChar* Statement, int32_t* Length) {
  const std::string Table = Show(TableName);
  const std::string Index = Show(IndexName);
  return Named("GetQRVCreateIndexStatement", ModuleHandle, " " + Table + " " + Index,
               "CREATE INDEX \"" + Index + "\" ON \"" + Table + "\" (\"ID\")", Statement, Length);
}

QRVTEST_EXPORT uint8_t GetQRVTriggerNames(intptr_t ModuleHandle, const TChar* TableName, TChar* Names,
                                          int32_t* Length) {
  // No table has triggers, so every name list is empty unless Answers replaces it.
  return Named("GetQRVTriggerNames", ModuleHandle, " " + Show(TableName), "", Names, Length);
}

QRVTEST_EXPORT uint8_t GetQRVCreateTriggerStatement(intptr_t ModuleHandle, const TChar* TableName,
                                                    const TChar* TriggerName, TChar* Statement, int32_t* Length) {
  return Named("GetQRVCreateTriggerStatement", ModuleHandle, " " + Show(TableName) + " " + Show(TriggerName), "",
               Statement, Length);
}

QRVTEST_EXPORT uint8_t GetQRVViewNames(intptr_t ModuleHandle, TChar* Names, int32_t* Length) {
  return Named("GetQRVViewNames", ModuleHandle, "", "V1", Names, Length);
}

QRVTEST_EXPORT uint8_t GetQRVCreateViewStatement(intptr_t ModuleHandle, const TChar* ViewName, TChar* Statement,
                                                 int32_t* Length) {
  const std::string View = Show(ViewName);
  return Named("GetQRVCreateViewStatement", ModuleHandle, " " + View,
               "CREATE VIEW \"" + View + "\" AS SELECT * FROM \"a\"", Statement, Length);
}

QRVTEST_EXPORT uint8_t GetQRVFunctionNames(intptr_t ModuleHandle, TChar* Names, int32_t* Length) {
  return Named("GetQRVFunctionNames", ModuleHandle, "", "", Names, Length);
}

QRVTEST_EXPORT uint8_t GetQRVCreateFunctionStatement(intptr_t ModuleHandle, const TChar* FunctionName,
                                                     TChar* Statement, int32_t* Length) {
  return Named("GetQRVCreateFunctionStatement", ModuleHandle, " " + Show(FunctionName), "", Statement, Length);
}

QRVTEST_EXPORT uint8_t GetQRVProcedureNames(intptr_t ModuleHandle, TChar* Names, int32_t* Length) {
  return Named("GetQRVProcedureNames", ModuleHandle, "", "", Names, Length);
}

QRVTEST_EXPORT uint8_t GetQRVCreateProcedureStatement(intptr_t ModuleHandle, const TChar* ProcedureName,
                                                      TChar* Statement, int32_t* Length) {
  return Named("GetQRVCreateProcedureStatement", ModuleHandle, " " + Show(ProcedureName), "", Statement, Length);
}

QRVTEST_EXPORT uint8_t GetQRVRowsToInsert(intptr_t ModuleHandle, const TChar* TableName, int32_t* RowsToInsert) {
  Log("GetQRVRowsToInsert " + std::to_string(ModuleHandle) + " " + Show(TableName));
  if (Failing("GetQRVRowsToInsert")) {
    *RowsToInsert = 99;
    State().Errors[ModuleHandle] = "GetQRVRowsToInsert failed";
    return 0;
  }
  const auto Set = State().Rows.find(Show(TableName));
  *RowsToInsert = Set != State().Rows.end() ? Set->second.first : 1000;
  return 1;
}

// Ten rows per table (or as set), then an empty statement, whatever was
// announced.
QRVTEST_EXPORT uint8_t GetQRVInsertStatement(intptr_t ModuleHandle, const TChar* TableName, TChar* Statement,
                                             int32_t* Length) {
  const std::string Table = Show(TableName);
  // Indexing creates a counter of 0 the first time a table is asked for.
  int32_t& Made = State().InsertsMade[Table];
  const auto Set = State().Rows.find(Table);
  const int32_t Available = Set != State().Rows.end() ? Set->second.second : 10;
  std::string Text;
  // Rows are numbered from 1, so the first statement for a is INSERT INTO "a" VALUES (1); once the
  // available rows are used up the text is empty.
  if (Made < Available) Text = "INSERT INTO \"" + Table + "\" VALUES (" + std::to_string(Made + 1) + ")";
  // Only the buffer call advances the counter, so a probe and the fetch that follows it describe
  // the same row.
  if (Statement != nullptr) ++Made;
  return Named("GetQRVInsertStatement", ModuleHandle, " " + Table, Text, Statement, Length);
}
#endif
