// The check routines of the statements (toALTER to toVERIFYTABLE, the
// operator of a ttDYNSTATEMENT root) and of the procedural control
// statements (toABORT to toWHILE, the operator of a ttCONTROL node), by
// operator. Included by qrvexpr_validate.cpp only.
//
// An operator is listed in its CheckEntries list as {toOPERATOR,
// &TQRVExprValidater::...} with a routine void (TQRVExprToken* Node); one
// that passes without a check is listed among its Unchecked operators.
// Both tables are complete: qrvexpr_validate.cpp asserts that no place is
// still to come and how many pass unchecked.
#pragma once

#include <array>

#include "sql/qrvexpr_validate.h"

namespace qrv {

// The fourteen statements with option values, targets or embedded
// definitions; every other statement passes as the parser built it.
inline constexpr auto StatementCheckEntries = std::to_array<TQRVValidaterEntry>({
    {toALTER, &TQRVExprValidater::ValidateDefinition},
    {toBACKUPDB, &TQRVExprValidater::ValidateArchiveOptions},
    {toCOMPAREDB, &TQRVExprValidater::ValidateCompare},
    {toCREATE, &TQRVExprValidater::ValidateDefinition},
    {toDELETE, &TQRVExprValidater::ValidateDelete},
    {toDISCONNECTSESSION, &TQRVExprValidater::ValidateSessionNumber},
    {toEXPORTTABLE, &TQRVExprValidater::ValidateImportExport},
    {toIMPORTTABLE, &TQRVExprValidater::ValidateImportExport},
    {toINSERT, &TQRVExprValidater::ValidateInsert},
    {toMIGRATEDB, &TQRVExprValidater::ValidateMigrate},
    {toREMOVESESSION, &TQRVExprValidater::ValidateSessionNumber},
    {toRESET, &TQRVExprValidater::ValidateReset},
    {toSAVEDBUPDATES, &TQRVExprValidater::ValidateArchiveOptions},
    {toUPDATE, &TQRVExprValidater::ValidateUpdate},
});
inline constexpr auto UncheckedStatements = std::to_array<TQRVTokenOperator>({
    toBACKUPSSTORE, toCOPYFILE,         toDELETEFILE,       toDISABLE,      toDROP,        toEMPTYTABLE,
    toENABLE,       toFILESSTORE,       toGRANT,            toGRANTPRIVILEGES, toGRANTROLES, toINFOCOLLATE,
    toLOADDBUPDATES, toOPTIMIZETABLE,   toPUBLISH,          toRENAME,       toRENAMEFILE,  toREPAIRTABLE,
    toRESTOREDB,    toREVOKE,           toREVOKEPRIVILEGES, toREVOKEROLES,  toSELECT,      toSETDYN,
    toSETMIGRATOR,  toUNPUBLISH,        toUPDATESSTORE,     toVERIFYTABLE,
});

// Declarations are checked with their block; ABORT, COMMIT and ROLLBACK
// have nothing to bind, and FOR is not a statement of its own.
inline constexpr auto ControlCheckEntries = std::to_array<TQRVValidaterEntry>({
    {toCALL, &TQRVExprValidater::ValidateCall},
    {toCASE, &TQRVExprValidater::ValidateBranches},
    {toCLOSE, &TQRVExprValidater::ValidateControlTarget},
    {toDELETECURSOR, &TQRVExprValidater::ValidateControlTarget},
    {toEXECUTE, &TQRVExprValidater::ValidateExecute},
    {toEXECUTEIMMEDIATE, &TQRVExprValidater::ValidateExecuteImmediate},
    {toFETCH, &TQRVExprValidater::ValidateFetch},
    {toIF, &TQRVExprValidater::ValidateBranches},
    {toINSERTCURSOR, &TQRVExprValidater::ValidateInsertCursor},
    {toITERATE, &TQRVExprValidater::ValidateLabelTarget},
    {toLEAVE, &TQRVExprValidater::ValidateLabelTarget},
    {toLOOP, &TQRVExprValidater::ValidateLoop},
    {toOPEN, &TQRVExprValidater::ValidateExecute},
    {toPREPARE, &TQRVExprValidater::ValidatePrepare},
    {toRAISE, &TQRVExprValidater::ValidateRaise},
    {toREFRESH, &TQRVExprValidater::ValidateControlTarget},
    {toREPEAT, &TQRVExprValidater::ValidateRepeat},
    {toRETRY, &TQRVExprValidater::ValidateLabelTarget},
    {toRETURN, &TQRVExprValidater::ValidateControlTarget},
    {toSET, &TQRVExprValidater::ValidateSet},
    {toSETLOGMSG, &TQRVExprValidater::ValidateSetMessage},
    {toSETPROGRESS, &TQRVExprValidater::ValidateSetProgress},
    {toSETSTATUSMSG, &TQRVExprValidater::ValidateSetMessage},
    {toSTARTTRANS, &TQRVExprValidater::ValidateStartTransaction},
    {toUNPREPARE, &TQRVExprValidater::ValidateControlTarget},
    {toUPDATECURSOR, &TQRVExprValidater::ValidateUpdateCursor},
    {toUSEDB, &TQRVExprValidater::ValidateUse},
    {toWHILE, &TQRVExprValidater::ValidateWhile},
});
inline constexpr auto UncheckedControls =
    std::to_array<TQRVTokenOperator>({toABORT, toCOMMIT, toDECLARE, toFOR, toROLLBACK});

}  // namespace qrv
