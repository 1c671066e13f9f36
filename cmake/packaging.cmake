# Installing and packaging: the sample's sources as an example to copy, the bash completion
# of wadpack, and a Debian package made by `cpack -G DEB` from the build directory.

install(DIRECTORY sample/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# The manual pages and the change log, compressed as man and Debian expect them, without a
# time stamp so that every build makes the same bytes. The copyright notice stays plain.
set(WADPLAY_COMPRESSED ${CMAKE_BINARY_DIR}/compressed)
set(WADPLAY_COMPRESSED_FILES)
foreach(source tools/wadplay.1 tools/wadpack.1 cmake/package/changelog)
  get_filename_component(name ${source} NAME)
  set(compressed ${WADPLAY_COMPRESSED}/${name}.gz)
  add_custom_command(OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${WADPLAY_COMPRESSED}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/${source} ${WADPLAY_COMPRESSED}/${name}
    COMMAND gzip -9nf ${WADPLAY_COMPRESSED}/${name}
    DEPENDS ${CMAKE_SOURCE_DIR}/${source}
    VERBATIM)
  list(APPEND WADPLAY_COMPRESSED_FILES ${compressed})
endforeach()
add_custom_target(compressed_docs ALL DEPENDS ${WADPLAY_COMPRESSED_FILES})
install(FILES ${WADPLAY_COMPRESSED}/wadplay.1.gz ${WADPLAY_COMPRESSED}/wadpack.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${WADPLAY_COMPRESSED}/changelog.gz cmake/package/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Where bash-completion looks for a command's completion when the command is first completed.
install(FILES tools/wadpack.bash-completion DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME wadpack)
# The page wadpack web copies, as the web preset built it (emscripten's output and xterm.js
# from npm): carried where it was built, plain data files either way.
install(DIRECTORY ${WADPLAY_WEB_PAGE_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/wadplay/web OPTIONAL
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
# The kiosk unit, where systemd looks for the units of packages.
install(FILES tools/wadplay-kiosk@.service DESTINATION lib/systemd/system)

set(CPACK_PACKAGE_NAME wadplay)
set(CPACK_PACKAGE_VENDOR "wadplay developers")
# The package's maintainer: set it to the address that answers for the package.
set(WADPLAY_MAINTAINER "wadplay developers <wadplay@example.org>"
    CACHE STRING "the Maintainer field of the Debian package: a name and a mail address")
set(CPACK_PACKAGE_CONTACT "${WADPLAY_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "text-mode presentation player for terminals, and its packer")
# Lines of at most 79 characters, as the control file's description wants them.
set(CPACK_PACKAGE_DESCRIPTION
    "wadplay plays presentations stored in a container file (a WAD) on an\n"
    "80 x 25 colour text screen in the terminal: screens, colour mark-up,\n"
    "commands that share the terminal, exported files, input fields and pauses,\n"
    "bound to keys. wadpack builds containers from a plain-text manifest and\n"
    "lists or unpacks them. A sample presentation and its sources are included.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS bash-completion)
# The library versions the programs need, as dpkg-shlibdeps reads them; without it, the
# shared libraries they link (the C++ library is linked in).
find_program(WADPLAY_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(WADPLAY_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libtinfo6")
endif()
# The programs as a package ships them: without their debugging symbols.
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
# cpack and install take what is built; they never rebuild the tree (the package test runs
# while other tests run the same binaries).
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)
include(CPack)

# The layout of an install into a scratch prefix, the completion, and (with dpkg-deb) the
# package's contents.
if(WADPLAY_TESTS)
  add_test(NAME install_layout
           COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR} -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
                   -DWORK_DIR=${CMAKE_BINARY_DIR}/install-test -DVERSION=${PROJECT_VERSION}
                   -DWEB_PAGE_DIR=${WADPLAY_WEB_PAGE_DIR}
                   -P ${CMAKE_SOURCE_DIR}/tests/install/check_layout.cmake)
  # The page is installed as the web preset built it: not while its fixture builds it again.
  set_tests_properties(install_layout PROPERTIES FIXTURES_REQUIRED web_page)
  find_program(WADPLAY_BASH bash)
  if(WADPLAY_BASH)
    add_test(NAME wadpack_completion
             COMMAND ${WADPLAY_BASH} ${CMAKE_SOURCE_DIR}/tests/install/completion_test.sh
                     ${CMAKE_SOURCE_DIR}/tools/wadpack.bash-completion $<TARGET_FILE:wadpack> ${WADPLAY_SAMPLE})
  endif()
  find_program(WADPLAY_DPKG_DEB dpkg-deb)
  find_program(WADPLAY_LINTIAN lintian)
  if(WADPLAY_DPKG_DEB)
    add_test(NAME debian_package
             COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR} -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
                     -DWORK_DIR=${CMAKE_BINARY_DIR}/package-test -DVERSION=${PROJECT_VERSION}
                     -DDPKG_DEB=${WADPLAY_DPKG_DEB} -DCPACK=${CMAKE_CPACK_COMMAND} -DLINTIAN=${WADPLAY_LINTIAN}
                     -DWEB_PAGE_DIR=${WADPLAY_WEB_PAGE_DIR}
                     -P ${CMAKE_SOURCE_DIR}/tests/install/check_package.cmake)
    # Without lintian the rest is checked, and the test says it skipped the lintian run.
    set_tests_properties(debian_package PROPERTIES TIMEOUT 300 SKIP_REGULAR_EXPRESSION "lintian is not installed"
                                                   FIXTURES_REQUIRED web_page)
  endif()
  find_program(WADPLAY_SH sh)
  add_test(NAME kiosk_unit_verify
           COMMAND ${WADPLAY_SH} ${CMAKE_SOURCE_DIR}/tests/install/check_unit.sh
                   ${CMAKE_SOURCE_DIR}/tools/wadplay-kiosk@.service $<TARGET_FILE:wadplay> ${CMAKE_BINARY_DIR}/unit-test)
  set_tests_properties(kiosk_unit_verify PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77)
  # Both install the build tree, and every install writes the build's install_manifest.txt.
  set_tests_properties(install_layout PROPERTIES RESOURCE_LOCK wadplay_build_install)
  if(WADPLAY_DPKG_DEB)
    set_tests_properties(debian_package PROPERTIES RESOURCE_LOCK wadplay_build_install)
  endif()
endif()
