// Conversions between the engine's parameter values and the host
// framework's parameter lists, used wherever a component hands parameters
// to the engine and back (sessions, queries, scripts, server procedures).
// Where the two lists differ in length, only the common indexes are
// exchanged unless a routine says otherwise.
#pragma once

#include <cstdint>

#include "platform/qrvhost_dbtypes.h"

namespace qrv::host {
class TParam;
class TParams;
}  // namespace qrv::host

namespace qrv {

class TQRVValue;
class TQRVParamValue;
class TQRVParamValues;

// The engine data type of a host field type (0 for one it has no type for).
int32_t FieldTypeToDataType(host::TFieldType FieldType);
// 130 for the fixed types, 150 for memos, 140 for GUIDs, else 0.
int32_t FieldTypeToSubType(host::TFieldType FieldType);
// 1..4 to ptInput..ptResult, anything else ptUnknown.
host::TParamType ParamTypeToHostParamType(int32_t ParamType);
// The host field type a value's type stands for; fixed Unicode text is
// ftFixedWideChar here.
host::TFieldType ValueToParamFieldType(TQRVValue& Value);
// The host field type LoadParamsFromValues gives a value: fixed text is
// ftFixedChar and character GUIDs ftGuid whatever the character set.
host::TFieldType ValueToLoadedFieldType(TQRVValue& Value);

// DataType from the value (assigned only when it changes); Size is the
// scale for Decimal, else 0.
void SetParamDataType(host::TParam& Param, TQRVValue& Value);
// A new parameter of the value's name, kind and type.
void AddParamFromValue(host::TParams& Params, TQRVParamValue& Value);
// Types existing parameters by index; appends one for each further value.
void ValuesToParams(host::TParams& Params, TQRVParamValues& Values);
// Replaces Params by one parameter per value, with its value.
void LoadParamsFromValues(host::TParams& Params, TQRVParamValues& Values);
// Replaces Values by one value per parameter, with its type and value.
void SaveParamsToValues(host::TParams& Params, TQRVParamValues& Values);
// Every value becomes NULL; then names, missing types and the input
// parameters' values are copied by index.
void CopyParamsToValues(host::TParams& Params, TQRVParamValues& Values);
// Output, input/output and result values into their parameters.
void CopyOutputValuesToParams(host::TParams& Params, TQRVParamValues& Values);
// Output, input/output and result parameters into their values.
void CopyOutputParamsToValues(host::TParams& Params, TQRVParamValues& Values);
// Parameters without a kind become input parameters.
void DefaultParamTypes(host::TParams& Params);

}  // namespace qrv
