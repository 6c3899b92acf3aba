# What a user's system gets, and the Debian package CPack makes of it (scripts/package.sh).
# Included last, once every program target exists. Only the windows program and the terminal
# program are installed; the stand-in, yejian-render and yejian-bench are for demos and tests
# and stay out.
include(GNUInstallDirs)

set(YEJIAN_PACKAGE_NAME yejian-uploader)
set(YEJIAN_APP_ID example.yejian.Uploader)
set(YEJIAN_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(YEJIAN_PACKAGE_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${YEJIAN_PACKAGE_NAME})

# The newest changelog entry names the version being packaged; the two never drift apart.
file(STRINGS ${YEJIAN_PACKAGING_DIR}/changelog _yejian_changelog_top LIMIT_COUNT 1)
if(NOT _yejian_changelog_top MATCHES "^${YEJIAN_PACKAGE_NAME} \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog starts with \"${_yejian_changelog_top}\"; its newest "
                      "entry must be for version ${PROJECT_VERSION} (project() in CMakeLists.txt)")
endif()

# The windows program, and the terminal program where the tree has one.
set(_yejian_programs yejian-uploader)
if(TARGET yejian-cli)
  list(APPEND _yejian_programs yejian-cli)
endif()

# The changelog, and the manual page of each program that has one (packaging/PROGRAM.1;
# Debian's checker warns about a program without).
set(_yejian_gzip_sources changelog)
set(_yejian_manual_pages)
foreach(program IN LISTS _yejian_programs)
  if(EXISTS ${YEJIAN_PACKAGING_DIR}/${program}.1)
    list(APPEND _yejian_gzip_sources ${program}.1)
    list(APPEND _yejian_manual_pages ${CMAKE_CURRENT_BINARY_DIR}/packaging/${program}.1.gz)
  endif()
endforeach()

# Debian wants the changelog and manual pages compressed with gzip -9n (no name or time
# inside, so the same sources give the same bytes).
set(_yejian_gzipped)
foreach(source IN LISTS _yejian_gzip_sources)
  set(gzipped ${CMAKE_CURRENT_BINARY_DIR}/packaging/${source}.gz)
  add_custom_command(OUTPUT ${gzipped}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/packaging
    COMMAND gzip -9n -c ${YEJIAN_PACKAGING_DIR}/${source} > ${gzipped}
    DEPENDS ${YEJIAN_PACKAGING_DIR}/${source}
    COMMENT "Compressing packaging/${source}"
    VERBATIM)
  list(APPEND _yejian_gzipped ${gzipped})
endforeach()
add_custom_target(yejian_packaging_files ALL DEPENDS ${_yejian_gzipped})

# Everything the install rules below take from the build; scripts/package.sh builds this
# target alone instead of the whole tree.
add_custom_target(yejian_package_contents)
add_dependencies(yejian_package_contents ${_yejian_programs} yejian_packaging_files)

foreach(program IN LISTS _yejian_programs)
  install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # A stripping install (CPack's) also drops the sections Debian's own strip takes out: the
  # compilers' version notes in .comment are of no use at run time.
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\"
      COMMAND_ERROR_IS_FATAL ANY)
  endif()")
endforeach()

install(FILES ${YEJIAN_PACKAGING_DIR}/${YEJIAN_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
install(FILES ${YEJIAN_PACKAGING_DIR}/${YEJIAN_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo)
install(FILES ${YEJIAN_PACKAGING_DIR}/icons/${YEJIAN_APP_ID}.svg
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps)
install(DIRECTORY ${YEJIAN_PACKAGING_DIR}/icons/hicolor
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons
        FILES_MATCHING PATTERN "*.png")
install(FILES ${_yejian_manual_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The user unit that keeps a folder in step with a board (yejian-cli sync --watch).
install(FILES ${YEJIAN_PACKAGING_DIR}/yejian-sync@.service DESTINATION lib/systemd/user)
install(FILES ${YEJIAN_PACKAGING_DIR}/copyright ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.gz
        DESTINATION ${YEJIAN_PACKAGE_DOCDIR})
# The README, which the manual pages refer to, with the documents and pictures it links in
# docs/ beside it, so its links hold in the installed copy too.
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${YEJIAN_PACKAGE_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${YEJIAN_PACKAGE_DOCDIR}/docs
        FILES_MATCHING PATTERN "*.md" PATTERN "*.png")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${YEJIAN_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "yejian-uploader developers <uploader@yejian.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "batch image uploader for the 叶笺 service")
set(CPACK_PACKAGE_DESCRIPTION
  "Signs in to a 叶笺 account, lists the account's boards and uploads a batch of\n"
  "images to the board picked, one file every 20 seconds: each file becomes a\n"
  "pin described by its file name. Batches of thousands of files can be left\n"
  "running for days, and the list marks each file as done or failed; a journal\n"
  "keeps every batch, so a batch cut off is resumed and failed files retried.\n"
  "yejian-cli does the same from a terminal, on machines with no display.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
# Folders made for the package are 0755 whatever the umask of the build.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://yejian.example/uploader/")
# The libraries the programs link come from dpkg-shlibdeps (needs dpkg-dev): libsystemd0 among
# them, for the lock that keeps the computer awake during a batch. What they load or
# need at run time that it cannot see is named here: the CJK font of the windows
# (platform/qt/program_font.h), an emoji font for board titles, Qt's own Chinese texts for its
# dialogs and menus (platform/qt/program_translations.h), and the CA certificates libcurl checks
# the service's certificate with. Qt's xcb platform plugin, loaded at run time, ships
# in libqt6gui6 on Debian 12, which the libraries already bring.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "fonts-wqy-microhei, fonts-noto-color-emoji, qt6-translations-l10n, ca-certificates")

include(CPack)
