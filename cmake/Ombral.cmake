# Helpers shared by the folder CMakeLists.

# ombral_glob_sources(<out-var> <dir>...): every .cpp/.c directly in the
# given folders. Globbing keeps the folder lists free of merge conflicts;
# CONFIGURE_DEPENDS picks up new files without a manual re-run.
function(ombral_glob_sources out)
  set(result)
  foreach(dir IN LISTS ARGN)
    file(GLOB found CONFIGURE_DEPENDS
         ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp
         ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.c)
    list(APPEND result ${found})
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()
