# The corpus driver's inputs (CorpusDriver.cpp): a folder runs each of its files; a path that names no file
# that can be read (nothing, a pipe) stops it with a non-zero exit and a line naming the path, before any
# input runs, so that a mistyped crash file does not pass for a mended one. Run with cmake -P, given DRIVER
# (a fuzz target built with the driver), CORPUS (a folder of inputs it takes) and WORK (a folder of its own,
# emptied first). A driver that waits on a pipe is ended by the time-out and fails.
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/empty")
execute_process(COMMAND mkfifo "${WORK}/pipe" RESULT_VARIABLE made)
if(NOT made EQUAL 0)
    message(FATAL_ERROR "cannot make a pipe in ${WORK}")
endif()
# The work folder's path as it stands inside the expected lines' patterns below.
string(REGEX REPLACE "([][+.*?()^$|\\])" "\\\\\\1" workPattern "${WORK}")
file(GLOB corpusFiles LIST_DIRECTORIES false "${CORPUS}/*")
list(LENGTH corpusFiles corpusSize)
set(failures 0)

# Runs the driver on the paths given after PATHS; checks its exit (ZERO or NONZERO), that its standard error
# matches ERRORS and its standard output OUTPUT (both regular expressions; an empty one must be empty).
function(expect_run case)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "EXIT;ERRORS;OUTPUT" "PATHS")
    execute_process(
        COMMAND "${DRIVER}" ${arg_PATHS}
        OUTPUT_VARIABLE output
        ERROR_VARIABLE errors
        RESULT_VARIABLE result
        TIMEOUT 30)
    set(problems "")
    if(NOT result MATCHES "^[0-9]+$")
        string(APPEND problems " did not end by itself (${result});")
    elseif(arg_EXIT STREQUAL "ZERO" AND NOT result EQUAL 0)
        string(APPEND problems " exit ${result}, expected 0;")
    elseif(arg_EXIT STREQUAL "NONZERO" AND result EQUAL 0)
        string(APPEND problems " exit 0, expected a failure;")
    endif()
    foreach(stream output errors)
        string(TOUPPER "${stream}" name)
        if(arg_${name} STREQUAL "" AND NOT ${stream} STREQUAL "")
            string(APPEND problems " ${stream} not empty: [${${stream}}];")
        elseif(NOT ${stream} MATCHES "${arg_${name}}")
            string(APPEND problems " ${stream} [${${stream}}] does not match [${arg_${name}}];")
        endif()
    endforeach()
    if(problems)
        message(SEND_ERROR "${case}:${problems}")
    endif()
endfunction()

expect_run("a folder runs each of its files" PATHS "${CORPUS}" EXIT ZERO ERRORS "" OUTPUT
           "ran ${corpusSize} inputs\n$")
expect_run("an empty folder has nothing to run" PATHS "${WORK}/empty" EXIT NONZERO ERRORS "" OUTPUT
           "^ran 0 inputs\n$")
expect_run("a missing file" PATHS "${WORK}/crash-1234" EXIT NONZERO ERRORS
           "^cannot read \"${workPattern}/crash-1234\": no such file or folder\n$" OUTPUT "")
expect_run("a missing file after a folder runs nothing" PATHS "${CORPUS}" "${WORK}/crash-1234" EXIT NONZERO
           ERRORS "\"${workPattern}/crash-1234\"" OUTPUT "")
expect_run("a pipe" PATHS "${WORK}/pipe" EXIT NONZERO ERRORS
           "^cannot read \"${workPattern}/pipe\": not a file or folder\n$" OUTPUT "")
