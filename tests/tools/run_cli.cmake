# Runs nec-decode once and checks its exit status, output and the files it leaves.
# Variables (lists separated by '|'; "@W@" in ARGS/INPUT stands for the work folder):
#   EXE, EMULATOR    the program and what runs it (empty natively, Wine for a cross build)
#   WORK             a folder made empty before the run
#   MAKE_DIRS        folders to create inside WORK first
#   WRITE_NAME, WRITE_TEXT   a file to write into WORK first (WRITE_TEXT lines joined by '|',
#                    "@ESC@" for the escape byte)
#   ARGS, INPUT      arguments; a file for standard input
#   STDOUT_TO        a file standard output goes to instead (/dev/full); STDOUT_* then unused
#   RC               expected exit status
#   STDOUT_FILE      file whose text standard output must equal
#   STDOUT_REGEX, STDERR_REGEX   patterns the outputs must match
#   FILES_DIR, FILES what FILES_DIR (inside WORK) must hold afterwards, sorted; "-" for nothing
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
string(REPLACE "|" ";" MAKE_DIRS "${MAKE_DIRS}")
foreach(d IN LISTS MAKE_DIRS)
    file(MAKE_DIRECTORY "${WORK}/${d}")
endforeach()
if(DEFINED WRITE_NAME)
    string(REPLACE "|" "\n" text "${WRITE_TEXT}")
    string(ASCII 27 esc)
    string(REPLACE "@ESC@" "${esc}" text "${text}")
    file(WRITE "${WORK}/${WRITE_NAME}" "${text}\n")
endif()

string(REPLACE "@W@" "${WORK}" ARGS "${ARGS}")
string(REPLACE "|" ";" ARGS "${ARGS}")
set(input_option)
if(DEFINED INPUT)
    string(REPLACE "@W@" "${WORK}" INPUT "${INPUT}")
    set(input_option INPUT_FILE "${INPUT}")
endif()

if(DEFINED STDOUT_TO)
    set(output_option OUTPUT_FILE "${STDOUT_TO}")
else()
    set(output_option OUTPUT_VARIABLE out)
endif()

execute_process(
    COMMAND ${EMULATOR} "${EXE}" ${ARGS}
    ${input_option}
    WORKING_DIRECTORY "${WORK}"
    RESULT_VARIABLE rc
    ${output_option}
    ERROR_VARIABLE err)

set(failed FALSE)
macro(fail what)
    message("FAIL: ${what}")
    set(failed TRUE)
endmacro()

if(NOT rc STREQUAL RC)
    fail("exit status ${rc}, expected ${RC}")
endif()
if(DEFINED STDOUT_FILE)
    file(READ "${STDOUT_FILE}" expected)
    string(REPLACE "\r\n" "\n" expected "${expected}")
    if(NOT out STREQUAL expected)
        fail("standard output differs from ${STDOUT_FILE}:\n${out}")
    endif()
endif()
if(DEFINED STDOUT_REGEX AND NOT out MATCHES "${STDOUT_REGEX}")
    fail("standard output does not match '${STDOUT_REGEX}':\n${out}")
endif()
if(DEFINED STDERR_REGEX AND NOT err MATCHES "${STDERR_REGEX}")
    fail("standard error does not match '${STDERR_REGEX}':\n${err}")
endif()
if(DEFINED FILES_DIR)
    file(GLOB left RELATIVE "${WORK}/${FILES_DIR}" "${WORK}/${FILES_DIR}/*")
    list(SORT left)
    string(REPLACE "|" ";" want "${FILES}")
    if(want STREQUAL "-")
        set(want "")
    endif()
    if(NOT "${left}" STREQUAL "${want}")
        fail("${FILES_DIR} holds '${left}', expected '${want}'")
    endif()
endif()

if(failed)
    message(FATAL_ERROR "stderr was:\n${err}")
endif()
file(REMOVE_RECURSE "${WORK}")
