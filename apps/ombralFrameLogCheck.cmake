# ombralFrameLogCheck.cmake
# One frame of the main job on the sample level, as the stand-in device saw
# it: ombral_run runs four times (command lists on and off, two and eight
# worker threads) and each run writes the immediate context's calls of its
# last frame (executed command lists traced, each named). The check finds
# the frame's passes in graph order in the first run, and the same draws
# in all four (in the same order, but for the instanced ones); its shadow
# and light passes in each, and in a sixth run with a shadow batch per split. A fifth run names a level
# that does not exist: its frames have no 3-D part, and the GUI's clear of
# the previous LDR target and Present are what they show.
#
# With CHECK_TERRAIN_STREAMS on, the four runs' frames must also draw the
# sample terrain's instanced streams (see the end of this file).
#
#   cmake -DRUN=<ombral_run> -DDATA=<sample data folder> -DOUT=<folder> [-DCHECK_TERRAIN_STREAMS=ON]
#         -P ombralFrameLogCheck.cmake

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
# Without the vertex shader's render-target index: a shadow batch per split.
run_frame(lists_nine ${few} "-nortindexinvs")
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
# list); the full-screen draw before the refraction copy is its blit (the
# sky's pass draws just before it, checked below), the post-process's final
# pass the frame's last.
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
  # After the alpha LDR set only the post-process's final pass draws: the
  # blended uber post-process parameters are uploaded into its material
  # constant buffer (mapped, written, unmapped, bound to the pixel stage's
  # slot 1), then the full-screen triangle; nothing draws after it.
  set(post_at ${at})
  foreach(step IN ITEMS "Map(0,4)" "Unmap(0)" "PSSetConstantBuffers(1,1)" "Draw(3,0)")
    find_from(next "${lines}" ${post_at} ${step})
    if(next EQUAL -1)
      message(FATAL_ERROR "the frame of ${name} uploads no post-process parameters to its final pass "
        "(no ${step} after entry ${post_at}):\n${lines}")
    endif()
    math(EXPR post_at "${next} + 1")
  endforeach()
  find_from(first_draw "${lines}" ${at} Draw)
  math(EXPR final_draw "${post_at} - 1")
  if(NOT first_draw EQUAL final_draw)
    message(FATAL_ERROR "the frame of ${name} draws after its alpha LDR set before the final pass:\n${lines}")
  endif()
  find_from(after "${lines}" ${post_at} Draw)
  if(NOT after EQUAL -1)
    message(FATAL_ERROR "the frame of ${name} draws after its final pass:\n${lines}")
  endif()
endforeach()

# The sky of night and day (the sample level's "NightDayProperties"): the
# forward opaque task draws sky pass 0, a full-screen draw over the lit
# scene with its depth bound, after its opaque sets and before the
# refraction blit (the full-screen draw right before the refraction copy).
# The level's cloud layers cross-fade at once, so the outgoing layer's pass
# draws no more. Only the immediate context's own entries count here.
foreach(name IN ITEMS lists_few lists_many inline_few inline_many)
  set(lines ${lines_${name}})
  list(LENGTH lines count)
  find_from(gbuffer "${lines}" 0 "ClearDepthStencilView(3,")
  find_from(copy "${lines}" ${gbuffer} CopyResource)
  set(refraction -1)
  math(EXPR i "${copy} + 1")
  while(i LESS count)
    list(GET lines ${i} line)
    if(line STREQUAL "CopyResource()")
      set(refraction ${i})
      break()
    endif()
    math(EXPR i "${i} + 1")
  endwhile()
  math(EXPR blit "${refraction} - 1")
  if(refraction EQUAL -1 OR blit LESS 0)
    message(FATAL_ERROR "the frame of ${name} has no refraction copy after the G-buffer:\n${lines}")
  endif()
  list(GET lines ${blit} blit_line)
  if(NOT blit_line MATCHES "^Draw\\(")
    message(FATAL_ERROR "the frame of ${name} copies the refraction without its blit: ${blit_line}")
  endif()
  # The draws since the last opaque set or draw; the targets the sky drew
  # to are the last ones bound before it (a bind of the same targets is
  # not repeated).
  set(sky_draws 0)
  set(sky_at -1)
  math(EXPR i "${blit} - 1")
  while(i GREATER copy)
    list(GET lines ${i} line)
    if(line MATCHES "^(DrawIndexed|ExecuteCommandList)")
      break()
    elseif(line MATCHES "^Draw\\(")
      math(EXPR sky_draws "${sky_draws} + 1")
      set(sky_at ${i})
    endif()
    math(EXPR i "${i} - 1")
  endwhile()
  set(sky_depth "")
  set(i ${sky_at})
  while(i GREATER copy)
    list(GET lines ${i} line)
    if(line MATCHES "^OMSetRenderTargets\\([0-9]+,([01])\\)")
      set(sky_depth ${CMAKE_MATCH_1})
      break()
    endif()
    math(EXPR i "${i} - 1")
  endwhile()
  if(NOT sky_draws EQUAL 1 OR NOT sky_depth STREQUAL "1")
    message(FATAL_ERROR "the frame of ${name} draws ${sky_draws} sky passes (depth bound: '${sky_depth}') between its "
      "opaque sets and the refraction blit:\n${lines}")
  endif()
endforeach()
message("the sky drew its pass over the lit scene in each run")

# The transparent particle passes, just before the alpha LDR set in the
# four runs (the sample options give particle quality 2): the scene depth
# copied into the particle depth, the lit alpha target cleared to alpha 1
# and the two additive HDR targets to 0, the upscale into the lit image and
# the refraction blit (the frame's two full-screen draws there), the depth
# copied into the refraction depth, then the two unlit additive targets and
# the unlit alpha target cleared. The sample's particle lists are empty:
# their sets execute nothing. The tone mapping follows: the sample's
# settings give the god rays no weight, so it clears their two targets.
foreach(name IN ITEMS lists_few lists_many inline_few inline_many)
  set(lines ${lines_${name}})
  find_from(ldr "${lines}" 0 "ExecuteCommandList(0) Object Alpha LDR Cmd List Task")
  if(ldr EQUAL -1)
    message(FATAL_ERROR "the frame of ${name} plays no alpha LDR set:\n${lines}")
  endif()
  set(effects "")
  set(i 0)
  while(i LESS ldr)
    list(GET lines ${i} line)
    if(line MATCHES "^(Clear|Copy|Draw|ExecuteCommandList)")
      string(REGEX REPLACE "\\(.*$" "" call "${line}")
      list(APPEND effects "${call}")
    endif()
    math(EXPR i "${i} + 1")
  endwhile()
  set(expected CopyResource ClearRenderTargetView ClearRenderTargetView ClearRenderTargetView Draw Draw
    CopyResource ClearRenderTargetView ClearRenderTargetView ClearRenderTargetView
    ClearRenderTargetView ClearRenderTargetView)
  list(LENGTH effects count)
  list(LENGTH expected wanted)
  if(count LESS wanted)
    message(FATAL_ERROR "the frame of ${name} shows too little before its alpha LDR set:\n${lines}")
  endif()
  math(EXPR first "${count} - ${wanted}")
  list(SUBLIST effects ${first} ${wanted} particles)
  if(NOT particles STREQUAL expected)
    message(FATAL_ERROR "the frame of ${name} shows no particle passes before its alpha LDR set: ${particles}\n${lines}")
  endif()
endforeach()
message("the particle passes cleared their six targets in each run")

# The entries an executed command list played (indented below its entry at
# index at): how many draws.
function(list_draws out lines at)
  list(LENGTH lines count)
  set(drawn 0)
  math(EXPR i "${at} + 1")
  while(i LESS count)
    list(GET lines ${i} line)
    if(NOT line MATCHES "^  ")
      break()
    endif()
    if(line MATCHES "^  Draw")
      math(EXPR drawn "${drawn} + 1")
    endif()
    math(EXPR i "${i} + 1")
  endwhile()
  set(${out} ${drawn} PARENT_SCOPE)
endfunction()

# The shadow maps and the deferred lights. Between the G-buffer's read-back
# copy and the lit image's clear (the deferred lights), each shadow batch
# clears the shadow-map depth to 0 alone (the SSAO pass before them draws
# nothing yet): one batch when the device picks the slice per vertex, nine
# otherwise (as in the run with "-nortindexinvs"), and as many in the four
# runs; the casters draw after the clears.
# With command lists, a batch's sets play in the order terrain, opaque,
# forward, leaves. After the lit clear
# the light, cubemap and probe-volume lists play in that order: the hall's
# four lights in one batch, its cubemap and its probe volume.
set(shadow_sets "Shadow Terrain Command List Task" "Shadow Opaque Command List Task"
  "Shadow Fwd Command List Task" "Shadow Leaves Command List Task")
foreach(name IN ITEMS lists_few lists_many inline_few inline_many lists_nine)
  set(lines ${lines_${name}})
  find_from(gbuffer "${lines}" 0 "ClearDepthStencilView(3,")
  find_from(copy "${lines}" ${gbuffer} CopyResource)
  find_from(lit "${lines}" ${copy} ClearRenderTargetView)
  if(gbuffer EQUAL -1 OR copy EQUAL -1 OR lit EQUAL -1)
    message(FATAL_ERROR "the frame of ${name} has no G-buffer read-back before the lit clear:\n${lines}")
  endif()
  set(batches 0)
  set(shadow_draws 0)
  set(set_at 0)
  set(played "")
  math(EXPR i "${copy} + 1")
  while(i LESS lit)
    list(GET lines ${i} line)
    if(line MATCHES "^ClearDepthStencilView\\(")
      if(NOT line STREQUAL "ClearDepthStencilView(1,0)")
        message(FATAL_ERROR "the frame of ${name} clears otherwise than a shadow batch: ${line}")
      endif()
      math(EXPR batches "${batches} + 1")
      set(set_at 0)
    elseif(line MATCHES "^ExecuteCommandList\\([0-9]+\\) (Shadow .*)$")
      set(list_name "${CMAKE_MATCH_1}")
      list(FIND shadow_sets "${list_name}" set_index)
      if(batches EQUAL 0 OR set_index LESS set_at)
        message(FATAL_ERROR "the frame of ${name} plays ${list_name} out of its batch's order:\n${lines}")
      endif()
      set(set_at ${set_index})
      list(APPEND played "${list_name}")
      list_draws(drawn "${lines}" ${i})
      math(EXPR shadow_draws "${shadow_draws} + ${drawn}")
    elseif(line MATCHES "^Draw")
      math(EXPR shadow_draws "${shadow_draws} + 1")
    endif()
    math(EXPR i "${i} + 1")
  endwhile()
  if(NOT batches EQUAL 1 AND NOT batches EQUAL 9)
    message(FATAL_ERROR "the frame of ${name} cleared ${batches} shadow batches between the G-buffer and the lights:\n${lines}")
  endif()
  if(name STREQUAL "lists_nine")
    if(NOT batches EQUAL 9)
      message(FATAL_ERROR "the frame of ${name} cleared ${batches} shadow batches, not one per split:\n${lines}")
    endif()
  elseif(NOT DEFINED shadow_batches)
    set(shadow_batches ${batches})
  elseif(NOT batches EQUAL shadow_batches)
    message(FATAL_ERROR "the run ${name} cleared ${batches} shadow batches against ${shadow_batches}")
  endif()
  # The hall's opaque and forward lit blocks cast shadows; the level has
  # no leaves, and its terrain's rings have no shaders in the sample data:
  # their sets record nothing.
  list(REMOVE_DUPLICATES played)
  set(shadow_played_${name} "${played}")
  if(shadow_draws EQUAL 0)
    message(FATAL_ERROR "the frame of ${name} draws no shadow caster:\n${lines}")
  endif()
  if(name MATCHES "^inline")
    continue()
  endif()
  foreach(set_name IN ITEMS "Shadow Opaque Command List Task" "Shadow Fwd Command List Task")
    list(FIND played "${set_name}" found)
    if(found EQUAL -1)
      message(FATAL_ERROR "the frame of ${name} plays no ${set_name} in its shadow batches:\n${lines}")
    endif()
  endforeach()
  set(at ${lit})
  foreach(light_list IN ITEMS LightsCmdList CubemapsCmdList LightProbesCmdList)
    find_from(next "${lines}" ${at} "ExecuteCommandList(0) ${light_list}")
    if(next EQUAL -1)
      message(FATAL_ERROR "the frame of ${name} plays no ${light_list} after the lit clear (entry ${at}):\n${lines}")
    endif()
    list_draws(drawn "${lines}" ${next})
    set(drawn_${light_list} ${drawn})
    math(EXPR at "${next} + 1")
  endforeach()
  if(NOT drawn_LightsCmdList EQUAL 4 OR NOT drawn_CubemapsCmdList EQUAL 1 OR NOT drawn_LightProbesCmdList EQUAL 1)
    message(FATAL_ERROR "the frame of ${name} drew ${drawn_LightsCmdList} lights, ${drawn_CubemapsCmdList} cubemaps and "
      "${drawn_LightProbesCmdList} probe volumes:\n${lines}")
  endif()
endforeach()
message("the shadow maps were cleared in ${shadow_batches} batches, then played: ${shadow_played_lists_few}")

# The render lists order draws of one distance band by their shader's
# address, which differs from run to run for objects made on the workers
# (the terrain's instanced streams): those runs draw the same set, and the
# other draws in the same order.
function(ordered_draws out draws)
  set(kept "")
  foreach(call IN LISTS draws)
    if(NOT call MATCHES "^DrawIndexedInstanced")
      list(APPEND kept "${call}")
    endif()
  endforeach()
  set(${out} "${kept}" PARENT_SCOPE)
endfunction()
draws_of(reference "${lines_lists_few}")
ordered_draws(reference_order "${reference}")
set(reference_set ${reference})
list(SORT reference_set)
foreach(name IN ITEMS lists_many inline_few inline_many)
  draws_of(draws "${lines_${name}}")
  ordered_draws(order "${draws}")
  set(draw_set ${draws})
  list(SORT draw_set)
  if(NOT order STREQUAL reference_order OR NOT draw_set STREQUAL reference_set)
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

# The sample terrain's instanced streams (apps/sampledata/ombralSampleTerrain.h):
# the frame's only indexed instanced draws, told apart by their index
# counts (6 per quad of the mesh node). In each of the four runs:
# - the tree model (sample_tree.pgz, LOD system) draws its 5 trees of zone
#   (1, 1) through the node of one of its levels: 48, 42, 36 or 30 indices
#   (tree_lod0 to tree_lod3), 5 instances;
# - the older-form model (sample_bush.pgz) draws its 3 bushes of zone (2, 1):
#   60 indices, 3 instances;
# - the trees' shadow-only node (tree_shd: 54 indices, 5 instances) and the
#   bushes (60 indices, 3 instances) draw in the shadow batches, between the
#   G-buffer's read-back copy and the lit image's clear; with the slice
#   picked per vertex one batch draws every split, and an instanced draw
#   then carries each instance once per split it is seen in (a multiple of
#   5 or 3 instances);
# - the undergrowth draws grass and fern (material 0, west of the camera:
#   12 and 18 indices) and pebbles (material 1, east of it: 24 indices),
#   each with at least one instance.
if(CHECK_TERRAIN_STREAMS)
  foreach(name IN ITEMS lists_few lists_many inline_few inline_many)
    set(lines ${lines_${name}})
    find_from(gbuffer "${lines}" 0 "ClearDepthStencilView(3,")
    find_from(copy "${lines}" ${gbuffer} CopyResource)
    find_from(lit "${lines}" ${copy} ClearRenderTargetView)
    set(seen "")
    set(i 0)
    foreach(line IN LISTS lines)
      string(STRIP "${line}" call)
      if(call MATCHES "^DrawIndexedInstanced\\(([0-9]+),([0-9]+),")
        set(indices ${CMAKE_MATCH_1})
        set(instances ${CMAKE_MATCH_2})
        set(where main)
        if(i GREATER copy AND i LESS lit)
          set(where shadow)
        endif()
        set(copies 1)
        if(where STREQUAL "shadow")
          math(EXPR copies "${instances} / 5")
          math(EXPR bushCopies "${instances} / 3")
        else()
          set(bushCopies 1)
        endif()
        math(EXPR treeInstances "5 * ${copies}")
        math(EXPR bushInstances "3 * ${bushCopies}")
        if(indices MATCHES "^(48|42|36|30)$" AND instances EQUAL 5)
          list(APPEND seen "${where}-tree")
        elseif(indices EQUAL 54 AND instances GREATER 0 AND instances EQUAL treeInstances)
          list(APPEND seen "${where}-treeShadow")
        elseif(indices EQUAL 60 AND instances GREATER 0 AND instances EQUAL bushInstances)
          list(APPEND seen "${where}-bush")
        elseif(indices EQUAL 12 AND instances GREATER 0)
          list(APPEND seen "${where}-grass")
        elseif(indices EQUAL 18 AND instances GREATER 0)
          list(APPEND seen "${where}-fern")
        elseif(indices EQUAL 24 AND instances GREATER 0)
          list(APPEND seen "${where}-pebble")
        endif()
      endif()
      math(EXPR i "${i} + 1")
    endforeach()
    foreach(expected IN ITEMS main-tree main-bush shadow-treeShadow shadow-bush main-grass main-fern main-pebble)
      list(FIND seen ${expected} found)
      if(found EQUAL -1)
        message(FATAL_ERROR "the frame of ${name} draws no ${expected} stream of the terrain (drew: ${seen}):\n${lines}")
      endif()
    endforeach()
  endforeach()
  message("the terrain's tree and undergrowth streams drew in each run")
endif()
