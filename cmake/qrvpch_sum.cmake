# Writes the checksum ccache keys the engine's units on instead of the
# precompiled header's own bytes: the compiler, the flags and the header's
# preprocessed text, which is everything the precompiled header is made of.
# Run as: cmake -DCXX=... -DFLAGS=... -DHEADER=... -DOUT=... -P qrvpch_sum.cmake
execute_process(COMMAND ${CXX} --version OUTPUT_VARIABLE _version RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "${CXX} --version failed")
endif()
execute_process(COMMAND ${CXX} ${FLAGS} -x c++ -E -P -include ${HEADER} /dev/null
                OUTPUT_VARIABLE _text RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "preprocessing ${HEADER} failed")
endif()
string(SHA256 _sum "${_version}\n${FLAGS}\n${_text}")
file(WRITE ${OUT}.tmp "${_sum}\n")
file(RENAME ${OUT}.tmp ${OUT})
