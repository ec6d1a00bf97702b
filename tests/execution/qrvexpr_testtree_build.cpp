// The hand-built token trees of the SQL tests serve the evaluator tests of
// this folder too; their builder is compiled into this test program as
// well.
#include "tests/sql/qrvexpr_testtree.cpp"  // NOLINT(bugprone-suspicious-include)
