# Installs the build into a scratch prefix and checks what lands where: the programs run and
# tell their version, and the example's sources build the sample container again.
# cmake -DBUILD_DIR=... -DWORK_DIR=... -DVERSION=... -DSOURCE_DIR=... -P check_layout.cmake
include(${CMAKE_CURRENT_LIST_DIR}/layout.cmake)

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} RESULT_VARIABLE status
                OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install into ${prefix} failed: ${status}")
endif()

foreach(path IN LISTS WADPLAY_INSTALLED_FILES)
  if(NOT EXISTS ${prefix}/${path})
    file(GLOB_RECURSE found RELATIVE ${prefix} ${prefix}/*)
    message(FATAL_ERROR "${path} is not installed; the prefix holds: ${found}")
  endif()
endforeach()
# Every source of the sample is there to copy, nothing more and nothing less.
file(GLOB sources RELATIVE ${SOURCE_DIR}/sample ${SOURCE_DIR}/sample/*)
file(GLOB examples RELATIVE ${prefix}/share/doc/wadplay/examples ${prefix}/share/doc/wadplay/examples/*)
list(SORT sources)
list(SORT examples)
if(NOT sources STREQUAL examples)
  message(FATAL_ERROR "examples: ${examples}\nsample sources: ${sources}")
endif()

foreach(program wadplay wadpack)
  execute_process(COMMAND ${prefix}/bin/${program} --version OUTPUT_VARIABLE shown RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT shown STREQUAL "${program} ${VERSION}\n")
    message(FATAL_ERROR "${program} --version gave '${shown}', status ${status}")
  endif()
endforeach()

execute_process(COMMAND ${prefix}/bin/wadpack build ${prefix}/share/doc/wadplay/examples/sample.manifest
                        ${WORK_DIR}/again.wad RESULT_VARIABLE status ERROR_VARIABLE complaints)
file(SHA256 ${prefix}/share/wadplay/SAMPLE.WAD installed)
file(SHA256 ${WORK_DIR}/again.wad rebuilt)
if(NOT status EQUAL 0 OR NOT installed STREQUAL rebuilt)
  message(FATAL_ERROR "the installed example does not build the installed sample (status ${status}): ${complaints}")
endif()
# The installed wadpack web copies the page installed beside it, before the build tree's.
if(WEB_PAGE_DIR AND EXISTS ${WEB_PAGE_DIR}/wadplay.wasm)
  file(APPEND ${prefix}/share/wadplay/web/wadweb.css "/* installed */\n")
  execute_process(COMMAND ${prefix}/bin/wadpack web ${prefix}/share/wadplay/SAMPLE.WAD ${WORK_DIR}/site
                  RESULT_VARIABLE status OUTPUT_VARIABLE said ERROR_VARIABLE said)
  file(READ ${WORK_DIR}/site/wadweb.css copied)
  if(NOT status EQUAL 0 OR NOT copied MATCHES "installed" OR NOT EXISTS ${WORK_DIR}/site/SAMPLE.WAD)
    message(FATAL_ERROR "the installed wadpack web did not copy the installed page (status ${status}): ${said}")
  endif()
endif()
file(REMOVE_RECURSE ${WORK_DIR})
