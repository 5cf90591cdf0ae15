# Compiles files into the program as byte arrays, so nothing is read from disk at run time.
# elvarane_embed(TARGET name NAMESPACE ns ENTRIES name1 path1 name2 path2 ...) generates a source
# with ns::embedded_files(): a span of {name, bytes} in the order given.

function(elvarane_embed)
  cmake_parse_arguments(E "" "TARGET;NAMESPACE" "ENTRIES" ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${E_TARGET}.cpp)
  set(paths)
  set(index 0)
  list(LENGTH E_ENTRIES count)
  while(index LESS count)
    math(EXPR next "${index} + 1")
    list(GET E_ENTRIES ${next} path)
    list(APPEND paths ${path})
    math(EXPR index "${index} + 2")
  endwhile()
  string(REPLACE ";" "|" encoded "${E_ENTRIES}")
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DOUT=${out} -DNAMESPACE=${E_NAMESPACE} "-DENTRIES=${encoded}"
            -P ${PROJECT_SOURCE_DIR}/cmake/embed_generate.cmake
    DEPENDS ${paths} ${PROJECT_SOURCE_DIR}/cmake/embed_generate.cmake
    COMMENT "Embedding ${E_TARGET}"
    VERBATIM)
  add_library(${E_TARGET} OBJECT ${out})
  target_include_directories(${E_TARGET} PUBLIC ${PROJECT_SOURCE_DIR}/src)
endfunction()

# ENTRIES for every file below `base`, named by its path relative to `base` with `prefix` before it.
function(elvarane_embed_entries out base prefix)
  file(GLOB_RECURSE files RELATIVE ${base} CONFIGURE_DEPENDS ${base}/*)
  list(SORT files)
  set(entries)
  foreach(f ${files})
    list(APPEND entries "${prefix}${f}" "${base}/${f}")
  endforeach()
  set(${out} ${entries} PARENT_SCOPE)
endfunction()
