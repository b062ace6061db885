# ombralFrameLogCheck.cmake
# One frame of the main job on the sample level, as the stand-in device saw
# it: ombral_run runs four times (command lists on and off, two and eight
# worker threads) and each run writes the immediate context's calls of its
# last frame (executed command lists traced). The check finds the frame's
# passes in graph order in the first run, and the same draws, in the same
# order, in all four. A fifth run names a level that does not exist: its
# frames have no 3-D part, and the GUI's clear of the previous LDR target
# and Present are what they show.
#
#   cmake -DRUN=<ombral_run> -DDATA=<sample data folder> -DOUT=<folder> -P ombralFrameLogCheck.cmake

file(MAKE_DIRECTORY ${OUT})
cmake_host_system_information(RESULT processors QUERY NUMBER_OF_LOGICAL_CORES)
find_program(TASKSET taskset)

# The worker threads follow the processors the run may use: n of them give
# n - 1 workers (at least 2).
function(run_frame name processors options)
  set(command ${RUN} --data ${DATA} --frames 30 ${options})
  if(TASKSET)
    math(EXPR last "${processors} - 1")
    set(command ${TASKSET} -c 0-${last} ${command})
  endif()
  set(log ${OUT}/frame_${name}.log)
  file(REMOVE ${log})
  execute_process(COMMAND ${CMAKE_COMMAND} -E env OMBRAL_D3D_FRAME_LOG=${log} ${command}
    RESULT_VARIABLE code OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT code EQUAL 0)
    message("${output}")
    message(FATAL_ERROR "the run ${name} ended with ${code}")
  endif()
  if(output MATCHES "\\[ERROR\\]")
    message("${output}")
    message(FATAL_ERROR "the run ${name} reported an error")
  endif()
  if(NOT EXISTS ${log})
    message(FATAL_ERROR "the run ${name} wrote no frame log")
  endif()
  file(STRINGS ${log} lines)
  set(lines_${name} "${lines}" PARENT_SCOPE)
endfunction()

set(few 3)
set(many 9)
if(processors LESS many)
  set(many ${processors})
endif()
run_frame(lists_few ${few} "")
run_frame(lists_many ${many} "")
run_frame(inline_few ${few} "-nocmdlist")
run_frame(inline_many ${many} "-nocmdlist")
run_frame(no_level ${few} "no_such_level.kle")

# The draws of a frame, in order, whether executed from a list or inline.
function(draws_of out lines)
  set(found "")
  foreach(line IN LISTS lines)
    string(STRIP "${line}" call)
    if(call MATCHES "^Draw")
      list(APPEND found "${call}")
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# The index of the first entry from index from on that starts with prefix
# (leading spaces ignored), or -1.
function(find_from out lines from prefix)
  list(LENGTH lines count)
  set(at -1)
  set(i ${from})
  while(i LESS count)
    list(GET lines ${i} line)
    string(STRIP "${line}" call)
    string(FIND "${call}" "${prefix}" where)
    if(where EQUAL 0)
      set(at ${i})
      break()
    endif()
    math(EXPR i "${i} + 1")
  endwhile()
  set(${out} ${at} PARENT_SCOPE)
endfunction()

# In graph order: the G-buffer's depth clear, its sets and the occlusion
# read-back copy; the lit image's clear of the deferred lights; the forward
# opaque sets; the refraction blit and the depth copy with the refractive
# sets; the forward alpha sets; the alpha LDR set; Present last.
# The sample level's meshes draw once in each pass: the Z-pass and G-buffer
# sets, the forward lit and unlit opaque sets, the refraction set, the
# forward alpha lit and unlit sets, the alpha LDR set (always a command
# list); the refraction blit is the frame's one full-screen draw.
foreach(name IN ITEMS lists_few inline_few)
  set(lines ${lines_${name}})
  list(LENGTH lines count)
  math(EXPR last "${count} - 1")
  list(GET lines ${last} final)
  if(NOT final STREQUAL "Present")
    message(FATAL_ERROR "the frame of ${name} does not end with Present: ${final}")
  endif()
  set(at 0)
  foreach(step IN ITEMS ClearDepthStencilView DrawIndexed DrawIndexed CopyResource ClearRenderTargetView
                        DrawIndexed DrawIndexed "Draw(" CopyResource DrawIndexed DrawIndexed DrawIndexed
                        ExecuteCommandList DrawIndexed)
    find_from(next "${lines}" ${at} ${step})
    if(next EQUAL -1)
      message(FATAL_ERROR "the frame of ${name} has no ${step} after entry ${at}:\n${lines}")
    endif()
    math(EXPR at "${next} + 1")
  endforeach()
  # Nothing is drawn after the alpha LDR set.
  find_from(after "${lines}" ${at} Draw)
  if(NOT after EQUAL -1)
    message(FATAL_ERROR "the frame of ${name} draws after its alpha LDR set:\n${lines}")
  endif()
endforeach()

draws_of(reference "${lines_lists_few}")
foreach(name IN ITEMS lists_many inline_few inline_many)
  draws_of(draws "${lines_${name}}")
  if(NOT draws STREQUAL reference)
    message(FATAL_ERROR "the run ${name} drew otherwise:\n${draws}\nagainst\n${reference}")
  endif()
endforeach()
list(LENGTH reference drawn)
message("the frame drew ${drawn} times in each run (${processors} processors)")

# Without a level: no depth clear or draw of a 3-D part; the GUI's clear
# comes first and Present last.
set(lines ${lines_no_level})
list(LENGTH lines count)
math(EXPR last "${count} - 1")
list(GET lines ${last} final)
find_from(clear "${lines}" 0 ClearRenderTargetView)
find_from(depth "${lines}" 0 ClearDepthStencilView)
draws_of(draws "${lines}")
if(NOT final STREQUAL "Present" OR clear EQUAL -1 OR NOT depth EQUAL -1 OR draws)
  message(FATAL_ERROR "a frame without a level shows otherwise:\n${lines}")
endif()
