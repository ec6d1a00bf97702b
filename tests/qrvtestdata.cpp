// The folders of helpers/qrvtestdata.h, from the build's definitions.
#include "helpers/qrvtestdata.h"

namespace qrv::test {

const char* TestDataDir() { return VANTREL_TEST_DATA_DIR; }

const char* AppBinDir() { return VANTREL_APP_BIN_DIR; }

}  // namespace qrv::test
