# Assembles the application bundle from built files; run with cmake -P. Used by the Apple build and by
# scripts/package-macos (which on Linux assembles the same layout from the Linux binaries, so the
# layout the launcher relies on is tested where the tests run).
#
#   -DBUNDLE=<path/Elvarane Launcher.app>  -DEXECUTABLE=<launcher>  -DINFO_PLIST=<configured Info.plist>
#   -DICON=<elvarane.icns>  [-DCOMPANIONS=<path;path;...>]
#
# The launcher finds its companions as siblings of its own executable, so they go into Contents/MacOS;
# a companion that is missing is an error rather than a bundle that fails on the player's Mac.
cmake_minimum_required(VERSION 3.25)

foreach(input BUNDLE EXECUTABLE INFO_PLIST ICON)
  if(NOT DEFINED ${input} OR "${${input}}" STREQUAL "")
    message(FATAL_ERROR "assemble.cmake needs -D${input}=...")
  endif()
endforeach()
foreach(file "${EXECUTABLE}" "${INFO_PLIST}" "${ICON}" ${COMPANIONS})
  if(NOT EXISTS "${file}" OR IS_DIRECTORY "${file}")
    message(FATAL_ERROR "Not a file: ${file}")
  endif()
endforeach()

# Always from scratch: a file left from an earlier assembly would be signed and shipped.
file(REMOVE_RECURSE "${BUNDLE}")
file(MAKE_DIRECTORY "${BUNDLE}/Contents/MacOS" "${BUNDLE}/Contents/Resources")
file(COPY_FILE "${INFO_PLIST}" "${BUNDLE}/Contents/Info.plist")
file(WRITE "${BUNDLE}/Contents/PkgInfo" "APPL????")
file(COPY_FILE "${ICON}" "${BUNDLE}/Contents/Resources/elvarane.icns")
foreach(program "${EXECUTABLE}" ${COMPANIONS})
  cmake_path(GET program FILENAME name)
  file(COPY_FILE "${program}" "${BUNDLE}/Contents/MacOS/${name}")
  file(CHMOD "${BUNDLE}/Contents/MacOS/${name}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
       GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()
