# The files an install puts under its prefix, for both the layout and the package test.
set(WADPLAY_INSTALLED_FILES
    bin/wadplay
    bin/wadpack
    share/man/man1/wadplay.1.gz
    share/man/man1/wadpack.1.gz
    share/doc/wadplay/copyright
    share/doc/wadplay/changelog.gz
    share/wadplay/SAMPLE.WAD
    share/bash-completion/completions/wadpack
    lib/systemd/system/wadplay-kiosk@.service
    share/doc/wadplay/examples/sample.manifest
    share/doc/wadplay/examples/main.txt
    share/doc/wadplay/examples/exit.txt
    share/doc/wadplay/examples/notes.txt)
# The page wadpack web copies, installed where the web preset built it (WEB_PAGE_DIR).
set(WADPLAY_WEB_PAGE_FILES index.html wadplay.js wadplay.wasm wadweb.css wadweb_page.js xterm/LICENSE xterm/xterm.css
                           xterm/xterm.js)
if(WEB_PAGE_DIR AND EXISTS ${WEB_PAGE_DIR}/wadplay.wasm)
  foreach(name IN LISTS WADPLAY_WEB_PAGE_FILES)
    list(APPEND WADPLAY_INSTALLED_FILES share/wadplay/web/${name})
  endforeach()
endif()
