// What every test unit parses first, compiled once per build (see
// tests/CMakeLists.txt): the test framework and the standard headers the
// engine's units share. Only outside headers belong here, as in
// cmake/qrvstd_pch.h.
#pragma once

#include <gtest/gtest.h>

#include "qrvstd_pch.h"
