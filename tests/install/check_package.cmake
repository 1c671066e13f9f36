# Builds the Debian package with CPack and checks its name, fields and contents, and that
# lintian finds no error in it.
# cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -DVERSION=... -DCPACK=... -DDPKG_DEB=... [-DLINTIAN=...]
#       -P check_package.cmake
include(${CMAKE_CURRENT_LIST_DIR}/layout.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CPACK} -G DEB --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK_DIR}
                RESULT_VARIABLE status OUTPUT_VARIABLE said ERROR_VARIABLE said)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cpack -G DEB failed (${status}):\n${said}")
endif()
file(GLOB packages ${WORK_DIR}/wadplay_${VERSION}_*.deb)
list(LENGTH packages count)
if(NOT count EQUAL 1)
  file(GLOB found ${WORK_DIR}/*)
  message(FATAL_ERROR "expected one wadplay_${VERSION}_ARCH.deb, found: ${found}")
endif()

execute_process(COMMAND ${DPKG_DEB} --contents ${packages} OUTPUT_VARIABLE contents RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "dpkg-deb --contents failed: ${status}")
endif()
foreach(path IN LISTS WADPLAY_INSTALLED_FILES)
  if(NOT contents MATCHES " \\./usr/${path}\n")
    message(FATAL_ERROR "the package lacks /usr/${path}; it holds:\n${contents}")
  endif()
endforeach()
if(contents MATCHES " \\./usr/local/")
  message(FATAL_ERROR "the package installs under /usr/local:\n${contents}")
endif()

execute_process(COMMAND ${DPKG_DEB} --field ${packages} Package Version Maintainer Depends OUTPUT_VARIABLE fields)
foreach(field "Package: wadplay" "Version: ${VERSION}" "Maintainer: [^\n]+" "Depends: [^\n]*libc6")
  if(NOT fields MATCHES "${field}")
    message(FATAL_ERROR "the package's fields lack '${field}':\n${fields}")
  endif()
endforeach()
execute_process(COMMAND ${DPKG_DEB} --field ${packages} Section OUTPUT_VARIABLE section)
if(section MATCHES "games")
  message(FATAL_ERROR "the package is in section ${section}: it holds no game")
endif()

# The change log's newest entry is this version.
file(READ ${SOURCE_DIR}/cmake/package/changelog changelog LIMIT 200)
if(NOT changelog MATCHES "^wadplay \\(${VERSION}\\) ")
  message(FATAL_ERROR "cmake/package/changelog does not begin with an entry for ${VERSION}:\n${changelog}")
endif()

# Debian's own checks of a package: no error (warnings are printed, not failed).
if(LINTIAN)
  execute_process(COMMAND ${LINTIAN} --fail-on error ${packages} RESULT_VARIABLE status OUTPUT_VARIABLE said
                  ERROR_VARIABLE said)
  message("${said}")
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "lintian finds errors in the package (status ${status}):\n${said}")
  endif()
else()
  message("lintian is not installed: the package was checked without it (apt-get install lintian)")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
