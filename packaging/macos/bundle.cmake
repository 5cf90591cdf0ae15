# The application bundle's Info.plist, configured on every platform: the Apple build puts it into the
# bundle it makes, and scripts/package-macos --dry-run assembles the same layout on Linux.
#
# macOS reads CFBundleShortVersionString and CFBundleVersion as one to three integers separated by
# periods, so both carry the launcher version's core (0.4.3 of "0.4.3-alpha"); the launcher itself
# reports and compares the whole semantic version.
string(REGEX MATCH "^[0-9]+\\.[0-9]+\\.[0-9]+" ELVARANE_BUNDLE_VERSION "${ELVARANE_VERSION}")
if(NOT ELVARANE_BUNDLE_VERSION)
  message(FATAL_ERROR "ELVARANE_VERSION (${ELVARANE_VERSION}) does not start with MAJOR.MINOR.PATCH")
endif()
# The template puts these settings into XML as they are.
foreach(name ELVARANE_PRODUCT_NAME ELVARANE_IDENTIFIER)
  if("${${name}}" MATCHES "[&<>]")
    message(FATAL_ERROR "${name} (${${name}}) may not hold &, < or >")
  endif()
endforeach()
set(ELVARANE_BUNDLE_EXECUTABLE elvarane-launcher)
set(ELVARANE_INFO_PLIST ${PROJECT_BINARY_DIR}/macos/Info.plist)
set(ELVARANE_BUNDLE_PATH "${PROJECT_BINARY_DIR}/${ELVARANE_PRODUCT_NAME}.app")
configure_file(${PROJECT_SOURCE_DIR}/packaging/macos/Info.plist.in ${ELVARANE_INFO_PLIST} @ONLY)
