# ombralRunCheck.cmake
# The main job as a test: runs ombral_run once and passes only when it exits
# 0 and its log says that both plug-in libraries loaded and that the engine's
# loop ended normally, with no error reported on the way. The engine runs on
# without a gameplay library (and says so only in a plain log line), so the
# exit code alone would pass a run that never loaded it.
#
# EXPECT adds a line the log must hold as well.
#
#   cmake -DRUN=<ombral_run> -DDATA=<sample data folder> [-DARGS=<engine options>] [-DEXPECT=<line>]
#         -P ombralRunCheck.cmake
execute_process(COMMAND ${RUN} --data ${DATA} --frames 30 ${ARGS}
  RESULT_VARIABLE code OUTPUT_VARIABLE output ERROR_VARIABLE output)
message("${output}")
if(NOT code EQUAL 0)
  message(FATAL_ERROR "ombral_run ended with ${code}")
endif()
foreach(line IN ITEMS
    "Store profile from SteamProfile.dll: ready"
    "Gameplay library Game.dll loaded: game ready"
    "ombral_run: the engine returned 1"
    ${EXPECT})
  string(FIND "${output}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the run never said \"${line}\"")
  endif()
endforeach()
# An error the engine reports fails the run even when it shuts down.
if(output MATCHES "\\[ERROR\\]|failed to initialise")
  message(FATAL_ERROR "the engine reported an error")
endif()
