# Build step of wy_wbx_encode: protoc --encode reads text format on standard
# input and writes the binary message on standard output.
string(REPLACE "|" ";" path_args "${PATH_ARGS}")
execute_process(
  COMMAND ${PROTOC} --encode=${MESSAGE} ${path_args} ${PROTO}
  INPUT_FILE ${INPUT}
  OUTPUT_FILE ${OUTPUT}.tmp
  ERROR_VARIABLE errors
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE ${OUTPUT}.tmp)
  message(FATAL_ERROR "protoc --encode=${MESSAGE} ${INPUT} failed:\n${errors}")
endif()
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
