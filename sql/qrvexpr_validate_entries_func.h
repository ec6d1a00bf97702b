// The check routines of the built-in functions (and of user-defined
// function calls, toUDF), by operator, from toABORTED to toUPPER. Included
// by qrvexpr_validate.cpp only.
//
// A function is listed in FunctionCheckEntries as {toOPERATOR,
// &TQRVExprValidater::...} with a routine void (TQRVExprToken* Function);
// a function whose node keeps the type the parser gave, without any check,
// is listed in UncheckedFunctions instead. qrvexpr_validate.cpp asserts
// that the two lists cover the whole table and that exactly the twelve
// functions below pass unchecked.
#pragma once

#include <array>

#include "sql/qrvexpr_validate.h"

namespace qrv {

inline constexpr auto FunctionCheckEntries = std::to_array<TQRVValidaterEntry>({
    // Numbers.
    {toABS, &TQRVExprValidater::CheckAbs},
    {toACOS, &TQRVExprValidater::CheckFloatFunction},
    {toASIN, &TQRVExprValidater::CheckFloatFunction},
    {toATAN, &TQRVExprValidater::CheckFloatFunction},
    {toATAN2, &TQRVExprValidater::CheckFloatFunction},
    {toCOS, &TQRVExprValidater::CheckFloatFunction},
    {toCOT, &TQRVExprValidater::CheckFloatFunction},
    {toDEGREES, &TQRVExprValidater::CheckFloatFunction},
    {toEXP, &TQRVExprValidater::CheckFloatFunction},
    {toLOG, &TQRVExprValidater::CheckFloatFunction},
    {toLOG10, &TQRVExprValidater::CheckFloatFunction},
    {toPOWER, &TQRVExprValidater::CheckFloatFunction},
    {toRADIANS, &TQRVExprValidater::CheckFloatFunction},
    {toSIN, &TQRVExprValidater::CheckFloatFunction},
    {toSQRT, &TQRVExprValidater::CheckFloatFunction},
    {toTAN, &TQRVExprValidater::CheckFloatFunction},
    {toCEILING, &TQRVExprValidater::CheckWholeFunction},
    {toFLOOR, &TQRVExprValidater::CheckWholeFunction},
    {toSIGN, &TQRVExprValidater::CheckWholeFunction},
    {toROUND, &TQRVExprValidater::CheckRound},
    {toTRUNCATE, &TQRVExprValidater::CheckRound},
    {toPI, &TQRVExprValidater::CheckPi},
    {toRAND, &TQRVExprValidater::CheckRand},
    // Aggregates.
    {toAVG, &TQRVExprValidater::CheckAvg},
    {toSUM, &TQRVExprValidater::CheckSum},
    {toRUNSUM, &TQRVExprValidater::CheckSum},
    {toSUMSQUARE, &TQRVExprValidater::CheckSumSquare},
    {toSTDDEV, &TQRVExprValidater::CheckStdDev},
    {toCOUNT, &TQRVExprValidater::CheckCount},
    {toMIN, &TQRVExprValidater::CheckMinMax},
    {toMAX, &TQRVExprValidater::CheckMinMax},
    {toLIST, &TQRVExprValidater::CheckList},
    // Date-time fields.
    {toEXTRACTYEAR, &TQRVExprValidater::CheckExtract},
    {toEXTRACTMONTH, &TQRVExprValidater::CheckExtract},
    {toEXTRACTWEEK, &TQRVExprValidater::CheckExtract},
    {toEXTRACTDAY, &TQRVExprValidater::CheckExtract},
    {toEXTRACTDAYOFWEEK, &TQRVExprValidater::CheckExtract},
    {toEXTRACTDAYOFYEAR, &TQRVExprValidater::CheckExtract},
    {toEXTRACTHOUR, &TQRVExprValidater::CheckExtract},
    {toEXTRACTMINUTE, &TQRVExprValidater::CheckExtract},
    {toEXTRACTSECOND, &TQRVExprValidater::CheckExtract},
    {toEXTRACTMSECOND, &TQRVExprValidater::CheckExtract},
    // Text.
    {toCAST, &TQRVExprValidater::ValidateCast},
    {toUPPER, &TQRVExprValidater::CheckCaseChange},
    {toLOWER, &TQRVExprValidater::CheckCaseChange},
    {toLEFT, &TQRVExprValidater::CheckLeftRight},
    {toRIGHT, &TQRVExprValidater::CheckLeftRight},
    {toREPEATSTR, &TQRVExprValidater::CheckLeftRight},
    {toSUBSTRING, &TQRVExprValidater::CheckSubstring},
    {toCONCAT, &TQRVExprValidater::CheckConcat},
    {toTRIM, &TQRVExprValidater::CheckTrim},
    {toTRIMBOTH, &TQRVExprValidater::CheckTrim},
    {toTRIMLEADING, &TQRVExprValidater::CheckTrim},
    {toTRIMTRAILING, &TQRVExprValidater::CheckTrim},
    {toREPLACE, &TQRVExprValidater::CheckReplace},
    {toPOS, &TQRVExprValidater::CheckTextSearch},
    {toOCCURS, &TQRVExprValidater::CheckTextSearch},
    {toLASTIDENTITY, &TQRVExprValidater::CheckTextSearch},
    {toLENGTH, &TQRVExprValidater::CheckLength},
    {toQUOTEDSTR, &TQRVExprValidater::CheckQuotedStr},
    {toINTRANS, &TQRVExprValidater::CheckInTransaction},
    // Session state, cursors, statements, arrays.
    {toABORTED, &TQRVExprValidater::CheckSessionFlag},
    {toLOADINGUPDATES, &TQRVExprValidater::CheckSessionFlag},
    {toCARDINALITY, &TQRVExprValidater::CheckCardinality},
    {toBOF, &TQRVExprValidater::CheckCursorFunction},
    {toEOF, &TQRVExprValidater::CheckCursorFunction},
    {toROWCOUNT, &TQRVExprValidater::CheckCursorFunction},
    {toSENSITIVE, &TQRVExprValidater::CheckCursorFunction},
    {toCOLCOUNT, &TQRVExprValidater::CheckCursorFunction},
    {toCOLNAME, &TQRVExprValidater::CheckCursorFunction},
    {toROWSAFFECTED, &TQRVExprValidater::CheckStatementFunction},
    {toSTMTRESULT, &TQRVExprValidater::CheckStatementFunction},
    // Conditions.
    {toEXISTS, &TQRVExprValidater::CheckExists},
    {toIIF, &TQRVExprValidater::CheckIif},
    {toIFNULL, &TQRVExprValidater::CheckIfNull},
    {toNULLIF, &TQRVExprValidater::CheckNullIf},
    {toCOALESCE, &TQRVExprValidater::CheckCoalesce},
    {toICASE, &TQRVExprValidater::CheckCase},
    {toCASEOPTION, &TQRVExprValidater::CheckCaseOption},
    {toCASERESULT, &TQRVExprValidater::CheckCaseResult},
    {toUDF, &TQRVExprValidater::CheckUserFunction},
});

// The parser types these itself (names, clocks, version, error state) or,
// for EXTRACT, replaces the operator by the field's before any check.
inline constexpr auto UncheckedFunctions = std::to_array<TQRVTokenOperator>({
    toCURCOMPUTER, toCURDATABASE, toCURDATE, toCURGUID, toCURTIME, toCURTIMESTAMP, toCURUSER, toCURVERSION,
    toERRORCODE, toERRORMSG, toEXTRACT, toOPERATION,
});

}  // namespace qrv
