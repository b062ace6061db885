# ombralScreenshotCheck.cmake
# The run command's screenshot as a test: ombral_run with --screenshot on
# the sample data must exit 0, say where it wrote the PNG, and the file must
# decode whole (ombral_pngcheck) at the window's size.
#
#   cmake -DRUN=<ombral_run> -DCHECK=<ombral_pngcheck> -DDATA=<sample data folder>
#         -DUSER=<scratch user folder> -P ombralScreenshotCheck.cmake
file(REMOVE_RECURSE ${USER})
execute_process(COMMAND ${RUN} --data ${DATA} --user ${USER} --frames 8 --screenshot ombral_run_frame
  RESULT_VARIABLE code OUTPUT_VARIABLE output ERROR_VARIABLE output)
message("${output}")
if(NOT code EQUAL 0)
  message(FATAL_ERROR "ombral_run ended with ${code}")
endif()
if(NOT output MATCHES "ombral_run: screenshot written to ([^\n]*ombral_run_frame\\.png)")
  message(FATAL_ERROR "the run never said where it wrote the screenshot")
endif()
set(png ${CMAKE_MATCH_1})
if(NOT EXISTS ${png})
  message(FATAL_ERROR "${png} is missing")
endif()
# The sample data's window: 1920 x 1080 at a render ratio of 1.
execute_process(COMMAND ${CHECK} ${png} 1920 1080 RESULT_VARIABLE decoded OUTPUT_VARIABLE size
  ERROR_VARIABLE size)
message("${size}")
if(NOT decoded EQUAL 0)
  message(FATAL_ERROR "${png} does not decode")
endif()
if(output MATCHES "\\[ERROR\\]|failed to initialise")
  message(FATAL_ERROR "the engine reported an error")
endif()
