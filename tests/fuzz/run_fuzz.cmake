# Runs one fuzz target (FUZZ names it, "ansi" by default; tests/fuzz/CMakeLists.txt lists them)
# from its committed seed corpus. PROGRAM gives a target already built (the tests' clang build
# builds them); without it the script configures a separate optimised clang build of the tree with
# libFuzzer instrumentation under BUILD_DIR and builds the target there, one build at a time under
# a lock, which runs of several targets share.
# With SHARE, SECONDS is the time on a machine of eight processors or more; one with fewer (as
# the process may use them) fuzzes for its share of it.
# The suite's slices (SHARE) cap inputs at 4096 bytes, which keeps their pace; a longer run lets
# them grow to the largest unit of the target's protocol (MAX_LEN overrides both).
#   cmake -DSOURCE_DIR=... -DBUILD_DIR=... -DSECONDS=60 [-DFUZZ=dg] [-DPROGRAM=...] [-DSHARE=ON]
#         [-DMAX_LEN=...] -P run_fuzz.cmake
foreach(_v SOURCE_DIR BUILD_DIR SECONDS)
  if(NOT DEFINED ${_v})
    message(FATAL_ERROR "${_v} not given")
  endif()
endforeach()
if(SHARE)
  execute_process(COMMAND nproc OUTPUT_VARIABLE _cores OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE _rc)
  if(NOT _rc AND _cores MATCHES "^[0-9]+$" AND _cores LESS 8)
    math(EXPR SECONDS "(${SECONDS} * ${_cores} + 7) / 8")
  endif()
endif()
if(NOT DEFINED FUZZ)
  set(FUZZ ansi)
endif()
# The largest unit each protocol carries, with room for the target's own leading bytes: a Kermit
# long packet, an NS/VT message at its 16-bit length, a 27x132 3270 or 5250 page with an
# attribute order before every cell, an SSH packet at the transport's limit and a channel data
# packet of the client's window size, framed. A script is let grow past the interpreter's nesting
# limit of 1000 levels on its wordier roads too (a bracket in quotes with its close, 9 bytes a
# level; a loop body, up to 16).
set(_longest kermit:9300 receive:9300 nsvt:66000 ibm3270:16384 ibm5250:16384 telnet:16384
  ssh:36000 sshkeyed:40000 msl:16384)
if(NOT DEFINED MAX_LEN)
  set(MAX_LEN 4096)
  if(NOT SHARE)
    foreach(_unit ${_longest})
      if(_unit MATCHES "^${FUZZ}:([0-9]+)$")
        set(MAX_LEN ${CMAKE_MATCH_1})
      endif()
    endforeach()
  endif()
endif()

file(MAKE_DIRECTORY ${BUILD_DIR})
if(NOT DEFINED PROGRAM)
  set(PROGRAM ${BUILD_DIR}/tests/fuzz/melvoro_${FUZZ}_fuzz)
  file(LOCK ${BUILD_DIR}/.build-lock TIMEOUT 1200 RESULT_VARIABLE _lock)
  if(_lock)
    message(FATAL_ERROR "the fuzz build stayed locked: ${_lock}")
  endif()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${BUILD_DIR} -G Ninja
            -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang
            -DCMAKE_CXX_COMPILER=clang++ -DMELVORO_FUZZ=ON -DMELVORO_TESTS=OFF
    OUTPUT_QUIET RESULT_VARIABLE _rc)
  if(_rc)
    message(FATAL_ERROR "configuring the fuzz build failed")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target melvoro_${FUZZ}_fuzz
    OUTPUT_VARIABLE _out ERROR_VARIABLE _out RESULT_VARIABLE _rc)
  if(_rc)
    message(FATAL_ERROR "building the fuzz target failed:\n${_out}")
  endif()
  file(LOCK ${BUILD_DIR}/.build-lock RELEASE)
endif()

# The run works in a folder of its own, removed at the end: the scratch corpus the new inputs go
# to, whatever the code under test writes into the working folder and the temporary folders it
# makes (TMPDIR points there). The committed seeds are only read; a crashing input is kept in
# ${BUILD_DIR}/artifacts.
string(RANDOM LENGTH 8 _tag)
set(_run ${BUILD_DIR}/runs/${FUZZ}-${_tag})
set(_work ${_run}/corpus)
file(MAKE_DIRECTORY ${_work} ${_run}/tmp ${BUILD_DIR}/artifacts)

# Two halves: the first with libFuzzer's length control, which finds the short inputs fast; the
# second, from the corpus the first grew, with none, so mutations grow inputs up to MAX_LEN (long
# lines, long string controls, whole block-mode pages) as soon as they are tried.
math(EXPR _first "${SECONDS} / 2")
math(EXPR _second "${SECONDS} - ${_first}")
if(_first LESS 1)
  set(_first 1)
endif()
# A target's dictionary (<name>.dict beside the targets) gives mutations the words of its language.
set(_dict "")
if(EXISTS ${SOURCE_DIR}/tests/fuzz/${FUZZ}.dict)
  set(_dict -dict=${SOURCE_DIR}/tests/fuzz/${FUZZ}.dict)
endif()
# The keyed SSH target keeps what the client held when it took its exit (a few KiB for each such
# input: the blocks of the frames it left, which nothing can free), so its process grows by about
# a gigabyte in four minutes at full pace; a long half runs as several processes of at most
# _piece seconds, each going on from the corpus the one before grew.
set(_piece 0)
if(FUZZ STREQUAL "sshkeyed")
  set(_piece 150)
endif()
set(_rc 0)
foreach(_half "${_first};-len_control=100" "${_second};-len_control=0")
  list(GET _half 0 _time)
  list(GET _half 1 _len)
  while(_time GREATER 0 AND NOT _rc)
    set(_now ${_time})
    if(_piece GREATER 0 AND _now GREATER _piece)
      set(_now ${_piece})
    endif()
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env TMPDIR=${_run}/tmp
              ${PROGRAM} ${_work}
              ${SOURCE_DIR}/tests/fuzz/corpus/${FUZZ}
              -max_total_time=${_now} -max_len=${MAX_LEN} ${_len} -timeout=10 ${_dict}
              -print_final_stats=1 -artifact_prefix=${BUILD_DIR}/artifacts/
      WORKING_DIRECTORY ${_run}
      RESULT_VARIABLE _rc)
    math(EXPR _time "${_time} - ${_now}")
  endwhile()
endforeach()
file(REMOVE_RECURSE ${_run})
if(_rc)
  message(FATAL_ERROR "the fuzzer found a fault (see ${BUILD_DIR}/artifacts)")
endif()
