# Runs one fuzz target for a bounded time on the seeds it writes, in a fresh
# work folder. A crash leaves its input in ARTIFACTS as NAME-crash-... .
#   cmake -DFUZZER=path -DNAME=name -DWORK=dir -DARTIFACTS=dir -DSECONDS=n -DRUNS=n -P run_fuzzer.cmake
foreach(var FUZZER NAME WORK ARTIFACTS SECONDS RUNS)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "run_fuzzer.cmake: ${var} is not set")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/seeds ${WORK}/corpus ${ARTIFACTS})
execute_process(COMMAND ${FUZZER} -zv_write_seeds=${WORK}/seeds RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${NAME}: writing the seeds failed (${result})")
endif()
# New inputs go into corpus/; the seeds are read from seeds/.
execute_process(
  COMMAND ${FUZZER} ${WORK}/corpus ${WORK}/seeds
          -max_total_time=${SECONDS} -runs=${RUNS} -seed=1 -timeout=10 -rss_limit_mb=2048
          -print_final_stats=1 -artifact_prefix=${ARTIFACTS}/${NAME}-
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${NAME}: the fuzzer found a fault (exit ${result}); its input is in ${ARTIFACTS}")
endif()
