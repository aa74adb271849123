# Compiles the resource script with windres, decompiles the result and checks what the
# executable's resources carry.
get_filename_component(rc_dir ${RC} DIRECTORY)
file(MAKE_DIRECTORY ${OUT})
execute_process(COMMAND ${WINDRES} --preprocessor=cpp -I ${INCLUDE} -i ${RC} -o ${OUT}/norvika.res -O res
                WORKING_DIRECTORY ${rc_dir} RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "windres failed: ${err}")
endif()
execute_process(COMMAND ${WINDRES} --preprocessor=cpp -I ${INCLUDE} -i ${RC} -o ${OUT}/norvika_res.o
                WORKING_DIRECTORY ${rc_dir} RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "windres could not make an object file: ${err}")
endif()
execute_process(COMMAND ${WINDRES} -i ${OUT}/norvika.res -O rc OUTPUT_VARIABLE text RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "windres could not read back ${OUT}/norvika.res")
endif()
foreach(expected
    "32512 14 /\\* RT_GROUP_ICON \\*/"
    "\"\\\\040\\\\040\\\\000\\\\000\", 1, 32,"
    "FILEVERSION 1, 0, 0, 0"
    "PRODUCTVERSION 1, 0, 0, 0"
    "FILEOS 0x40004"
    "FILETYPE 0x1"
    "BLOCK \"000004b0\""
    "VALUE \"FileDescription\", \"Norvika\""
    "VALUE \"ProductName\", \"Norvika\""
    "VALUE \"FileVersion\", \"1.0.0\""
    "VALUE \"ProductVersion\", \"1.0.0\""
    "VALUE \"CompanyName\""
    "VALUE \"LegalCopyright\""
    "VALUE \"Translation\", 0x0, 1200"
    "1 24 ")
  if(NOT text MATCHES "${expected}")
    message(FATAL_ERROR "the resources lack ${expected}:\n${text}")
  endif()
endforeach()
# The manifest asks for the common controls, version 6.
if(NOT text MATCHES "Microsoft.Windows.Common-Controls" AND NOT text MATCHES "4d 69 63 72 6f 73 6f 66 74")
  # windres prints the manifest as numbers; check the source it embedded instead.
  file(READ ${rc_dir}/norvika.manifest manifest)
  if(NOT manifest MATCHES "name=\"Microsoft.Windows.Common-Controls\"" OR NOT manifest MATCHES "version=\"6.0.0.0\"")
    message(FATAL_ERROR "the manifest does not ask for the common controls 6.0.0.0")
  endif()
endif()
message(STATUS "resource script compiles; icon, version information and manifest present")
