/*
 * Declares three empty classes in namespace qrv; none has any members.
 */
#pragma once
namespace qrv {
class TQRVCompressionManager {};
class TQRVEvaluatorContext {};
class TQRVLocalExprEvaluator {};
}
